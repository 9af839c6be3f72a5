#pragma once

#include "bridge/SessionBoard.h"

#include <optional>
#include <string>

namespace pelu::test {

// A moment to start a board's story from, and seconds after it.
inline const bridge::TimePoint t0 = bridge::timeFromSeconds(1'800'000'000);
inline bridge::TimePoint at(double seconds) {
    return t0 + std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
}

inline const bridge::ToolCall bash{"Bash", "make", {}, {}, "make"};

// One event from Claude Code for the session `id`.
inline bridge::HookEnvelope envelope(bridge::HookEvent event, std::string id = "s",
                                     std::string cwd = "/w/app",
                                     std::optional<bridge::TerminalLocation> terminal = {}) {
    bridge::HookEnvelope e{
        {std::move(id), bridge::Agent::claude}, std::move(cwd), std::move(event)};
    e.terminal = std::move(terminal);
    return e;
}

} // namespace pelu::test
