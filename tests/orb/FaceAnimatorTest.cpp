/*
 * Checks how a face is eased from one state to another, first through easeInOut and tweenLayers on
 * their own, then through FaceAnimator as a whole. The animator tests share one pattern: setTarget
 * gives a face and a steady time, then layers is sampled at chosen times and compared with
 * still(), the same face without a transition. Both clocks are passed in as arguments, so nothing
 * here has to wait for real time. Settled frames must equal the resting face exactly, while frames
 * on the way are checked with tolerances or as being on one side of the resting place.
 */
#include "orb/FaceAnimator.h"

#include "FaceTestSupport.h"
#include "orb/CubeFace.h"
#include "orb/OrbFace.h"

#include <QRadialGradient>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelu::orb;
using pelu::bridge::OrbMood;
using pelu::test::withRole;

namespace {

// Doubles of this size are about 1.2e-7 apart; a float could only step by 64, so seconds would be
// lost.
constexpr double t0 = 8.5e8;   // the animation clock today: large, so precision matters
// Transitions are timed by this clock and the face's own motion by t0. Holding t0 while this one
// advances leaves the transition as the only cause of a difference between samples.
constexpr double start = 1000; // the steady clock

// Fields not set here keep their AvatarFace defaults, so two faces built here differ only in the
// arguments given.
AvatarFace face(OrbMood mood, Avatar avatar = Avatar::orb, bool typing = false,
                bool asleep = false) {
    AvatarFace f;
    f.mood = mood;
    f.avatar = avatar;
    f.typing = typing;
    f.asleep = asleep;
    f.t = t0;
    return f;
}

// The layers a face shows at rest, without any transition.
FaceLayers still(AvatarFace f, double t = t0) {
    // The face is taken by value, so the caller's copy keeps its own time.
    f.t = t;
    return f.layers();
}

// The visible layers only: a fading layer at opacity 0 draws nothing.
FaceLayers visible(const FaceLayers& layers) {
    // A tween may keep layers that have faded out completely. Dropping them lets its ends be
    // compared with the plain input lists.
    FaceLayers out;
    for (const FaceLayer& layer : layers)
        if (layer.opacity > 1e-9)
            out.push_back(layer);
    return out;
}

// A gradient has no single colour, so its first stop stands for it; a plain brush has no gradient
// and gives its own colour.
QColor firstStop(const FaceLayer& layer) {
    return layer.fill.gradient() ? layer.fill.gradient()->stops().front().second
                                 : layer.fill.color();
}

FaceLayer solid(std::string role, QRectF rect, QColor color, double blur = 0) {
    FaceLayer layer = ellipseLayer(std::move(role), rect, QBrush(color));
    layer.blur = blur;
    return layer;
}

} // namespace

