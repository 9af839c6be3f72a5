#include "orb/OrbFace.h"

#include "FaceTestSupport.h"
#include "orb/FaceExtras.h"
#include "orb/MoodPalette.h"
#include "orb/Theme.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <thread>

using namespace pelu::orb;
using pelu::bridge::OrbMood;

namespace {

using pelu::test::pi;
constexpr double eps = 1e-9;
using pelu::test::allMoods;
using pelu::test::withRole;

const FaceLayer& only(const FaceLayers& layers, const std::string& role) {
    auto found = withRole(layers, role);
    EXPECT_EQ(found.size(), 1u) << role;
    static const FaceLayer none;
    return found.empty() ? none : *found.front();
}

// The mean centre of the layers of a role.
QPointF centreOf(const FaceLayers& layers, const std::string& role) {
    auto found = withRole(layers, role);
    QPointF sum;
    for (auto* layer : found)
        sum += layer->centre();
    return found.empty() ? QPointF(NAN, NAN) : sum / double(found.size());
}

void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

} // namespace

TEST(MoodPaletteTest, EveryMoodIsOpaqueAndIdleAccentIsItsMid) {
    for (OrbMood mood : allMoods) {
        const MoodPalette p = palette(mood);
        for (const QColor& c : {p.light, p.mid, p.deep, p.accent})
            EXPECT_DOUBLE_EQ(c.alphaF(), 1.0);
    }
    EXPECT_EQ(palette(OrbMood::idle).accent, palette(OrbMood::idle).mid);
    EXPECT_EQ(palette(OrbMood::busy).accent.rgb(), Theme::accent().rgb());
    EXPECT_EQ(palette(OrbMood::alert).accent.rgb(), Theme::danger().rgb());
    EXPECT_EQ(palette(OrbMood::happy).accent.rgb(), Theme::success().rgb());
    EXPECT_NEAR(palette(OrbMood::alert).deep.redF(), 0.93, 1e-3);
}

TEST(HUDRingTest, DialStartsAtThreeOClockAndTurnsClockwise) {
    const double side = 76.16;
    const double r = side / 2;
    struct Case {
        int i;
        double t;
        QPointF outer;
        double length;
    };
    const Case cases[] = {
        {0, 0, {r, 0}, 5},   // 3 o'clock
        {9, 0, {0, r}, 5},   // 6 o'clock: clockwise on screen
        {18, 0, {-r, 0}, 5}, // 9 o'clock
        {27, 0, {0, -r}, 5}, // 12 o'clock
        {1, 0, {r * std::cos(pi / 18), r * std::sin(pi / 18)}, 2.5},
        {0, pi / 0.3, {0, r}, 5}, // a quarter turn after π/0.3 s
    };
    for (const Case& c : cases) {
        const QLineF tick = HUDRing::tick(c.i, c.t, side);
        expectNear(tick.p2(), c.outer);
        EXPECT_NEAR(tick.length(), c.length, 1e-9) << c.i;
        EXPECT_EQ(HUDRing::isMajorTick(c.i), c.length == 5);
    }
}

TEST(HUDRingTest, TheTicksLayersLieOnTheDialOfTheirSideAndTime) {
    // The dial is laid out once per side and turned by its layers: ticks of one size of dial
    // never show on another, and every tick lies where the dial's formula puts it.
    struct Case {
        double side, t;
    };
    const Case cases[] = {{76.16, 0}, {46.24, 8.5e8}, {76.16, 8.5e8 + 3}, {76.16, 1.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " at " << c.t);
        const FaceLayers layers = HUDRing{OrbMood::idle, c.t, Qt::red}.layers(c.side);
        const FaceLayer& major = only(layers, "ring.majorTicks");
        const QPainterPath path = major.transform.map(major.path);
        int ends = 0;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPointF at = path.elementAt(i);
            bool onATick = false;
            for (int k = 0; k < HUDRing::tickCount; k += 9) {
                const QLineF tick = HUDRing::tick(k, c.t, c.side);
                onATick |=
                    QLineF(at, tick.p1()).length() < 1e-6 || QLineF(at, tick.p2()).length() < 1e-6;
            }
            EXPECT_TRUE(onATick) << at.x() << "," << at.y();
            ++ends;
        }
        EXPECT_EQ(ends, 8); // four major ticks, two ends each
    }
}

