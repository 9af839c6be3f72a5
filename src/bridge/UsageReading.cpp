#include "bridge/UsageReading.h"

#include <cmath>

namespace pelu::bridge {

namespace {

// 2^63: the first whole number past the signed 64-bit range.
constexpr double int64Limit = 9223372036854775808.0;

// The member as a double when it is a JSON number (a bool is not) whose whole part fits a
// signed 64-bit integer.
std::optional<double> wholeRangeNumber(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    const double number = value->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    const double whole = std::trunc(number);
    if (whole < -int64Limit || whole >= int64Limit) {
        return std::nullopt;
    }
    return number;
}

// Seconds since 1970 as a point in time, when the clock can hold it (about the years 1678 to
// 2262 with nanosecond ticks).
std::optional<TimePoint> timeWithinClock(double seconds) {
    using Ticks = Clock::duration;
    const double ticks = seconds * (static_cast<double>(Ticks::period::den) /
                                    static_cast<double>(Ticks::period::num));
    if (!(ticks > -int64Limit && ticks < int64Limit)) {
        return std::nullopt;
    }
    return timeFromSeconds(seconds);
}

} // namespace

std::optional<UsageReading::Window> UsageReading::Window::parse(const Json* value) {
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const std::optional<double> used = wholeRangeNumber(*value, "used_percentage");
    const std::optional<double> resets = wholeRangeNumber(*value, "resets_at");
    if (!used || !resets) {
        return std::nullopt;
    }
    const std::optional<TimePoint> resetsAt = timeWithinClock(*resets);
    if (!resetsAt) {
        return std::nullopt;
    }
    return Window{*used, *resetsAt};
}

std::optional<UsageReading> UsageReading::parse(std::string_view body) {
    const std::optional<Json> json = decodeJson(body);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const Json* limits = member(*json, "rate_limits");
    if (!limits || !limits->is_object()) {
        return std::nullopt;
    }
    UsageReading reading{Window::parse(member(*limits, "five_hour")),
                         Window::parse(member(*limits, "seven_day"))};
    if (!reading.fiveHour && !reading.weekly) {
        return std::nullopt;
    }
    return reading;
}

} // namespace pelu::bridge
