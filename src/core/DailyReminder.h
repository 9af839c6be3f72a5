#pragma once

#include "bridge/Calendar.h"

#include <optional>
#include <string>

namespace pelu::core {

// Fires once a day, at the first check within two hours after a set time of day.
struct DailyReminder {
    static constexpr double windowSeconds = 7200;

    int minute = 0;                     // minutes after local midnight
    std::optional<std::string> lastDay; // day key of the last day it fired

    bool shouldFire(bridge::TimePoint now, const bridge::Calendar& calendar);
    static std::string dayKey(bridge::TimePoint date, const bridge::Calendar& calendar) {
        return calendar.dayKey(date);
    }

    bool operator==(const DailyReminder&) const = default;
};

} // namespace pelu::core
