/*
 * Pins down the theme's colours and the pixels its painting functions leave on an image. The
 * drawing tests paint onto a canvas, let the painter end, then read single pixels at spots chosen
 * to show one layer: the middle, an edge row, or just outside the shape. Card images come from a
 * cache that outlives a single test, so the tests that look at cards closely clear it first, and
 * QImage cache keys tell a reused image from a new one. Degenerate sizes and radii must draw
 * nothing or fall back to something drawable.
 */
#include "orb/Theme.h"

#include "PixelTestSupport.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace pelu::orb;

using pelu::test::at;
using pelu::test::canvas;
using pelu::test::expectNear;

namespace {

// `over` composited onto an opaque `base`, as 8-bit channels.
QColor composite(const QColor& base, const QColor& over) {
    const double a = over.alphaF();
    auto mix = [a](double b, double o) {
        // Mixes in the 0 to 1 range and rounds once at the end. White at alpha 0.09 over a green
        // of 0.078 gives 0.078 * 0.91 + 0.09 = 0.161, which is 41 of 255.
        return static_cast<int>(std::lround((b * (1 - a) + o * a) * 255));
    };
    return QColor(mix(base.redF(), over.redF()), mix(base.greenF(), over.greenF()),
                  mix(base.blueF(), over.blueF()));
}

} // namespace

TEST(ThemeTest, PaletteHoldsItsColours) {
    struct Row {
        const char* name;
        QColor color;
        double r, g, b, a;
    };
    const std::vector<Row> rows = {
        {"accent", Theme::accent(), 0.36, 0.85, 1.0, 1},
        {"danger", Theme::danger(), 1.0, 0.45, 0.62, 1},
        {"success", Theme::success(), 0.38, 0.92, 0.7, 1},
        {"violet", Theme::violet(), 0.55, 0.49, 1.0, 1},
        {"background", Theme::background(), 0.067, 0.078, 0.122, 1},
        {"faceInk", Theme::faceInk(), 0.08, 0.07, 0.2, 1},
        {"cardFill", Theme::cardFill(), 1, 1, 1, 0.055},
        {"hairline", Theme::hairline(), 1, 1, 1, 0.09},
        {"textSecondary", Theme::textSecondary(), 1, 1, 1, 0.58},
        {"textTertiary", Theme::textTertiary(), 1, 1, 1, 0.36},
        {"brand leading", Theme::brandGradientLeading(), 0.42, 0.84, 1.0, 1},
        {"brand trailing", Theme::brandGradientTrailing(), 0.55, 0.55, 1.0, 1},
    };
    for (const Row& row : rows) {
        // The tolerance is finer than an 8-bit step: 0.36 kept as 92 / 255 would be 0.3608 and
        // fail, so the palette has to hold its fractions more precisely than that.
        EXPECT_NEAR(row.color.redF(), row.r, 1e-4) << row.name;
        EXPECT_NEAR(row.color.greenF(), row.g, 1e-4) << row.name;
        EXPECT_NEAR(row.color.blueF(), row.b, 1e-4) << row.name;
        EXPECT_NEAR(row.color.alphaF(), row.a, 1e-4) << row.name;
    }
}

TEST(ThemeTest, BrandGradientRunsFromLeftToRightEdge) {
    const QRectF rect(10, 20, 200, 40);
    const QLinearGradient gradient = Theme::brandGradient(rect);
    // Both ends sit at the rect's vertical middle, 20 + 40 / 2 = 40, so the colour changes along x
    // only, from 10 to 10 + 200 = 210.
    EXPECT_EQ(gradient.start(), QPointF(10, 40));
    EXPECT_EQ(gradient.finalStop(), QPointF(210, 40));
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops()[0], qMakePair(0.0, Theme::brandGradientLeading()));
    EXPECT_EQ(gradient.stops()[1], qMakePair(1.0, Theme::brandGradientTrailing()));

    QImage image = canvas(220, 80);
    // The temporary painter is destroyed at the end of this statement, so the image is finished
    // before it is read.
    QPainter(&image).fillRect(rect, gradient);
    expectNear(at(image, 10, 40), Theme::brandGradientLeading(), 2, "left edge");
    // The rect ends before column 210, so 209 is the last one filled. Its centre lies 199.5 / 200
    // of the way along, close enough to the trailing colour for a tolerance of 2.
    expectNear(at(image, 209, 40), Theme::brandGradientTrailing(), 2, "right edge");
}

