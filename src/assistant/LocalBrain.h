#pragma once

#include "assistant/BrainLimits.h"
#include "assistant/BrainReply.h"
#include "assistant/Memory.h"
#include "bridge/Json.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The on-device brain: a language model served on this computer through the OpenAI-compatible
// chat-completions API (Ollama, llama.cpp's llama-server and the like), only ever on a loopback
// address. Main thread only; every request answers through its callback on the main thread.
namespace pelu::assistant::LocalBrain {

inline constexpr std::string_view defaultServerURL = "http://127.0.0.1:11434/v1";
inline constexpr std::string_view defaultModel = "llama3.2";
// The user defaults that name another server or model.

// One question sends at most this many requests: the model's tool calls of the last one still
// run, then the question ends.
inline constexpr int maxRequests = BrainLimits::maxRequests;
// The conversation written into a question's instructions: its last turns.
inline constexpr size_t turnsSent = 4;
// A summary reads this many user-perceived characters of the agent's report.
inline constexpr size_t reportCharactersSent = 2500;

// Where the model server listens (up to and including "/v1") and the model it should run.
struct Server {
    std::string url{defaultServerURL};
    std::string model{defaultModel};
    bool operator==(const Server&) const = default;
};

// The server asked from now on; a change forgets what the last probe found, and the answer of
// a probe still on its way to the old server is dropped.
void setServer(Server server);
Server server();

// How long the brain waits. Tests shorten them.
struct Timeouts {
    std::chrono::milliseconds probe{2000};    // one look at the server's model list
    std::chrono::milliseconds request{60000}; // one chat request, start to end
    std::chrono::milliseconds probeAge{5000}; // a probe's answer older than this is asked again
};
void setTimeouts(Timeouts timeouts);

// Whether the last probe found the server answering with the model; asks again in the
// background when that answer is old or there is none yet, so it never waits.
bool isAvailable();
// One sentence saying why the on-device brain can't answer now, absent when it can.
std::optional<std::string> unavailableReason();
// Probes the server now (or joins the probe on its way); `done` runs once the answer is known,
// always later on the main thread.
void probe(std::function<void()> done = {});
// Runs whenever a probe changes what `isAvailable` or `unavailableReason` says.
void setOnChange(std::function<void()> changed);

// How one request went, for its "$ai_generation" event.
struct Generation {
    double latency = 0; // seconds from the request to its answer or failure
    bool isError = false;
    // The kind of server that answered: "ollama", "llama.cpp" or "openai-compatible".
    std::string provider = "openai-compatible";
};

// Runs one tool the model asked for and hands its result text back.
using ToolRunner =
    std::function<void(const std::string& name, const std::map<std::string, std::string>& arguments,
                       std::function<void(std::string)> done)>;

// Answers one question: text, failure or refusal, never tool requests. `allowed` absent lets
// the tool gate choose the tools by the question's words. The model's tool calls go through
// `runTool`, one after the other, and their results back to the model.
void ask(const std::string& question, const std::string& context, const std::vector<Turn>& history,
         const std::optional<std::set<std::string>>& allowed, ToolRunner runTool,
         std::function<void(BrainReply, Generation)> done);

// One short spoken sentence about a coding agent's final report, absent when the model gave
// nothing usable.
void summarizeReport(const std::string& project, const std::string& report,
                     std::function<void(std::optional<std::string>, Generation)> done);

// --- the parts of a request, for the tests

// The system message of a question: the persona and the last turns.
std::string instructions(const std::vector<Turn>& history);
// A question's first two messages: the system message, then the user's with the context (as
// "Right now:" and the context text) and the question, as BrainContext::userMessage writes it.
bridge::Json questionMessages(const std::string& question, const std::string& context,
                              const std::vector<Turn>& history);
// The tools among the nine whose names are allowed, as chat-completions function definitions,
// in a fixed order whatever the order of the set.
bridge::Json toolDefinitions(const std::set<std::string>& allowed);
// The argument names a tool's call must fill, in order; absent for a name that is no tool.
std::optional<std::vector<std::string>> toolArguments(const std::string& name);

} // namespace pelu::assistant::LocalBrain
