/*
 * Maps agents to their texts through a single switch that the lookups in both directions share, so
 * each spelling stands in one place.
 */
#include "bridge/Agent.h"

namespace pelu::bridge {

namespace {
struct AgentNames {
    std::string_view raw, display, product;
};

constexpr AgentNames names(Agent agent) {
    switch (agent) {
    case Agent::claude:
        return {"claude", "Claude", "Claude Code"};
    case Agent::codex:
        return {"codex", "Codex", "Codex"};
    case Agent::copilot:
        return {"copilot", "Copilot", "Copilot"};
    case Agent::gemini:
        return {"gemini", "Gemini", "Gemini"};
    case Agent::cursor:
        return {"cursor", "Cursor", "Cursor"};
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer, which
    // then passes for claude.
    return {"claude", "Claude", "Claude Code"};
}
} // namespace

std::string_view rawValue(Agent agent) {
    return names(agent).raw;
}
std::string_view displayName(Agent agent) {
    return names(agent).display;
}
std::string_view productName(Agent agent) {
    return names(agent).product;
}

std::optional<Agent> agentFromRaw(std::string_view raw) {
    // The search covers allAgents, so an agent left out of that array is not found, even with a
    // case in names().
    for (Agent agent : allAgents) {
        if (names(agent).raw == raw) {
            return agent;
        }
    }
    return std::nullopt;
}

} // namespace pelu::bridge