TEST(HUDRingTest, DecorationsByMood) {
    const double side = 76.16;
    // Idle: one dot 34 px above the centre at t = 0, a quarter turn later at 3 o'clock.
    expectNear(only(HUDRing{OrbMood::idle, 0, Qt::red}.layers(side), "ring.dot").centre(),
               {0, -34});
    expectNear(only(HUDRing{OrbMood::idle, pi / 1.2, Qt::red}.layers(side), "ring.dot").centre(),
               {34, 0});
    EXPECT_EQ(only(HUDRing{OrbMood::idle, 0, Qt::red}.layers(side), "ring.dotGlow").blur, 3);

    // Busy: the inner arc is 12 px smaller across and turns the other way.
    const FaceLayers busy = HUDRing{OrbMood::busy, 1, Qt::red}.layers(side);
    const FaceLayer& inner = only(busy, "ring.innerArc");
    EXPECT_NEAR(inner.path.pointAtPercent(0).x(), side / 2 - 6, 1e-6);
    EXPECT_NEAR(inner.transform.map(QPointF(1, 0)).y(), std::sin(-2.1), 1e-9);
    const FaceLayer& lead = only(busy, "ring.arc");
    EXPECT_NEAR(lead.path.pointAtPercent(0).x(), side / 2, 1e-6);
    // From 3 o'clock the arc runs clockwise: down the screen first.
    EXPECT_GT(lead.path.pointAtPercent(0.5).y(), 0);
    EXPECT_NEAR(lead.transform.map(QPointF(1, 0)).y(), std::sin(3.2), 1e-9);

    // Alert: opacity 0.5 + 0.4 sin 5t, between 0.1 and 0.9.
    EXPECT_NEAR(only(HUDRing{OrbMood::alert, pi / 10, Qt::red}.layers(side), "ring.dashes").opacity,
                0.9, eps);
    EXPECT_NEAR(
        only(HUDRing{OrbMood::alert, 3 * pi / 10, Qt::red}.layers(side), "ring.dashes").opacity,
        0.1, eps);
    EXPECT_EQ(only(HUDRing{OrbMood::alert, 0, Qt::red}.layers(side), "ring.dashes").dashes,
              (QList<qreal>{3, 5}));

    // Happy: sparkle 0 above the centre at 0.5, sparkle 1 2.1 rad further clockwise.
    const FaceLayers happy = HUDRing{OrbMood::happy, 0, Qt::red}.layers(side);
    const auto sparkles = withRole(happy, "ring.sparkle");
    ASSERT_EQ(sparkles.size(), 3u);
    expectNear(sparkles[0]->centre(), {0, -32});
    EXPECT_NEAR(sparkles[0]->opacity, 0.5, eps);
    expectNear(sparkles[1]->centre(), {32 * std::sin(2.1), -32 * std::cos(2.1)});
    EXPECT_NEAR(sparkles[1]->opacity, 0.5 + 0.5 * std::sin(1), eps);
}

TEST(HUDRingTest, WhatIsKeptBetweenFramesFollowsEveryChangeOfItsInputs) {
    // The dial and the decorations are laid out once per side and colour and kept: each ring in
    // turn must come out as one built from nothing, on a thread of its own.
    const double t = 8.5e8;
    struct Case {
        const char* what;
        HUDRing ring;
        double side;
    };
    const Case cases[] = {
        {"busy", {OrbMood::busy, t, Qt::cyan}, 76.16},
        {"a moment later", {OrbMood::busy, t + 0.02, Qt::cyan}, 76.16},
        {"another side", {OrbMood::busy, t + 0.02, Qt::cyan}, 46.24},
        {"another colour", {OrbMood::busy, t + 0.02, Qt::red}, 46.24},
        {"alert", {OrbMood::alert, t, Qt::red}, 46.24},
        {"happy", {OrbMood::happy, t, Qt::green}, 76.16},
        {"idle", {OrbMood::idle, t, Qt::green}, 76.16},
        {"the first again", {OrbMood::busy, t, Qt::cyan}, 76.16},
    };
    FaceLayers previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaceLayers layers = c.ring.layers(c.side);
        FaceLayers fresh;
        std::thread([&] { fresh = c.ring.layers(c.side); }).join();
        EXPECT_EQ(layers, fresh);
        EXPECT_NE(layers, previous);
        previous = layers;
    }
}

