#pragma once

#include "bridge/Agent.h"
#include "bridge/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelu::bridge {

// What a tool that only reads files does, whatever the agent calls it.
enum class ReadTool {
    none,      // not a read-only file tool
    read,      // reads one file (Claude Code's "Read")
    view,      // reads one file, or lists a folder two levels deep (Copilot's "view")
    search,    // prints the matching lines of the files below a folder, hidden ones included,
               // but never descends into version-control folders (Claude Code's "Grep")
    searchAll, // the same with nothing skipped, as far as Pelu knows (Copilot's "grep")
    glob,      // lists the names below a folder that match a pattern ("Glob", "glob")
    list,      // lists a folder ("LS")
};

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
    // What the call does when the name is one of the sending agent's own read-only file tools.
    ReadTool readTool = ReadTool::none;

    // Built from the decoded payload of one hook request sent by `agent`.
    static ToolCall fromPayload(const Json& payload, Agent agent);
    static std::string summarize(const std::string& name, const Json& input);
    // Whether `name` is the agent's shell tool: "Bash" for Claude Code and Codex, "bash" for
    // Copilot, "run_shell_command" for Gemini, "Shell" for Cursor. Exact, case-sensitive.
    static bool isShellTool(Agent agent, std::string_view name);
    // What `name` does when it is one of the agent's read-only file tools: "Read", "Grep",
    // "Glob" and "LS" for Claude Code and Codex; "view", "grep" and "glob" for Copilot (which
    // reads paths from "path" and "paths"). Exact, case-sensitive; ReadTool::none for every other
    // name and agent.
    static ReadTool readToolOf(Agent agent, std::string_view name);

    bool operator==(const ToolCall&) const = default;
};

} // namespace pelu::bridge
