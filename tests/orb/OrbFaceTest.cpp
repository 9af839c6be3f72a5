/*
 * Checks the drawn face as plain values: a mood, a time in seconds, a look, flags and a size go
 * in, and layers found by role come out, with no widget or running clock. The first tests take
 * eyes, mouth and arcs alone; the later ones build an OrbFace and compare its layers, motion
 * values and body transform with worked numbers. Coordinates start at the ball's centre with y
 * pointing down, so at size 100 the ball spans -50 to 50.
 */
#include "orb/OrbFace.h"

#include "FaceTestSupport.h"
#include "orb/FaceExtras.h"
#include "orb/MoodPalette.h"
#include "orb/Theme.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace pelu::orb;
using pelu::bridge::OrbMood;
using namespace pelu::test;

namespace {

// The mean centre of the layers of a role.
QPointF centreOf(const FaceLayers& layers, const std::string& role) {
    auto found = withRole(layers, role);
    QPointF sum;
    for (auto* layer : found)
        sum += layer->centre();
    // A missing role gives NaN, since a zero point could pass for a real position.
    return found.empty() ? QPointF(NAN, NAN) : sum / double(found.size());
}

} // namespace

TEST(EyesTest, BlinkSchedule) {
    struct Case {
        double t;
        double openness;
    };
    // The cases fit a blink at the start of a 4.3 s cycle, plus a second one near 0.3 s that comes
    // in the cycles starting at 0 and 12.9 but not in the one at 4.3. So 13.2, which is 12.9 +
    // 0.3, is shut, while 4.6, which is 4.3 + 0.3, is open.
    const Case cases[] = {
        {0, 0.12},
        {0.1, 0.12},
        {0.13, 1},
        {0.2, 1},
        {0.28, 1},
        {0.3, 0.12},
        {0.38, 1},
        {4.3 + 0.05, 0.12},
        {4.6, 1},
        {13.2, 0.12},
        {12.9 + 0.2, 1},
        {3 * 4.3 + 0.05, 0.12},
        // At the real clock's magnitude the schedule still holds.
        {4.3 * 186046512 + 0.05, 0.12},
        {4.3 * 186046512 + 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eyes::openness(c.t), c.openness) << "t = " << c.t;
}

TEST(EyesTest, ShapesBySizeAndMood) {
    const double s = 100;
    const double open = 1; // a time at which the eyes are open
    struct Case {
        OrbMood mood;
        bool asleep;
        FaceLayer::Shape shape;
        QSizeF eye;
    };
    const Case cases[] = {
        {OrbMood::idle, false, FaceLayer::Shape::roundedRect, {10, 19}},
        {OrbMood::busy, false, FaceLayer::Shape::roundedRect, {10, 15}},
        {OrbMood::alert, false, FaceLayer::Shape::ellipse, {16, 16}},
        {OrbMood::happy, false, FaceLayer::Shape::path, {14, 8}},
    };
    for (const Case& c : cases) {
        const FaceLayers eyes = Eyes{c.mood, open, c.asleep, s}.layers();
        const auto found = withRole(eyes, "eye");
        // Fatal on failure, because the checks below index both eyes.
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0]->shape, c.shape);
        const QRectF box = found[0]->shape == FaceLayer::Shape::path ? found[0]->path.boundingRect()
                                                                     : found[0]->rect;
        EXPECT_NEAR(box.width(), c.eye.width(), 1e-6);
        EXPECT_NEAR(box.height(), c.eye.height(), 1e-6);
        // Spaced 0.2 × size apart, edge to edge.
        EXPECT_NEAR(found[1]->centre().x() - found[0]->centre().x(), 20 + c.eye.width(), 1e-6);
    }
    // A blinking idle eye is 0.12 of its height; the catch-light fades with it.
    const FaceLayers blinking = Eyes{OrbMood::idle, 0, false, s}.layers();
    // Time 0 is inside a blink, so the 19 high eye shrinks to 19 × 0.12 = 2.28.
    EXPECT_NEAR(withRole(blinking, "eye")[0]->rect.height(), 19 * 0.12, 1e-9);
    EXPECT_NEAR(withRole(blinking, "eye.catchLight")[0]->rect.height(), 19 * 0.12, 1e-9);
    EXPECT_NEAR(withRole(blinking, "eye.catchLight")[0]->opacity, 0.12, 1e-9);
    // Alert eyes do not blink.
    EXPECT_EQ((Eyes{OrbMood::alert, 0, false, s}.layers()),
              (Eyes{OrbMood::alert, 2, false, s}.layers()));
}

