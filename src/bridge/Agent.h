#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelu::bridge {

// The coding agents Pelu serves, in the order the app lists them.
enum class Agent { claude, codex, copilot, gemini, cursor };

inline constexpr std::array<Agent, 5> allAgents{Agent::claude, Agent::codex, Agent::copilot,
                                                Agent::gemini, Agent::cursor};

// "claude", "codex", ...: how an agent is named on the wire and when stored.
std::string_view rawValue(Agent agent);
// Exact, case-sensitive; any other text names no agent.
std::optional<Agent> agentFromRaw(std::string_view raw);
// Short name for sentences ("Claude").
std::string_view displayName(Agent agent);
// Full product name ("Claude Code").
std::string_view productName(Agent agent);

} // namespace pelu::bridge
