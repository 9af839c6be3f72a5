/*
 * Checks the timed reminders and the calendar they rely on, passing every moment in as an argument
 * so that no test sleeps or depends on when it runs. Nudger, BreakTimer and DailyReminder keep
 * state between calls, so the order of the calls inside a test matters, and a fresh object is made
 * wherever a clean start is needed. Calendar turns a wall-clock time in a zone into a fixed
 * moment, which DailyReminder then measures from.
 */
#include "core/BreakTimer.h"
#include "core/DailyReminder.h"
#include "core/Nudger.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace pelu::bridge;
using namespace pelu::core;

namespace {

const TimePoint t0 = timeFromSeconds(1'800'000'000);
// Offsets may be fractional or negative; the cast converts them to the clock's own tick, which a
// fractional duration does not do implicitly.
TimePoint at(double seconds) {
    return t0 + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

AgentSession waitingSession(std::string id, std::string project, Phase phase, TimePoint since) {
    AgentSession s;
    s.id = {std::move(id), Agent::claude};
    s.project = std::move(project);
    s.phase = std::move(phase);
    s.updatedAt = since;
    s.waitingSince = since;
    return s;
}

const ToolCall makeCall{"Bash", "make", {}, {}, "make"};

// The moment the wall clock shows this time in the calendar's zone (times well clear of any
// daylight-saving change; those are checked against fixed UTC moments below).
TimePoint wallClock(const Calendar& calendar, int y, int m, int d, int h, int min) {
    // An impossible date gives an empty optional, and dereferencing that is undefined, so pass
    // only dates and times that exist.
    return *calendar.at(QDate(y, m, d), h, min);
}

} // namespace

TEST(Nudger, TwiceAWaitAtTheirThresholds) {
    Nudger nudger;
    std::vector<AgentSession> sessions{
        waitingSession("s", "api", {Phase::NeedsPermission{makeCall}}, at(0))};
    // Each pair is a tick and the number of nudges expected at it. Both thresholds are inclusive,
    // 120 s and 600 s, and a third nudge never follows, even at 5000 s.
    std::vector<std::pair<double, size_t>> ticks{{100, 0}, {119.9, 0}, {120, 1}, {140, 0},
                                                 {599, 0}, {600, 1},   {620, 0}, {5000, 0}};
    for (const auto& [time, expected] : ticks) {
        EXPECT_EQ(nudger.check(sessions, at(time)).size(), expected) << time;
    }
    Nudger fresh;
    // 130 s is 2 minutes and 10 seconds; the text gives whole minutes, rounded down.
    auto nudges = fresh.check(sessions, at(130));
    ASSERT_EQ(nudges.size(), 1u);
    EXPECT_EQ(nudges[0].text, "api has been waiting 2 minutes for your OK to use Bash.");

    // a long wait seen for the first time: first nudge now, second at the next tick
    Nudger late;
    EXPECT_EQ(late.check(sessions, at(700)).size(), 1u);
    EXPECT_EQ(late.check(sessions, at(720)).size(), 1u);
    EXPECT_EQ(late.check(sessions, at(740)).size(), 0u);
}

TEST(Nudger, NewWaitStartsOverAndOldOnesAreForgotten) {
    Nudger nudger;
    std::vector<AgentSession> sessions{waitingSession("s", "api", {Phase::Waiting{"?"}}, at(0)),
                                       waitingSession("t", "web", {Phase::Waiting{"?"}}, at(0))};
    auto first = nudger.check(sessions, at(130));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].text.substr(0, 3) + "|" + first[1].text.substr(0, 3), "api|web");
    EXPECT_EQ(first[0].text, "api has been waiting for you for 2 minutes.");

    // The wait is now measured from 200: at 300 it is 100 s old and stays quiet, at 320 it reaches
    // 120 s and is nudged as a new wait.
    sessions[0].waitingSince = at(200); // answered and asked again
    sessions.pop_back();                // "t" stopped waiting
    EXPECT_TRUE(nudger.check(sessions, at(300)).empty());
    EXPECT_EQ(nudger.sent.size(), 1u);
    EXPECT_EQ(nudger.check(sessions, at(320)).size(), 1u);

    Nudger other;
    // Same session and same start of the wait, but a count of 0 although a nudge has gone out for
    // it.
    other.sent[{"s", Agent::claude}] = {at(200), 0};
    EXPECT_EQ(nudger, other) << "counts are not compared";
}

TEST(BreakTimer, Streaks) {
    struct Step {
        double now, idle;
        bool due;
        std::optional<double> since;
    };
    const double work = 3000;
    // The rows run through one timer, so each builds on the state left by the row before. At 2989
    // the streak is 2989 + 10 = 2999 s, one short of the work time; at 2990 it reaches 3000. An
    // idle time of 299 s keeps the streak, 300 s ends it, and the last row starts again at 3040 -
    // 20 = 3020.
    const Step steps[] = {
        {0, 10, false, -10},                             // the streak began with the last input
        {2989, 0, false, -10},    {2990, 0, true, 2990}, // due: a new streak starts now
        {3000, 299, false, 2990}, {3020, 300, false, std::nullopt}, // away clears it
        {3040, 20, false, 3020},
    };
    BreakTimer timer;
    for (const Step& s : steps) {
        EXPECT_EQ(timer.update(at(s.now), s.idle, work), s.due) << s.now;
        EXPECT_EQ(timer.workingSince, s.since ? std::optional(at(*s.since)) : std::nullopt)
            << s.now;
    }
}

