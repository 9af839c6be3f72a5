/*
 * Turns recognised speech into something the program can act on, in three functions tested
 * separately. normalizeVoiceText reduces text to lower-case words with single blanks between them;
 * parseVoiceCommand looks for a command in a short utterance; afterWakeWord finds the wake phrase
 * and returns what follows it. The last two take raw text, and their cases with capitals, commas
 * and typographic apostrophes rely on the same canonical form. What afterWakeWord returns is
 * already in that form.
 */
#include "assistant/VoiceCommand.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelu::assistant {
namespace {

struct NormalizeCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(VoiceCommandTest, NormalizeGivesOneCanonicalForm) {
    const std::vector<NormalizeCase> cases{
        {"lower case, punctuation becomes space", "Hey, Pelu!  What's UP?", "hey pelu what's up"},
        {"the typographic apostrophe becomes plain", "What\u2019s up", "what's up"},
        {"digits and symbols separate words", "deny2times#now", "deny times now"},
        {"leading, trailing and doubled spaces go", "  \t yes \n\n please  ", "yes please"},
        {"only digits and punctuation", "123, 456!?", ""},
        {"the empty text", "", ""},
        {"an apostrophe alone is kept", "' !", "'"},
        {"letters beyond ASCII are lowered and kept", "ÉTÉ Ñandú", "été ñandú"},
        {"combining marks stay with their letter", "Cafe\u0301 ok", "cafe\u0301 ok"},
        {"full lower-casing can lengthen a word", "\u0130stanbul", "i\u0307stanbul"},
        {"emoji are no letters", "yes\U0001F44D\U0001F44Dno", "yes no"},
        {"mishearings of Claude become claude", "What's CLOUD doing, clyde?",
         "what's claude doing claude"},
        {"a mishearing with its apostrophe", "claude's klaud", "claude claude"},
        {"only whole words are replaced", "cloudy clouds", "cloudy clouds"},
        {"invalid UTF-8 is no letter", std::string("ok\xff\xfeyes"), "ok yes"},
    };
    for (const NormalizeCase& c : cases)
        EXPECT_EQ(normalizeVoiceText(c.text), c.expected) << c.what;
}

// An expected std::nullopt means that the text holds no command.
struct ParseCase {
    const char* what;
    const char* text;
    std::optional<VoiceCommand> expected;
};

TEST(VoiceCommandTest, ParseFindsTheSpokenCommand) {
    using enum VoiceCommand;
    // When words of several commands occur together, deny beats allow ("ok no") and status beats
    // allow ("yes what's up"). Trying allow first would turn "don't do it" into consent through
    // its "do it". The length limit is five words: "yes please do it now" still counts, and one
    // more word makes the text no command at all, even though "yes" and "do it" are in it.
    const std::vector<ParseCase> cases{
        {"a bare command", "Allow", allow},
        {"a bare deny", "deny", deny},
        {"status", "status", status},
        {"deny is tried before allow", "ok no", deny},
        {"don't before do it", "don't do it", deny},
        {"do it", "do it", allow},
        {"a mishearing of Claude", "What\u2019s cloud doing?", status},
        {"six words hold no command", "yes please do it right now", std::nullopt},
        {"five words still parse", "yes please do it now", allow},
        {"whole words only: allowed", "Allowed.", std::nullopt},
        {"whole words only: know", "I know", std::nullopt},
        {"punctuation around a status word", "Update!", status},
        {"digits and punctuation only", "42 ... 7!", std::nullopt},
        {"the empty text", "", std::nullopt},
        {"a phrase of two words must be adjacent", "go now ahead", std::nullopt},
        {"a phrase of two words in order", "ahead go", std::nullopt},
        {"status before allow", "yes what's up", status},
        {"a question for the brain", "open the browser", std::nullopt},
        {"spoken with upper case and commas", "Yeah, sure.", allow},
        {"the long status phrase", "What are my agents doing?", status},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(parseVoiceCommand(c.text), c.expected) << c.what << ": " << c.text;
}

// The two empty-looking results differ: std::nullopt means no wake phrase was heard, while an
// empty string means it was heard with nothing after it.
struct WakeCase {
    const char* what;
    const char* text;
    std::optional<std::string> expected;
};

// A greeting followed by the name is looked for first, and a joined form only counts when that
// fails. Within each kind the last occurrence wins.
TEST(VoiceCommandTest, AfterWakeWordReturnsTheWordsThatFollowThePhrase) {
    // After a greeting, two words joined are tried before one: "lu lu" makes "lulu" and leaves
    // "deny", where one word would leave "lu deny". A sound-alike may have at most six letters, so
    // "pelulou" with seven is refused and "pelu" alone matches, leaving "lou deny". Listed
    // variants such as "paladin" are exempt from that limit. As "a" is also a greeting, "a blue
    // car" and "a value of two" guard against ordinary words passing for the name. A greeting at
    // the very end must not lead to reading a word beyond it.
    const std::vector<WakeCase> cases{
        {"the phrase and a command", "Hey Pelu deny", "deny"},
        {"only the phrase", "Hey Pelu", ""},
        {"only the phrase, with punctuation", "Hey, Pelu!", ""},
        {"the words come back normalised", "Hey Pelu, What\u2019s UP?", "what's up"},
        {"no greeting", "Pelu deny", std::nullopt},
        {"the empty text", "", std::nullopt},
        {"a greeting as the last word", "deny it hey", std::nullopt},
        {"a greeting and one word tries one word", "hey pelu", ""},
        {"every greeting opens the phrase", "hi pelu status", "status"},
        {"okay as greeting", "okay pelu allow", "allow"},
        {"a written for a short hey", "a pelu allow", "allow"},
        {"hay as greeting", "hay pelu stop", "stop"},
        {"the recogniser's words for the name", "hey palin what's up", "what's up"},
        {"a variant longer than six letters", "hey paladin deny", "deny"},
        {"two words that make the name", "hey pe lu deny", "deny"},
        {"two words that make the name once apostrophes go", "hey pel'l oo status", "status"},
        {"two words making a variant", "okay pal in deny", "deny"},
        {"two words are tried before one", "hey lu lu deny", "deny"},
        {"two words too long for a sound-alike, then one", "hey pelu lou deny", "lou deny"},
        {"a sound-alike of the name", "hey peloo deny", "deny"},
        {"another spelling of its last syllable", "hey pellew deny", "deny"},
        {"a sound-alike of seven letters is not the name", "hey capellu deny", std::nullopt},
        {"an ordinary word that ends like the name", "a blue car", std::nullopt},
        {"another one", "I need a clue", std::nullopt},
        {"and another", "a value of two", std::nullopt},
        {"a word that ends differently", "hey hello deny", std::nullopt},
        {"allow does not end like the name", "okay allow", std::nullopt},
        {"a pillow is no wake phrase", "bring me a pillow", std::nullopt},
        {"the later phrase wins", "hey pelu stop hey pelu allow", "allow"},
        {"a joined form", "heypelu deny", "deny"},
        {"the recogniser's single word for the phrase", "capello status", "status"},
        {"the last joined form wins", "kaplow stop capello allow", "allow"},
        {"a greeting and name beat a later joined form", "hey pelu stop kaplow allow",
         "stop kaplow allow"},
        {"a joined form as the last word", "status heypelu", ""},
    };
    for (const WakeCase& c : cases)
        EXPECT_EQ(afterWakeWord(c.text), c.expected) << c.what << ": " << c.text;
}

} // namespace
} // namespace pelu::assistant
