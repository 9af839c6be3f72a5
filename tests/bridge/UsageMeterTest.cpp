#include "bridge/UsageMeter.h"

#include "bridge/UsageReading.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pelu::bridge {
namespace {

using Window = UsageReading::Window;

// Wednesday 15 January 2025 in New York.
const Calendar newYork{QTimeZone("America/New_York"), QLocale("en_US")};
const TimePoint wednesday10am = timeFromSeconds(1736953200);  // 10:00 EST
const TimePoint wednesday345pm = timeFromSeconds(1736973900); // 15:45 EST
const TimePoint thursday9am = timeFromSeconds(1737036000);    // 09:00 EST
const TimePoint saturday9am = timeFromSeconds(1737208800);    // 09:00 EST

std::string body(const std::string& rateLimits) {
    return R"({"model":{"id":"x"},"rate_limits":)" + rateLimits + "}";
}

// --- Reading the "/usage" body ---

TEST(UsageReadingTest, ReadsBothWindowsAsNumbers) {
    const auto reading = UsageReading::parse(body(R"({
        "five_hour": {"used_percentage": 42.5, "resets_at": 1736973900, "other": true},
        "seven_day": {"used_percentage": 80, "resets_at": 1737036000.25}})"));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->fiveHour, (Window{42.5, wednesday345pm}));
    EXPECT_EQ(reading->weekly, (Window{80, timeFromSeconds(1737036000.25)}));
}

TEST(UsageReadingTest, BodiesWithoutAnyValidWindowGiveNoReading) {
    const std::vector<std::string> bodies = {
        "",
        "not json",
        "[]",
        R"("rate_limits")",
        R"({"five_hour": {"used_percentage": 90, "resets_at": 1}})",
        body("null"),
        body("[]"),
        body("{}"),
        body(R"({"five_hour": null, "seven_day": 3})"),
        body(R"({"five_hour": {"used_percentage": "83", "resets_at": 1},
                 "seven_day": {"used_percentage": 83}})"),
        body(R"({"five_hour": {"used_percentage": 83, "resets_at": 1})"), // cut short
    };
    for (const std::string& text : bodies) {
        EXPECT_EQ(UsageReading::parse(text), std::nullopt) << text;
    }
}

// A window that is not two numbers, or whose numbers cannot be spoken or keyed as whole
// numbers, is left out while the other window still counts.
TEST(UsageReadingTest, MalformedWindowIsLeftOutAndTheOtherKept) {
    const std::vector<std::string> windows = {
        "null",
        "[83, 1736973900]",
        R"({"used_percentage": "83", "resets_at": 1736973900})",
        R"({"used_percentage": 83, "resets_at": "1736973900"})",
        R"({"used_percentage": true, "resets_at": 1736973900})",
        R"({"used_percentage": 83, "resets_at": false})",
        R"({"used_percentage": null, "resets_at": 1736973900})",
        R"({"resets_at": 1736973900})",
        R"({"used_percentage": 83})",
        R"({"used_percentage": 1e300, "resets_at": 1736973900})",
        R"({"used_percentage": -1e19, "resets_at": 1736973900})",
        R"({"used_percentage": 9223372036854775808.0, "resets_at": 1736973900})",
        R"({"used_percentage": 18446744073709551615, "resets_at": 1736973900})",
        R"({"used_percentage": 83, "resets_at": 1e300})",
        R"({"used_percentage": 83, "resets_at": 9223372036854775807})",
        // Past what the clock holds (about the year 2262).
        R"({"used_percentage": 83, "resets_at": 1e12})",
        R"({"used_percentage": 83, "resets_at": -1e12})",
    };
    const Window valid{96, thursday9am};
    for (const std::string& window : windows) {
        const auto reading = UsageReading::parse(
            body(R"({"five_hour": )" + window + R"(, "seven_day": {"used_percentage": 96,
                     "resets_at": 1737036000}})"));
        ASSERT_TRUE(reading) << window;
        EXPECT_EQ(reading->fiveHour, std::nullopt) << window;
        EXPECT_EQ(reading->weekly, valid) << window;
    }
}

