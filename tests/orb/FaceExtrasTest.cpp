#include "orb/FaceExtras.h"

#include "FaceTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace pelu::orb;
using namespace pelu::test;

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