TEST(DailyReminder, OncePerDayWithinTwoHours) {
    const Calendar berlin{QTimeZone("Europe/Berlin"), QLocale("en_US")};
    // The time is given in minutes after midnight: 12 * 60 + 30 = 750 is 12:30.
    DailyReminder lunch{12 * 60 + 30, std::nullopt};
    EXPECT_FALSE(lunch.shouldFire(wallClock(berlin, 2026, 6, 10, 12, 29), berlin));
    EXPECT_TRUE(lunch.shouldFire(wallClock(berlin, 2026, 6, 10, 12, 30), berlin));
    // Firing records the day, without zero padding, and that record is what refuses 13:00 although
    // it is still inside the two hours.
    EXPECT_EQ(lunch.lastDay, "2026-6-10");
    EXPECT_FALSE(lunch.shouldFire(wallClock(berlin, 2026, 6, 10, 13, 0), berlin));

    DailyReminder late{12 * 60 + 30, std::nullopt};
    // 14:29 is 119 minutes after the set time and still fires; 14:30 is exactly 120 and is too
    // late.
    EXPECT_TRUE(late.shouldFire(wallClock(berlin, 2026, 6, 11, 14, 29), berlin));
    DailyReminder missed{12 * 60 + 30, std::nullopt};
    EXPECT_FALSE(missed.shouldFire(wallClock(berlin, 2026, 6, 11, 14, 30), berlin));
    // A missed reminder leaves no day behind, so only real firings are recorded.
    EXPECT_EQ(missed.lastDay, std::nullopt);

    // 25 * 60 = 1500 minutes lies past the end of the day, so there is no moment to fire at.
    DailyReminder broken{25 * 60, std::nullopt};
    EXPECT_FALSE(broken.shouldFire(wallClock(berlin, 2026, 6, 11, 14, 30), berlin));
    EXPECT_EQ(DailyReminder::dayKey(wallClock(berlin, 2026, 3, 7, 9, 0), berlin), "2026-3-7");
}

TEST(Calendar, DaylightSavingGapAndRepeatedHour) {
    const Calendar newYork{QTimeZone("America/New_York"), QLocale("en_US")};
    // 2026-03-08: 02:00 EST jumps to 03:00 EDT (07:00 UTC); 02:30 does not exist.
    EXPECT_EQ(newYork.at(QDate(2026, 3, 8), 2, 30), timeFromSeconds(1772953200)); // 07:00Z
    // The missing 02:30 and the real 03:00 are the same moment, and 01:59 is just 60 s before it.
    EXPECT_EQ(newYork.at(QDate(2026, 3, 8), 3, 0), timeFromSeconds(1772953200));
    EXPECT_EQ(newYork.at(QDate(2026, 3, 8), 1, 59), timeFromSeconds(1772953140));
    // 2026-11-01: 01:30 is shown twice; the first is EDT (05:30 UTC).
    EXPECT_EQ(newYork.at(QDate(2026, 11, 1), 1, 30), timeFromSeconds(1793511000));
    EXPECT_EQ(newYork.at(QDate(2026, 13, 1), 1, 30), std::nullopt);

    // A reminder set inside the gap fires from the end of the gap on.
    DailyReminder early{2 * 60 + 30, std::nullopt};
    EXPECT_FALSE(early.shouldFire(timeFromSeconds(1772953199), newYork));
    EXPECT_TRUE(early.shouldFire(timeFromSeconds(1772953200), newYork));
    // In the repeated hour the first 01:30 counts: two hours later is 02:30 EST.
    DailyReminder repeated{90, std::nullopt};
    // The two hours are elapsed time, not clock reading: 02:30 EST looks like one hour after 01:30
    // but is 7200 s after the first one, so 7199 s is the last second that fires.
    EXPECT_TRUE(repeated.shouldFire(timeFromSeconds(1793511000 + 7199), newYork));
    DailyReminder tooLate{90, std::nullopt};
    EXPECT_FALSE(tooLate.shouldFire(timeFromSeconds(1793511000 + 7200), newYork));
}

TEST(Calendar, CurrentFollowsTheTZVariable) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    setenv("TZ", "Asia/Kolkata", 1);
    // Makes the C library read the changed variable; setenv alone does not do that.
    tzset();
    Calendar calendar = Calendar::current();
    // 1,800,000,000 is 2027-01-15 08:00 UTC, 13:30 in India.
    EXPECT_EQ(calendar.local(t0).time(), QTime(13, 30));
    EXPECT_EQ(calendar.dayKey(t0), "2027-1-15");
    // The environment belongs to the whole process, so later tests would see India's zone. A
    // variable that was absent is removed again, since an empty TZ is not the same as none.
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
