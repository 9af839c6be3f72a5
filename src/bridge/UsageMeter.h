#pragma once

#include "bridge/Calendar.h"
#include "bridge/Time.h"
#include "bridge/UsageReading.h"

#include <map>
#include <optional>
#include <string>

namespace pelu::bridge {

// Decides when the user hears that a rate-limit window passed 80 % or 95 %: each threshold
// once per window period, a period being the window's reset time to the second.
struct UsageMeter {
    // Per window, "5h@<reset seconds>" or "7d@<reset seconds>" to the highest threshold
    // announced for that period; at most one key per window.
    std::map<std::string, double> announced;

    // The warning to give for this reading (five-hour sentence first, then the weekly one,
    // joined by a space), or nullopt when there is nothing new. Remembers what it warned about.
    std::optional<std::string> warnings(const UsageReading& reading, const Calendar& calendar,
                                        TimePoint now);

    // "today at 3:45 PM", "tomorrow at 9:00 AM" or "Friday at 9:00 AM" for `date`, seen from
    // `now` in the calendar's time zone and locale.
    static std::string relativeDay(TimePoint date, const Calendar& calendar, TimePoint now);

    bool operator==(const UsageMeter&) const = default;
};

} // namespace pelu::bridge
