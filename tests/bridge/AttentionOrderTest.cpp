// The board's changes as the model passes them on, and the attention order kept from them:
// against a fresh sort of the board after every step of seeded random runs.
#include "bridge/AttentionOrder.h"

#include "BoardTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace pelu::bridge;
using pelu::test::at;
using pelu::test::bash;
using pelu::test::envelope;

namespace {

// The old board with the change laid over it.
SessionBoard replay(SessionBoard board, const BoardChange& change) {
    for (const SessionChange& each : change.sessions) {
        EXPECT_EQ(board.sessions.contains(each.id), each.before.has_value()) << each.id.raw;
        if (each.before) {
            EXPECT_EQ(board.sessions.at(each.id), *each.before) << each.id.raw;
        }
        if (each.after) {
            board.sessions[each.id] = *each.after;
        } else {
            board.sessions.erase(each.id);
        }
    }
    return board;
}

// The board sorted from scratch; sessions that tie go by identifier.
std::vector<AgentSession> freshOrder(const SessionBoard& board) {
    std::vector<AgentSession> sessions;
    for (const auto& [id, session] : board.sessions) {
        sessions.push_back(session);
    }
    std::sort(sessions.begin(), sessions.end(), [](const AgentSession& a, const AgentSession& b) {
        return std::tie(a.id.raw, a.id.agent) < std::tie(b.id.raw, b.id.agent);
    });
    sortByAttention(sessions);
    return sessions;
}

// The sessions the change made different; an event may touch a session and leave it as it was.
std::vector<SessionID> ids(const BoardChange& change) {
    std::vector<SessionID> list;
    for (const SessionChange& each : change.sessions) {
        if (each.before != each.after) {
            list.push_back(each.id);
        }
    }
    std::sort(list.begin(), list.end(), [](const SessionID& a, const SessionID& b) {
        return std::tie(a.raw, a.agent) < std::tie(b.raw, b.agent);
    });
    return list;
}

void expectInStep(const AttentionOrder& order, const SessionBoard& board, TimePoint now) {
    EXPECT_EQ(order.list(), freshOrder(board));
    EXPECT_EQ(AttentionOrder(board).list(), order.list()) << "ordered afresh";
    EXPECT_EQ(order.size(), board.sessions.size());
    EXPECT_EQ(order.workingCount(), board.working().size());
    EXPECT_EQ(order.urgentCount(), static_cast<size_t>(std::count_if(
                                       board.sessions.begin(), board.sessions.end(),
                                       [](const auto& e) { return e.second.isUrgent(); })));
    for (double offset : {-1.0, 0.0, 5.9, 6.0, 30.0}) {
        const TimePoint when = now + std::chrono::duration_cast<Clock::duration>(Seconds(offset));
        EXPECT_EQ(order.mood(when), board.mood(when)) << offset;
    }
    std::optional<TimePoint> latest;
    for (const auto& [id, session] : board.sessions) {
        latest = std::max(latest.value_or(session.updatedAt), session.updatedAt);
    }
    EXPECT_EQ(order.lastUpdate(), latest);
}

} // namespace

