// The bubble beside the orb: its text laid out once and drawn from that layout.
#include "orb/SpeechBubble.h"

#include "TextTestSupport.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace pelu::orb;
using pelu::test::repeated;

namespace {

const QString done = QStringLiteral("Claude is done with pelu \u2728");
const QString longer = QStringLiteral(
    "Claude is done with a project whose name is long enough to wrap onto a second line \u2728");

QImage drawn(SpeechBubble& bubble) {
    return bubble.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage drawnByANewBubble(const QString& text, const QColor& color) {
    SpeechBubble fresh;
    fresh.set(text, color);
    return drawn(fresh);
}

// The box around the white ink: the text, not the coloured dot.
QRect inkOf(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 160 && qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

TEST(SpeechBubble, IsAlways360WideAndAsTallAsItsText) {
    SpeechBubble bubble;
    bubble.set("Hi", Qt::red);
    const QSize oneLine = bubble.sizeHint();
    EXPECT_EQ(oneLine.width(), 360);
    bubble.set(repeated("words", 30), Qt::red);
    EXPECT_GT(bubble.sizeHint().height(), oneLine.height());
    bubble.set(repeated("words", 2000), Qt::red);
    const int capped = bubble.sizeHint().height();
    bubble.set(repeated("words", 4000), Qt::red);
    EXPECT_EQ(bubble.sizeHint().height(), capped);
    EXPECT_EQ(bubble.size(), bubble.sizeHint());
}

TEST(SpeechBubble, LaysOutEachTextOnceWhateverAsksForItsSizeOrPaints) {
    SpeechBubble bubble;
    bubble.set(done, Qt::red);
    EXPECT_EQ(bubble.layoutsMade(), 1);
    for (int i = 0; i < 3; ++i)
        bubble.sizeHint();
    const QImage first = drawn(bubble);
    drawn(bubble);
    EXPECT_EQ(bubble.layoutsMade(), 1);

    // Another colour is the same text: laid out as it was.
    bubble.set(done, Qt::blue);
    drawn(bubble);
    EXPECT_EQ(bubble.layoutsMade(), 1);

    // Another text is laid out anew, and is drawn and measured as a new bubble would be.
    bubble.set(longer, Qt::blue);
    EXPECT_EQ(bubble.layoutsMade(), 2);
    EXPECT_GT(bubble.sizeHint().height(), first.height());
    EXPECT_EQ(drawn(bubble), drawnByANewBubble(longer, Qt::blue));
    // A text shown a moment ago is kept laid out: back to it, nothing is shaped again.
    bubble.set(done, Qt::red);
    EXPECT_EQ(bubble.layoutsMade(), 2);
    EXPECT_EQ(bubble.size(), first.size());
    EXPECT_EQ(drawn(bubble), first);

    // Only the last few are kept: after as many other texts, it is laid out anew, and alike.
    for (std::size_t i = 0; i < SpeechBubble::keptTexts; ++i)
        bubble.set(QStringLiteral("Session %1 is done.").arg(i), Qt::red);
    const int before = bubble.layoutsMade();
    bubble.set(done, Qt::red);
    EXPECT_EQ(bubble.layoutsMade(), before + 1);
    EXPECT_EQ(bubble.size(), first.size());
    EXPECT_EQ(drawn(bubble), first);
}

TEST(SpeechBubble, TheTextStandsRightOfTheDotWithinThePadding) {
    SpeechBubble bubble;
    bubble.set(done, Qt::red);
    const QImage image = drawn(bubble);
    const QRect ink = inkOf(image);
    ASSERT_FALSE(ink.isEmpty());
    // 12 of padding, the 12 wide dot and 7 between them; 9 of padding above.
    EXPECT_GE(ink.left(), 31 - 1);
    EXPECT_LE(ink.left(), 31 + 3);
    EXPECT_GE(ink.top(), 9);
    EXPECT_LE(ink.bottom(), image.height() - 9);
}

// A bubble names projects by their folders, which an agent reports: a bidirectional override,
// an embedding, a bell or a joiner in a folder's name neither reorders nor marks the sentence.
// The bubble shows exactly what it shows for the text without them.
TEST(SpeechBubble, ControlAndFormatCharactersOfTheTextAreNotShown) {
    const QString folder = QString::fromUtf8("\u202Eparty\u0007 \u202Ax\u200Dy\u2066z\u2069");
    const QString plain = QStringLiteral("party xyz");
    SpeechBubble bubble;
    bubble.set("Claude is done with " + folder + " \u2728", Qt::green);
    EXPECT_EQ(bubble.text(), "Claude is done with " + plain + " \u2728");
    EXPECT_EQ(drawn(bubble), drawnByANewBubble("Claude is done with " + plain + " \u2728",
                                               Qt::green));
    // Lines and tabs stay.
    bubble.set("one\ntwo\tthree", Qt::green);
    EXPECT_EQ(bubble.text(), "one\ntwo\tthree");
}
