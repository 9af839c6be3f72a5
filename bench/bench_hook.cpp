// Reading a typical permission request of about 2 KB in each agent's dialect.
#include "bridge/HookEnvelope.h"

#include <benchmark/benchmark.h>

using namespace pelu::bridge;

namespace {

// The length is tested before each append, so the text overshoots: 20 copies of a 72-character
// sentence give 1440 characters, which make up most of the body's size.
std::string filler() {
    std::string text;
    while (text.size() < 1400) {
        text += "Run the whole test suite and report every failing case with its output. ";
    }
    return text;
}

// Builds one event as JSON text. The tool input is made once and then placed where each dialect
// keeps it. The switch has no default, so an agent without a case would get the dump of an empty
// Json value.
std::string payload(Agent agent) {
    Json input{{"command", "npm test -- --runInBand --coverage src/components/Button.test.tsx"},
               {"description", filler()},
               {"timeout", 120000}};
    Json body;
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        body = {{"session_id", "0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"},
                {"transcript_path", "/home/user/.claude/projects/app/0b6f9a52.jsonl"},
                {"cwd", "/home/user/code/app"},
                {"permission_mode", "default"},
                {"hook_event_name", "PermissionRequest"},
                {"tool_name", "Bash"},
                {"tool_input", input},
                {"permission_suggestions",
                 Json::array({{{"type", "addRules"},
                               {"behavior", "allow"},
                               {"destination", "localSettings"},
                               {"rules", Json::array({{{"toolName", "Bash"},
                                                       {"ruleContent", "npm test:*"}}})}}})}};
        break;
    case Agent::copilot:
        // The tool input goes in as dumped text, so it is JSON inside a JSON string, and its
        // quotes are escaped again by the outer dump.
        body = {{"sessionId", "0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"},
                {"hookEventName", "permissionRequest"},
                {"cwd", "/home/user/code/app"},
                {"timestamp", 1765950000000},
                {"toolName", "bash"},
                {"toolArgs", input.dump()}};
        break;
    case Agent::gemini:
        body = {{"session_id", "0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"},
                {"hook_event_name", "AfterTool"},
                {"cwd", "/home/user/code/app"},
                {"transcript_path", "/home/user/.gemini/tmp/chats/session.json"},
                {"tool_name", "run_shell_command"},
                {"tool_input", input},
                {"tool_response", {{"llmContent", "ok"}}}};
        break;
    case Agent::cursor:
        // There is no nested tool input here: the command stands at the top level, the filler
        // moves to the output, and the folder appears only in workspace_roots because cwd is
        // empty.
        body = {{"conversation_id", "0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"},
                {"generation_id", "7d1e"},
                {"hook_event_name", "afterShellExecution"},
                {"cwd", ""},
                {"workspace_roots", Json::array({"/home/user/code/app"})},
                {"command", input["command"]},
                {"output", filler()}};
        break;
    }
    return body.dump();
}

// The benchmark argument is an index into allAgents. The body is built before the loop, so only
// the parsing is timed, and the label records the exact size.
void parsePayload(benchmark::State& state) {
    const Agent agent = allAgents[static_cast<size_t>(state.range(0))];
    const std::string body = payload(agent);
    state.SetLabel(std::string(rawValue(agent)) + ", " + std::to_string(body.size()) + " bytes");
    for (auto _ : state) {
        HookParseResult result = HookEnvelope::parse(body, agent);
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

// DenseRange includes both ends, so this registers five runs, 0 to 4. The upper bound has to stay
// below the length of allAgents, and an agent added there is measured only once the range grows.
BENCHMARK(parsePayload)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
