#pragma once

#include "bridge/Agent.h"

#include <functional>
#include <string>

namespace pelu::bridge {

// One agent session: the agent's own identifier plus the agent. The same identifier
// from two agents names two sessions.
struct SessionID {
    std::string raw;
    Agent agent = Agent::claude;

    bool operator==(const SessionID&) const = default;
};

} // namespace pelu::bridge

template <> struct std::hash<pelu::bridge::SessionID> {
    size_t operator()(const pelu::bridge::SessionID& id) const noexcept {
        size_t h = std::hash<std::string>{}(id.raw);
        size_t a = std::hash<std::string_view>{}(pelu::bridge::rawValue(id.agent));
        return h ^ (a + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
