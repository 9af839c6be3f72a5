#include "orb/MoodPalette.h"

#include "FaceTestSupport.h"
#include "orb/Theme.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace pelu::orb;
using pelu::bridge::OrbMood;
using namespace pelu::test;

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
