#include "bridge/SessionBoard.h"

#include "bridge/Text.h"

#include <algorithm>
#include <utility>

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

bool comesFirst(const AgentSession& a, const AgentSession& b) {
    if (a.isUrgent() != b.isUrgent()) {
        return a.isUrgent();
    }
    return a.updatedAt > b.updatedAt;
}

void sortByAttention(std::vector<AgentSession>& sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), comesFirst);
}

OrbMood moodOf(bool anyUrgent, bool anyWorking, std::optional<TimePoint> lastFinished,
               TimePoint at) {
    if (anyUrgent) {
        return OrbMood::alert;
    }
    if (anyWorking) {
        return OrbMood::busy;
    }
    // The latest finished session decides: if any is recent enough, it is.
    const bool happy =
        lastFinished && secondsBetween(*lastFinished, at) < SessionBoard::happySeconds;
    return happy ? OrbMood::happy : OrbMood::idle;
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

BoardChange SessionBoard::apply(const HookEnvelope& envelope, TimePoint now) {
    BoardChange change;
    if (envelope.event.is<HookEvent::SessionEnded>()) {
        if (auto node = sessions.extract(envelope.session)) {
            change.sessions.push_back({envelope.session, std::move(node.mapped()), std::nullopt});
        }
        return change;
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
    SessionChange touched{envelope.session, std::nullopt, session};
    if (found != sessions.end()) {
        touched.before = std::exchange(found->second, std::move(session));
    } else {
        sessions.emplace(envelope.session, std::move(session));
    }
    change.sessions.push_back(std::move(touched));

    for (auto it = sessions.begin(); it != sessions.end();) {
        if (isFresh(it->second, now)) {
            ++it;
            continue;
        }
        change.sessions.push_back({it->first, std::move(it->second), std::nullopt});
        it = sessions.erase(it);
    }
    return change;
}

BoardChange SessionBoard::markAnswered(const SessionID& id, TimePoint now) {
    auto found = sessions.find(id);
    if (found == sessions.end()) {
        return {};
    }
    AgentSession& session = found->second;
    const auto* asked = session.phase.as<Phase::NeedsPermission>();
    if (!asked) {
        return {};
    }
    SessionChange touched{id, session, std::nullopt};
    session.phase = {Phase::Working{asked->tool}};
    session.updatedAt = now;
    session.waitingSince.reset();
    touched.after = session;
    return {{std::move(touched)}};
}

BoardChange SessionBoard::changeFrom(const SessionBoard& old) const {
    BoardChange change;
    for (const auto& [id, session] : sessions) {
        const auto was = old.sessions.find(id);
        if (was == old.sessions.end()) {
            change.sessions.push_back({id, std::nullopt, session});
        } else if (!(was->second == session)) {
            change.sessions.push_back({id, was->second, session});
        }
    }
    for (const auto& [id, session] : old.sessions) {
        if (!sessions.contains(id)) {
            change.sessions.push_back({id, session, std::nullopt});
        }
    }
    return change;
}

OrbMood SessionBoard::mood(TimePoint at) const {
    bool urgent = false, busy = false;
    std::optional<TimePoint> lastFinished;
    for (const auto& [id, session] : sessions) {
        urgent = urgent || session.isUrgent();
        busy = busy || session.phase.is<Phase::Working>();
        if (session.phase.is<Phase::Finished>()) {
            lastFinished = std::max(lastFinished.value_or(session.updatedAt), session.updatedAt);
        }
    }
    return moodOf(urgent, busy, lastFinished, at);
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
