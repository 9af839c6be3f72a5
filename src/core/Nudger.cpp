#include "core/Nudger.h"

#include <unordered_set>

namespace pelu::core {

using namespace bridge;

std::vector<Nudge> Nudger::check(const std::vector<AgentSession>& sessions, TimePoint now) {
    std::vector<AgentSession> ordered = sessions;
    sortByAttention(ordered);
    std::vector<Nudge> nudges;
    std::unordered_set<SessionID> waiting;
    for (const AgentSession& session : ordered) {
        if (!session.waitingSince) {
            continue;
        }
        waiting.insert(session.id);
        auto found = sent.find(session.id);
        Entry entry = found != sent.end() && found->second.since == *session.waitingSince
                          ? found->second
                          : Entry{*session.waitingSince, 0};
        const double waited = std::chrono::duration_cast<Seconds>(now - entry.since).count();
        if (entry.count < 2 && waited >= thresholds[entry.count]) {
            ++entry.count;
            nudges.push_back({session.id, nudgeText(session, waited)});
        }
        sent[session.id] = entry;
    }
    std::erase_if(sent, [&](const auto& item) { return !waiting.contains(item.first); });
    return nudges;
}

std::string Nudger::nudgeText(const AgentSession& session, double waitedSeconds) {
    const std::string duration =
        std::to_string(static_cast<long long>(waitedSeconds / 60)) + " minutes";
    if (const auto* asked = session.phase.as<Phase::NeedsPermission>()) {
        return session.project + " has been waiting " + duration + " for your OK to use " +
               asked->tool.name + ".";
    }
    return session.project + " has been waiting for you for " + duration + ".";
}

bool Nudger::operator==(const Nudger& other) const {
    if (sent.size() != other.sent.size()) {
        return false;
    }
    for (const auto& [id, entry] : sent) {
        auto found = other.sent.find(id);
        if (found == other.sent.end() || found->second.since != entry.since) {
            return false;
        }
    }
    return true;
}

} // namespace pelu::core