TEST(UsageReadingTest, AcceptsNumbersAtTheEdgesOfTheRange) {
    const auto reading = UsageReading::parse(body(R"({
        "five_hour": {"used_percentage": -0.5, "resets_at": -1.5},
        "seven_day": {"used_percentage": 9.2e18, "resets_at": 9.2e9}})"));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->fiveHour, (Window{-0.5, timeFromSeconds(-1.5)}));
    EXPECT_EQ(reading->weekly, (Window{9.2e18, timeFromSeconds(9.2e9)}));
}

// --- Warnings ---

std::optional<std::string> fiveHourWarning(UsageMeter& meter, double percent, TimePoint resets) {
    return meter.warnings({Window{percent, resets}, std::nullopt}, newYork, wednesday10am);
}

TEST(UsageMeterTest, FiveHourWindowWarnsOnceAtEachThresholdPerPeriod) {
    UsageMeter meter;
    const std::string at80 = "You've used 80% of Claude's 5-hour limit. It resets at 3:45 PM.";
    const std::string at95 =
        "You've used 95% of Claude's 5-hour limit. It resets at 3:45 PM. Maybe wrap up the big "
        "tasks.";
    struct Step {
        double percent;
        std::optional<std::string> expected;
    };
    const std::vector<Step> steps = {
        {0, std::nullopt},   {79.9, std::nullopt}, {80.0, at80},       {90, std::nullopt},
        {80, std::nullopt},  {95.2, at95},         {85, std::nullopt}, {99.9, std::nullopt},
        {100, std::nullopt}, {12, std::nullopt},   {95, std::nullopt},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(fiveHourWarning(meter, step.percent, wednesday345pm), step.expected)
            << step.percent;
    }
    EXPECT_EQ(meter.announced, (std::map<std::string, double>{{"5h@1736973900", 95}}));
}

TEST(UsageMeterTest, PercentIsTruncatedNotRounded) {
    UsageMeter meter;
    EXPECT_EQ(fiveHourWarning(meter, 87.9, wednesday345pm),
              "You've used 87% of Claude's 5-hour limit. It resets at 3:45 PM.");
}

TEST(UsageMeterTest, FirstReadingAbove95WarnsOnceAt95) {
    UsageMeter meter;
    EXPECT_EQ(fiveHourWarning(meter, 97, wednesday345pm),
              "You've used 97% of Claude's 5-hour limit. It resets at 3:45 PM. Maybe wrap up "
              "the big tasks.");
    EXPECT_EQ(meter.announced, (std::map<std::string, double>{{"5h@1736973900", 95}}));
    EXPECT_EQ(fiveHourWarning(meter, 97, wednesday345pm), std::nullopt);
    EXPECT_EQ(fiveHourWarning(meter, 81, wednesday345pm), std::nullopt);
}

TEST(UsageMeterTest, NewResetTimeStartsOverAndForgetsTheOldPeriod) {
    UsageMeter meter;
    ASSERT_TRUE(fiveHourWarning(meter, 96, wednesday345pm));
    const TimePoint later = wednesday345pm + std::chrono::hours(5);
    EXPECT_EQ(fiveHourWarning(meter, 96, later),
              "You've used 96% of Claude's 5-hour limit. It resets at 8:45 PM. Maybe wrap up the "
              "big tasks.");
    // The old period is forgotten: going back to it warns again.
    EXPECT_EQ(meter.announced, (std::map<std::string, double>{{"5h@1736991900", 95}}));
    EXPECT_TRUE(fiveHourWarning(meter, 96, wednesday345pm));
    // A reset time that differs only in its fraction of a second is the same period.
    EXPECT_EQ(fiveHourWarning(meter, 96, wednesday345pm + std::chrono::milliseconds(900)),
              std::nullopt);
}

