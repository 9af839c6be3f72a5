#include "orb/FacePainter.h"

#include "orb/OrbFace.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <limits>

using namespace pelu::orb;
using pelu::bridge::OrbMood;

namespace {

QImage render(FacePainter& painter, const OrbFace& face) {
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(17, 20, 31));
    QPainter p(&image);
    painter.paint(p, face.layers(), QPointF(150, 150));
    return image;
}

} // namespace

TEST(FacePainterTest, DrawsEachMood) {
    struct Case {
        const char* name;
        OrbFace face;
    };
    const double t = 8.2e8 + 1.0;
    const Case cases[] = {
        {"idle", {OrbMood::idle, t, {0.4, 0.2}, false, false, false, 148}},
        {"busy", {OrbMood::busy, t, {}, false, false, true, 148}},
        {"alert", {OrbMood::alert, t, {}, false, false, false, 148}},
        {"happy", {OrbMood::happy, t, {-0.3, 0}, false, true, false, 148}},
        {"asleep", {OrbMood::idle, t, {}, true, false, false, 148}},
    };
    FacePainter painter;
    for (const Case& c : cases) {
        const QImage image = render(painter, c.face);
        image.save(QString("/tmp/orb-%1.png").arg(c.name));
        // The ball's upper left is light, its rim darker, and the far corner untouched.
        const QColor lit = image.pixelColor(150 - 30, 150 - 45);
        const QColor corner = image.pixelColor(2, 2);
        EXPECT_EQ(corner, QColor(17, 20, 31)) << c.name;
        EXPECT_GT(lit.lightness(), 150) << c.name;
        // The glow spreads softly beyond the ball: brighter than the background nearby.
        const QColor halo = image.pixelColor(150 - 82, 150);
        EXPECT_GT(halo.lightness(), QColor(17, 20, 31).lightness()) << c.name;
    }
}

TEST(FacePainterTest, SoftLayersAreRenderedOnce) {
    FacePainter painter;
    OrbFace face{OrbMood::busy, 100, {}, false, true, true, 148};
    render(painter, face);
    const std::size_t cached = painter.cachedImages();
    EXPECT_GT(cached, 0u);
    for (int frame = 1; frame < 40; ++frame) {
        face.t = 100 + frame / 60.0;
        render(painter, face);
    }
    // Lit keys change, but every soft shape and colour was already there.
    EXPECT_EQ(painter.cachedImages(), cached);
}

TEST(FacePainterTest, InvalidInputDrawsWithoutFailing) {
    FacePainter painter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const OrbFace& face : {OrbFace{OrbMood::alert, nan, {nan, nan}, false, true, true, 148},
                                OrbFace{OrbMood::idle, 0, {}, false, true, true, nan},
                                OrbFace{OrbMood::happy, 0, {}, false, true, true, -50},
                                OrbFace{OrbMood::busy, 0, {}, false, true, true, 1e9},
                                OrbFace{OrbMood::busy, 0, {}, false, true, true, 0}})
        render(painter, face);
    EXPECT_LE(painter.cachedImages(), FacePainter::maxCachedImages);
}
