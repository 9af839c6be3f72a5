// Reads arbitrary bytes as a "/usage" body and warns about what it reads with a fixed calendar
// (UTC, en_US) and a fixed now: a reading holds a usable window, a fresh meter warns exactly
// when a window passed 80 %, and never twice for the same reading.
#include "bridge/Calendar.h"
#include "bridge/UsageMeter.h"
#include "bridge/UsageReading.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace pelu::bridge;

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkWindow(const std::optional<UsageReading::Window>& window) {
    if (window) {
        check(std::isfinite(window->usedPercent));
    }
}

bool warns(const std::optional<UsageReading::Window>& window) {
    return window && window->usedPercent >= 80;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const Calendar calendar{QTimeZone("UTC"), QLocale("en_US")};
    static const TimePoint now = timeFromSeconds(1765950000); // 2025-12-17 05:40 UTC
    const std::string_view body(reinterpret_cast<const char*>(bytes), size);

    const std::optional<UsageReading> reading = UsageReading::parse(body);
    if (!reading) {
        return 0;
    }
    check(reading->fiveHour || reading->weekly);
    checkWindow(reading->fiveHour);
    checkWindow(reading->weekly);
    std::optional<Json> json = decodeJson(body);
    check(json && json->is_object());

    UsageMeter meter;
    const std::optional<std::string> text = meter.warnings(*reading, calendar, now);
    check(text.has_value() == (warns(reading->fiveHour) || warns(reading->weekly)));
    if (text) {
        check(text->starts_with("You've used "));
    }
    check(meter.announced.size() <= 2);
    for (const auto& [key, threshold] : meter.announced) {
        check(key.starts_with("5h@") || key.starts_with("7d@"));
        check(threshold == 80 || threshold == 95);
    }
    // The same periods at the same thresholds are never announced twice.
    const UsageMeter before = meter;
    check(!meter.warnings(*reading, calendar, now));
    check(meter == before);

    for (const auto& window : {reading->fiveHour, reading->weekly}) {
        if (window) {
            check(!UsageMeter::relativeDay(window->resetsAt, calendar, now).empty());
        }
    }
    return 0;
}
