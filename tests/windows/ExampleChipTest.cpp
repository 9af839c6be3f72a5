/*
 * Checks that a chip built from a bare phrase adds the curly quotes itself, on screen and for
 * screen readers.
 */
#include "windows/ExampleChip.h"

#include <gtest/gtest.h>

using pelu::windows::ExampleChip;

TEST(ExampleChip, ShowsThePhraseBetweenCurlyQuotes) {
    ExampleChip chip(QStringLiteral("Allow"));
    EXPECT_EQ(chip.shownText(), QStringLiteral("“Allow”"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("“Allow”"));
    EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
}
