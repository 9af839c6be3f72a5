/*
 * Feeds hook events to a SessionBoard at chosen times and checks the sessions it keeps. Each apply
 * call finds or creates the session named by the envelope, moves its phase and updates its times,
 * and may drop old sessions; markAnswered ends a permission wait from the app's side. The mood and
 * the sorted lists are then worked out from the stored sessions. No test reads the clock: at()
 * supplies each moment, so limits can be hit exactly.
 */
#include "bridge/SessionBoard.h"

#include "BoardTestSupport.h"

#include <gtest/gtest.h>

using namespace pelu::bridge;
using pelu::test::at;
using pelu::test::bash;
using pelu::test::envelope;

namespace {

// A call other than bash, so that a test can tell a tool replaced by the event from one left over
// from the previous phase.
const ToolCall readCall{"Read", "a.c", {}, "/p/a.c", {}};

const HookEvent started{HookEvent::SessionStarted{}};
const HookEvent prompted{HookEvent::PromptSubmitted{}};
const HookEvent ended{HookEvent::SessionEnded{}};
HookEvent toolDone(ToolCall tool) {
    return {HookEvent::ToolFinished{std::move(tool)}};
}
HookEvent asks(ToolCall tool) {
    return {HookEvent::PermissionRequested{std::move(tool)}};
}
HookEvent attention(std::string message) {
    return {HookEvent::AttentionNeeded{std::move(message)}};
}
HookEvent turnDone(std::optional<std::string> last = {}) {
    return {HookEvent::TurnFinished{std::move(last)}};
}

// For boards that should hold a single session. The reference points into the board, so it shows
// later changes and must not outlive the board or that session.
const AgentSession& only(const SessionBoard& board) {
    EXPECT_EQ(board.sessions.size(), 1u);
    return board.sessions.begin()->second;
}

} // namespace

// Checks nextPhase by itself: the result depends on the previous phase and the event, with no
// board, times or stored sessions involved.
TEST(SessionBoard, PhaseTransitions) {
    const Phase working{Phase::Working{}};
    const Phase asking{Phase::NeedsPermission{bash}};
    const Phase waiting{Phase::Waiting{"hello?"}};
    const Phase finished{Phase::Finished{"done"}};
    const Phase idle{Phase::Idle{}};
    struct Case {
        Phase previous;
        HookEvent event;
        Phase next;
    };
    // Attention turns working into waiting and replaces an earlier message, but it must not hide
    // an open permission ask, which the user still has to answer. A second ask does replace the
    // first. The end event leaves the phase alone, because removing the session is the work of
    // apply.
    const Case cases[] = {
        {idle, toolDone(readCall), {Phase::Working{readCall}}},
        {asking, asks(readCall), {Phase::NeedsPermission{readCall}}},
        {asking, attention("look"), asking},
        {waiting, attention("again"), {Phase::Waiting{"again"}}},
        {working, attention("look"), {Phase::Waiting{"look"}}},
        {working, turnDone("bye"), {Phase::Finished{"bye"}}},
        {finished, started, idle},
        {finished, prompted, working},
        {waiting, ended, waiting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionBoard::nextPhase(c.previous, c.event), c.next);
    }
}