TEST(HUDRingTest, SparkleTipsTouchTheMiddlesOfTheSides) {
    const QPainterPath star = Sparkle().path(QRectF(0, 0, 8, 6));
    EXPECT_EQ(star.boundingRect(), QRectF(0, 0, 8, 6));
    EXPECT_TRUE(star.contains(QPointF(4, 3)));
    EXPECT_FALSE(star.contains(QPointF(1, 1))); // the sides curve inwards
}

TEST(EyesTest, BlinkSchedule) {
    struct Case {
        double t;
        double openness;
    };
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
    EXPECT_NEAR(withRole(blinking, "eye")[0]->rect.height(), 19 * 0.12, 1e-9);
    EXPECT_NEAR(withRole(blinking, "eye.catchLight")[0]->rect.height(), 19 * 0.12, 1e-9);
    EXPECT_NEAR(withRole(blinking, "eye.catchLight")[0]->opacity, 0.12, 1e-9);
    // Alert eyes do not blink.
    EXPECT_EQ((Eyes{OrbMood::alert, 0, false, s}.layers()),
              (Eyes{OrbMood::alert, 2, false, s}.layers()));
}

TEST(EyesTest, AsleepWinsOverEveryMood) {
    for (OrbMood mood : allMoods) {
        const FaceLayers eyes = Eyes{mood, 1, true, 100}.layers();
        const auto found = withRole(eyes, "eye");
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0]->path, (Arc{false}.path(QRectF(-6, -2.5, 12, 5))));
        EXPECT_EQ(found[0]->strokeWidth, 4);
        EXPECT_EQ((Mouth{mood, true}).path(QRectF(0, 0, 12, 5)).boundingRect(),
                  QRectF(3.6, 0, 4.8, 5));
    }
}

TEST(MouthTest, SmilesOvalsAndArcs) {
    const QRectF frame(0, 0, 12, 5);
    // The ordinary smile's lowest point is 0.8 heights below the top; the happy one's 1.3.
    EXPECT_NEAR((Mouth{OrbMood::idle, false}).path(frame).pointAtPercent(0.5).y(), 4, 1e-9);
    EXPECT_NEAR((Mouth{OrbMood::happy, false}).path(frame).pointAtPercent(0.5).y(), 6.5, 1e-9);
    EXPECT_NEAR((Mouth{OrbMood::busy, false}).path(frame).boundingRect().bottom(), 4, 1e-9);
    // The alert oval hangs below the frame.
    EXPECT_EQ((Mouth{OrbMood::alert, false}).path(frame).boundingRect(), QRectF(2.5, 0, 7, 8));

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
        expectNear(mouth.transform.map(QPointF(6, 2.5)), c.mouth);
        expectNear(centreOf(layers, "cheek"), c.cheeks);
        const QRadialGradient* g =
            static_cast<const QRadialGradient*>(only(layers, "ball").fill.gradient());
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
    const Case cases[] = {
        {0, 1, 1.06, 0.94},      {0.075, 0.5, 1.03, 0.97},
        {0.15 - 1e-9, 0, 1, 1},  {0.15 + 1e-9, -0.06, 0.9964, 1.0036},
        {1, -0.4, 0.976, 1.024},
    };
    for (const Case& c : cases) {
        const OrbFace face{OrbMood::alert, std::asin(c.a) / 5, {}, false, false, false, 100};
        EXPECT_NEAR(face.squash(), c.squash, 1e-6) << c.a;
        // Squash is about the bottom centre, which stays on the base line apart from the hop.
        const QTransform body = face.bodyTransform();
        const QPointF base = body.map(QPointF(0, 50));
        const QPointF right = body.map(QPointF(50, 50));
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
    for (double t : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -1e300, 1e300}) {
        const OrbFace face{OrbMood::alert, t, {}, false, true, true, 148};
        EXPECT_FALSE(face.layers().empty());
    }
}