TEST(BoardChange, NamesEverySessionAnEventOrAnAnswerTouched) {
    SessionBoard board;
    board.apply(envelope({HookEvent::PromptSubmitted{}}, "old"), at(0));
    board.apply(envelope({HookEvent::PermissionRequested{bash}}, "asking"), at(100));
    board.apply(envelope({HookEvent::AttentionNeeded{"?"}}, "waiting"), at(100));

    HookEnvelope codex = envelope({HookEvent::SessionStarted{}}, "new");
    codex.session.agent = Agent::codex;
    struct Case {
        const char* what;
        // The event applied, or else the session whose ask is answered.
        std::optional<HookEnvelope> event;
        SessionID answered;
        double when;
        // The sessions touched: "+" new, "~" changed, "-" gone.
        std::vector<std::string> touched;
    };
    const Case cases[] = {
        {"a new session", envelope({HookEvent::SessionStarted{}}, "new"), {}, 200, {"+new"}},
        {"the same identifier from another agent is another session", codex, {}, 200, {"+new"}},
        {"an event for a known session",
         envelope({HookEvent::ToolFinished{bash}}, "old"),
         {},
         300,
         {"~old"}},
        {"an answered ask", std::nullopt, {"asking", Agent::claude}, 300, {"~asking"}},
        {"an answer to a session that asks nothing changes nothing",
         std::nullopt,
         {"waiting", Agent::claude},
         300,
         {}},
        {"an ended session", envelope({HookEvent::SessionEnded{}}, "old"), {}, 300, {"-old"}},
        {"the end of an unknown session", envelope({HookEvent::SessionEnded{}}, "x"), {}, 300, {}},
        {"an event three hours after the oldest update takes it off the board",
         envelope({HookEvent::PromptSubmitted{}}, "waiting"),
         {},
         10800,
         {"-old", "~waiting"}},
    };
    for (const Case& c : cases) {
        SessionBoard changed = board;
        const BoardChange change = c.event ? changed.apply(*c.event, at(c.when))
                                           : changed.markAnswered(c.answered, at(c.when));
        std::vector<std::string> touched;
        for (const SessionChange& each : change.sessions) {
            touched.push_back((!each.before ? "+" : !each.after ? "-" : "~") + each.id.raw);
        }
        std::sort(touched.begin(), touched.end());
        EXPECT_EQ(touched, c.touched) << c.what;
        EXPECT_EQ(replay(board, change), changed) << c.what;
        EXPECT_EQ(ids(changed.changeFrom(board)), ids(change)) << c.what;
    }
}

// Random runs over a few sessions (two agents share one identifier), with steps that land on
// the same moment, answers, ends and jumps of hours that prune. After every step the change
// turns the old board into the new one, and the order, counts and mood kept from the changes
// are those of the board itself.
TEST(AttentionOrder, StaysTheFreshSortOfTheBoardThroughSeededRandomRuns) {
    const SessionID sessions[] = {{"a", Agent::claude}, {"b", Agent::claude}, {"c", Agent::codex},
                                  {"a", Agent::codex},  {"d", Agent::gemini}, {"e", Agent::claude}};
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        SessionBoard board;
        AttentionOrder order(board);
        double now = 0;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            switch (pick(10)) {
            case 0: // the same moment again: ties
                break;
            case 1:
                now += 4000 + static_cast<double>(pick(8000));
                break;
            default:
                now += static_cast<double>(pick(4));
            }
            const SessionID& id = sessions[pick(std::size(sessions))];
            const HookEvent events[] = {
                {HookEvent::SessionStarted{}},     {HookEvent::PromptSubmitted{}},
                {HookEvent::ToolFinished{bash}},   {HookEvent::PermissionRequested{bash}},
                {HookEvent::AttentionNeeded{"?"}}, {HookEvent::TurnFinished{"done"}},
                {HookEvent::SessionEnded{}}};
            const SessionBoard old = board;
            const size_t kind = pick(std::size(events) + 2);
            const BoardChange change =
                kind < std::size(events) ? board.apply({id, "/w/" + id.raw, events[kind]}, at(now))
                                         : board.markAnswered(id, at(now));
            EXPECT_EQ(replay(old, change), board);
            EXPECT_EQ(ids(board.changeFrom(old)), ids(change));
            order.update(board, change);
            expectInStep(order, board, at(now));
        }
    }
}

TEST(AttentionOrder, TiesGoByIdentifierAndAnUnknownChangeIsLeftAlone) {
    SessionBoard board;
    for (const char* id : {"c", "a", "b"}) {
        board.apply(envelope({HookEvent::PromptSubmitted{}}, id), at(1));
    }
    AttentionOrder order(board);
    std::string names;
    for (const AgentSession& session : order.sessions()) {
        names += session.id.raw;
    }
    EXPECT_EQ(names, "abc");

    // A change naming a session the order never saw takes nothing else out.
    AgentSession stranger;
    stranger.id = {"z", Agent::claude};
    order.update(board, {{{stranger.id, stranger, std::nullopt}}});
    EXPECT_EQ(order.list(), freshOrder(board));
    EXPECT_EQ(order.workingCount(), 3u);
}
