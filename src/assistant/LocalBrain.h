#pragma once

#include "BrainReply.h"
#include "Memory.h"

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
inline constexpr const char* serverURLKey = "localBrainURL";
inline constexpr const char* modelKey = "localBrainModel";

// Where the model server listens (up to and including "/v1") and the model it should run.
struct Server {
    std::string url{defaultServerURL};
    std::string model{defaultModel};
    bool operator==(const Server&) const = default;
};

// The server asked from now on; a change forgets what the last probe found.
void setServer(Server server);
Server server();

// Whether the last probe found the server answering with the model; asks again in the
// background when that answer is old, so it never waits.
bool isAvailable();
// One sentence saying why the on-device brain can't answer now, absent when it can.
std::optional<std::string> unavailableReason();
// Probes the server now; `done` runs once the answer is known.
void probe(std::function<void()> done = {});
// Runs whenever a probe changes what `isAvailable` says.
void setOnChange(std::function<void()> changed);

// How one request went, for its "$ai_generation" event.
struct Generation {
    double latency = 0; // seconds from the request to its answer or failure
    bool isError = false;
};

// Runs one tool the model asked for and hands its result text back.
using ToolRunner =
    std::function<void(const std::string& name, const std::map<std::string, std::string>& arguments,
                       std::function<void(std::string)> done)>;

// Answers one question: text, failure or refusal, never tool requests. `allowed` absent lets
// the tool gate choose the tools by the question's words.
void ask(const std::string& question, const std::string& context, const std::vector<Turn>& history,
         const std::optional<std::set<std::string>>& allowed, ToolRunner runTool,
         std::function<void(BrainReply, Generation)> done);

// One short spoken sentence about a coding agent's final report, absent when the model gave
// nothing usable.
void summarizeReport(const std::string& project, const std::string& report,
                     std::function<void(std::optional<std::string>, Generation)> done);

} // namespace pelu::assistant::LocalBrain
