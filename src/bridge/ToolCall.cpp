/*
 * Turns the JSON payload of one hook request into a ToolCall. `fromPayload` first settles which
 * object counts as the tool's input, then names the call and passes both to `summarize` for the
 * line shown to the user. Whether the call is a shell command or a plain read depends on the agent
 * and the name alone, never on the input. Nothing is remembered between calls.
 */
#include "bridge/ToolCall.h"

#include "bridge/Text.h"

#include <span>

namespace pelu::bridge {

// The first rule that matches wins, so an input with both "command" and "description" is summed up
// by its command. The tool's name is the last resort.
std::string ToolCall::summarize(const std::string& name, const Json& input) {
    if (name == "AskUserQuestion") {
        const Json* questions = member(input, "questions");
        if (questions && questions->is_array() && !questions->empty()) {
            // One entry that is not an object disqualifies the whole list, and the general keys
            // below decide instead.
            bool allObjects = true;
            for (const Json& q : *questions) {
                allObjects = allObjects && q.is_object();
            }
            if (allObjects) {
                if (const std::string* text = stringMember(questions->front(), "question")) {
                    return *text;
                }
            }
        }
    }
    if (name == "ExitPlanMode") {
        return "Plan ready for your approval";
    }
    if (const std::string* command = stringMember(input, "command")) {
        return *command;
    }
    // "/home/me/notes.md" becomes "notes.md"; the full path stays available in `path`.
    for (const char* key : {"file_path", "notebook_path"}) {
        if (const std::string* path = stringMember(input, key)) {
            return lastPathComponent(*path);
        }
    }
    for (const char* key : {"url", "pattern", "prompt", "description"}) {
        if (const std::string* text = stringMember(input, key)) {
            return *text;
        }
    }
    return name;
}

// The same word can count for one agent and not for another: "bash" is a shell for Copilot but not
// for Claude Code.
bool ToolCall::isShellTool(Agent agent, std::string_view name) {
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        return name == "Bash";
    case Agent::copilot:
        return name == "bash";
    case Agent::gemini:
        return name == "run_shell_command";
    case Agent::cursor:
        return name == "Shell";
    }
    return false;
}

ReadTool ToolCall::readToolOf(Agent agent, std::string_view name) {
    struct Named {
        std::string_view name;
        ReadTool tool;
    };
    static constexpr Named claudeTools[] = {{"Read", ReadTool::read},
                                            {"Grep", ReadTool::search},
                                            {"Glob", ReadTool::glob},
                                            {"LS", ReadTool::list}};
    static constexpr Named copilotTools[] = {
        {"view", ReadTool::view}, {"grep", ReadTool::searchAll}, {"glob", ReadTool::glob}};
    // Stays empty for agents without a table, so the loop below finds nothing and the answer is
    // `none`.
    std::span<const Named> tools;
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        tools = claudeTools;
        break;
    case Agent::copilot:
        tools = copilotTools;
        break;
    case Agent::gemini: // neither asks for permission through its hooks
    case Agent::cursor:
        break;
    }
    for (const Named& tool : tools) {
        if (tool.name == name) {
            return tool.tool;
        }
    }
    return ReadTool::none;
}

ToolCall ToolCall::fromPayload(const Json& payload, Agent agent) {
    // The input is read in place; only a missing or empty one is replaced by the top-level
    // "command" or "file_path" that some agents send instead.
    static const Json emptyInput = Json::object();
    const Json* given = member(payload, "tool_input");
    const Json* input = given && given->is_object() ? given : &emptyInput;
    // Declared at this level because `input` may point to it until the function returns.
    Json fallback;
    // A "tool_input" that is not an object counts as empty too; one with any member is kept, even
    // without a command.
    if (input->empty()) {
        if (const std::string* command = stringMember(payload, "command")) {
            fallback = {{"command", *command}};
        } else if (const std::string* filePath = stringMember(payload, "file_path")) {
            fallback = {{"file_path", *filePath}};
        }
        if (!fallback.is_null()) {
            input = &fallback;
        }
    }

    ToolCall call;
    if (const std::string* toolName = stringMember(payload, "tool_name")) {
        call.name = *toolName;
    } else if (hasKey(payload, "command")) {
        call.name = "Shell";
    } else if (hasKey(payload, "file_path")) {
        call.name = "Edit";
    } else {
        call.name = "Tool";
    }
    call.summary = summarize(call.name, *input);
    call.detail = optionalString(*input, "description");
    for (const char* key : {"file_path", "notebook_path", "path"}) {
        if (const std::string* path = stringMember(*input, key)) {
            call.path = *path;
            break;
        }
    }
    call.command = optionalString(*input, "command");
    call.shell = isShellTool(agent, call.name);
    call.readTool = readToolOf(agent, call.name);
    return call;
}

} // namespace pelu::bridge