TEST(ThemeTest, CardBackgroundFillsWithCardFillOrTheTintAtTwelvePercentAndDrawsNoBorder) {
    struct Row {
        const char* name;
        std::optional<QColor> tint;
        QColor expected;
    };
    // The expected values are 8-bit: the plain fill's alpha is 0.055 * 255, about 14, and a tint's
    // is 0.12 * 255 = 30.6, so 31.
    const std::vector<Row> rows = {
        {"untinted", std::nullopt, QColor(255, 255, 255, 14)},
        {"danger", Theme::danger(), QColor(255, 115, 158, 31)},
        {"accent", Theme::accent(), QColor(92, 217, 255, 31)},
    };
    for (const Row& row : rows) {
        QImage image = canvas(120, 80);
        {
            QPainter p(&image);
            Theme::cardBackground(p, QRectF(10, 10, 100, 60), row.tint);
        }
        expectNear(at(image, 60, 40), row.expected, 3, std::string(row.name) + " centre");
        // The first row and column inside the edge are the fill, not a stroke.
        expectNear(at(image, 60, 10), row.expected, 3, std::string(row.name) + " top edge");
        expectNear(at(image, 10, 40), row.expected, 3, std::string(row.name) + " left edge");
        // The rect covers rows 10 to 69, so 9 and 70 are the first rows outside it; ink there
        // would mean that something spills over the edge.
        EXPECT_EQ(at(image, 60, 9).alpha(), 0) << row.name;
        EXPECT_EQ(at(image, 60, 70).alpha(), 0) << row.name;
        // Rounded: the very corner stays empty.
        EXPECT_EQ(at(image, 10, 10).alpha(), 0) << row.name;
    }
}

TEST(ThemeTest, HudSurfaceLayersBaseSheenWashAndAnInsideBorder) {
    const Theme::RoundedRect shape{QRectF(10, 10, 200, 100), 16};
    auto render = [&](std::optional<QColor> tint) {
        QImage image = canvas(220, 120);
        QPainter p(&image);
        Theme::hudSurface(p, shape, tint);
        // Ended by hand, because the painter is still alive when the image it paints on is
        // returned.
        p.end();
        return image;
    };
    const QImage plain = render(std::nullopt);
    const QImage tinted = render(Theme::danger());
    const QColor base = Theme::background();

    // Below the middle only the opaque base shows.
    expectNear(at(plain, 110, 90), base.toRgb(), 1, "lower half");
    EXPECT_EQ(at(plain, 110, 90).alpha(), 255);
    // Near the top the white sheen lightens it.
    EXPECT_GT(at(plain, 110, 13).red(), at(plain, 110, 90).red());
    // Row 40 is compared as well, so the sheen has to fade on the way down and not just lighten
    // the whole upper part evenly.
    EXPECT_GT(at(plain, 110, 13).red(), at(plain, 110, 40).red());

    // The border is the last row inside the shape; nothing is drawn outside it.
    expectNear(at(plain, 110, 109), composite(base, Theme::hairline()), 2, "bottom border");
    // Sampled at row 80, below the sheen, where the backdrop is the plain base and the border's
    // colour can be worked out from two palette colours.
    expectNear(at(plain, 10, 80), composite(base, Theme::hairline()), 2, "left border");
    expectNear(at(plain, 11, 80), base.toRgb(), 1, "just inside the left border");
    EXPECT_EQ(at(plain, 110, 110).alpha(), 0);
    EXPECT_EQ(at(plain, 9, 80).alpha(), 0);
    EXPECT_EQ(at(plain, 210, 80).alpha(), 0);

    // The tint washes the top and is gone by 45 % of the height.
    EXPECT_GT(at(tinted, 110, 13).red(), at(plain, 110, 13).red() + 20);
    // The shape is 100 tall and starts at 10, so 45 % ends at row 55. Row 58 is just past it, and
    // from there on both renderings must match exactly.
    EXPECT_EQ(at(tinted, 110, 58), at(plain, 110, 58));
    EXPECT_EQ(at(tinted, 110, 90), at(plain, 110, 90));
    EXPECT_EQ(at(tinted, 110, 109), at(plain, 110, 109));
}