// One turn from start to end: prompted at 5, asking from 15 to 45, finished at 65. The duration is
// 65 - 5 = 60 s, including the 30 s spent on the ask.
TEST(SessionBoard, TurnAndWaitBookkeeping) {
    SessionBoard board;
    board.apply(envelope(started), at(0));
    board.apply(envelope(prompted), at(5));
    EXPECT_EQ(only(board).workingSince, at(5));
    board.apply(envelope(asks(bash)), at(15));
    EXPECT_EQ(only(board).waitingSince, at(15));
    // attention while asking keeps the ask and its wait, but moves updatedAt
    board.apply(envelope(attention("Claude needs your permission")), at(20));
    EXPECT_EQ(only(board).phase, Phase{Phase::NeedsPermission{bash}});
    EXPECT_EQ(only(board).waitingSince, at(15));
    EXPECT_EQ(only(board).updatedAt, at(20));
    // The tool of the answered ask becomes the tool being worked on. The start of the turn stays
    // at 5, or the time before the ask would be lost from the duration.
    board.markAnswered({"s", Agent::claude}, at(45));
    EXPECT_EQ(only(board).phase, Phase{Phase::Working{bash}});
    EXPECT_EQ(only(board).waitingSince, std::nullopt);
    EXPECT_EQ(only(board).workingSince, at(5));
    board.apply(envelope(turnDone("ok")), at(65));
    EXPECT_EQ(only(board).lastTurnDuration, 60.0) << "waiting for the user counts into the turn";
    EXPECT_EQ(only(board).workingSince, std::nullopt);
    // A new start makes the session idle but keeps the duration of the last finished turn.
    board.apply(envelope(started), at(70));
    EXPECT_EQ(only(board).phase, Phase{Phase::Idle{}});
    EXPECT_EQ(only(board).lastTurnDuration, 60.0);
}

TEST(SessionBoard, WaitsKeepOrRestartTheirStart) {
    SessionBoard board;
    // The session has no start event; its first attention event both creates it and begins the
    // wait.
    board.apply(envelope(attention("first")), at(0));
    board.apply(envelope(attention("second")), at(10));
    EXPECT_EQ(only(board).phase, Phase{Phase::Waiting{"second"}});
    // A newer message changes what is shown, not how long the user has been waited for.
    EXPECT_EQ(only(board).waitingSince, at(0));
    board.apply(envelope(asks(bash)), at(20));
    EXPECT_EQ(only(board).waitingSince, at(0)) << "from one urgent phase to the other";
    board.apply(envelope(toolDone(bash)), at(30));
    EXPECT_EQ(only(board).waitingSince, std::nullopt);
    // The finished tool ended the earlier wait, so this one counts from 40 and not from 0.
    board.apply(envelope(asks(bash)), at(40));
    EXPECT_EQ(only(board).waitingSince, at(40));

    // markAnswered only acts on a permission wait
    SessionBoard waiting;
    waiting.apply(envelope(attention("hi")), at(0));
    // Comparing whole boards catches side effects that single checks would miss, such as a changed
    // updatedAt, or a session created for the unknown "other".
    SessionBoard before = waiting;
    waiting.markAnswered({"s", Agent::claude}, at(5));
    waiting.markAnswered({"other", Agent::claude}, at(5));
    EXPECT_EQ(waiting, before);
}

TEST(SessionBoard, FirstEventOfAnUnknownSession) {
    SessionBoard board;
    board.apply(envelope(turnDone(), "new"), at(0));
    EXPECT_EQ(only(board).phase, Phase{Phase::Finished{}});
    // The turn's beginning was not seen, so there is no duration; a zero would claim an instant
    // turn.
    EXPECT_EQ(only(board).lastTurnDuration, std::nullopt);
    EXPECT_EQ(only(board).project, "app");

    SessionBoard noFolder;
    // The empty third argument is the folder: without one the project's name is empty too.
    noFolder.apply(envelope(started, "x", ""), at(0));
    EXPECT_EQ(only(noFolder).project, "");
}

TEST(SessionBoard, FolderAndTerminalAreKeptWhenAnEventOmitsThem) {
    SessionBoard board;
    const TerminalLocation kitty{"kitty", "/dev/pts/2"};
    // The trailing slash stays in cwd, but the project is still "api" and not the empty text after
    // the last slash.
    board.apply(envelope(started, "s", "/w/api/", kitty), at(0));
    board.apply(envelope(prompted, "s", ""), at(1));
    EXPECT_EQ(only(board).cwd, "/w/api/");
    EXPECT_EQ(only(board).project, "api");
    EXPECT_EQ(only(board).terminal, kitty);
    // A folder that is given does replace the old one, and the project follows it.
    board.apply(envelope(prompted, "s", "/w/web"), at(2));
    EXPECT_EQ(only(board).project, "web");
}

