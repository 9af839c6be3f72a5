/*
 * Checks which selection mark an option row draws and when it makes room for a description, using
 * the static mark function and rows measured at one width.
 */
#include "orb/OptionRow.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

using namespace pelu;
using namespace pelu::orb;

TEST(OptionRow, MarkFollowsSelectionAndKind) {
    struct Case {
        bool multi;
        bool selected;
        OptionRow::Mark mark;
    } cases[] = {
        {false, false, OptionRow::Mark::circle},
        {false, true, OptionRow::Mark::filledCircle},
        {true, false, OptionRow::Mark::square},
        {true, true, OptionRow::Mark::checkedSquare},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OptionRow::mark(c.multi, c.selected), c.mark) << c.multi << c.selected;
}

TEST(OptionRow, EmptyDescriptionDrawsNoSecondLine) {
    // Builds a fresh row for each description, so the three results differ by the description
    // alone.
    const auto height = [](std::optional<std::string> description) {
        OptionRow row(1, {"Postgres", std::move(description)}, false, false, [] {});
        return std::make_pair(row.showsDescription(), row.heightForWidth(330));
    };
    const auto none = height(std::nullopt);
    const auto empty = height("");
    const auto some = height("A relational database");
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(empty.first);
    // Equal heights show that an empty string reserves no blank line, which the flag alone would
    // not reveal.
    EXPECT_EQ(empty.second, none.second);
    EXPECT_TRUE(some.first);
    EXPECT_GT(some.second, none.second);
}