TEST(ThemeTest, HudCardDrawsTheSurfaceOverAShadowCastDownwards) {
    // Makes this test render its own card, whatever earlier tests have left in the cache.
    Theme::HudCard::clearCache();
    const QRectF card(60, 50, 360, 120);
    QImage image = canvas(480, 260);
    {
        QPainter p(&image);
        Theme::hudCard(p, card, Theme::accent());
    }
    QImage surface = canvas(480, 260);
    {
        QPainter p(&surface);
        // The same rect, radius and tint without a shadow, as the reference for the card's inside.
        Theme::hudSurface(p, {card, Theme::HudCard::cornerRadius}, Theme::accent());
    }
    // Inside, the card is exactly the surface.
    for (const QPoint point :
         {QPoint(240, 55), QPoint(240, 110), QPoint(65, 160), QPoint(400, 150)}) {
        EXPECT_EQ(at(image, point.x(), point.y()), at(surface, point.x(), point.y()))
            << point.x() << "," << point.y();
    }
    // Around it, a black shadow, strong below and faint above.
    const QColor below = at(image, 240, 175);
    // The card spans rows 50 to 170, so both samples lie about 5 pixels away from it. Their
    // difference therefore comes from the shadow's direction and not from distance.
    const QColor above = at(image, 240, 45);
    EXPECT_EQ(below.red() + below.green() + below.blue(), 0);
    EXPECT_GE(below.alpha(), 35);
    EXPECT_LE(below.alpha(), 72);
    // The shadow below must be more than five times as strong: with 60 below, 11 above passes and
    // 12 does not.
    EXPECT_LT(above.alpha() * 5, below.alpha());
    EXPECT_GT(at(image, 240, 190).alpha(), 0); // reaches far below
    EXPECT_LT(at(image, 240, 190).alpha(), below.alpha());
    EXPECT_GT(at(image, 55, 110).alpha(), 0);  // and to the sides
    EXPECT_EQ(at(image, 240, 230).alpha(), 0); // but not without end
    EXPECT_EQ(at(image, 5, 5).alpha(), 0);
}

TEST(ThemeTest, HudCardImageIsRenderedOncePerSizeTintAndPixelRatio) {
    using Theme::HudCard::image;
    Theme::HudCard::clearCache();
    const QImage first = image(QSizeF(360, 120), Theme::danger());
    ASSERT_FALSE(first.isNull());
    const QMarginsF m = Theme::HudCard::shadowMargins();
    EXPECT_EQ(first.size(),
              QSize(qRound(360 + m.left() + m.right()), qRound(120 + m.top() + m.bottom())));
    EXPECT_GT(m.bottom(), m.top());

    // Copies of a QImage that share their data report the same cacheKey, so equal keys mean the
    // stored image was handed out again.
    EXPECT_EQ(image(QSizeF(360, 120), Theme::danger()).cacheKey(), first.cacheKey());
    // 360.2 by 119.9 rounds to 360 by 120 and finds the same entry, while a height of 121 is a
    // whole pixel off and gets its own.
    EXPECT_EQ(image(QSizeF(360.2, 119.9), Theme::danger()).cacheKey(), first.cacheKey());
    EXPECT_NE(image(QSizeF(360, 121), Theme::danger()).cacheKey(), first.cacheKey());
    EXPECT_NE(image(QSizeF(360, 120), Theme::violet()).cacheKey(), first.cacheKey());
    EXPECT_NE(image(QSizeF(360, 120)).cacheKey(), first.cacheKey());

    const QImage sharp = image(QSizeF(360, 120), Theme::danger(), 2);
    EXPECT_NE(sharp.cacheKey(), first.cacheKey());
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    // size() counts device pixels, so a ratio of 2 doubles both sides, shadow margins included.
    EXPECT_EQ(sharp.size(), first.size() * 2);

    // Painting the card twice reuses the cached image.
    const QImage again = image(QSizeF(360, 120), Theme::danger());
    QImage target = canvas(500, 260);
    {
        QPainter p(&target);
        Theme::hudCard(p, QRectF(40, 40, 360, 120), Theme::danger());
        Theme::hudCard(p, QRectF(40, 40, 360, 120), Theme::danger());
    }
    EXPECT_EQ(image(QSizeF(360, 120), Theme::danger()).cacheKey(), again.cacheKey());

    Theme::HudCard::clearCache();
    // The same request has to render anew once the cache is empty, which also shows that the equal
    // keys above came from the cache.
    EXPECT_NE(image(QSizeF(360, 120), Theme::danger()).cacheKey(), first.cacheKey());
}