TEST(UsageMeterTest, KeysHoldWholeSecondsTruncatedTowardZero) {
    UsageMeter meter;
    meter.warnings({Window{80, timeFromSeconds(1736973900.9)}, Window{80, timeFromSeconds(-1.5)}},
                   newYork, wednesday10am);
    EXPECT_EQ(meter.announced,
              (std::map<std::string, double>{{"5h@1736973900", 80}, {"7d@-1", 80}}));
}

TEST(UsageMeterTest, WindowsAreCountedSeparately) {
    UsageMeter meter;
    ASSERT_TRUE(fiveHourWarning(meter, 96, wednesday345pm));
    EXPECT_EQ(meter.warnings({Window{96, wednesday345pm}, Window{81.5, thursday9am}}, newYork,
                             wednesday10am),
              "You've used 81% of your weekly Claude limit. It resets tomorrow at 9:00 AM.");
    EXPECT_EQ(meter.announced,
              (std::map<std::string, double>{{"5h@1736973900", 95}, {"7d@1737036000", 80}}));
}

TEST(UsageMeterTest, BothWindowsCrossingAtOnceGiveOneText) {
    UsageMeter meter;
    EXPECT_EQ(meter.warnings({Window{80, wednesday345pm}, Window{95, saturday9am}}, newYork,
                             wednesday10am),
              "You've used 80% of Claude's 5-hour limit. It resets at 3:45 PM. You've used 95% "
              "of your weekly Claude limit. It resets Saturday at 9:00 AM. Save it for what "
              "matters.");
    EXPECT_EQ(meter.warnings({Window{80, wednesday345pm}, Window{95, saturday9am}}, newYork,
                             wednesday10am),
              std::nullopt);
}

TEST(UsageMeterTest, NumbersNoWholePartFitsGiveNothing) {
    UsageMeter meter;
    for (double percent : {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(fiveHourWarning(meter, percent, wednesday345pm), std::nullopt) << percent;
    }
    EXPECT_TRUE(meter.announced.empty());
}

// --- Days relative to now ---

TEST(UsageMeterTest, RelativeDayInTheCalendarsZoneAndLocale) {
    const Calendar tokyo{QTimeZone("Asia/Tokyo"), QLocale("en_US")};
    const Calendar berlin{QTimeZone("Europe/Berlin"), QLocale("de_DE")};
    const TimePoint wednesday8pm = timeFromSeconds(1736989200);    // 20:00 EST, 01:00Z
    const TimePoint wednesday1130pm = timeFromSeconds(1737001800); // 23:30 EST
    const TimePoint thursday1230am = timeFromSeconds(1737005400);  // 00:30 EST, 05:30Z
    struct Case {
        TimePoint date;
        const Calendar& calendar;
        TimePoint now;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {wednesday345pm, newYork, wednesday10am, "today at 3:45 PM"},
        {thursday9am, newYork, wednesday10am, "tomorrow at 9:00 AM"},
        {saturday9am, newYork, wednesday10am, "Saturday at 9:00 AM"},
        {saturday9am + std::chrono::hours(24 * 7), newYork, wednesday10am, "Saturday at 9:00 AM"},
        {wednesday10am - std::chrono::hours(24), newYork, wednesday10am, "Tuesday at 10:00 AM"},
        {wednesday1130pm, newYork, wednesday8pm, "today at 11:30 PM"},
        {thursday1230am, newYork, wednesday8pm, "tomorrow at 12:30 AM"},
        // The same instants seen from Tokyo, where it is already Thursday afternoon.
        {thursday1230am, tokyo, wednesday8pm, "today at 2:30 PM"},
        {saturday9am, tokyo, wednesday10am, "Saturday at 11:00 PM"},
        {saturday9am, berlin, wednesday10am, "Samstag at 15:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsageMeter::relativeDay(c.date, c.calendar, c.now), c.expected) << c.expected;
    }
}

} // namespace
} // namespace pelu::bridge
