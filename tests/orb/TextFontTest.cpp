/*
 * Checks text at fractional pixel sizes in two ways: by the numbers a TextFont reports and by the
 * pixels it draws. The helpers render one shared sample onto black canvases of one size, so images
 * can be compared whole or by their rightmost inked column. Half sizes are held between their
 * whole neighbours, whole sizes must equal plain QFont output exactly, and a table pins down how
 * odd sizes are rounded and scaled. The last test carries half-size widths and line spacing on
 * into TextBlock.
 */
#include "orb/TextFont.h"

#include "orb/CardFonts.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace pelu::orb;

namespace {

const QString sample = QStringLiteral("Allow the agent to run npm test in ~/code/pelu?");

// `draw` on a black canvas in white.
template <class Draw> QImage drawn(Draw draw) {
    // The canvas must stay wider than the sample at the largest size compared: clipped ink would
    // end at the same column for two sizes, and inkRight could not tell them apart.
    QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    draw(painter);
    return image;
}

QImage drawnIn(const TextFont& font) {
    return drawn([&](QPainter& p) { font.draw(p, QPointF(4, 28), sample); });
}

// The rightmost column with any ink; -1 when blank.
int inkRight(const QImage& image) {
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Each row starts right of the best column so far, since only ink further out can change
        // the result: with right at 200, the next row is read from 201.
        for (int x = right + 1; x < image.width(); ++x) {
            if (qRed(line[x]) > 0)
                right = x;
        }
    }
    return right;
}

} // namespace

// Qt loads fonts at whole pixel sizes: a half size must still measure and draw between its
// whole neighbours, not as either of them.
TEST(TextFont, HalfSizesMeasureAndDrawBetweenTheirWholeNeighbours) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the rows must stay without captures; the
        // weight is fixed in the row and only the size is passed.
        TextFont (*font)(qreal);
        qreal size;
    } cases[] = {
        {"bubble, choices", [](qreal px) { return Theme::roundedText(px, QFont::Medium); }, 12.5},
        {"question", [](qreal px) { return Theme::roundedText(px, QFont::Medium); }, 13.5},
        {"detail", [](qreal px) { return Theme::roundedText(px); }, 11.5},
        {"ages, badges", [](qreal px) { return Theme::roundedText(px, QFont::Bold); }, 10.5},
        {"tool chip", [](qreal px) { return monoText(px, QFont::Bold); }, 10.5},
        {"key cap", [](qreal px) { return monoText(px, QFont::Bold); }, 9.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.size));
        const TextFont half = c.font(c.size);
        // floor and ceil give two neighbours only for a fractional size: 12.5 yields 12 and 13. A
        // whole size in the table would make all three fonts equal and fail the strict comparisons
        // below.
        const TextFont below = c.font(std::floor(c.size));
        const TextFont above = c.font(std::ceil(c.size));
        EXPECT_EQ(half.pixelSize(), c.size);
        EXPECT_EQ(below.scale(), 1);

        EXPECT_GT(half.advance(sample), below.advance(sample));
        EXPECT_LT(half.advance(sample), above.advance(sample));
        // Line spacing and ascent may equal a neighbour's, while the widths above must differ
        // strictly.
        EXPECT_GE(half.lineSpacing(), below.lineSpacing());
        EXPECT_LE(half.lineSpacing(), above.lineSpacing());
        EXPECT_GE(half.ascent(), below.ascent());
        EXPECT_LE(half.ascent(), above.ascent());

        const QImage halfImage = drawnIn(half);
        EXPECT_NE(halfImage, drawnIn(below));
        EXPECT_NE(halfImage, drawnIn(above));
        // Differing images alone would not show an order; the ink's right end proves the drawn
        // width lies between the two, as the measured one does.
        EXPECT_GT(inkRight(halfImage), inkRight(drawnIn(below)));
        EXPECT_LT(inkRight(halfImage), inkRight(drawnIn(above)));
    }
}

