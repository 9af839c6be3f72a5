/*
 * Builds bridge sessions for tests: the phase helpers each wrap one alternative in a Phase, which
 * session() stores with an id, a project and an update time that at() counts from one fixed base,
 * so ages don't depend on the real clock.
 */
#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

// Sessions in every phase at hand-picked times, for the rows and the card that list them.
namespace pelu::test {

inline const bridge::TimePoint base = bridge::timeFromSeconds(1'800'000'000);

// Takes fractions and negatives: at(-7200) is two hours before base. The cast is required because
// a floating-point duration doesn't convert implicitly to integer clock ticks.
inline bridge::TimePoint at(double seconds) {
    return base + std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
}

// `updated` is an offset in seconds from base, not an epoch time; left at 0, the session is 5
// seconds old when now is at(5).
inline bridge::AgentSession session(std::string id, bridge::Phase phase,
                                    std::string project = "app",
                                    bridge::Agent agent = bridge::Agent::claude,
                                    double updated = 0) {
    bridge::AgentSession s;
    s.id = {std::move(id), agent};
    s.project = std::move(project);
    s.phase = std::move(phase);
    s.updatedAt = at(updated);
    return s;
}

// Without an argument the phase holds an empty optional, so no tool is named.
inline bridge::Phase working(std::optional<bridge::ToolCall> tool = {}) {
    return bridge::Phase{bridge::Phase::Working{std::move(tool)}};
}
inline bridge::Phase asking(std::string tool = "Bash") {
    return bridge::Phase{bridge::Phase::NeedsPermission{{std::move(tool), "ls"}}};
}
inline bridge::Phase waiting(std::string message) {
    return bridge::Phase{bridge::Phase::Waiting{std::move(message)}};
}
inline bridge::Phase finished(std::optional<std::string> last = {}) {
    return bridge::Phase{bridge::Phase::Finished{std::move(last)}};
}
inline bridge::Phase idle() {
    return bridge::Phase{bridge::Phase::Idle{}};
}

} // namespace pelu::test
