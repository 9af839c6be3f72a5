/*
 * Checks the waiting count a card header shows and how little of a card its live dot repaints. The
 * second test shows a header and a choice row on one card, waits for the window to be exposed,
 * then records the paint events of the whole widget tree and compares each region with the dot's
 * square in card coordinates.
 */
#include "orb/CardHeader.h"

#include "CardTestSupport.h"
#include "orb/ChoiceRow.h"
#include "orb/HUDLabel.h"
#include "orb/PulseDot.h"
#include "orb/Theme.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

namespace {

using pelu::test::PaintRecorder;

} // namespace

TEST(CardHeader, ShowsTheQueuedCountOnlyFromOne) {
    struct Case {
        int waiting;
        QString text;
    } cases[] = {{-3, ""}, {0, ""}, {1, "+1 queued"}, {2, "+2 queued"}};
    for (const Case& c : cases) {
        CardHeader header("Permission request", Theme::danger(), c.waiting);
        EXPECT_EQ(header.queuedText(), c.text) << c.waiting;
        // The count is passed on through a label that shows capitals, so "+1 queued" must come out
        // as "+1 QUEUED", and an empty count must stay empty.
        const HUDLabel shown{header.queuedText(), Theme::textTertiary()};
        EXPECT_EQ(shown.shownText(), c.text.toUpper());
    }
}

TEST(CardHeader, OnlyTheDotRepaintsAndOnlyWhileShown) {
    QWidget card;
    card.resize(360, 200);
    auto* header = new CardHeader("Permission request", Theme::danger(), 2, &card);
    header->setGeometry(CardHeader::frame(QRect(15, 15, 330, CardHeader::lineHeight())));
    auto* row = new ChoiceRow(
        1, "Yes", true, [] {}, &card);
    row->setGeometry(15, 60, 330, 34);

    EXPECT_FALSE(header->pulsing());
    EXPECT_GE(header->frameInterval(), 1000 / PulseDot::frameRate);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_TRUE(header->pulsing());
    // The halo at its largest fits the repainted square.
    const QRect dot = header->dotRect();
    const QPointF centre(CardHeader::haloOverhang + PulseDot::frameSize / 2,
                         header->height() / 2.0);
    const qreal reach = PulseDot::dotSize / 2 * PulseDot::haloScale(1);
    EXPECT_TRUE(
        QRectF(dot).contains(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach)));
    EXPECT_LE(dot.width() * dot.height(), 20 * 20);

    // The recorder is installed after the window is exposed, so that the full paint that comes
    // with showing the card stays out of its events.
    PaintRecorder recorder(&card);
    QTest::qWait(150);
    ASSERT_FALSE(recorder.events.empty()) << "the live dot repaints";
    for (const auto& [widget, region] : recorder.events) {
        // A paint region is in the coordinates of the widget it reached, so it is moved into the
        // card's before being compared with the dot.
        const QRect painted = region.boundingRect().translated(widget->mapTo(&card, QPoint()));
        EXPECT_TRUE(QRect(header->mapTo(&card, dot.topLeft()), dot.size()).contains(painted))
            << widget->metaObject()->className() << " repainted outside the dot";
        EXPECT_NE(widget, row);
    }

    card.hide();
    EXPECT_FALSE(header->pulsing());
}
