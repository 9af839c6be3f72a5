/*
 * Builds key rows from the texts that `HowTo` supplies and checks their geometry. An ordinary key
 * gets the fixed chip size, while a long shortcut grows the chip in height only, whether it comes
 * at construction or later through `setText`.
 */
#include "windows/HowTo.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using pelu::windows::HowTo;

TEST(HowTo, TheRowsTeachTheLinuxKeysAndAWideKeyTakesTwoLinesInItsChip) {
    ASSERT_EQ(HowTo::whenAsked().size(), 4u);
    EXPECT_EQ(HowTo::talk().key, "fn");
    EXPECT_EQ(HowTo::whenAsked()[0].key, QStringLiteral("1·2·3"));
    EXPECT_EQ(HowTo::whenAsked()[3].key, "Ctrl+Alt+Super+Y");

    HowTo narrow(HowTo::whenAsked()[1]);
    EXPECT_EQ(narrow.chip().size(), QSize(HowTo::chipWidth, HowTo::chipHeight));
    // The wide key keeps the chip's width, so its title lines up with the others.
    HowTo wide(HowTo::whenAsked()[3]);
    EXPECT_EQ(wide.chip().width(), HowTo::chipWidth);
    EXPECT_GT(wide.chip().height(), HowTo::chipHeight);
    // Positions inside a row mean something only once its layout has run, so both are shown and
    // the events processed first.
    wide.show();
    narrow.show();
    QApplication::processEvents();
    EXPECT_EQ(wide.titleLabel().x(), narrow.titleLabel().x());
    EXPECT_EQ(wide.focusPolicy(), Qt::NoFocus);
}

TEST(HowTo, AnotherTextInTheSameRowResizesItsChip) {
    // The row goes from a narrow key to a wide one and back, so the chip has to shrink again too.
    HowTo row(HowTo::whenAsked()[1]);
    row.setText(HowTo::whenAsked()[3]);
    EXPECT_GT(row.chip().height(), HowTo::chipHeight);
    EXPECT_EQ(row.chip().accessibleName(), "Ctrl+Alt+Super+Y");
    EXPECT_EQ(row.titleLabel().text(), "Allow from anywhere");
    row.setText(HowTo::talk());
    EXPECT_EQ(row.chip().size(), QSize(HowTo::chipWidth, HowTo::chipHeight));
    EXPECT_EQ(row.detailLabel().text(), HowTo::talk().detail);
}
