#pragma once

#include "bridge/SessionBoard.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace pelu::core {

// One nudge to announce about a session that waits for the user.
struct Nudge {
    bridge::SessionID session;
    std::string text;
    bool operator==(const Nudge&) const = default;
};

// Decides when a waiting session deserves a nudge: after 2 and after 10 minutes of one wait,
// never a third time for it.
struct Nudger {
    struct Entry {
        bridge::TimePoint since; // when the wait began
        int count = 0;           // nudges given for this wait
    };
    static constexpr double thresholds[] = {120, 600};

    std::unordered_map<bridge::SessionID, Entry> sent;

    // The nudges due now, in attention order. Forgets sessions that no longer wait.
    std::vector<Nudge> check(const std::vector<bridge::AgentSession>& sessions,
                             bridge::TimePoint now);
    static std::string nudgeText(const bridge::AgentSession& session, double waitedSeconds);

    // Equal when the same sessions wait since the same moments; counts do not matter.
    bool operator==(const Nudger& other) const;
};

} // namespace pelu::core
