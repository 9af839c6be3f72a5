#include "orb/TextBlock.h"

#include "PixelTestSupport.h"
#include "TextTestSupport.h"
#include "orb/Theme.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace pelu::orb;

using pelu::test::canvas;
using pelu::test::repeated;

namespace {

// The lines Qt makes of `text` laid out as it is, emoji and all.
std::vector<QString> linesOf(const QString& text, const TextFont& font, qreal width) {
    QTextLayout layout(text, font.loaded());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * font.scale());
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Emoji are laid out by a stand-in of their width and drawn from glyphs found once: the lines break
// where Qt breaks the text itself, and the block looks as the lines drawn whole.
TEST(TextBlock, EmojiBreakAndShowAsTheTextItself) {
    const TextFont font = Theme::roundedText(12.5, QFont::Medium);
    const qreal width = 300;
    const QString sparkle = QString::fromUtf8("\u2728");
    const QString cases[] = {
        "Claude is done with proj-b " + sparkle,
        sparkle + " first, then words " + sparkle + " and more",
        repeated(sparkle, 60),                                       // wraps between emoji
        repeated("word", 11) + " " + sparkle + " " + repeated("end", 20), // near a line's end
        QString::fromUtf8("party \U0001F389 and heart \u2764\uFE0F"), // two code units; style
        QString::fromUtf8("family \U0001F468\u200D\U0001F469\u200D\U0001F467 here"), // joined
        "no emoji at all",
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        const TextBlock block(text, font, width, 16);
        ASSERT_EQ(block.lines(), linesOf(text, font, width));
        EXPECT_FALSE(block.truncated());

        QImage painted = canvas(400, 120), whole = canvas(400, 120);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            block.paint(painter, QPointF(4, 4), Qt::white);
        }
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::white);
            qreal y = 4 + font.ascent();
            for (const QString& line : block.lines()) {
                font.draw(painter, QPointF(4, y), line);
                y += std::ceil(font.lineSpacing());
            }
        }
        EXPECT_EQ(painted, whole);
        // And again from the kept pictures, in another colour.
        QImage again = canvas(400, 120);
        {
            QPainter painter(&again);
            painter.setRenderHint(QPainter::Antialiasing);
            block.paint(painter, QPointF(4, 4), Qt::white);
        }
        EXPECT_EQ(again, painted);
    }
}

TEST(TextBlock, WrapsAndCutsTheLastLineWithAnEllipsis) {
    const TextFont font = Theme::roundedText(12.5, QFont::Medium);
    const qreal width = 300;
    struct Case {
        QString text;
        int maxLines;
        std::size_t lines;
        bool truncated;
    } cases[] = {
        {"Short", 16, 1, false},
        {"", 16, 1, false},
        {repeated("word", 400), 16, 16, true},
        {repeated("word", 400), 3, 3, true},
        {"one\ntwo\nthree\nfour", 3, 3, true}, // hard breaks count as lines
        {"one\ntwo\nthree", 3, 3, false},
        {QString(2000, 'x'), 2, 2, true}, // no spaces: broken anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(30).toStdString());
        const TextBlock block(c.text, font, width, c.maxLines);
        EXPECT_EQ(block.lines().size(), c.lines);
        EXPECT_EQ(block.truncated(), c.truncated);
        for (const QString& line : block.lines())
            EXPECT_LE(font.advance(line), width + 0.5) << line.toStdString();
        if (!block.lines().empty()) {
            EXPECT_EQ(block.lines().back().endsWith(QChar(0x2026)), c.truncated);
        }
    }
}

// Characters without width would let a line run on without end: the block lays out no more of a
// text than its lines can hold at one pixel a character, and says it cut the rest.
TEST(TextBlock, NeverLaysOutMoreThanItsLinesCanShow) {
    const TextFont font = Theme::roundedText(12.5, QFont::Medium);
    const qreal width = 300;
    const int maxLines = 4;
    const QString text = QString(200000, QChar(0x200B)) + "end";
    const TextBlock block(text, font, width, maxLines);
    qsizetype shown = 0;
    for (const QString& line : block.lines())
        shown += line.size();
    EXPECT_LE(shown, maxLines * static_cast<qsizetype>(width) + 1 + 1) << "and the ellipsis";
    EXPECT_TRUE(block.truncated());
    ASSERT_FALSE(block.lines().empty());
    EXPECT_TRUE(block.lines().back().endsWith(QChar(0x2026)));
}

TEST(TextBlock, ShowsMarkupLiterally) {
    const TextBlock block("**done** <b>now</b> [link](x)", Theme::roundedText(12.5), 360, 16);
    ASSERT_EQ(block.lines().size(), 1u);
    EXPECT_EQ(block.lines().front(), QString("**done** <b>now</b> [link](x)"));
}
