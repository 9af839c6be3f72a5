#pragma once

#include "bridge/Json.h"
#include "bridge/Time.h"

#include <optional>
#include <string_view>

namespace pelu::bridge {

// The plan's rate-limit windows as the hook program posts them to "/usage".
struct UsageReading {
    struct Window {
        double usedPercent = 0; // share of the window's limit used, 0 to 100
        TimePoint resetsAt;     // when the window's limit resets

        // An object with the numbers "used_percentage" and "resets_at" (seconds since 1970).
        // Nullopt when the value is missing, not such an object, or either number is not
        // finite or too large to speak or key as a whole number.
        static std::optional<Window> parse(const Json* value);

        bool operator==(const Window&) const = default;
    };

    std::optional<Window> fiveHour; // the rolling five-hour window
    std::optional<Window> weekly;   // the weekly window

    // The "rate_limits" object of a JSON body, read into its "five_hour" and "seven_day"
    // windows. Nullopt when the body is not a JSON object, has no "rate_limits" object, or
    // neither window is valid.
    static std::optional<UsageReading> parse(std::string_view body);

    bool operator==(const UsageReading&) const = default;
};

} // namespace pelu::bridge