TEST(EyesTest, AsleepWinsOverEveryMood) {
    for (OrbMood mood : allMoods) {
        // Time 1 is outside a blink, so the closed lids can come only from the asleep flag.
        const FaceLayers eyes = Eyes{mood, 1, true, 100}.layers();
        const auto found = withRole(eyes, "eye");
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0]->path, (Arc{false}.path(QRectF(-6, -2.5, 12, 5))));
        EXPECT_EQ(found[0]->strokeWidth, 4);
        // The sleeping mouth is 0.4 of the frame's width and centred in it: 3.6 + 4.8 + 3.6 = 12.
        EXPECT_EQ((Mouth{mood, true}).path(QRectF(0, 0, 12, 5)).boundingRect(),
                  QRectF(3.6, 0, 4.8, 5));
    }
}

TEST(MouthTest, SmilesOvalsAndArcs) {
    const QRectF frame(0, 0, 12, 5);
    // The ordinary smile's lowest point is 0.8 heights below the top; the happy one's 1.3.
    EXPECT_NEAR((Mouth{OrbMood::idle, false}).path(frame).pointAtPercent(0.5).y(), 4, 1e-9);
    // Halfway along the symmetric curve is its lowest point. For a frame 5 high, 1.3 × 5 = 6.5, so
    // the happy smile dips below its frame.
    EXPECT_NEAR((Mouth{OrbMood::happy, false}).path(frame).pointAtPercent(0.5).y(), 6.5, 1e-9);
    EXPECT_NEAR((Mouth{OrbMood::busy, false}).path(frame).boundingRect().bottom(), 4, 1e-9);
    // The alert oval hangs below the frame.
    EXPECT_EQ((Mouth{OrbMood::alert, false}).path(frame).boundingRect(), QRectF(2.5, 0, 7, 8));

    // Both arc directions must fill the box's height exactly, from 20 to 20 + 8 = 28.
    const QRectF box(10, 20, 30, 8);
    EXPECT_NEAR(Arc{true}.path(box).boundingRect().top(), 20, 1e-9);
    EXPECT_NEAR(Arc{true}.path(box).boundingRect().bottom(), 28, 1e-9);
    EXPECT_NEAR(Arc{false}.path(box).boundingRect().top(), 20, 1e-9);
    EXPECT_NEAR(Arc{false}.path(box).boundingRect().bottom(), 28, 1e-9);
}

TEST(OrbFaceTest, LookMovesOnlyTheFeatures) {
    const double s = 100;
    struct Case {
        QPointF look;
        QPointF eyes, mouth, cheeks;
        double antennaShift; // degrees beyond the sway
    };
    // At size 100 a full look moves the eyes by 7 across and 5 down, the mouth by 5 and 3, and the
    // cheeks by 3 across only, which gives depth. For a look of (-0.6, -0.8) the eyes land at -0.6
    // × 7 = -4.2 and -2 - 0.8 × 5 = -6.
    const Case cases[] = {
        {{0, 0}, {0, -2}, {0, 16}, {0, 13}, 0},
        {{1, 0}, {7, -2}, {5, 16}, {3, 13}, 10},
        {{0, 1}, {0, 3}, {0, 19}, {0, 13}, 0},
        {{-0.6, -0.8}, {-4.2, -6}, {-3, 13.6}, {-1.8, 13}, -6},
    };
    // At t = 0 the body is at rest: no breathing and, for happy, no hop.
    const OrbFace rest{OrbMood::happy, 0, {}, false, false, false, s};
    const FaceLayers still = rest.layers();
    for (const Case& c : cases) {
        OrbFace face = rest;
        face.look = c.look;
        const FaceLayers layers = face.layers();
        expectNear(centreOf(layers, "eye"), c.eyes);
        // The mouth's frame is centred at its spot; the smile's bounds are not.
        const FaceLayer& mouth = only(layers, "mouth");
        // The mouth's own frame is 12 × 5 at this size, so (6, 2.5) is its centre.
        expectNear(mouth.transform.map(QPointF(6, 2.5)), c.mouth);
        expectNear(centreOf(layers, "cheek"), c.cheeks);
        // The brush hands out the base gradient type; the cast is valid only while the ball has a
        // radial fill.
        const QRadialGradient* g =
            static_cast<const QRadialGradient*>(only(layers, "ball").fill.gradient());
        // The ball's light follows the look sideways only: x goes from -16 at rest to -12 at a
        // full look right, and y stays at -22.
        expectNear(g->center(), {-50 + (0.34 + 0.04 * c.look.x()) * s, -50 + 28});
        EXPECT_NEAR((Antenna{0, Qt::red, s, c.look.x()}).angle(), c.antennaShift, 1e-9);
        // The glow, the ring, the ball's outline and the highlight stay put.
        for (const char* role : {"glow", "ball.rim", "highlight", "ring.majorTicks", "body.shadow"})
            EXPECT_EQ(only(layers, role), only(still, role)) << role;
    }
}