// The key is the identifier together with the agent, so equal identifiers from two agents must not
// overwrite each other.
TEST(SessionBoard, SameIdentifierFromTwoAgentsIsTwoSessions) {
    SessionBoard board;
    HookEnvelope codex = envelope(started);
    codex.session.agent = Agent::codex;
    board.apply(envelope(started), at(0));
    board.apply(codex, at(0));
    EXPECT_EQ(board.sessions.size(), 2u);
}

TEST(SessionBoard, EndingAndPruning) {
    SessionBoard board;
    board.apply(envelope(started, "old"), at(0));
    // The limit is 10,800 s. When "new" arrives at 10800, "old" is exactly that age and goes,
    // while "edge" is 10,799.9 s old and stays.
    board.apply(envelope(started, "edge"), at(0.1));
    // At 20000 both sessions are far past the limit, so their survival shows that this event
    // returns before any pruning.
    board.apply(envelope(ended, "unknown"), at(20000));
    EXPECT_EQ(board.sessions.size(), 2u) << "an unknown session's end neither changes nor prunes";

    board.apply(envelope(started, "new"), at(10800));
    EXPECT_FALSE(board.sessions.contains({"old", Agent::claude})) << "exactly three hours";
    EXPECT_TRUE(board.sessions.contains({"edge", Agent::claude})) << "10,799.9 s survives";
    board.apply(envelope(ended, "new"), at(10801));
    EXPECT_FALSE(board.sessions.contains({"new", Agent::claude}));

    SessionBoard future;
    future.apply(envelope(started, "later"), at(100));
    // The time goes backwards here: "later" has an age of -100 s, which must not count as old.
    future.apply(envelope(started, "now"), at(0));
    EXPECT_EQ(future.sessions.size(), 2u) << "a session updated after now is kept";
}

// The happy mood lasts less than 6 s after a finished turn: 5.9 is inside, 6 is outside, and a
// time before the finish is inside as well.
TEST(SessionBoard, Mood) {
    SessionBoard board;
    EXPECT_EQ(board.mood(at(0)), OrbMood::idle);
    EXPECT_TRUE(board.working().empty());
    board.apply(envelope(turnDone(), "f"), at(0));
    EXPECT_EQ(board.mood(at(5.9)), OrbMood::happy);
    EXPECT_EQ(board.mood(at(-1)), OrbMood::happy);
    EXPECT_EQ(board.mood(at(6)), OrbMood::idle);
    board.apply(envelope(prompted, "w"), at(1));
    // The turn of "f" ended 2 s ago and would still give happy, so busy takes precedence; alert
    // then takes precedence over busy.
    EXPECT_EQ(board.mood(at(2)), OrbMood::busy);
    board.apply(envelope(attention("?"), "a"), at(1));
    EXPECT_EQ(board.mood(at(2)), OrbMood::alert);
}

// The sessions are added out of order. Those that need the user come first, even "waiting", whose
// time of 1 is the oldest. The rest follow by latest update, whatever their phase: idle at 9,
// working at 5, older-working at 2.
TEST(SessionBoard, AttentionOrder) {
    SessionBoard board;
    board.apply(envelope(prompted, "working"), at(5));
    board.apply(envelope(attention("?"), "waiting"), at(1));
    board.apply(envelope(asks(bash), "asking"), at(3));
    board.apply(envelope(started, "idle"), at(9));
    board.apply(envelope(prompted, "older-working"), at(2));
    std::vector<std::string> order;
    for (const AgentSession& s : board.byAttention()) {
        order.push_back(s.id.raw);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"asking", "waiting", "idle", "working", "older-working"}));
    std::vector<std::string> working;
    for (const AgentSession& s : board.working()) {
        working.push_back(s.id.raw);
    }
    EXPECT_EQ(working, (std::vector<std::string>{"working", "older-working"}));

    // ties keep their input order
    std::vector<AgentSession> tied(3);
    for (int i = 0; i < 3; ++i) {
        tied[i].id.raw = std::to_string(i);
        tied[i].updatedAt = at(1);
    }
    sortByAttention(tied);
    EXPECT_EQ(tied[0].id.raw + tied[1].id.raw + tied[2].id.raw, "012");
}
