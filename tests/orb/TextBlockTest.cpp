#include "orb/TextBlock.h"

#include "TextTestSupport.h"
#include "orb/Theme.h"

#include <gtest/gtest.h>

using namespace pelu::orb;

using pelu::test::repeated;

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
