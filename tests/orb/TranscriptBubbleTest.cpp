/*
 * Drives a speech bubble through its text and its visibility. Setting the text chooses between the
 * hint and the quoted words and wraps them into at most three lines; when that changes the height,
 * heightChanged carries the new one. Showing the bubble starts its dot pulsing and hiding it stops
 * that, and in between the recorded paint events must stay within the dot's rectangle.
 */
#include "orb/TranscriptBubble.h"

#include "CardTestSupport.h"
#include "orb/PulseDot.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelu::orb;

namespace {

const QString openQuote = QString(QChar(0x201C));
const QString closeQuote = QString(QChar(0x201D));
const QChar ellipsis(0x2026);

using pelu::test::PaintRecorder;

// Measured with TextBlock, so the expected heights follow whatever font is really loaded, and
// rounded up to match a widget's whole pixels.
int oneLineHeight() {
    return static_cast<int>(std::ceil(TextBlock("x", Theme::roundedFont(13), 300, 1).height()));
}

} // namespace

TEST(TranscriptBubble, ShowsTheHintUntilSomethingIsHeardThenTheWordsInQuotes) {
    struct Case {
        const char* what;
        QString text;
        bool hint;
        QString body;
    } cases[] = {
        {"nothing heard", "", true,
         QString::fromUtf8("Say \u201Callow\u201D, \u201Cdeny\u201D, or \u201Cwhat\u2019s my AI "
                           "doing?\u201D")},
        {"a single space is not empty", " ", false, openQuote + " " + closeQuote},
        {"words", "allow", false, openQuote + "allow" + closeQuote},
        {"markup stays as it is", "*deny* <b>now</b> &amp;", false,
         openQuote + "*deny* <b>now</b> &amp;" + closeQuote},
    };
    for (const Case& c : cases) {
        TranscriptBubble bubble;
        bubble.setText(c.text);
        EXPECT_EQ(bubble.text(), c.text) << c.what;
        EXPECT_EQ(bubble.showsHint(), c.hint) << c.what;
        EXPECT_EQ(bubble.body(), c.body) << c.what;
        // Stops the test on any other count, since the next line indexes the first entry.
        ASSERT_EQ(bubble.shownLines().size(), 1u) << c.what;
        EXPECT_EQ(bubble.shownLines()[0], c.body) << c.what;
    }
}

TEST(TranscriptBubble, Is360WideAndAtMostThreeLinesTall) {
    TranscriptBubble bubble;
    QSignalSpy heights(&bubble, &TranscriptBubble::heightChanged);
    EXPECT_EQ(bubble.size(), bubble.sizeHint());
    EXPECT_EQ(bubble.width(), 360);
    EXPECT_EQ(bubble.tint(), std::nullopt);
    EXPECT_TRUE(bubble.testAttribute(Qt::WA_TransparentForMouseEvents));
    const int oneLine = bubble.height();
    EXPECT_GE(oneLine, 2 * TranscriptBubble::paddingY + static_cast<int>(PulseDot::frameSize) +
                           TranscriptBubble::spacing + oneLineHeight());

    bubble.setText("allow");
    // The hint and a single word both fit on one line, so the height stays and no signal may be
    // sent.
    EXPECT_EQ(bubble.height(), oneLine);
    EXPECT_EQ(heights.size(), 0);

    QStringList words;
    for (int i = 0; i < 12; ++i)
        words << "please";
    bubble.setText(words.join(' '));
    // The spy has counted since before the first setText, so this is the only height change so
    // far, from one line to two.
    ASSERT_EQ(heights.size(), 1);
    EXPECT_EQ(heights[0][0].toInt(), bubble.height());
    ASSERT_EQ(bubble.shownLines().size(), 2u);
    EXPECT_TRUE(bubble.shownLines()[1].endsWith(closeQuote));
    EXPECT_EQ(bubble.height(), oneLine + oneLineHeight());

    // Far longer: three lines, the last cut with "…", the closing quote no longer in sight.
    for (int i = 0; i < 100; ++i)
        words << "please";
    bubble.setText(words.join(' ') + " end");
    const std::vector<QString> lines = bubble.shownLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].startsWith(openQuote));
    EXPECT_TRUE(lines[2].endsWith(ellipsis));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(closeQuote));
    EXPECT_EQ(bubble.height(), oneLine + 2 * oneLineHeight());
    EXPECT_EQ(bubble.width(), 360);

    bubble.setText("");
    EXPECT_TRUE(bubble.showsHint());
    EXPECT_EQ(bubble.height(), oneLine);
}

TEST(TranscriptBubble, OnlyTheDotRepaintsAndOnlyWhileShown) {
    TranscriptBubble bubble;
    bubble.setText("what's my AI doing");
    EXPECT_FALSE(bubble.pulsing());
    // An interval at least this long keeps the dot to no more than frameRate redraws a second.
    EXPECT_GE(bubble.frameInterval(), 1000 / PulseDot::frameRate);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    EXPECT_TRUE(bubble.pulsing());
    // Lets the paints of the first exposure pass before recording starts; they may cover the whole
    // widget and would fail the check below.
    QTest::qWait(20);

    const QRect dot = bubble.dotRect();
    EXPECT_LE(dot.width() * dot.height(), 20 * 20);
    const QPointF centre(TranscriptBubble::paddingX + PulseDot::frameSize / 2,
                         TranscriptBubble::paddingY + PulseDot::frameSize / 2);
    // Half the dot's size is its radius, scaled to the halo at haloScale(1). If dotRect did not
    // hold that circle, repainting only dotRect would cut the halo off.
    const qreal reach = PulseDot::dotSize / 2 * PulseDot::haloScale(1);
    EXPECT_TRUE(
        QRectF(dot).contains(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach)));

    PaintRecorder recorder(&bubble);
    QTest::qWait(150);
    // Without this the loop below would pass on an empty record, even if the dot stood still.
    ASSERT_FALSE(recorder.events.empty()) << "the dot pulses";
    for (const auto& [widget, region] : recorder.events) {
        EXPECT_EQ(widget, &bubble);
        EXPECT_TRUE(dot.contains(region.boundingRect()));
    }

    bubble.hide();
    EXPECT_FALSE(bubble.pulsing());
}
