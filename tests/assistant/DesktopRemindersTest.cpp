// Reminders and the agenda over a calendar store kept in memory: what is asked of the store, and
// the sentences made of its answers. The store of the desktop is tested in
// DesktopRemindersEdsTest.cpp and tests/platform/EdsCalendarStoreTest.cpp.
#include "assistant/DesktopActions.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace pelu::assistant {
namespace {

using platform::CalendarEvent;
using platform::NewTask;
using platform::StoreFailure;
using Kind = StoreFailure::Kind;

// Answers at once with what it was given, and keeps what it was asked.
class MemoryStore final : public platform::CalendarStore {
public:
    std::optional<StoreFailure> saveFailure, eventsFailure, tasksFailure;
    std::vector<CalendarEvent> events;
    std::vector<std::string> titles;

    std::vector<NewTask> added;
    std::vector<std::pair<QDateTime, QDateTime>> eventSpans;
    std::vector<QDateTime> taskLimits;

    void addTask(NewTask task, Saved done) override {
        added.push_back(task);
        done(saveFailure);
    }
    void eventsBetween(QDateTime from, QDateTime to, Events done) override {
        eventSpans.emplace_back(from, to);
        done(eventsFailure, eventsFailure ? std::vector<CalendarEvent>{} : events);
    }
    void tasksDueBefore(QDateTime before, Titles done) override {
        taskLimits.push_back(before);
        done(tasksFailure, tasksFailure ? std::vector<std::string>{} : titles);
    }
};

// A local time on a December day.
QDateTime at(int day, int hour, int minute = 0, int second = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

bridge::TimePoint timePoint(const QDateTime& time) {
    return bridge::TimePoint(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// Every answer an action gave; exactly one is expected.
struct Answers {
    std::vector<ActionResult> results;
    ActionDone done() {
        return [this](ActionResult result) { results.push_back(std::move(result)); };
    }
    ActionResult only() const {
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? ActionResult{"no answer", true} : results.front();
    }
};

class DesktopRemindersTest : public ::testing::Test {
protected:
    // Short times read as in Britain: "09:05".
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(DesktopRemindersTest, AReminderIsDueAtTheMinuteOfAnInstantWrittenWithItsZone) {
    struct Case {
        const char* what;
        std::optional<std::string> due;
        // The instant in UTC, when the text names one.
        std::optional<QDateTime> instant;
    };
    const auto utc = [](int hour, int minute, int second, int msec = 0) {
        return QDateTime(QDate(2026, 12, 17), QTime(hour, minute, second, msec), Qt::UTC);
    };
    const std::vector<Case> cases = {
        {"an offset", "2026-12-17T18:30:45+02:00", utc(16, 30, 45)},
        {"an offset without a colon", "2026-12-17T18:30:45+0200", utc(16, 30, 45)},
        {"a negative offset", "2026-12-17T08:30:45-05:00", utc(13, 30, 45)},
        {"UTC", "2026-12-17T16:30:45Z", utc(16, 30, 45)},
        {"fractions of a second", "2026-12-17T16:30:45.250Z", utc(16, 30, 45, 250)},
        {"no seconds", "2026-12-17T16:30Z", utc(16, 30, 0)},
        {"no zone", "2026-12-17T16:30:45", std::nullopt},
        {"a date alone", "2026-12-17", std::nullopt},
        {"a date with a zone but no time", "2026-12-17Z", std::nullopt},
        {"words", "tomorrow at six", std::nullopt},
        {"no such month", "2026-13-17T16:30:45Z", std::nullopt},
        {"no such day", "2026-02-30T16:30:45Z", std::nullopt},
        {"more after the zone", "2026-12-17T16:30:45Z please", std::nullopt},
        {"a space before it", " 2026-12-17T16:30:45Z", std::nullopt},
        {"empty", "", std::nullopt},
        {"none given", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->added.clear();
        Answers answers;
        DesktopActions::addReminder(store, "Call the bank", c.due, answers.done());

        // A due text that names no instant leaves the reminder undated, saved all the same.
        EXPECT_EQ(answers.only(), (ActionResult{"Added reminder: Call the bank.", false}));
        ASSERT_EQ(store->added.size(), 1u);
        const NewTask& task = store->added.front();
        EXPECT_EQ(task.title, "Call the bank");
        EXPECT_EQ(task.alarm, c.instant);
        if (!c.instant) {
            EXPECT_EQ(task.due, std::nullopt);
            continue;
        }
        ASSERT_TRUE(task.due);
        // The due time is the user's wall-clock minute; the alarm keeps the exact instant.
        EXPECT_EQ(task.due->timeSpec(), Qt::LocalTime);
        const QDateTime minute =
            c.instant->addMSecs(-(c.instant->time().second() * 1000 + c.instant->time().msec()));
        EXPECT_EQ(task.due->toUTC(), minute);
    }
}

TEST_F(DesktopRemindersTest, AReminderTheStoreDidNotTakeSaysWhy) {
    struct Case {
        const char* what;
        StoreFailure failure;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no store on the desktop",
         {Kind::missing, ""},
         "I need a task list for reminders. Install evolution-data-server so Pelu can keep them."},
        {"the store out of reach",
         {Kind::failed, "The name is not activatable"},
         "Reminders access failed: The name is not activatable"},
        {"the store refused the task",
         {Kind::notSaved, "Permission denied"},
         "Couldn't save the reminder: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->saveFailure = c.failure;
        Answers answers;
        DesktopActions::addReminder(store, "Call the bank", "2026-12-17T16:30:45Z", answers.done());
        EXPECT_EQ(answers.only(), (ActionResult{c.text, true}));
    }
}

TEST_F(DesktopRemindersTest, TheAgendaAsksForTheRestOfTodayAndTheTasksDueByItsEnd) {
    Answers answers;
    DesktopActions::agenda(store, timePoint(at(17, 9, 15, 30)), answers.done());
    answers.only();
    ASSERT_EQ(store->eventSpans.size(), 1u);
    EXPECT_EQ(store->eventSpans[0].first, at(17, 9, 15, 30));
    EXPECT_EQ(store->eventSpans[0].second, at(17, 23, 59, 59));
    EXPECT_EQ(store->taskLimits, std::vector<QDateTime>{at(17, 23, 59, 59)});
}

TEST_F(DesktopRemindersTest, TheAgendaReadsTodaysEventsAndTheRemindersDue) {
    const auto timed = [](const char* title, int hour, int minute = 0) {
        return CalendarEvent{title, at(17, hour, minute), false};
    };
    const auto allDay = [](const char* title, int day) {
        return CalendarEvent{title, at(day, 0), true};
    };
    std::vector<CalendarEvent> twelve;
    for (int hour : {21, 10, 19, 11, 18, 12, 17, 13, 16, 14, 20, 15}) {
        twelve.push_back(timed(("At " + std::to_string(hour)).c_str(), hour));
    }
    std::vector<std::string> twelveTitles;
    for (int i = 1; i <= 12; ++i) {
        twelveTitles.push_back("Task " + std::to_string(i));
    }
    const StoreFailure unreachable{Kind::failed, "The name is not activatable"};
    const std::string noCalendar = "No calendar access. The user can install "
                                   "evolution-data-server so Pelu can read the calendars.";

    struct Case {
        const char* what;
        std::vector<CalendarEvent> events;
        std::vector<std::string> titles;
        std::optional<StoreFailure> eventsFailure, tasksFailure;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing at all",
         {},
         {},
         {},
         {},
         "No more calendar events today.\nNo reminders due today."},
        {"events earliest first, all-day ones at the top, untitled ones as Event",
         {timed("Dentist", 16, 30), timed("", 10, 5), allDay("Holiday", 17),
          timed("Standup", 9, 30)},
         {"Buy milk"},
         {},
         {},
         "Calendar today:\n- All day: Holiday\n- 09:30: Standup\n- 10:05: Event\n"
         "- 16:30: Dentist\nReminders due today or overdue:\n- Buy milk"},
        {"an all-day event that began before today is left out",
         {allDay("Conference", 16), timed("Lunch", 12)},
         {},
         {},
         {},
         "Calendar today:\n- 12:00: Lunch\nNo reminders due today."},
        {"only an all-day event that began yesterday",
         {allDay("Conference", 16)},
         {},
         {},
         {},
         "No more calendar events today.\nNo reminders due today."},
        {"events with the same start keep the store's order",
         {timed("First", 11), timed("Second", 11)},
         {},
         {},
         {},
         "Calendar today:\n- 11:00: First\n- 11:00: Second\nNo reminders due today."},
        {"twelve events: the first ten by start time",
         twelve,
         {},
         {},
         {},
         "Calendar today:\n- 10:00: At 10\n- 11:00: At 11\n- 12:00: At 12\n- 13:00: At 13\n"
         "- 14:00: At 14\n- 15:00: At 15\n- 16:00: At 16\n- 17:00: At 17\n- 18:00: At 18\n"
         "- 19:00: At 19\nNo reminders due today."},
        {"twelve reminders: the first ten in the store's order",
         {},
         twelveTitles,
         {},
         {},
         "No more calendar events today.\nReminders due today or overdue:\n- Task 1\n- Task 2\n"
         "- Task 3\n- Task 4\n- Task 5\n- Task 6\n- Task 7\n- Task 8\n- Task 9\n- Task 10"},
        {"untitled reminders are left out",
         {},
         {"", "Water the plants", ""},
         {},
         {},
         "No more calendar events today.\nReminders due today or overdue:\n- Water the plants"},
        {"only untitled reminders",
         {},
         {""},
         {},
         {},
         "No more calendar events today.\nNo reminders due today."},
        {"no calendars",
         {},
         {"Buy milk"},
         unreachable,
         {},
         noCalendar + "\nReminders due today or overdue:\n- Buy milk"},
        {"no task lists",
         {timed("Lunch", 12)},
         {},
         {},
         StoreFailure{Kind::missing, ""},
         "Calendar today:\n- 12:00: Lunch\nNo reminders access."},
        {"no store at all",
         {},
         {},
         StoreFailure{Kind::missing, ""},
         StoreFailure{Kind::missing, ""},
         noCalendar + "\nNo reminders access."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->events = c.events;
        store->titles = c.titles;
        store->eventsFailure = c.eventsFailure;
        store->tasksFailure = c.tasksFailure;
        Answers answers;
        DesktopActions::agenda(store, timePoint(at(17, 9, 0)), answers.done());
        // Never failed: the brain reads what there is.
        EXPECT_EQ(answers.only(), (ActionResult{c.text, false}));
    }
}

TEST_F(DesktopRemindersTest, TheDueRemindersAreTheTitledOnesOrNoneWithoutAStore) {
    store->titles = {"Buy milk", "", "Call the bank"};
    std::vector<std::vector<std::string>> answers;
    const auto keep = [&](std::vector<std::string> titles) { answers.push_back(titles); };

    DesktopActions::dueReminderTitles(store, timePoint(at(17, 23, 59, 59)), keep);
    EXPECT_EQ(store->taskLimits, std::vector<QDateTime>{at(17, 23, 59, 59)});
    store->tasksFailure = StoreFailure{Kind::failed, "The name is not activatable"};
    DesktopActions::dueReminderTitles(store, timePoint(at(17, 23, 59, 59)), keep);

    EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"Buy milk", "Call the bank"}, {}}));
}

TEST_F(DesktopRemindersTest, AnEventLineShowsTheStartInTheUsersLocale) {
    struct Case {
        const char* what;
        CalendarEvent event;
        QLocale locale;
        std::string line;
    };
    const QLocale britain(QLocale::English, QLocale::UnitedKingdom);
    const QLocale finland(QLocale::Finnish, QLocale::Finland);
    const std::vector<Case> cases = {
        {"a timed event", {"Dentist", at(17, 21, 5), false}, britain, "- 21:05: Dentist"},
        {"another locale's short time",
         {"Hammaslääkäri", at(17, 21, 5, 30), false},
         finland,
         "- 21.05: Hammaslääkäri"},
        {"an all-day event", {"Holiday", at(17, 0), true}, britain, "- All day: Holiday"},
        {"an untitled event", {"", at(17, 8, 0), false}, britain, "- 08:00: Event"},
        {"an untitled all-day event", {"", at(17, 0), true}, britain, "- All day: Event"},
        {"a start given in UTC reads in local time",
         {"Call", at(17, 14, 45).toUTC(), false},
         britain,
         "- 14:45: Call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QLocale::setDefault(c.locale);
        EXPECT_EQ(DesktopActions::formatEventLine(c.event), c.line);
    }
    // A locale with a twelve-hour clock.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::string american = DesktopActions::formatEventLine({"Dentist", at(17, 21, 5), false});
    EXPECT_TRUE(american.starts_with("- 9:05")) << american;
    EXPECT_NE(american.find("PM: Dentist"), std::string::npos) << american;
}

} // namespace
} // namespace pelu::assistant