TEST(OrbFaceTest, AsleepAndTyping) {
    const double s = 100;
    const double t = 1.0;
    // The flags are asleep, listening and typing, in that order. Alert would hop and typing would
    // bring the keyboard, so this face shows that sleep overrides both.
    const OrbFace face{OrbMood::alert, t, {}, true, false, true, s};
    const FaceLayers layers = face.layers();
    EXPECT_EQ(withRole(layers, "snore.z").size(), 2u);
    EXPECT_TRUE(withRole(layers, "keyboard.base").empty());
    EXPECT_EQ(face.hop(), 0);
    EXPECT_EQ(face.jiggle(), 0);
    EXPECT_EQ(face.squash(), 0);
    EXPECT_NEAR(face.breathing(), 1 + 0.035 * std::sin(0.9 * t), eps);
    EXPECT_NEAR(only(layers, "glow").opacity, 0.25 + 0.2 * std::sin(5 * t), eps);
    EXPECT_EQ(only(layers, "glow").fill.color(), palette(OrbMood::idle).accent);
    EXPECT_NEAR(only(layers, "ring.majorTicks").opacity, 0.55 * 0.35, eps);
    EXPECT_EQ(withRole(layers, "ring.dot").size(), 1u); // the idle ring
    // The body sits on its centre, only breathing.
    EXPECT_EQ(face.bodyTransform(), QTransform::fromScale(face.breathing(), face.breathing()));
}

TEST(OrbFaceTest, AlertTypingAwakeHopsAndJiggles) {
    const double s = 100;
    const double t = 0.05; // sin(5t) ≈ 0.247, sin(22t) ≈ 0.891
    const OrbFace face{OrbMood::alert, t, {}, false, false, true, s};
    EXPECT_NEAR(face.hop(), std::sin(0.25), eps);
    EXPECT_NEAR(face.jiggle(), std::sin(1.1), eps);
    EXPECT_EQ(withRole(face.layers(), "keyboard.base").size(), 1u);
    EXPECT_TRUE(withRole(face.layers(), "snore.z").empty());
    // The base line moves by the jiggle's dip minus the hop, then squashes about itself.
    const double moved = 50 * face.breathing() + 1.2 * face.jiggle() - 8 * face.hop();
    // The moved point is off the line y = 50, so the squash also scales its distance from that
    // line.
    EXPECT_NEAR(face.bodyTransform().map(QPointF(0, 50)).y(),
                50 + (moved - 50) * (1 - 0.06 * face.squash()), 1e-9);
}

TEST(OrbFaceTest, SquashAndStretchAtTheBoundaries) {
    struct Case {
        double a; // |sin 5t|
        double squash;
        double width;  // scale across
        double height; // scale up and down
    };
    // The cases fit a squash of 1 - a / 0.15 below 0.15 and -0.4 × a above it, so it jumps from 0
    // to -0.06 there, tested from both sides. Width is 1 + 0.06 × squash and height 1 - 0.06 ×
    // squash: a = 0.075 gives 0.5, hence 1.03 and 0.97.
    const Case cases[] = {
        {0, 1, 1.06, 0.94},      {0.075, 0.5, 1.03, 0.97},
        {0.15 - 1e-9, 0, 1, 1},  {0.15 + 1e-9, -0.06, 0.9964, 1.0036},
        {1, -0.4, 0.976, 1.024},
    };
    for (const Case& c : cases) {
        // Inverts |sin 5t| to find a time at which the hop has the wanted height.
        const OrbFace face{OrbMood::alert, std::asin(c.a) / 5, {}, false, false, false, 100};
        EXPECT_NEAR(face.squash(), c.squash, 1e-6) << c.a;
        // Squash is about the bottom centre, which stays on the base line apart from the hop.
        const QTransform body = face.bodyTransform();
        const QPointF base = body.map(QPointF(0, 50));
        const QPointF right = body.map(QPointF(50, 50));
        // Dividing by the breathing scale leaves the squash alone; 50 is half the ball's width.
        EXPECT_NEAR((right.x() - base.x()) / (50 * face.breathing()), c.width, 1e-6);
        const QPointF top = body.map(QPointF(0, -50));
        EXPECT_NEAR((base.y() - top.y()) / (100 * face.breathing()), c.height, 1e-6);
        EXPECT_NEAR(base.y(), 50 + (50 * face.breathing() - 8 * c.a - 50) * (1 - 0.06 * c.squash),
                    1e-5);
    }
    // Happy never hops.
    EXPECT_EQ(OrbFace({OrbMood::happy, 0.1, {}, false, false, false, 100}).squash(), 0);
}

