#pragma once

#include <cstddef>
#include <string_view>

namespace pelu::hook {

// The most we keep of the server's answer; a longer one is not taken as a decision.
inline constexpr std::size_t maxResponseBytes = 16 * 1048576;

// What the server's answer to a permission request says so far.
struct HookResponse {
    enum class State {
        incomplete, // more bytes may follow
        decision,   // a 200 whose body is the agent's decision
        noDecision, // anything else: 204, an error, a truncated or unreadable answer
    };
    State state = State::incomplete;
    std::string_view body; // the decision body, only in the decision state

    // Reads the bytes received so far; `ended` says the server closed the connection. A 200
    // with a "Content-Length" is a decision as soon as that many body bytes arrived (any beyond
    // are dropped); one without it takes every byte up to the close.
    static HookResponse read(std::string_view received, bool ended);

    bool operator==(const HookResponse&) const = default;
};

} // namespace pelu::hook
