/*
 * Checks the cube face as a function of its inputs: mood, time, look and the sleeping, listening
 * and typing flags. Most tests build a face at a chosen time, take its list of layers, pick some
 * by role and compare their geometry or opacity with numbers worked out by hand. Times are chosen
 * where an animation is at a peak or at rest, so that the expected value is simple. The drawing
 * tests pass the layers through a FacePainter onto an image, some with values that are not finite.
 */
#include "orb/CubeFace.h"

#include "FaceTestSupport.h"
#include "orb/Avatar.h"
#include "orb/FaceExtras.h"
#include "orb/FacePainter.h"
#include "orb/MoodPalette.h"
#include "orb/OrbFace.h"
#include "orb/Theme.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace pelu::orb;
using pelu::bridge::OrbMood;

namespace {

using pelu::test::allMoods;
using pelu::test::expectNear;
using pelu::test::pi;
using pelu::test::withRole;

// The size is fixed at 100, so a length given as a share of the size reads as a percentage: 0.16 s
// is 16. The look is left at zero.
CubeFace cube(OrbMood mood, double t = 10, bool asleep = false, bool listening = false,
              bool typing = false) {
    return CubeFace{mood, t, {}, asleep, listening, typing, 100, CubeFace::bodyColour()};
}

// The size of a layer's shape as drawn (its frame or path bounds mapped to face coordinates).
QSizeF drawnSize(const FaceLayer& layer) {
    // A path layer keeps its outline in path and the others in rect. Mapping a rectangle gives the
    // upright box around the result, so this is the shape's own scaled size only while the
    // transform does not rotate.
    const QRectF local =
        layer.shape == FaceLayer::Shape::path ? layer.path.boundingRect() : layer.rect;
    return layer.transform.mapRect(local).size();
}

} // namespace

TEST(CubeFaceTest, TintFollowsListeningThenSleepThenMood) {
    struct Case {
        OrbMood mood;
        bool asleep;
        bool listening;
        QColor tint;
    };
    const QColor base = CubeFace::bodyColour();
    const Case cases[] = {
        {OrbMood::idle, false, false, base},
        {OrbMood::busy, false, false, Theme::accent()},
        {OrbMood::alert, false, false, Theme::danger()},
        {OrbMood::happy, false, false, Theme::success()},
        {OrbMood::alert, true, false, base},
        {OrbMood::happy, true, true, Theme::accent()},
        {OrbMood::alert, false, true, Theme::accent()},
    };
    for (const Case& c : cases) {
        const CubeFace face = cube(c.mood, 10, c.asleep, c.listening);
        EXPECT_EQ(face.tint(), c.tint) << int(c.mood) << c.asleep << c.listening;
        const FaceLayers layers = face.layers();
        // The glow has to come first in the list; the next test counts on that when it looks for
        // the ring from index 1.
        EXPECT_EQ(layers.front().role, "glow");
        EXPECT_EQ(layers.front().fill.color(), c.tint);
        EXPECT_EQ(withRole(layers, "waves.ring").empty(), !c.listening);
    }
}

TEST(CubeFaceTest, GlowAndRingDimWhileAsleep) {
    const double t = 2.0;
    for (bool asleep : {false, true}) {
        const CubeFace face = cube(OrbMood::alert, t, asleep);
        const FaceLayers layers = face.layers();
        // The sine of 3.2 is about -0.058, so the expected opacity is about 0.441 awake and 0.191
        // asleep.
        EXPECT_NEAR(layers.front().opacity, (asleep ? 0.2 : 0.45) + 0.15 * std::sin(3.2), 1e-12);
        EXPECT_NEAR(layers.front().blur, 26, 1e-12);
        EXPECT_NEAR(layers.front().rect.width(), 95, 1e-12);
        // The ring follows the glow, faded as a whole, drawn for mood idle while asleep.
        const FaceLayers ring =
            HUDRing{asleep ? OrbMood::idle : OrbMood::alert, t, face.tint()}.layers(136);
        // Stops the test before the loop could read past the end of the face's layers.
        ASSERT_GT(layers.size(), ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
            EXPECT_EQ(layers[1 + i].role, ring[i].role);
            EXPECT_NEAR(layers[1 + i].opacity, ring[i].opacity * (asleep ? 0.3 : 0.75), 1e-12);
        }
    }
}