// Whole sizes are the plain font: the same measures and the same pixels as before.
TEST(TextFont, WholeSizesMeasureAndDrawAsThePlainFont) {
    for (const int size : {11, 12, 13, 16}) {
        SCOPED_TRACE(size);
        QFont plain(QStringLiteral("Quicksand"));
        plain.setStyleHint(QFont::SansSerif);
        plain.setPixelSize(size);
        plain.setWeight(QFont::DemiBold);
        const TextFont font = Theme::roundedText(size, QFont::DemiBold);
        EXPECT_EQ(font.scale(), 1);
        EXPECT_EQ(font.loaded(), plain);
        EXPECT_EQ(Theme::roundedFont(size, QFont::DemiBold), plain);

        const QFontMetricsF metrics(plain);
        EXPECT_EQ(font.advance(sample), metrics.horizontalAdvance(sample));
        EXPECT_EQ(font.lineSpacing(), metrics.lineSpacing());
        EXPECT_EQ(font.elidedText(sample, Qt::ElideRight, 100),
                  metrics.elidedText(sample, Qt::ElideRight, 100));
        EXPECT_EQ(drawnIn(font), drawn([&](QPainter& p) {
                      p.setFont(plain);
                      p.drawText(QPointF(4, 28), sample);
                  }));
        const QRectF box(2, 2, 300, 30);
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // The rectangle overload places the text by its flags and not from a given baseline point,
        // so it gets its own pixel comparison.
        EXPECT_EQ(drawn([&](QPainter& p) { font.draw(p, box, flags, sample); }),
                  drawn([&](QPainter& p) {
                      p.setFont(plain);
                      p.drawText(box, flags, sample);
                  }));
    }
}

// In these cases the scale is the smallest of 1, 2 and 4 that turns the shown size into whole
// loaded pixels: 12.5 loads 25 at scale 2, 12.25 loads 49 at scale 4. Too large a finite size
// stops at 1000, but infinity becomes 1, as do NaN, zero and negatives.
TEST(TextFont, KeepsTheSizeAsGivenToAQuarterPixel) {
    struct Case {
        qreal given;
        qreal shown;
        int scale;
    } cases[] = {
        {12, 12, 1},
        {12.5, 12.5, 2},
        {9.5, 9.5, 2},
        {12.25, 12.25, 4},
        {12.75, 12.75, 4},
        {12.3, 12.25, 4}, // no whole multiple: the nearest quarter
        {0, 1, 1},
        {-4, 1, 1},
        {5000, 1000, 1},
        {std::numeric_limits<qreal>::quiet_NaN(), 1, 1},
        {std::numeric_limits<qreal>::infinity(), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const TextFont font = Theme::roundedText(c.given);
        EXPECT_EQ(font.pixelSize(), c.shown);
        EXPECT_EQ(font.scale(), c.scale);
        // Quarters are exact in binary, so the product is a whole number and the cast cuts nothing
        // off: 12.25 * 4 is exactly 49.
        EXPECT_EQ(font.loaded().pixelSize(), static_cast<int>(c.shown * c.scale));
    }
}

// Text laid out at a half size wraps and cuts by that size's widths, and its lines are as far
// apart as that size's line spacing.
TEST(TextFont, TextBlocksAtAHalfSizeWrapAndCutByItsWidths) {
    const TextFont half = Theme::roundedText(12.5, QFont::Medium);
    const QString text = sample + QStringLiteral(" ") + sample + QStringLiteral(" ") + sample;
    const qreal width = 200;
    const TextBlock block(text, half, width, 3);
    ASSERT_EQ(block.lines().size(), 3u);
    for (const QString& line : block.lines())
        EXPECT_LE(half.advance(line), width) << line.toStdString();
    // The spacing is rounded up per line and then summed: a spacing of 15.6 would give 3 * 16 =
    // 48, not the 47 of rounding the total.
    EXPECT_EQ(block.height(), 3 * std::ceil(half.lineSpacing()));
    EXPECT_GT(block.height(), TextBlock(text, Theme::roundedText(12), width, 3).height());
    EXPECT_LT(block.height(), TextBlock(text, Theme::roundedText(13), width, 3).height());

    const QString elided = half.elidedText(text, Qt::ElideRight, width);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_LE(half.advance(elided), width);
}