TEST(ThemeTest, SurfacesIgnoreShapesThatCannotBeDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e9 is finite and positive, so refusing it takes an upper limit on the size and not just a
    // check for valid numbers.
    for (const QSizeF size :
         {QSizeF(0, 100), QSizeF(-5, 40), QSizeF(nan, 10), QSizeF(10, inf), QSizeF(1e9, 100)}) {
        EXPECT_TRUE(Theme::HudCard::image(size).isNull()) << size.width() << "x" << size.height();
    }
    // A pixel ratio that makes no sense falls back to 1.
    EXPECT_EQ(Theme::HudCard::image(QSizeF(10, 10), std::nullopt, nan).devicePixelRatio(), 1);

    QImage image = canvas(40, 40);
    {
        QPainter p(&image);
        Theme::hudCard(p, QRectF(0, 0, -10, 20));
        Theme::hudSurface(p, {QRectF(nan, 0, 10, 10), 4});
        Theme::cardBackground(p, QRectF(0, 0, 0, 0));
        Theme::hudSurface(p, {QRectF(5, 5, 10, 10), -3});
        Theme::hudSurface(p, {QRectF(20, 20, 10, 10), inf});
    }
    EXPECT_EQ(at(image, 2, 2).alpha(), 0);
    EXPECT_EQ(at(image, 10, 10).alpha(), 255); // a negative radius draws square corners
    EXPECT_EQ(at(image, 5, 5).alpha(), 255);
}

TEST(ThemeTest, ContinuousCornersKeepTheRectAndFallBackToACapsule) {
    struct Row {
        QRectF rect;
        qreal radius;
    };
    // Half of the shorter side is the largest radius that fits. The second row sits right at that
    // limit, 20 / 2 = 10, and the third asks for 100 where only 6 fits.
    for (const Row& row :
         std::vector<Row>{{{0, 0, 360, 120}, 16}, {{0, 0, 40, 20}, 10}, {{5, 5, 12, 12}, 100}}) {
        const QPainterPath path = Theme::RoundedRect{row.rect, row.radius}.path();
        EXPECT_EQ(path.boundingRect(), row.rect);
        EXPECT_TRUE(path.contains(row.rect.center()));
        // Half a pixel in from a corner must be outside, half a pixel in from the top edge's
        // middle inside. On the 12-pixel square as a circle of radius 6, the corner point lies 7.8
        // from the centre.
        EXPECT_FALSE(path.contains(row.rect.topLeft() + QPointF(0.5, 0.5)));
        EXPECT_FALSE(path.contains(row.rect.bottomRight() - QPointF(0.5, 0.5)));
        EXPECT_TRUE(path.contains(QPointF(row.rect.center().x(), row.rect.top() + 0.5)));
    }
}
