#include "SessionBoard.h"

#include "Text.h"

#include <algorithm>

namespace pelu::bridge {

namespace {
double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}
} // namespace

void AgentSession::stamp(const Phase& previous, TimePoint now) {
    if (phase.is<Phase::Working>() || phase.isUrgent()) {
        if (!workingSince) {
            workingSince = now;
        }
    } else if (phase.is<Phase::Finished>()) {
        lastTurnDuration =
            workingSince ? std::optional<double>(secondsBetween(*workingSince, now)) : std::nullopt;
        workingSince.reset();
    } else {
        workingSince.reset();
    }

    if (phase.isUrgent()) {
        // A wait that turns from one urgent phase into the other keeps its start.
        if (!(previous.isUrgent() && waitingSince)) {
            waitingSince = now;
        }
    } else {
        waitingSince.reset();
    }
}

void sortByAttention(std::vector<AgentSession>& sessions) {
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AgentSession& a, const AgentSession& b) {
                         if (a.isUrgent() != b.isUrgent()) {
                             return a.isUrgent();
                         }
                         return a.updatedAt > b.updatedAt;
                     });
}

Phase SessionBoard::nextPhase(const Phase& previous, const HookEvent& event) {
    if (const auto* finished = event.as<HookEvent::ToolFinished>()) {
        return {Phase::Working{finished->tool}};
    }
    if (const auto* requested = event.as<HookEvent::PermissionRequested>()) {
        return {Phase::NeedsPermission{requested->tool}};
    }
    if (const auto* attention = event.as<HookEvent::AttentionNeeded>()) {
        return previous.is<Phase::NeedsPermission>() ? previous
                                                     : Phase{Phase::Waiting{attention->message}};
    }
    if (const auto* turn = event.as<HookEvent::TurnFinished>()) {
        return {Phase::Finished{turn->lastMessage}};
    }
    if (event.is<HookEvent::SessionStarted>()) {
        return {Phase::Idle{}};
    }
    if (event.is<HookEvent::PromptSubmitted>()) {
        return {Phase::Working{}};
    }
    return previous; // session ended
}

bool SessionBoard::isFresh(const AgentSession& session, TimePoint now) {
    return secondsBetween(session.updatedAt, now) < staleAfterSeconds;
}

void SessionBoard::apply(const HookEnvelope& envelope, TimePoint now) {
    if (envelope.event.is<HookEvent::SessionEnded>()) {
        sessions.erase(envelope.session);
        return;
    }
    auto found = sessions.find(envelope.session);
    AgentSession session;
    if (found != sessions.end()) {
        session = found->second;
    } else {
        session.id = envelope.session;
        session.cwd = envelope.cwd;
        session.project = projectName(envelope.cwd);
        session.updatedAt = now;
    }
    if (!envelope.cwd.empty()) {
        session.cwd = envelope.cwd;
        session.project = projectName(envelope.cwd);
    }
    if (envelope.terminal) {
        session.terminal = envelope.terminal;
    }
    const Phase previous = session.phase;
    session.phase = nextPhase(previous, envelope.event);
    session.updatedAt = now;
    session.stamp(previous, now);
    sessions[envelope.session] = std::move(session);

    std::erase_if(sessions, [&](const auto& entry) { return !isFresh(entry.second, now); });
}

void SessionBoard::markAnswered(const SessionID& id, TimePoint now) {
    auto found = sessions.find(id);
    if (found == sessions.end()) {
        return;
    }
    AgentSession& session = found->second;
    if (const auto* asked = session.phase.as<Phase::NeedsPermission>()) {
        session.phase = {Phase::Working{asked->tool}};
        session.updatedAt = now;
        session.waitingSince.reset();
    }
}

OrbMood SessionBoard::mood(TimePoint at) const {
    bool busy = false, happy = false;
    for (const auto& [id, session] : sessions) {
        if (session.isUrgent()) {
            return OrbMood::alert;
        }
        busy = busy || session.phase.is<Phase::Working>();
        happy = happy || (session.phase.is<Phase::Finished>() &&
                          secondsBetween(session.updatedAt, at) < happySeconds);
    }
    return busy ? OrbMood::busy : happy ? OrbMood::happy : OrbMood::idle;
}

std::vector<AgentSession> SessionBoard::byAttention() const {
    std::vector<AgentSession> list;
    list.reserve(sessions.size());
    for (const auto& [id, session] : sessions) {
        list.push_back(session);
    }
    sortByAttention(list);
    return list;
}

std::vector<AgentSession> SessionBoard::working() const {
    std::vector<AgentSession> list = byAttention();
    std::erase_if(list, [](const AgentSession& s) { return !s.phase.is<Phase::Working>(); });
    return list;
}

} // namespace pelu::bridge
