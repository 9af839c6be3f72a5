#include "core/DailyReminder.h"

namespace pelu::core {

using namespace bridge;

bool DailyReminder::shouldFire(TimePoint now, const Calendar& calendar) {
    const std::string today = dayKey(now, calendar);
    if (lastDay == today) {
        return false;
    }
    std::optional<TimePoint> target = calendar.at(calendar.day(now), minute / 60, minute % 60);
    if (!target) {
        return false;
    }
    const double since = std::chrono::duration_cast<Seconds>(now - *target).count();
    if (since >= 0 && since < windowSeconds) {
        lastDay = today;
        return true;
    }
    return false;
}

} // namespace pelu::core
