#pragma once

#include "Json.h"

#include <optional>
#include <string>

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

    // Built from the decoded payload of one hook request.
    static ToolCall fromPayload(const Json& payload);
    static std::string summarize(const std::string& name, const Json& input);

    bool operator==(const ToolCall&) const = default;
};

} // namespace pelu::bridge