// Cycles are 3.7 s long. A blink closes in 0.07 s and opens in another 0.07: at 0.05 the eye is 1
// - 5/7 = 2/7 open. A second blink starts 0.22 s after the first, so 0.29 is its closed point and
// at 0.25, 0.03 s into it, the eye is 4/7 open. The negative time lies in cycle -1, which starts
// at -3.7, so cycles must be counted by rounding down, not towards zero.
TEST(CubeFaceTest, BlinkTable) {
    struct Case {
        double t;
        double openness;
    };
    // Cycle 0 blinks at once; cycle 1 starts its blink 2.4 × 0.959 s in and blinks twice;
    // cycle 3 starts at 11.1 + 2.4 × 0.215 and blinks once.
    const double start1 = 3.7 + 2.4 * 0.959, start3 = 11.1 + 2.4 * 0.215;
    const Case cases[] = {
        {0.0, 1},
        {0.05, 2.0 / 7},
        {0.07, 0},
        {0.14, 1},
        {1.0, 1},
        {3.7, 1}, // the cycle's blink has not begun
        {start1 + 0.07, 0},
        {start1 + 0.29, 0},
        {start1 + 0.25, 4.0 / 7},
        {start1 + 0.36, 1},
        {start3 + 0.07, 0},
        {start3 + 0.29, 1}, // no second blink
        {-3.7 + 2.4 * 0.262 + 0.07, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CubeFace::blink(c.t), c.openness, 1e-9) << c.t;
    // Far-off times give a valid openness.
    for (double t : {1e300, -1e300, 8.2e8}) {
        const double o = CubeFace::blink(t);
        // Comparisons with NaN are false, so these two checks also fail if the openness is not a
        // number.
        EXPECT_GE(o, 0) << t;
        EXPECT_LE(o, 1) << t;
    }
    // At t = 1 the table has the eye fully open, so here the closed eye comes from sleep alone.
    EXPECT_EQ(cube(OrbMood::idle, 1.0, true).eyeOpenness(), 0);
}

TEST(CubeFaceTest, HopAndSquashTable) {
    struct Case {
        OrbMood mood;
        double t;
        bool asleep;
        double hop;
        double squash;
    };
    // One leap cycle of an alert cube lasts 1 / 0.9, about 1.11 s. The alert rows give their times
    // as fractions of it: 0.31 of a cycle is about 0.344 s.
    const double beat = 1 / 0.9;
    const Case cases[] = {
        {OrbMood::idle, 0.3, false, 0, 0},
        {OrbMood::busy, 0.3, false, 0, 0},
        {OrbMood::happy, 0.5 / 2.2, false, 0.45, 0},                      // the top of a hop
        {OrbMood::happy, 1.0 / 2.2, false, 0, 0},                         // landed
        {OrbMood::happy, 0.5 / 2.2, true, 0, 0},                          // asleep stays still
        {OrbMood::alert, 0.06 * beat, false, 0, 0.5},                     // crouching
        {OrbMood::alert, 0.31 * beat, false, 1, -0.6 * std::sin(pi / 4)}, // the leap's top
        {OrbMood::alert, 0.55 * beat, false, 0, 0.5},                     // landing
        {OrbMood::alert, 0.8 * beat, false, 0, 0},                        // resting
        {OrbMood::alert, 0.06 * beat, true, 0, 0},
    };
    for (const Case& c : cases) {
        const CubeFace::Hop h = cube(c.mood, c.t, c.asleep).hop();
        EXPECT_NEAR(h.height, c.hop, 1e-9) << int(c.mood) << " " << c.t;
        // A positive squash flattens the cube and a negative one stretches it: at the top of the
        // leap it is -0.6 × 0.707, about -0.424.
        EXPECT_NEAR(h.squash, c.squash, 1e-9) << int(c.mood) << " " << c.t;
    }
}

TEST(CubeFaceTest, HopLiftsTheWholeFigure) {
    // Happy at the top of a hop: the figure is 0.072 s higher than an idle one at the same time.
    const CubeFace top = cube(OrbMood::happy, 0.5 / 2.2);
    const CubeFace calm = cube(OrbMood::idle, 0.5 / 2.2);
    // y grows downwards, so the calm figure's y minus the hopping one's is a positive lift, here
    // 16 × 0.45 = 7.2.
    const double lift = calm.figureTransform().map(QPointF(0, 0)).y() -
                        top.figureTransform().map(QPointF(0, 0)).y();
    EXPECT_NEAR(lift, 0.16 * 100 * 0.45, 1e-9);
    // Alert at the top of a leap lifts by 0.16 s, stretched about the bottom centre.
    const CubeFace leap = cube(OrbMood::alert, 0.31 / 0.9);
    const QPointF bottom(0, (62 + 13) / 2.0);
    // The resting figure is moved by (-6.5, 4), so that shift is taken off to get the point (6.5,
    // 33.5) in the figure's own frame. Being the bottom centre it is not moved by the stretch,
    // which leaves the leap alone: 37.5 - 16 = 21.5.
    const QPointF moved = leap.figureTransform().map(bottom - QPointF(-6.5, 4));
    EXPECT_NEAR(moved.y(), bottom.y() - 16, 1e-9);
}

TEST(CubeFaceTest, WalkingArmsAndKeyboard) {
    struct Case {
        OrbMood mood;
        bool asleep;
        bool typing;
        bool walking;
        double armOpacity;
        bool keyboard;
        bool snore;
    };
    // Typing makes even an idle cube walk, hides its arms and brings the keyboard. Sleep overrides
    // both busy and typing: the fourth row stands still, shows its arms, has no keyboard and
    // snores.
    const Case cases[] = {
        {OrbMood::idle, false, false, false, 1, false, false},
        {OrbMood::busy, false, false, true, 1, false, false},
        {OrbMood::idle, false, true, true, 0, true, false},
        {OrbMood::busy, true, true, false, 1, false, true},
        {OrbMood::alert, true, false, false, 1, false, true},
    };
    for (const Case& c : cases) {
        const CubeFace face = cube(c.mood, 10, c.asleep, false, c.typing);
        EXPECT_EQ(face.walking(), c.walking);
        const FaceLayers layers = face.layers();
        const auto arms = withRole(layers, "arm");
        // The arms stay in the list while typing and are hidden by opacity 0, whereas the keyboard
        // and snore layers are left out when not wanted.
        ASSERT_EQ(arms.size(), 2u);
        for (auto* arm : arms)
            EXPECT_EQ(arm->opacity, c.armOpacity);
        EXPECT_EQ(withRole(layers, "keyboard.base").size(), c.keyboard ? 1u : 0u);
        EXPECT_EQ(withRole(layers, "snore.z").empty(), !c.snore);
        EXPECT_TRUE(withRole(layers, "waves.ring").empty());
        // Legs stand level unless walking; at t = 10 some leg is lifted when walking.
        const auto legs = withRole(layers, "leg");
        ASSERT_EQ(legs.size(), 4u);
        // With y pointing down the lowest leg has the greatest y, hence the maximum for lowest and
        // the minimum for highest.
        double lowest = -1e9, highest = 1e9;
        for (auto* leg : legs) {
            lowest = std::max(lowest, leg->centre().y());
            highest = std::min(highest, leg->centre().y());
        }
        EXPECT_EQ(lowest - highest > 1e-6, c.walking);
        // The centres are measured after the figure's transform, so the limit of 3.5 is widened by
        // a tenth, to 3.85, to allow for its scale.
        EXPECT_LE(lowest - highest, 3.5 * 1.1);
    }
}

TEST(CubeFaceTest, ArmAngleTable) {
    struct Case {
        OrbMood mood;
        bool asleep;
        double t;
        double angle;
    };
    // Each time lies at a turning point, so the angle is the full swing: π/14 is a quarter turn of
    // a sine at 7 radians a second, and 3π/14 is three quarters. Asleep, happy and alert cubes
    // fall back to the calm swing of 4 degrees.
    const Case cases[] = {
        {OrbMood::happy, false, pi / 14, 30},
        {OrbMood::happy, false, 3 * pi / 14, 30}, // |sin| keeps the arms up
        {OrbMood::alert, false, 3 * pi / 18, -22},
        {OrbMood::busy, false, pi / 2.8, 4},
        {OrbMood::happy, true, pi / 2.8, 4},
        {OrbMood::alert, true, 3 * pi / 2.8, -4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cube(c.mood, c.t, c.asleep).armAngle(), c.angle, 1e-9) << int(c.mood);
}

TEST(CubeFaceTest, EyeShapesPerMood) {
    // e = 11 at size 100.
    struct Case {
        OrbMood mood;
        bool asleep;
        FaceLayer::Shape shape;
        QSizeF size;
        std::size_t glints;
        std::size_t cheeks;
    };
    // In terms of e the alert eye is 1.25 e each way, the happy arc 1.05 e by 0.6 e and the
    // sleeping slit e by 0.22 e, so 11 × 0.22 = 2.42. Sleep also removes the glints and cheeks.
    const Case cases[] = {
        {OrbMood::idle, false, FaceLayer::Shape::roundedRect, {11, 11}, 0, 0},
        {OrbMood::busy, false, FaceLayer::Shape::roundedRect, {11, 11}, 0, 0},
        {OrbMood::alert, false, FaceLayer::Shape::roundedRect, {13.75, 13.75}, 2, 2},
        {OrbMood::happy, false, FaceLayer::Shape::path, {11.55, 6.6}, 0, 2},
        {OrbMood::happy, true, FaceLayer::Shape::roundedRect, {11, 2.42}, 0, 0},
        {OrbMood::alert, true, FaceLayer::Shape::roundedRect, {11, 2.42}, 0, 0},
    };
    for (const Case& c : cases) {
        // At t = 0.7 the eyes are open and an alert cube is at rest between leaps.
        const CubeFace face = cube(c.mood, 0.7, c.asleep);
        EXPECT_EQ(face.eyeOpenness(), c.asleep ? 0 : 1);
        const FaceLayers layers = face.layers();
        const auto eyes = withRole(layers, "eye");
        ASSERT_EQ(eyes.size(), 2u) << int(c.mood);
        const QTransform figure = face.figureTransform();
        // The diagonal entries are the horizontal and vertical scales because the figure is moved
        // and scaled but not rotated.
        const double sx = figure.m11(), sy = figure.m22();
        for (auto* eye : eyes) {
            EXPECT_EQ(eye->shape, c.shape) << int(c.mood);
            // The figure's breathing scale is undone to compare the shapes themselves.
            EXPECT_NEAR(drawnSize(*eye).width() / sx, c.size.width(), 1e-6) << int(c.mood);
            EXPECT_NEAR(drawnSize(*eye).height() / sy, c.size.height(), 1e-6) << int(c.mood);
        }
        EXPECT_EQ(withRole(layers, "eye.glint").size(), c.glints) << int(c.mood);
        EXPECT_EQ(withRole(layers, "cheek").size(), c.cheeks) << int(c.mood);
        // The eyes sit symmetrically either side of the face's centre.
        EXPECT_NEAR(eyes[0]->centre().x() + eyes[1]->centre().x(), 2 * figure.map(QPointF()).x(),
                    1e-6);
    }
}

TEST(CubeFaceTest, LookMovesOnlyTheFace) {
    // An idle face has no glints or cheeks, so the eyes are the one role expected to differ
    // between the two lists.
    CubeFace a = cube(OrbMood::idle, 1.0);
    CubeFace b = a;
    b.look = {1, -1};
    const FaceLayers la = a.layers(), lb = b.layers();
    ASSERT_EQ(la.size(), lb.size());
    for (std::size_t i = 0; i < la.size(); ++i) {
        if (la[i].role == "eye") {
            const QPointF d = lb[i].centre() - la[i].centre();
            // A look of 1 moves the eyes 5 to the right and a look of -1 moves them 4 up, both
            // multiplied by the figure's scale at this time.
            EXPECT_NEAR(d.x(), 5 * a.figureTransform().m11(), 1e-9);
            EXPECT_NEAR(d.y(), -4 * a.figureTransform().m22(), 1e-9);
        } else {
            EXPECT_EQ(la[i], lb[i]) << la[i].role;
        }
    }
}

// With D = 13 and size 100 the shift is 13 / 2 = 6.5 to the left and 0.04 × 100 = 4 down. Time 0
// keeps breathing from scaling the 74 by 62 front.
TEST(CubeFaceTest, BodyFrontFaceIsCentred) {
    const CubeFace face = cube(OrbMood::idle, 0); // breath 0, no hop
    const auto front = withRole(face.layers(), "body.front");
    ASSERT_EQ(front.size(), 1u);
    const QRectF drawn = front[0]->transform.mapRect(front[0]->path.boundingRect());
    // W = 74, H = 62; the figure is moved left by D/2 and down by 0.04 s.
    EXPECT_NEAR(drawn.center().x(), -6.5, 1e-9);
    EXPECT_NEAR(drawn.center().y(), 4, 1e-9);
    EXPECT_NEAR(drawn.width(), 74, 1e-9);
    EXPECT_NEAR(drawn.height(), 62, 1e-9);
}

TEST(CubeFaceTest, PerceptualMixKeepsEndsAndDarkens) {
    const QColor base = CubeFace::bodyColour();
    // Colours are compared as 8-bit RGB, so tiny rounding differences from the conversion to
    // another colour space and back do not matter.
    EXPECT_EQ(mixPerceptual(base, Qt::black, 0).rgb(), base.rgb());
    EXPECT_EQ(mixPerceptual(base, Qt::black, 1).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(mixPerceptual(base, Qt::white, 1).rgb(), QColor(Qt::white).rgb());
    EXPECT_LT(mixPerceptual(base, Qt::black, 0.4).lightnessF(), base.lightnessF());
    EXPECT_GT(mixPerceptual(base, Qt::white, 0.3).lightnessF(), base.lightnessF());
    // A fraction that is not a number counts as 0 and returns the first colour.
    EXPECT_EQ(mixPerceptual(base, Qt::black, std::numeric_limits<double>::quiet_NaN()).rgb(),
              base.rgb());
}

TEST(CubeFaceTest, DrawsEachMood) {
    struct Case {
        const char* name;
        CubeFace face;
    };
    // At a time this large a double still has steps of about 0.00000012 s, far finer than the 0.07
    // s in which an eye closes.
    const double t = 8.2e8 + 1.0;
    const QColor base = CubeFace::bodyColour();
    const Case cases[] = {
        {"idle", {OrbMood::idle, t, {0.4, 0.2}, false, false, false, 148, base}},
        {"busy", {OrbMood::busy, t, {}, false, false, true, 148, base}},
        {"alert", {OrbMood::alert, t, {}, false, false, false, 148, base}},
        {"happy", {OrbMood::happy, t, {-0.3, 0}, false, true, false, 148, base}},
        {"asleep", {OrbMood::idle, t, {}, true, false, false, 148, base}},
    };
    // One painter draws all five faces, so whatever it has cached for one is still there when it
    // draws the next.
    FacePainter painter;
    const QColor background(17, 20, 31);
    for (const Case& c : cases) {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        {
            // The block ends the QPainter before the image is saved and its pixels are read; an
            // image should not be used while a painter is still active on it.
            QPainter p(&image);
            painter.paint(p, c.face.layers(), QPointF(150, 150));
        }
        image.save(QString("/tmp/cube-%1.png").arg(c.name));
        EXPECT_EQ(image.pixelColor(2, 2), background) << c.name;
        // The front face, left of the eyes, shows the body colour.
        const QColor body = image.pixelColor(150 - 40, 150 + 20);
        // The background has more blue than red, 31 against 17, so red leading by more than 60
        // shows that the body covers this point. A margin is used because the moods move and scale
        // the body differently.
        EXPECT_GT(body.red(), body.blue() + 60) << c.name;
    }
}

TEST(CubeFaceTest, ArmsSwingAboutTheirInnerEnds) {
    // Happy at t = π/14 swings the arms by 30°: each arm's end at the body stays put while
    // its outer end moves down (the left arm turns by −30°, the right by +30°, y downwards).
    const CubeFace swung = cube(OrbMood::happy, pi / 14);
    ASSERT_NEAR(swung.armAngle(), 30, 1e-9);
    const auto arms = withRole(swung.layers(), "arm");
    ASSERT_EQ(arms.size(), 2u);
    const QTransform figure = swung.figureTransform();
    // X is the gap of 5 plus half the front's width of 74. The left arm's inner end is then at
    // (-36, 6) and the right arm's, set back by the depth D, at (46.4, 0.15).
    const double X = 5 + 37, D = 13;
    struct Case {
        const FaceLayer* arm;
        QPointF inner;    // in the arm's own frame
        QPointF outer;    // in the arm's own frame
        QPointF innerPos; // the inner end in the figure, before the figure's transform
    };
    const Case cases[] = {
        {arms[0], {6, 0}, {-6, 0}, {-X + 6, 6}},
        {arms[1], {-6, 0}, {6, 0}, {X + 0.8 * D - 6, -0.45 * D + 6}},
    };
    for (const Case& c : cases) {
        expectNear(c.arm->transform.map(c.inner), figure.map(c.innerPos));
        // The drawn point is taken back through the inverse figure transform, so that position and
        // scale drop out. The arm is 12 long, so at 30 degrees its outer end lies 12 × 0.5 = 6
        // below the inner one.
        const QPointF outer = figure.inverted().map(c.arm->transform.map(c.outer));
        EXPECT_NEAR(outer.y(), c.innerPos.y() + 12 * std::sin(pi / 6), 1e-6);
    }
}

TEST(CubeFaceTest, InvalidInputBuildsAndDraws) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FacePainter painter;
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    for (double t : {nan, inf, -inf, 1e300, -1e300}) {
        for (double size : {56.0, 0.0, -10.0, nan, 1e9}) {
            for (bool asleep : {false, true}) {
                // Listening and typing are both on, so the waves and, while awake, the keyboard
                // are built from the bad values too. The five times, five sizes and two sleep
                // states give 50 faces; the size of 56 tries each bad time with a usable size.
                const CubeFace face{OrbMood::alert, t,    {nan, inf}, asleep,
                                    true,           true, size,       CubeFace::bodyColour()};
                painter.paint(p, face.layers(), QPointF(60, 60));
            }
        }
    }
    // The cache must keep to its limit even after sizes such as 1e9 and NaN have gone through the
    // same painter.
    EXPECT_LE(painter.cachedImages(), FacePainter::maxCachedImages);
}
