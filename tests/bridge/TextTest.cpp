// Counting and cutting text by the characters a reader sees, not by bytes or code points.
#include "bridge/Text.h"

#include <gtest/gtest.h>

using pelu::bridge::characterCount;
using pelu::bridge::leadingCharacters;

namespace {

TEST(Text, CharactersAreWhatAReaderSees) {
    struct Case {
        std::string text;
        size_t characters;
        size_t cutAt;
        std::string cut;
    };
    const std::vector<Case> cases = {
        {"abc", 3, 2, "ab"},
        {"abc", 3, 5, "abc"},
        {"", 0, 3, ""},
        {"e\u0301x", 2, 1, "e\u0301"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", 2, 1,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"\u00E9t\u00E9", 3, 2, "\u00E9t"},
        {"\r\nx", 2, 1, "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
        EXPECT_EQ(leadingCharacters(c.text, c.cutAt), c.cut) << c.text;
    }
}

} // namespace
