#pragma once

#include <optional>
#include <string_view>

namespace pelu::hook {

// What the agent runs the hook program for.
enum class HookMode { event, permission, statusline };

// The command line `pelu-hook [agent word] mode [event name]`. The event name follows only an
// agent word and "event" or "permission": it is the configuration key the hook was registered
// under, for agents whose payloads do not always name their event.
struct HookCommand {
    HookMode mode = HookMode::event;
    // The agent word, only when it is a word of lower-case ASCII letters; any other word is
    // dropped and the request goes out without naming an agent.
    std::optional<std::string_view> agent;
    // The event's name, only when it is a word of ASCII letters, digits and "_"; any other
    // word is dropped.
    std::optional<std::string_view> eventName;

    // Nothing for an unknown mode or a wrong number of arguments.
    static std::optional<HookCommand> parse(int argc, const char* const* argv);

    bool operator==(const HookCommand&) const = default;
};

// True for a non-empty word of the letters a to z only.
bool isAgentWord(std::string_view word);
// True for 1 to 64 ASCII letters, digits or "_": an event's name as a command line gives it.
bool isEventWord(std::string_view word);

} // namespace pelu::hook
