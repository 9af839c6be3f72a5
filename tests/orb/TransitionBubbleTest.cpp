#include "orb/TransitionBubble.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using pelu::bridge::Agent;
using pelu::bridge::AgentSession;
using pelu::bridge::OrbMood;
using pelu::bridge::Phase;
using pelu::bridge::SessionBoard;
using pelu::core::Bubble;
using pelu::orb::bubbleSeconds;
using pelu::orb::transitionBubble;

namespace {

Phase working() {
    return Phase{Phase::Working{}};
}
Phase asking() {
    return Phase{Phase::NeedsPermission{{"Bash", "ls"}}};
}
Phase waiting(std::string message = "Need input") {
    return Phase{Phase::Waiting{message}};
}
Phase finished(std::optional<std::string> last = {}) {
    return Phase{Phase::Finished{last}};
}
Phase idle() {
    return Phase{Phase::Idle{}};
}

struct Entry {
    std::string id;
    Agent agent;
    std::string project;
    Phase phase;
    double updated; // seconds since 1970
};

SessionBoard board(const std::vector<Entry>& entries) {
    SessionBoard b;
    for (const Entry& e : entries) {
        AgentSession s;
        s.id = {e.id, e.agent};
        s.project = e.project;
        s.phase = e.phase;
        s.updatedAt = pelu::bridge::timeFromSeconds(e.updated);
        b.sessions[s.id] = s;
    }
    return b;
}

struct Case {
    const char* name;
    std::vector<Entry> before;
    std::vector<Entry> after;
    std::optional<Bubble> expected;
};

const Bubble waitingWeb{"Claude is waiting for you in web", OrbMood::alert};
const Bubble doneWeb{"Claude is done with web \u2728", OrbMood::happy};

} // namespace

TEST(TransitionBubbleTest, AnswersForTheFirstSessionThatNewlyWaitsOrFinishes) {
    const std::vector<Case> cases = {
        {"working to waiting",
         {{"a", Agent::claude, "web", working(), 10}},
         {{"a", Agent::claude, "web", waiting(), 20}},
         waitingWeb},
        {"permission to waiting",
         {{"a", Agent::claude, "web", asking(), 10}},
         {{"a", Agent::claude, "web", waiting(), 20}},
         waitingWeb},
        {"working to finished",
         {{"a", Agent::claude, "web", working(), 10}},
         {{"a", Agent::claude, "web", finished("All done"), 20}},
         doneWeb},
        {"waiting to finished",
         {{"a", Agent::claude, "web", waiting(), 10}},
         {{"a", Agent::claude, "web", finished(), 20}},
         doneWeb},
        {"absent, now waiting", {}, {{"a", Agent::claude, "web", waiting(), 20}}, waitingWeb},
        {"absent, now finished",
         {{"other", Agent::claude, "web", working(), 5}},
         {{"other", Agent::claude, "web", working(), 5},
          {"a", Agent::claude, "web", finished(), 20}},
         doneWeb},
        {"still waiting with a new message",
         {{"a", Agent::claude, "web", waiting("first"), 10}},
         {{"a", Agent::claude, "web", waiting("second"), 20}},
         std::nullopt},
        {"finished again without leaving",
         {{"a", Agent::claude, "web", finished("one"), 10}},
         {{"a", Agent::claude, "web", finished("two"), 20}},
         std::nullopt},
        {"needs permission is not waiting",
         {{"a", Agent::claude, "web", working(), 10}},
         {{"a", Agent::claude, "web", asking(), 20}},
         std::nullopt},
        {"working and idle say nothing",
         {},
         {{"a", Agent::claude, "web", working(), 20}, {"b", Agent::codex, "api", idle(), 30}},
         std::nullopt},
        {"session leaves the board",
         {{"a", Agent::claude, "web", waiting(), 10}},
         {},
         std::nullopt},
        {"both boards empty", {}, {}, std::nullopt},
        {"same raw id of another agent is another session",
         {{"a", Agent::claude, "web", waiting(), 10}},
         {{"a", Agent::claude, "web", waiting(), 10}, {"a", Agent::gemini, "cli", waiting(), 20}},
         Bubble{"Gemini is waiting for you in cli", OrbMood::alert}},
        {"two newly waiting: the later update wins",
         {},
         {{"a", Agent::claude, "web", waiting(), 10}, {"b", Agent::cursor, "app", waiting(), 30}},
         Bubble{"Cursor is waiting for you in app", OrbMood::alert}},
        {"newly waiting beats a later newly finished",
         {},
         {{"a", Agent::claude, "web", waiting(), 10}, {"b", Agent::codex, "api", finished(), 30}},
         waitingWeb},
        {"an older qualifying session after a non-qualifying one",
         {{"b", Agent::codex, "api", waiting(), 5}},
         {{"a", Agent::claude, "web", waiting(), 10}, {"b", Agent::codex, "api", waiting(), 30}},
         waitingWeb},
        {"finished text",
         {},
         {{"x", Agent::codex, "api", finished(), 1}},
         Bubble{"Codex is done with api \u2728", OrbMood::happy}},
        {"copilot display name",
         {},
         {{"x", Agent::copilot, "docs", waiting(), 1}},
         Bubble{"Copilot is waiting for you in docs", OrbMood::alert}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transitionBubble(board(c.before), board(c.after)), c.expected) << c.name;
    }
}

TEST(TransitionBubbleTest, FinishedTextEndsWithSpaceAndSparkles) {
    const auto bubble = transitionBubble({}, board({{"x", Agent::codex, "api", finished(), 1}}));
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->text, "Codex is done with api \xE2\x9C\xA8");
}

TEST(TransitionBubbleTest, BubbleStaysForAReadingTimeOfAtLeastFourAndAHalfSeconds) {
    struct Row {
        std::string text;
        double seconds;
    };
    const std::vector<Row> rows = {
        {"", 4.5},
        {"Hi", 4.5},
        {std::string(63, 'a'), 4.5},
        {std::string(70, 'a'), 5.0},
        {std::string(140, 'a'), 10.0},
        // Seventy sparkles: three bytes each, one character each.
        {[] {
             std::string s;
             for (int i = 0; i < 70; ++i) {
                 s += "\u2728";
             }
             return s;
         }(),
         5.0},
        // A flag is two code points but one character.
        {[] {
             std::string s;
             for (int i = 0; i < 70; ++i) {
                 s += "\U0001F1EB\U0001F1F7";
             }
             return s;
         }(),
         5.0},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(bubbleSeconds({row.text, OrbMood::idle}), row.seconds) << row.text;
    }
}