TEST(TypingKeyboardTest, KeysPerBeat) {
    const int expected[] = {0, 2, 5, 10, 11, 6, 6, 13};
    for (std::uint64_t s = 0; s < 8; ++s)
        EXPECT_EQ(TypingKeyboard::keyNumber(s), expected[s]) << s;
    EXPECT_EQ(TypingKeyboard::beat(0), 0);
    EXPECT_EQ(TypingKeyboard::pressedKeys(0), (std::vector<int>{0, 2}));
    EXPECT_EQ(TypingKeyboard::beat(0.2), 1);
    EXPECT_EQ(TypingKeyboard::pressedKeys(0.2), (std::vector<int>{5, 10}));
    EXPECT_EQ(TypingKeyboard::pressedKeys(3.5 * pi / 22), (std::vector<int>{6, 13}));
    // At the real clock's magnitude the beat is exact in 64 bits.
    EXPECT_EQ(TypingKeyboard::beat(8e8), static_cast<std::int64_t>(22 * 8e8 / pi));
    for (double t :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), -5.0}) {
        const auto keys = TypingKeyboard::pressedKeys(t);
        ASSERT_FALSE(keys.empty());
        for (int k : keys)
            EXPECT_TRUE(k >= 0 && k < 14);
    }
    // Beat 2 lights keys 11 and 6, in order; beat 38 draws key 13 twice and lights it once.
    EXPECT_EQ(TypingKeyboard::pressedKeys(2.5 * pi / 22), (std::vector<int>{6, 11}));
    EXPECT_EQ(TypingKeyboard::pressedKeys(38.5 * pi / 22), (std::vector<int>{13}));
    const TypingKeyboard single{38.5 * pi / 22, 100, Qt::blue, Qt::green, false};
    const FaceLayers singleLayers = single.layers();
    EXPECT_EQ(withRole(singleLayers, "keyboard.litKey").size(), 1u);
}

TEST(TypingKeyboardTest, LitKeysAndPaws) {
    const double s = 100;
    const TypingKeyboard keyboard{0, s, Qt::blue, Qt::green, false};
    const FaceLayers layers = keyboard.layers();
    const QTransform flat = keyboard.tilt().inverted();
    const auto lit = withRole(layers, "keyboard.litKey");
    ASSERT_EQ(lit.size(), 2u);
    // Keys 0 and 2: the first and third of the top row.
    const double pitch = 9.5 + 2.2;
    expectNear(flat.map(lit[0]->centre()), {-3 * pitch, -(6 + 2.5) / 2});
    expectNear(flat.map(lit[1]->centre()), {-1 * pitch, -(6 + 2.5) / 2});
    EXPECT_EQ(withRole(layers, "keyboard.key").size(), 12u);
    EXPECT_EQ(withRole(layers, "keyboard.keyGlow").size(), 2u);

    const auto paws = withRole(layers, "paw");
    ASSERT_EQ(paws.size(), 2u);
    // At rest both hover 0.11 × size above the centre line.
    expectNear(flat.map(paws[0]->centre()), {-(15 + 8.5), -11}, 1e-6);
    expectNear(flat.map(paws[1]->centre()), {15 + 8.5, -11}, 1e-6);
    // At full strike of the first paw it sits 0.04 × size above it.
    const TypingKeyboard strike{pi / 44, s, Qt::blue, Qt::green, false};
    const FaceLayers strikeLayers = strike.layers();
    const auto struck = withRole(strikeLayers, "paw");
    expectNear(strike.tilt().inverted().map(struck[0]->centre()), {-(15 + 8.5), -4}, 1e-6);
    expectNear(strike.tilt().inverted().map(struck[1]->centre()), {15 + 8.5, -11}, 1e-6);

    // The tilt leans the top edge away: the top is narrower than the bottom.
    const QTransform tilt = keyboard.tilt();
    EXPECT_LT(tilt.map(QPointF(48, -12)).x(), tilt.map(QPointF(48, 12)).x());
    expectNear(tilt.map(QPointF(0, 0)), {0, 0});
}

