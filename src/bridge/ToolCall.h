#pragma once

#include "Agent.h"
#include "Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelu::bridge {

// One use of a tool by an agent.
struct ToolCall {
    std::string name;    // "Bash", "AskUserQuestion", ... or a generic "Shell"/"Edit"/"Tool"
    std::string summary; // one line that says what the call does
    std::optional<std::string> detail; // the input's "description"
    std::optional<std::string> path;   // "file_path", else "notebook_path", else "path"
    // The input's "command" when it is a string. Shell rules judge this, never the summary,
    // which falls back to other texts when there is no command.
    std::optional<std::string> command;
    // The call runs a shell command: the name is the sending agent's own shell tool.
    bool shell = false;

    // Built from the decoded payload of one hook request sent by `agent`.
    static ToolCall fromPayload(const Json& payload, Agent agent);
    static std::string summarize(const std::string& name, const Json& input);
    // Whether `name` is the agent's shell tool: "Bash" for Claude Code and Codex, "bash" for
    // Copilot, "run_shell_command" for Gemini, "Shell" for Cursor. Exact, case-sensitive.
    static bool isShellTool(Agent agent, std::string_view name);

    bool operator==(const ToolCall&) const = default;
};

} // namespace pelu::bridge
