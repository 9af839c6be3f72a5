/*
 * Turns a usage reading into spoken warnings about limits that are nearly used up. `warnings`
 * takes the five-hour window and then the weekly one, skips what is below 80 % or already
 * announced, and words the rest, with `relativeDay` naming the weekly reset. `announced` is the
 * only state, so the same meter has to see successive readings or warnings repeat.
 */
#include "bridge/UsageMeter.h"

#include <cmath>
#include <cstdint>

namespace pelu::bridge {

namespace {

// The whole part of a percentage, truncated toward zero; nullopt when it has none that fits.
std::optional<std::int64_t> wholePercent(double percent) {
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    const double whole = std::trunc(percent);
    // Written as a negation so that NaN, which fails both comparisons, is refused. The upper bound
    // is strict because 2^63 itself does not fit, and casting it would be undefined.
    if (!(whole >= -int64Limit && whole < int64Limit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

} // namespace

std::optional<std::string> UsageMeter::warnings(const UsageReading& reading,
                                                const Calendar& calendar, TimePoint now) {
    struct Kind {
        const std::optional<UsageReading::Window>& window;
        const char* identifier;
    };
    std::string text;
    for (const Kind& kind : {Kind{reading.fiveHour, "5h"}, Kind{reading.weekly, "7d"}}) {
        if (!kind.window) {
            continue;
        }
        const UsageReading::Window& window = *kind.window;
        // Judged on the unrounded figure: 79.9 gives 0, 80 and 94.9 give 80, 95 gives 95.
        const double threshold = window.usedPercent >= 95 ? 95 : window.usedPercent >= 80 ? 80 : 0;
        const std::optional<std::int64_t> percent = wholePercent(window.usedPercent);
        if (threshold == 0 || !percent) {
            continue;
        }
        const auto resetSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(window.resetsAt.time_since_epoch());
        const std::string identifier = kind.identifier;
        const std::string key = identifier + "@" + std::to_string(resetSeconds.count());
        // Within one period, 82 % and later 96 % both speak, but 96 % followed by 85 % stays
        // silent because 95 is already recorded.
        if (auto it = announced.find(key); it != announced.end() && it->second >= threshold) {
            continue;
        }
        // Drops this window's older periods and lower threshold, which keeps the map at one key
        // per window. The other window's key has a different prefix and survives.
        std::erase_if(announced,
                      [&](const auto& entry) { return entry.first.starts_with(identifier); });
        announced[key] = threshold;

        if (!text.empty()) {
            text += ' ';
        }
        text += "You've used " + std::to_string(*percent);
        if (identifier == "5h") {
            text += "% of Claude's 5-hour limit. It resets at " +
                    calendar.shortTime(window.resetsAt).toStdString() + ".";
            if (threshold == 95) {
                text += " Maybe wrap up the big tasks.";
            }
        } else {
            text += "% of your weekly Claude limit. It resets " +
                    relativeDay(window.resetsAt, calendar, now) + ".";
            if (threshold == 95) {
                text += " Save it for what matters.";
            }
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// Compares calendar days, not hours: at 23:50 a reset twenty minutes later is "tomorrow". Days
// other than today and tomorrow go by their weekday name.
std::string UsageMeter::relativeDay(TimePoint date, const Calendar& calendar, TimePoint now) {
    const QDate day = calendar.day(date);
    const QDate today = calendar.day(now);
    const std::string time = calendar.shortTime(date).toStdString();
    if (day == today) {
        return "today at " + time;
    }
    if (day == today.addDays(1)) {
        return "tomorrow at " + time;
    }
    return calendar.locale.dayName(day.dayOfWeek(), QLocale::LongFormat).toStdString() + " at " +
           time;
}

} // namespace pelu::bridge