TEST(TypingKeyboardTest, WhatIsKeptBetweenFramesFollowsEveryChangeOfItsInputs) {
    // The board, the beat's keys and the paw are kept from one keyboard to the next: each
    // keyboard in turn must come out as one built from nothing, on a thread of its own.
    const double t = 8.5e8;
    struct Case {
        const char* what;
        TypingKeyboard keyboard;
    };
    const Case cases[] = {
        {"first", {t, 56, Qt::blue, Qt::green, false}},
        {"a moment later", {t + 0.01, 56, Qt::blue, Qt::green, false}},
        {"the next beat", {t + pi / 22, 56, Qt::blue, Qt::green, false}},
        {"another size", {t + pi / 22, 80, Qt::blue, Qt::green, false}},
        {"other hands", {t + pi / 22, 80, Qt::red, Qt::green, false}},
        {"another glow", {t + pi / 22, 80, Qt::red, Qt::cyan, false}},
        {"square hands", {t + pi / 22, 80, Qt::red, Qt::cyan, true}},
        {"the first again", {t, 56, Qt::blue, Qt::green, false}},
    };
    FaceLayers previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaceLayers layers = c.keyboard.layers();
        FaceLayers fresh;
        std::thread([&] { fresh = c.keyboard.layers(); }).join();
        EXPECT_EQ(layers, fresh);
        EXPECT_NE(layers, previous);
        previous = layers;
    }
}

TEST(FaceExtrasTest, WavesSnoreAndPaws) {
    const double s = 100;
    // Ring 0 at t = 0 is the ball's size at opacity 0.7; just before restarting it is nearly
    // 1.5 × size and nearly invisible.
    const FaceLayers start = ListeningWaves{0, s}.layers();
    EXPECT_EQ(start[0].rect.width(), 100);
    EXPECT_NEAR(start[0].opacity, 0.7, eps);
    EXPECT_NEAR(start[1].rect.width(), 100 + 50.0 / 3, 1e-9);
    const FaceLayers late = ListeningWaves{(1 - 1e-6) / 0.9, s}.layers();
    EXPECT_NEAR(late[0].rect.width(), 150, 1e-3);
    EXPECT_NEAR(late[0].opacity, 0, 1e-5);
    EXPECT_EQ((ListeningWaves{1 / 0.9, s}).layers()[0].rect.width(), 100);

    // Snore letters rise 0.3 × size and drift 0.12 × size right over 2 s, fading out.
    const FaceLayers z0 = Snore{0, s}.layers();
    expectNear(z0[0].centre(), {0, 0});
    EXPECT_EQ(z0[0].opacity, 1);
    EXPECT_NEAR(z0[1].centre().y(), -15, 1e-9);
    const FaceLayers zLate = Snore{2 - 1e-6, s}.layers();
    expectNear(zLate[0].centre(), {12, -30}, 1e-3);
    EXPECT_NEAR(zLate[0].opacity, 0, 1e-5);
    EXPECT_GT(zLate[0].path.boundingRect().width(), z0[0].path.boundingRect().width());

    EXPECT_EQ((Paw{Qt::red, s, true}.frame()), QSizeF(14, 12));
    EXPECT_EQ((Paw{Qt::red, s, false}.frame()), QSizeF(17, 13));

    // Antenna: upright at sway 0 and t = 0, 10° to the right at sway 1.
    EXPECT_EQ(Antenna({0, Qt::red, s, 0}).angle(), 0);
    const FaceLayers leaning = Antenna{0, Qt::red, s, 1}.layers();
    const QPointF bulb = only(leaning, "antenna.bulb").centre();
    EXPECT_NEAR(std::atan2(bulb.x(), -bulb.y()) * 180 / pi, 10, 1e-9);
}
