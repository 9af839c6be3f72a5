#include "assistant/ToolGate.h"

#include <QString>
#include <algorithm>
#include <string_view>
#include <vector>

namespace pelu::assistant::ToolGate {

namespace {

// Words are matched as plain substrings of the lower-cased question padded with one blank on
// each side, so a word with a blank on both sides matches only as a whole word.
struct Group {
    std::vector<std::string_view> words;
    std::vector<std::string_view> alsoOneOf; // empty: no further condition
    std::vector<std::string_view> tools;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> table = {
        {{" open ", " launch ", " go to ", " visit ", " browse ", " website", ".com", " search "},
         {},
         {"open_app", "open_url"}},
        {{"remind", "reminder"}, {}, {"add_reminder"}},
        {{"agenda", "calendar", "schedule", " today", "tomorrow", "brief", "meeting", "what's on",
          "what is on"},
         {},
         {"get_agenda"}},
        {{"project"}, {}, {"list_projects"}},
        {{"claude"},
         {" start ", " open ", " launch ", " run ", " new ", " spin up ", " kick off "},
         {"start_claude", "list_projects"}},
        {{" show ", " switch to ", " jump to ", " bring up ", " go to "},
         {"session", "terminal", "tab", "claude"},
         {"show_session"}},
        {{"remember", "don't forget", "note that", "keep in mind"}, {}, {"remember"}},
        {{"forget"}, {}, {"forget"}},
    };
    return table;
}

bool containsAny(const std::string& text, const std::vector<std::string_view>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

} // namespace

std::set<std::string> allowedTools(const std::string& question) {
    // A typographic apostrophe counts as a straight one, so "don’t forget" still matches.
    const std::string text =
        " " +
        QString::fromStdString(question).toLower().replace(QChar(0x2019), u'\'').toStdString() +
        " ";
    std::set<std::string> tools;
    for (const Group& group : groups()) {
        if (containsAny(text, group.words) &&
            (group.alsoOneOf.empty() || containsAny(text, group.alsoOneOf))) {
            tools.insert(group.tools.begin(), group.tools.end());
        }
    }
    return tools;
}

} // namespace pelu::assistant::ToolGate