TEST(TimingCurves, EaseInOutIsTheStandardCubic) {
    // Inputs outside 0 to 1 are held at the ends: -1 gives 0 and 3 gives 1.
    struct Case {
        double x, y;
    } cases[] = {{-1, 0}, {0, 0}, {0.25, 0.1291}, {0.5, 0.5}, {0.75, 0.8709}, {1, 1}, {3, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(easeInOut(c.x), c.y, 0.002) << c.x;
    // Checks the whole curve in steps of 0.01: it may never run backwards, and it must be
    // symmetric about its middle, so that y(x) + y(1 - x) = 1, as with 0.1291 + 0.8709 at a
    // quarter and three quarters.
    double last = 0;
    for (int i = 1; i <= 100; ++i) {
        const double y = easeInOut(i / 100.0);
        EXPECT_GE(y, last);
        EXPECT_NEAR(y + easeInOut(1 - i / 100.0), 1, 1e-6);
        last = y;
    }
}

TEST(LayerTween, EndsAreTheTwoListsAndTheMiddleIsBlended) {
    // The roles cover each kind of match: glow and ball are in both lists, tear only in the old
    // one and sparkle only in the new one. Only the glow has a blur.
    const FaceLayers from = {solid("glow", {-10, -10, 20, 20}, Qt::red, 4),
                             solid("ball", {-5, -5, 10, 10}, QColor(0, 0, 0)),
                             solid("tear", {0, 0, 2, 2}, Qt::blue)};
    const FaceLayers to = {solid("glow", {-10, -10, 20, 20}, Qt::green, 4),
                           solid("ball", {-7, -5, 14, 10}, QColor(200, 100, 50)),
                           solid("sparkle", {3, 3, 1, 1}, Qt::yellow)};

    EXPECT_EQ(visible(tweenLayers(from, to, 0)), from);
    EXPECT_EQ(visible(tweenLayers(from, to, 1)), to);

    const FaceLayers mid = tweenLayers(from, to, 0.5);
    // The soft glow is cross-faded (its images are cached per colour), the ball morphs, the
    // tear fades out where it was and the sparkle fades in.
    const auto glows = withRole(mid, "glow");
    ASSERT_EQ(glows.size(), 2u);
    EXPECT_EQ(glows[0]->fill.color(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(glows[0]->opacity, 0.5);
    EXPECT_EQ(glows[1]->fill.color(), QColor(Qt::green));
    const auto balls = withRole(mid, "ball");
    ASSERT_EQ(balls.size(), 1u);
    // Halfway, the left edge goes from -5 to -7 and the width from 10 to 14, which gives -6 and
    // 12. The colour is halved likewise: red 0 to 200 gives 100, blue 0 to 50 gives 25.
    EXPECT_EQ(balls[0]->rect, QRectF(-6, -5, 12, 10));
    EXPECT_NEAR(balls[0]->fill.color().redF(), 100 / 255.0, 1e-3);
    EXPECT_NEAR(balls[0]->fill.color().blueF(), 25 / 255.0, 1e-3);
    // Two glows, one ball, the sparkle and the tear. Where both lists add a layer after the same
    // neighbour, the new one comes first and the fading one follows it.
    ASSERT_EQ(mid.size(), 5u);
    EXPECT_EQ(mid[3].role, "sparkle");
    EXPECT_EQ(mid[4].role, "tear");
    EXPECT_DOUBLE_EQ(mid[4].opacity, 0.5);
}

TEST(LayerTween, LayersOnlyTheOldFaceHasKeepTheirPlaceInTheStack) {
    // The rectangles are empty because only the roles and their order matter here.
    const FaceLayers from = {solid("back", {}, Qt::black), solid("tear", {}, Qt::blue),
                             solid("front", {}, Qt::white)};
    const FaceLayers to = {solid("back", {}, Qt::black), solid("front", {}, Qt::white)};
    const FaceLayers mid = tweenLayers(from, to, 0.3);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid[0].role, "back");
    // The new list has no tear to give its position. Appended at the end instead, it would lie
    // over the front layer while it fades.
    EXPECT_EQ(mid[1].role, "tear");
    EXPECT_EQ(mid[2].role, "front");
}

TEST(LayerTween, GradientsAndOutlinesOfTheSameBuildMorph) {
    QRadialGradient a(QPointF(0, 0), 10);
    a.setColorAt(0, Qt::white);
    a.setColorAt(1, Qt::black);
    QRadialGradient b(QPointF(4, 0), 20);
    b.setColorAt(0, Qt::black);
    b.setColorAt(1, Qt::white);
    FaceLayer x = ellipseLayer("ball", {-10, -10, 20, 20}, QBrush(a));
    FaceLayer y = ellipseLayer("ball", {-10, -10, 20, 20}, QBrush(b));
    const FaceLayers mid = tweenLayers({x}, {y}, 0.5);
    ASSERT_EQ(mid.size(), 1u);
    // The cast does not check the kind of gradient; it relies on a blend of two radial gradients
    // being radial too.
    const auto* g = static_cast<const QRadialGradient*>(mid[0].fill.gradient());
    ASSERT_NE(g, nullptr);
    // Each parameter is halfway: centre x from 0 to 4 gives 2, radius from 10 to 20 gives 15, and
    // the first stop from white to black gives mid grey.
    EXPECT_EQ(g->center(), QPointF(2, 0));
    EXPECT_DOUBLE_EQ(g->radius(), 15);
    EXPECT_NEAR(g->stops().front().second.redF(), 0.5, 1e-3);

    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(10, 0);
    QPainterPath bent;
    bent.moveTo(0, 0);
    bent.lineTo(10, 10);
    QPainterPath curve;
    // Qt stores a quadratic curve as a cubic, so this path has four elements where the straight
    // line has two, and their points cannot be paired.
    curve.moveTo(0, 0);
    curve.quadTo(5, 5, 10, 0);
    const FaceLayers morph = tweenLayers({strokeLayer("mouth", line, Qt::black, 2)},
                                         {strokeLayer("mouth", bent, Qt::black, 4)}, 0.5);
    ASSERT_EQ(morph.size(), 1u);
    // Element 1 is the end of the line: its y goes from 0 to 10, so 5 halfway, and the stroke
    // width from 2 to 4 gives 3.
    EXPECT_EQ(morph[0].path.elementAt(1).y, 5);
    EXPECT_DOUBLE_EQ(morph[0].strokeWidth, 3);
    // Outlines built differently cannot be blended point by point: they are cross-faded.
    EXPECT_EQ(tweenLayers({strokeLayer("mouth", line, Qt::black, 2)},
                          {strokeLayer("mouth", curve, Qt::black, 2)}, 0.5)
                  .size(),
              2u);
}

TEST(FaceAnimator, TheFirstInputsShowAtOnce) {
    FaceAnimator animator;
    // Before the first setTarget there is no face to show, so the list is empty.
    EXPECT_TRUE(animator.layers(t0, start).empty());
    animator.setTarget(face(OrbMood::busy, Avatar::orb, true), start);
    EXPECT_EQ(animator.layers(t0, start), still(face(OrbMood::busy, Avatar::orb, true)));
    EXPECT_FALSE(animator.animating(start));
    // Inputs that change nothing that animates start nothing.
    AvatarFace moved = face(OrbMood::busy, Avatar::orb, true);
    // The look direction is followed directly: the very next frame equals the resting face with
    // the new look.
    moved.look = {0.5, 0.2};
    animator.setTarget(moved, start + 1);
    EXPECT_FALSE(animator.animating(start + 1));
    EXPECT_EQ(animator.layers(t0 + 1, start + 1), still(moved, t0 + 1));
}

TEST(FaceAnimator, AMoodChangeEasesOverHalfASecond) {
    FaceAnimator animator;
    animator.setTarget(face(OrbMood::idle), start);
    animator.setTarget(face(OrbMood::alert), start + 2);

    const auto ballColour = [&](double now) {
        // Exactly one visible ball is expected, which shows that it morphs rather than being
        // cross-faded as two.
        const FaceLayers shown = visible(animator.layers(t0, now));
        const auto balls = withRole(shown, "ball");
        EXPECT_EQ(balls.size(), 1u);
        // EXPECT_EQ does not leave the lambda, and ASSERT_EQ cannot be used in a function that
        // returns a value, so an empty list is handled here before front() is called.
        return balls.empty() ? QColor() : firstStop(*balls.front());
    };
    const FaceLayers idleFace = still(face(OrbMood::idle));
    const FaceLayers alertFace = still(face(OrbMood::alert));
    const QColor idle = firstStop(*withRole(idleFace, "ball").front());
    const QColor alert = firstStop(*withRole(alertFace, "ball").front());
    // If both moods had the same ball colour, the checks below would pass without showing any
    // easing.
    ASSERT_NE(idle, alert);
    EXPECT_EQ(ballColour(start + 2), idle);
    // A quarter of a second is half of the transition, where the easing curve is at 0.5, so the
    // colour is the mean of the two.
    const QColor half = ballColour(start + 2.25);
    EXPECT_NEAR(half.redF(), (idle.redF() + alert.redF()) / 2, 0.01);
    EXPECT_NEAR(half.greenF(), (idle.greenF() + alert.greenF()) / 2, 0.01);
    EXPECT_TRUE(animator.animating(start + 2.49));
    // The end is exclusive: at exactly 0.5 s the transition is over and the plain face is shown.
    EXPECT_FALSE(animator.animating(start + 2.5));
    EXPECT_EQ(animator.layers(t0, start + 2.5), still(face(OrbMood::alert)));
}

TEST(FaceAnimator, FallingAsleepEasesToo) {
    FaceAnimator animator;
    animator.setTarget(face(OrbMood::idle), start);
    animator.setTarget(face(OrbMood::idle, Avatar::orb, false, true), start + 1);
    EXPECT_TRUE(animator.animating(start + 1.2));
    // The snore belongs only to the sleeping face, yet it must already be in the list 0.2 s into
    // the change.
    EXPECT_FALSE(withRole(animator.layers(t0, start + 1.2), "snore.z").empty());
    EXPECT_EQ(animator.layers(t0, start + 1.5),
              still(face(OrbMood::idle, Avatar::orb, false, true)));
}

TEST(FaceAnimator, ASwitchOfCharacterShrinksOneAndGrowsTheOtherOnASpring) {
    FaceAnimator animator;
    animator.setTarget(face(OrbMood::busy, Avatar::orb), start);
    animator.setTarget(face(OrbMood::busy, Avatar::cube), start + 1);

    // At the start only the orb shows, at full size.
    const FaceLayers first = visible(animator.layers(t0, start + 1));
    const FaceLayers mid = animator.layers(t0, start + 1.1);
    EXPECT_FALSE(withRole(first, "ball").empty());
    EXPECT_TRUE(withRole(first, "body.front").empty());

    // Midway both show; the cube grows from 0.4 of its size while the orb shrinks.
    const double x = FaceAnimator::avatarSpring.value(0.1);
    const auto cubes = withRole(mid, "body.front");
    const auto balls = withRole(mid, "ball");
    ASSERT_EQ(cubes.size(), 1u);
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_NEAR(cubes[0]->opacity, x, 1e-9);
    EXPECT_NEAR(balls[0]->opacity, 1 - x, 1e-9);
    const FaceLayers cubeFace = still(face(OrbMood::busy, Avatar::cube));
    const FaceLayer& restingCube = *withRole(cubeFace, "body.front").front();
    // The scale runs from 0.4 at x = 0 to 1 at x = 1; at x = 0.5 it would be 0.7. It multiplies
    // the scale the cube already has at rest.
    EXPECT_NEAR(cubes[0]->transform.m11(), restingCube.transform.m11() * (0.4 + 0.6 * x), 1e-9);
    // Every layer is scaled about the face's centre, so centres move towards it.
    EXPECT_NEAR(cubes[0]->centre().x(), restingCube.centre().x() * (0.4 + 0.6 * x), 1e-6);

    EXPECT_TRUE(animator.animating(start + 1.5));
    // The end is taken from the spring itself, since it has no fixed duration like the mood
    // change.
    const double settled = start + 1 + FaceAnimator::avatarSpring.settlingSeconds();
    EXPECT_FALSE(animator.animating(settled));
    EXPECT_EQ(animator.layers(t0, settled), still(face(OrbMood::busy, Avatar::cube)));
}

TEST(FaceAnimator, TheKeyboardSlidesUpFromTheBottomEdgeAndBackDown) {
    for (Avatar avatar : {Avatar::orb, Avatar::cube}) {
        SCOPED_TRACE(std::string(rawValue(avatar)));
        FaceAnimator animator;
        animator.setTarget(face(OrbMood::busy, avatar, false), start);
        animator.setTarget(face(OrbMood::busy, avatar, true), start + 1);
        const FaceLayers typing = still(face(OrbMood::busy, avatar, true));
        const double restingTop = withRole(typing, "keyboard.base").front()->centre().y();
        // The base need not be fully opaque at rest, so the half-faded value is measured against
        // this one and not against 1.
        const double restingOpacity = withRole(typing, "keyboard.base").front()->opacity;

        auto keyboard = [&](double now) {
            const FaceLayers layers = animator.layers(t0, now);
            const auto found = withRole(layers, "keyboard.base");
            EXPECT_EQ(found.size(), 1u);
            // Returns a copy, because the list of layers ends with the lambda.
            return found.empty() ? FaceLayer() : *found.front();
        };
        // Just started: invisible and below its place; halfway: half-faded and on its way up.
        EXPECT_NEAR(keyboard(start + 1).opacity, 0, 1e-9);
        // y grows downwards, so a larger y is lower: the keyboard starts more than 0.2 * 56 = 11.2
        // units below its place.
        EXPECT_GT(keyboard(start + 1).centre().y(), restingTop + 0.2 * 56);
        const FaceLayer half = keyboard(start + 1 + FaceAnimator::keyboardSeconds / 2);
        EXPECT_NEAR(half.opacity, restingOpacity / 2, 0.02);
        EXPECT_GT(half.centre().y(), restingTop);
        EXPECT_EQ(animator.layers(t0, start + 1.35), typing);

        // Typing stops: the keyboard goes back down the same way.
        animator.setTarget(face(OrbMood::busy, avatar, false), start + 3);
        // The target face has no keyboard any more, but its layers must stay in the list until the
        // slide down is over.
        EXPECT_GT(keyboard(start + 3.2).centre().y(), restingTop);
        EXPECT_EQ(animator.layers(t0, start + 3.35), still(face(OrbMood::busy, avatar, false)));
    }
}

TEST(FaceAnimator, AChangeBackMidwayDoesNotJump) {
    // Typing stops and starts again before the keyboard is down: it turns round where it is.
    FaceAnimator animator;
    animator.setTarget(face(OrbMood::busy, Avatar::orb, true), start);
    animator.setTarget(face(OrbMood::busy, Avatar::orb, false), start + 1);
    auto keyboardY = [&](double now) {
        const FaceLayers layers = animator.layers(t0, now);
        return withRole(layers, "keyboard.base").front()->centre().y();
    };
    // Taken before the target is turned round, then compared with the same instant after it. No
    // time passes between the two, so any difference would be a jump caused by setTarget, such as
    // restarting the slide from the bottom.
    const double downAt = keyboardY(start + 1.1);
    animator.setTarget(face(OrbMood::busy, Avatar::orb, true), start + 1.1);
    EXPECT_NEAR(keyboardY(start + 1.1), downAt, 1e-6);
}
