/*
 * Sends synthetic mouse events to a choice row and counts how often its callback runs, then checks
 * how a long title is cut. One row serves all the click cases, so the counter is set back to zero
 * before each and the row must not be left pressed after any of them.
 */
#include "orb/ChoiceRow.h"

#include "CardTestSupport.h"
#include "TextTestSupport.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

namespace {

using pelu::test::doubleClick;
using pelu::test::repeated;

} // namespace

TEST(ChoiceRow, ClickAnywhereOnTheRowOnceAndOnlyOnce) {
    QWidget window;
    window.resize(360, 80);
    int clicks = 0;
    auto* row = new ChoiceRow(
        1, "Yes", true, [&] { ++clicks; }, &window);
    row->setGeometry(15, 15, 330, row->heightForWidth(330));
    window.show();

    struct Case {
        const char* what;
        std::function<void()> act;
        int clicks;
    } cases[] = {
        {"a click on the title",
         [&] {
             QTest::mouseClick(row, Qt::LeftButton, {}, {40, 17});
         },
         1},
        {"a click on the empty space",
         [&] {
             QTest::mouseClick(row, Qt::LeftButton, {}, {320, 17});
         },
         1},
        {"the very corner lies outside the rounded shape",
         [&] {
             QTest::mouseClick(row, Qt::LeftButton, {}, {1, 1});
         },
         0},
        {"the right button", [&] { QTest::mouseClick(row, Qt::RightButton); }, 0},
        {"a double-click counts once", [&] { doubleClick(row); }, 1},
        {"pressed, then released off the row",
         [&] {
             QTest::mousePress(row, Qt::LeftButton, {}, {40, 17});
             // The row is 330 wide, so x = 400 lies outside it and the press must be dropped
             // without calling back.
             QTest::mouseRelease(row, Qt::LeftButton, {}, {400, 17});
         },
         0},
        {"two separate clicks count twice",
         [&] {
             // Two plain press and release pairs, with no double-click event between them, are two
             // clicks; doubleClick() sends that event and must count once.
             QTest::mouseClick(row, Qt::LeftButton);
             QTest::mouseClick(row, Qt::LeftButton);
         },
         2},
    };
    for (const Case& c : cases) {
        clicks = 0;
        c.act();
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_FALSE(row->pressed()) << c.what;
    }
    // Without a focus policy a click on the row leaves the keyboard focus where it was.
    EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
}

TEST(ChoiceRow, TitleIsCutAtTheEndOfTheSecondLine) {
    ChoiceRow row(2, repeated("always", 60), false, [] {});
    row.resize(330, row.heightForWidth(330));
    const auto lines = row.shownTitle();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    ChoiceRow one(1, "Yes", true, [] {});
    EXPECT_LT(one.heightForWidth(330), row.heightForWidth(330));
}
