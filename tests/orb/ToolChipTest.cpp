/*
 * Squeezes one chip below its name's width and expects an ellipsis, then gives another its hinted
 * size and expects the full name.
 */
#include "orb/ToolChip.h"

#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

TEST(ToolChip, LongNamesAreElided) {
    ToolChip chip("mcp__server__a_very_long_tool_name_indeed");
    chip.resize(80, chip.sizeHint().height());
    EXPECT_TRUE(chip.shownName().endsWith(QChar(0x2026)));
    ToolChip fits("Bash");
    fits.resize(fits.sizeHint());
    EXPECT_EQ(fits.shownName(), "Bash");
}