TEST(OrbFaceTest, ListeningChangesOnlyTheAntennaAndAddsWaves) {
    // A time and a look other than zero make the comparisons below cover a face in motion.
    const OrbFace quiet{OrbMood::busy, 2.5, {0.3, 0.2}, false, false, false, 100};
    OrbFace listening = quiet;
    listening.listening = true;
    const FaceLayers a = quiet.layers(), b = listening.layers();
    EXPECT_EQ(withRole(b, "waves.ring").size(), 3u);
    EXPECT_EQ(only(b, "antenna.bulb").fill.color(), Theme::accent());
    for (const char* role : {"ball", "mouth", "glow", "highlight"})
        EXPECT_EQ(only(a, role), only(b, role)) << role;
    EXPECT_EQ(withRole(a, "eye")[0]->rect, withRole(b, "eye")[0]->rect);
    // The antenna grows 1.25 × about its foot.
    const FaceLayer& quietStalk = only(a, "antenna.stalk");
    const FaceLayer& bigStalk = only(b, "antenna.stalk");
    // Mapping two points of the stalk's own coordinates measures its length on the face whatever
    // its tilt, so the ratio shows the scale alone.
    const QPointF foot = quietStalk.transform.map(QPointF(0, 0));
    expectNear(bigStalk.transform.map(QPointF(0, 0)), foot);
    EXPECT_NEAR(QLineF(foot, bigStalk.transform.map(QPointF(0, -12))).length(),
                1.25 * QLineF(foot, quietStalk.transform.map(QPointF(0, -12))).length(), 1e-6);
}

TEST(OrbFaceTest, SizesAtFiftySix) {
    const OrbFace face{OrbMood::idle, 0, {}, false, false, false, 56};
    EXPECT_DOUBLE_EQ(face.side(), 84);
    const FaceLayers layers = face.layers();
    EXPECT_NEAR(only(layers, "glow").blur, 13.44, 1e-9);
    // The tick at angle 0 points right and ends at the ring's radius, half of 1.36 × 56 = 76.16.
    EXPECT_NEAR(HUDRing::tick(0, 0, 1.36 * 56).p2().x(), 38.08, 1e-9);
    EXPECT_EQ(only(layers, "body.shadow").blur, 6);
    EXPECT_NEAR(only(layers, "body.shadow").transform.map(QPointF(0, 0)).y(), 3, 1e-9);
    EXPECT_EQ(only(layers, "highlight").blur, 0.8);
    // The antenna's foot lies 0.05 × size inside the ball's top.
    EXPECT_NEAR(only(layers, "antenna.stalk").transform.map(QPointF(0, 0)).y(), -0.45 * 56, 1e-9);
}

TEST(OrbFaceTest, ClockAtRealMagnitudeAndInvalidValues) {
    const double now = 8.2e8;
    for (OrbMood mood : allMoods) {
        const OrbFace face{mood, now, {1, 1}, false, true, true, 148};
        EXPECT_FALSE(face.layers().empty());
    }
    // Sine of NaN or infinity is NaN, and 1e300 fits no integer cycle count, so no positions are
    // compared here; the face must only still return layers.
    for (double t : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -1e300, 1e300}) {
        const OrbFace face{OrbMood::alert, t, {}, false, true, true, 148};
        EXPECT_FALSE(face.layers().empty());
    }
}
