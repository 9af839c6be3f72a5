// The model's board as its receivers see it: every change signalled with the sessions it
// touched, and the attention order kept from those changes, through events, asks, answers,
// hooks that hang up and boards set whole.
#include "bridge/PermissionReply.h"
#include "core/Defaults.h"
#include "core/Pelu.h"

#include <QCoreApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelu;
using bridge::Agent;
using bridge::AgentSession;
using bridge::HookEvent;

namespace {

// The board sorted from scratch; sessions that tie go by identifier, as the kept order has it.
std::vector<AgentSession> freshOrder(const bridge::SessionBoard& board) {
    std::vector<AgentSession> sessions;
    for (const auto& [id, session] : board.sessions)
        sessions.push_back(session);
    std::sort(sessions.begin(), sessions.end(), [](const AgentSession& a, const AgentSession& b) {
        return std::tie(a.id.raw, a.id.agent) < std::tie(b.id.raw, b.id.agent);
    });
    bridge::sortByAttention(sessions);
    return sessions;
}

} // namespace

TEST(PeluBoard, EveryChangeReachesTheReceiversAndTheAttentionOrderThroughASeededRun) {
    std::filesystem::remove(core::Defaults::standardFile());
    core::Defaults::standard().reload();
    bridge::TimePoint now = bridge::timeFromSeconds(1'800'000'000);
    core::PeluServices services;
    services.now = [&now] { return now; };
    core::Pelu model(services);
    model.setVoiceOn(false);

    // Each signalled change laid over the board before it gives the board after it.
    bridge::SessionBoard seen;
    int changes = 0;
    QObject::connect(&model, &core::Pelu::boardChanged, [&](const bridge::BoardChange& change) {
        ++changes;
        for (const bridge::SessionChange& each : change.sessions) {
            EXPECT_EQ(seen.sessions.contains(each.id), each.before.has_value());
            if (each.after)
                seen.sessions[each.id] = *each.after;
            else
                seen.sessions.erase(each.id);
        }
        EXPECT_EQ(seen, model.board());
    });

    std::mt19937 random(17);
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    const char* ids[] = {"a", "b", "c", "d"};
    std::vector<int> hookEnds;
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        now += pick(20) == 0 ? std::chrono::seconds(4000) : std::chrono::seconds(pick(3));
        const bridge::SessionID id{ids[pick(4)], pick(2) ? Agent::claude : Agent::codex};
        const int before = changes;
        switch (pick(9)) {
        case 0:
            model.handle({id, "/w/" + id.raw, {HookEvent::PromptSubmitted{}}});
            break;
        case 1:
            model.handle({id, "/w/" + id.raw, {HookEvent::TurnFinished{}}});
            break;
        case 2:
            model.handle({id, "/w/" + id.raw, {HookEvent::AttentionNeeded{"?"}}});
            break;
        case 3:
            model.handle({id, "/w/" + id.raw, {HookEvent::SessionEnded{}}});
            break;
        case 4: {
            int fds[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            hookEnds.push_back(fds[1]);
            model.receiveAsk({id,
                              "/w/" + id.raw,
                              {HookEvent::PermissionRequested{{"Bash", "ls", {}, {}, "ls"}}}},
                             bridge::PermissionReply::adopt(fds[0], id.agent));
            break;
        }
        case 5:
            if (!model.asks().empty())
                model.answer(model.asks().front(), bridge::Choice::allow(),
                             core::AnswerSource::card);
            break;
        case 6: // a hook goes away
            if (!hookEnds.empty()) {
                ::close(hookEnds.back());
                hookEnds.pop_back();
                QCoreApplication::processEvents();
            }
            break;
        case 7: { // a board set whole: one session dropped, one changed
            bridge::SessionBoard board = model.board();
            if (!board.sessions.empty())
                board.sessions.erase(board.sessions.begin());
            AgentSession added;
            added.id = id;
            added.project = id.raw;
            added.phase = {bridge::Phase::Working{}};
            added.updatedAt = now;
            board.sessions[id] = added;
            model.setBoard(board);
            break;
        }
        default:
            model.handle(
                {id, "/w/" + id.raw, {HookEvent::ToolFinished{{"Read", "a", {}, {}, {}}}}});
        }
        if (changes == before)
            continue;
        EXPECT_EQ(model.attention().list(), freshOrder(model.board()));
        EXPECT_EQ(model.attention().workingCount(), model.board().working().size());
        EXPECT_EQ(model.attention().mood(now), model.board().mood(now));
    }
    EXPECT_GT(changes, 300);
    for (int fd : hookEnds)
        ::close(fd);
}
