/*
 * Checks the dot in two layers: first the numbers behind the pulse and its halo, then the pixels
 * that paint leaves on a canvas. The pulse p lies between 0 and 1 and sets both the opacity and
 * the scale of the halo, so the drawing test uses times whose p the table has already pinned.
 */
#include "orb/PulseDot.h"

#include "PixelTestSupport.h"
#include "orb/Theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using namespace pelu::orb;
using pelu::test::at;
using pelu::test::canvas;
using pelu::test::expectNear;

TEST(PulseDot, PulsesOnlyWhileLive) {
    struct Row {
        double t;
        bool live;
        double p;
    };
    const double pi = std::numbers::pi;
    // The live rows fit 0.5 + 0.5·sin(3t): t = pi / 6 gives sin(pi / 2) = 1 and so p = 1. A dot
    // that is not live, or a time that is not finite, gives 0.
    const std::vector<Row> rows = {
        {0, true, 0.5},
        {pi / 6, true, 1.0},
        {pi / 2, true, 0.0},
        {pi / 6, false, 0.0},
        {1234.5, false, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), true, 0.0},
        {std::numeric_limits<double>::infinity(), true, 0.0},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(PulseDot::pulse(row.t, row.live), row.p, 1e-9) << row.t << " " << row.live;
    }
    EXPECT_DOUBLE_EQ(PulseDot::haloOpacity(0), 0.3);
    EXPECT_DOUBLE_EQ(PulseDot::haloScale(0), 1.0);
    EXPECT_DOUBLE_EQ(PulseDot::haloOpacity(0.5), 0.15);
    EXPECT_DOUBLE_EQ(PulseDot::haloScale(0.5), 1.6);
    EXPECT_DOUBLE_EQ(PulseDot::haloOpacity(1), 0.0);
    EXPECT_NEAR(PulseDot::haloScale(1), 2.2, 1e-12);
}

TEST(PulseDot, DrawsADotOverItsHalo) {
    auto render = [](bool live, double t) {
        QImage image = canvas(40, 40);
        QPainter p(&image);
        PulseDot{Theme::success(), live}.paint(p, QRectF(14, 14, 12, 12), t);
        p.end();
        return image;
    };
    const double pi = std::numbers::pi;
    const QImage still = render(false, 0);
    const QImage half = render(true, 0);      // p = 0.5: halo 1.6 × the dot at 0.15
    const QImage full = render(true, pi / 6); // p = 1: halo 2.2 × the dot, invisible

    for (const QImage* image : {&still, &half, &full}) {
        expectNear(at(*image, 20, 20), Theme::success().toRgb(), 1, "dot centre");
    }
    // Beyond the dot's 3.5 px radius: nothing when still or at the peak, the faint halo half way.
    EXPECT_EQ(at(still, 25, 20).alpha(), 0);
    EXPECT_EQ(at(full, 25, 20).alpha(), 0);
    // This pixel lies 4 to 5 px right of the centre, inside the halo's 1.6 × 3.5 = 5.6 px, and
    // 0.15 × 255 is about 38. The pixel at 27 lies beyond the halo.
    EXPECT_NEAR(at(half, 24, 20).alpha(), 38, 3);
    EXPECT_EQ(at(half, 27, 20).alpha(), 0);
}
