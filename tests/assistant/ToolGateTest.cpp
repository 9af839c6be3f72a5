/*
 * Limits an assistant's tools in two independent steps. ToolGate picks the tools to offer from the
 * wording of a question alone, with no memory between calls. ToolBudget then judges the single
 * calls and does remember: it keeps count of the allowed ones and recognises repeats, so the order
 * of calls decides the outcome and one object should serve one question.
 */
#include "assistant/ToolGate.h"

#include "assistant/ToolBudget.h"

#include <gtest/gtest.h>

using namespace pelu::assistant;
using Tools = std::set<std::string>;

TEST(ToolGate, OffersToolsByTheQuestionsWords) {
    struct Case {
        const char* question;
        Tools expected;
    };
    // Matching ignores case and treats both apostrophes alike, but it works on blanks and not on
    // word boundaries: "reopen it" has no blank before "open", and "can you open?" has none after
    // it. One phrase may offer several tools, and overlapping phrases add up, as in the question
    // about starting Claude in a project.
    const std::vector<Case> cases = {
        {"What's the weather like?", {}},
        {"Open Safari", {"open_app", "open_url"}},
        {"open safari.", {"open_app", "open_url"}},
        {"can you open?", {}},
        {"reopen it", {}},
        {"Start Claude in my website project",
         {"open_app", "open_url", "list_projects", "start_claude"}},
        {"Claude, started?", {}}, // " start " needs a blank after it
        {"Remind me to buy milk tomorrow", {"add_reminder", "get_agenda"}},
        {"Show me the Claude terminal", {"show_session"}},
        {"show me my calendar", {"get_agenda"}},
        {"Don't forget to call mom", {"remember", "forget"}},
        {"Don\u2019t forget to call mom", {"remember", "forget"}},
        {"WHAT\u2019S ON today", {"get_agenda"}},
        {"Go to my Claude session", {"open_app", "open_url", "show_session"}},
        {"Today is fine", {"get_agenda"}}, // " today" at the start of the padded text
        {"which projects do I have", {"list_projects"}},
        {"go  to the docs", {}}, // runs of blanks are kept
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolGate::allowedTools(c.question), c.expected) << c.question;
    }
}

TEST(ToolBudget, AllowsThreeDistinctCallsAndOnceOnlyToolsOnce) {
    using Args = std::map<std::string, std::string>;
    struct Call {
        std::string name;
        Args arguments;
        bool allowed;
    };
    struct Case {
        const char* label;
        std::vector<Call> calls;
    };
    // In the case with the repeat, the count goes 1, 2, stays at 2 for the second "Tea", then
    // reaches 3 with "tea", since values are compared with their case; list_projects is then one
    // too many. In the last case, joining names and values without escaping would give
    // "fact=a&b=c" for both calls and wrongly refuse the second.
    const std::vector<Case> cases = {
        {"fourth call refused",
         {{"remember", {{"fact", "a"}}, true},
          {"remember", {{"fact", "b"}}, true},
          {"remember", {{"fact", "c"}}, true},
          {"remember", {{"fact", "d"}}, false},
          {"get_agenda", {}, false}}},
        {"once-only tool with another address",
         {{"open_url", {{"url", "https://a.example"}}, true},
          {"open_url", {{"url", "https://b.example"}}, false},
          {"remember", {{"fact", "x"}}, true},
          {"remember", {{"fact", "y"}}, true}}},
        {"repeat refused and not counted",
         {{"add_reminder", {{"title", "milk"}, {"due", "2026-01-01T09:00:00+01:00"}}, true},
          {"forget", {{"topic", "Tea"}}, true},
          {"forget", {{"topic", "Tea"}}, false},
          {"forget", {{"topic", "tea"}}, true},
          {"list_projects", {}, false}}},
        {"calls without arguments",
         {{"get_agenda", {}, true}, {"get_agenda", {}, false}, {"list_projects", {}, true}}},
        {"unescaped keys of different calls stay apart",
         {{"remember", {{"fact", "a&b=c"}}, true},
          {"remember", {{"fact", "a"}, {"b", "c"}}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The budget is made anew for each case, because calls allowed in one would otherwise
        // count against the next.
        ToolBudget budget;
        int allowed = 0;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const Call& call = c.calls[i];
            // An empty answer means the call may go ahead; a text is the refusal to give back in
            // its place.
            const auto answer = budget.check(call.name, call.arguments);
            EXPECT_EQ(!answer.has_value(), call.allowed) << "call " << i << " " << call.name;
            if (answer) {
                EXPECT_EQ(*answer, ToolBudget::refusal);
            } else {
                ++allowed;
            }
            EXPECT_EQ(budget.used(), allowed) << "a refused call uses up nothing";
        }
    }
    // The same call was already allowed in a case above, so its success here shows that the record
    // belongs to the object and is not shared.
    EXPECT_EQ(ToolBudget{}.check("remember", {{"fact", "a"}}), std::nullopt)
        << "a new question starts again at zero";
}
