#pragma once

#include "bridge/Time.h"

#include <optional>

namespace pelu::core {

// Follows the user's current stretch of work at the computer.
struct BreakTimer {
    // Five minutes without input means the user is away and the stretch is over.
    static constexpr double awaySeconds = 300;

    std::optional<bridge::TimePoint> workingSince;

    // True when the stretch has lasted `workSeconds`; a new stretch then begins.
    bool update(bridge::TimePoint now, double idleSeconds, double workSeconds);

    bool operator==(const BreakTimer&) const = default;
};

} // namespace pelu::core
