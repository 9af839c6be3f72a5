#include "assistant/NameMatch.h"

#include <gtest/gtest.h>

using namespace pelu::assistant;
using Names = std::vector<std::string>;
using Found = std::optional<std::string>;

// One choice among candidate names, and what it shows.
struct Choice {
    const char* what;
    const char* query;
    Names candidates;
    Found expected;
};

TEST(NameMatch, SlugKeepsLettersAndNumbersOfAnyScriptLowerCased) {
    struct Case {
        const char* name;
        const char* slug;
    };
    const std::vector<Case> cases = {
        {"Visual Studio Code", "visualstudiocode"},
        {"  Google-Maps!! ", "googlemaps"},
        {"Ünïcode Café", "ünïcodecafé"},
        {"Cafe\u0301", "café"}, // an accent typed as its own mark stays with its letter
        {"ΣΟΦΙΑ", "σοφια"},
        {"東京 2024", "東京2024"},
        {"Привет, мир", "приветмир"},
        {"½ ² ٣", "½²٣"},                            // numbers of every kind are numbers
        {"\xF0\x90\x90\x80 x", "\xF0\x90\x90\xA8x"}, // a letter outside the first plane
        {"emoji 🚀 app", "emojiapp"},
        {"-_.,/\\'\"` \t\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameMatch::slug(c.name), c.slug) << c.name;
    }
}

TEST(NameMatch, BestAppPrefersExactThenShortestPrefixThenShortestContaining) {
    const std::vector<Choice> cases = {
        {"a one-letter query finds nothing, not even that letter's app", "X", {"X", "Xcode"}, {}},
        {"punctuation only", "--", {"Terminal"}, {}},
        {"exact slug wins over longer names that start with it",
         "code",
         {"Code Review", "Code", "Codex"},
         "Code"},
        {"exact match through spacing and capitals",
         "visual studio code",
         {"Visual Studio", "Visual Studio Code"},
         "Visual Studio Code"},
        {"first exact match wins", "files", {"Files", "files"}, "Files"},
        {"shortest of the names starting with the query",
         "fire",
         {"Firefox Developer Edition", "Firefox", "Firewall Settings"},
         "Firefox"},
        {"equally short prefix matches: the first one",
         "term",
         {"Terminus", "Terminal", "Termite"},
         "Termite"},
        {"a slug that only contains the query loses to a longer one that starts with it",
         "note",
         {"Keynote", "Notes and Tasks"},
         "Notes and Tasks"},
        {"containment when nothing starts with the query",
         "office",
         {"LibreOffice Writer", "LibreOffice", "Terminal"},
         "LibreOffice"},
        {"an app of 4 or more letters that begins the query is found",
         "slack for work",
         {"Slack", "Zoom"},
         "Slack"},
        {"one of 3 letters that begins the query is not", "vlc player", {"VLC"}, {}},
        {"nothing matches", "photoshop", {"GIMP", "Inkscape"}, {}},
        {"no candidates", "anything", {}, {}},
    };
    for (const Choice& c : cases) {
        EXPECT_EQ(NameMatch::bestApp(c.query, c.candidates), c.expected) << c.what;
    }
}

TEST(NameMatch, KnownSitesAreHttpsHomePagesFoundBySlug) {
    struct Case {
        const char* name;
        Found address;
    };
    const std::vector<Case> cases = {
        {"Google Maps", "https://maps.google.com"},
        {"google-maps", "https://maps.google.com"},
        {"GOOGLEMAPS", "https://maps.google.com"},
        {"maps", "https://maps.google.com"},
        {"x", "https://x.com"},
        {"X", "https://x.com"},
        {"Twitter", "https://x.com"},
        {"Google", "https://www.google.com"},
        {"Google Search", "https://www.google.com"},
        {"Google Calendar", "https://calendar.google.com"},
        {"Gmail", "https://mail.google.com"},
        {"YouTube", "https://www.youtube.com"},
        {"GitHub", "https://github.com"},
        {"Chat GPT", "https://chatgpt.com"},
        {"Claude", "https://claude.ai"},
        {"Facebook", "https://www.facebook.com"},
        {"Netflix", "https://www.netflix.com"},
        {"Google Drive", {}},
        {"git", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameMatch::knownSite(c.name), c.address) << c.name;
    }
}

TEST(NameMatch, BestProjectMatchesContainmentEitherWayAndNeverOnAnEmptySlug) {
    const std::vector<Choice> cases = {
        {"exact slug", "My Website", {"my-website-old", "my-website"}, "my-website"},
        {"a query holding a folder's whole slug", "the pelu app", {"pelu", "other"}, "pelu"},
        {"a query that is part of a folder's slug", "web", {"my-website", "api"}, "my-website"},
        {"the shortest of several matches",
         "site",
         {"website-redesign", "site-v2", "websites"},
         "site-v2"},
        {"the first on a tie", "site", {"site-a", "site-b"}, "site-a"},
        {"case and punctuation do not matter", "PELU_APP", {"pelu-app"}, "pelu-app"},
        {"nothing matches", "backend", {"frontend-only", "docs"}, {}},
        {"an empty query", "", {"pelu", "docs"}, {}},
        {"a punctuation-only query", " -- ! ", {"pelu", "docs"}, {}},
        // A folder whose name has no letters or numbers is contained in every query.
        {"a folder without letters or numbers", "pelu", {"---", "_"}, {}},
        {"such a folder beside a real match", "pelu", {"---", "pelu-app"}, "pelu-app"},
    };
    for (const Choice& c : cases) {
        EXPECT_EQ(NameMatch::bestProject(c.query, c.candidates), c.expected) << c.what;
    }
}
