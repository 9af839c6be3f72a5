// The calendars and task lists of a real Evolution Data Server, each test in a D-Bus session
// of its own with a fresh home (support/EdsSession.h), in the time zone Europe/Berlin.
#include "platform/EdsCalendarStore.h"

#include "support/EdsSession.h"
#include "support/EventLoop.h"

#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace pelu::platform {

void PrintTo(const CalendarEvent& event, std::ostream* out) {
    *out << "{" << event.title << ", " << event.start.toString(Qt::ISODate).toStdString()
         << (event.allDay ? ", all day}" : "}");
}

namespace {

using namespace std::chrono_literals;
using pelu::test::pumpUntil;
using pelu::test::eds::addObject;
using pelu::test::eds::addSource;
using pelu::test::eds::Kind;
using pelu::test::eds::Services;

// A local time (Berlin) on a December day.
QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

std::string event(const std::string& uid, const std::string& title, const std::string& start,
                  const std::string& end, const std::string& more = "") {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\nDTSTART" + start +
           "\r\nDTEND" + end + "\r\n" + more + "END:VEVENT\r\n";
}

std::string task(const std::string& uid, const std::string& title, const std::string& due,
                 const std::string& more = "") {
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\n" +
           (title.empty() ? "" : "SUMMARY:" + title + "\r\n") +
           (due.empty() ? "" : "DUE" + due + "\r\n") + more + "END:VTODO\r\n";
}

struct Events {
    std::optional<StoreFailure> failure;
    std::vector<CalendarEvent> events;
};

Events eventsBetween(CalendarStore& store, const QDateTime& from, const QDateTime& to) {
    std::optional<Events> answer;
    store.eventsBetween(
        from, to, [&](std::optional<StoreFailure> failure, std::vector<CalendarEvent> events) {
            EXPECT_FALSE(answer) << "answered twice";
            answer = Events{std::move(failure), std::move(events)};
        });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 30s)) << "no answer";
    return answer.value_or(Events{StoreFailure{StoreFailure::Kind::failed, "no answer"}, {}});
}

struct Titles {
    std::optional<StoreFailure> failure;
    std::vector<std::string> titles;
};

Titles tasksDueBefore(CalendarStore& store, const QDateTime& before) {
    std::optional<Titles> answer;
    store.tasksDueBefore(before,
                         [&](std::optional<StoreFailure> failure, std::vector<std::string> titles) {
                             EXPECT_FALSE(answer) << "answered twice";
                             answer = Titles{std::move(failure), std::move(titles)};
                         });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 30s)) << "no answer";
    return answer.value_or(Titles{StoreFailure{StoreFailure::Kind::failed, "no answer"}, {}});
}

std::optional<StoreFailure> addTask(CalendarStore& store, NewTask task) {
    std::optional<std::optional<StoreFailure>> answer;
    store.addTask(std::move(task), [&](std::optional<StoreFailure> failure) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(answer) << "answered twice";
        answer = failure;
    });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 30s)) << "no answer";
    return answer.value_or(StoreFailure{StoreFailure::Kind::failed, "no answer"});
}

std::vector<CalendarEvent> byTitle(std::vector<CalendarEvent> events) {
    std::sort(events.begin(), events.end(),
              [](const CalendarEvent& a, const CalendarEvent& b) { return a.title < b.title; });
    return events;
}

TEST(EdsCalendarStore, EventsOfEveryEnabledCalendarThatOverlapTheSpanInLocalTime) {
    PELU_RUN_IN_EDS_SESSION(Services::running);
    ASSERT_EQ(addSource("work-calendar", Kind::events, true), "");
    ASSERT_EQ(addSource("hidden-calendar", Kind::events, false), "");
    // A calendar that cannot be opened leaves the others to be read.
    ASSERT_EQ(addSource("broken-calendar", Kind::events, true, "no-such-backend"), "");
    struct Seed {
        const char* source;
        std::string ical;
    };
    const std::vector<Seed> seeds = {
        {"system-calendar", event("utc", "In UTC", ":20261217T093000Z", ":20261217T100000Z")},
        {"system-calendar",
         event("new-york", "In New York", ";TZID=America/New_York:20261217T050000",
               ";TZID=America/New_York:20261217T060000")},
        // Ten in the morning in Tokyo is two at night in Berlin.
        {"system-calendar", event("tokyo", "In Tokyo", ";TZID=Asia/Tokyo:20261217T100000",
                                  ";TZID=Asia/Tokyo:20261217T110000")},
        {"system-calendar", event("floating", "Floating", ":20261217T140000", ":20261217T150000")},
        {"system-calendar",
         event("all-day", "All day", ";VALUE=DATE:20261217", ";VALUE=DATE:20261218")},
        {"system-calendar", event("since-yesterday", "Since yesterday", ";VALUE=DATE:20261216",
                                  ";VALUE=DATE:20261219")},
        {"system-calendar",
         event("yesterday", "Yesterday", ";VALUE=DATE:20261216", ";VALUE=DATE:20261217")},
        {"system-calendar", event("all-day-tomorrow", "All day tomorrow", ";VALUE=DATE:20261218",
                                  ";VALUE=DATE:20261219")},
        {"system-calendar",
         event("running", "Still running", ":20261217T070000Z", ":20261217T090000Z")},
        {"system-calendar", event("weekly", "Weekly", ";TZID=Europe/Berlin:20261203T163000",
                                  ";TZID=Europe/Berlin:20261203T170000", "RRULE:FREQ=WEEKLY\r\n")},
        {"system-calendar", event("over", "Over", ":20261217T060000Z", ":20261217T070000Z")},
        {"system-calendar",
         event("tomorrow", "Tomorrow", ":20261218T090000Z", ":20261218T100000Z")},
        {"system-calendar",
         event("next-week", "Weekly, from next week", ";TZID=Europe/Berlin:20261224T163000",
               ";TZID=Europe/Berlin:20261224T170000", "RRULE:FREQ=WEEKLY\r\n")},
        {"work-calendar", event("work", "At work", ":20261217T120000Z", ":20261217T130000Z")},
        {"hidden-calendar", event("hidden", "Hidden", ":20261217T120000Z", ":20261217T130000Z")},
    };
    for (const Seed& seed : seeds) {
        ASSERT_EQ(addObject(seed.source, Kind::events, seed.ical), "") << seed.ical;
    }

    EdsCalendarStore store;
    const Events answer = eventsBetween(store, at(17, 9, 15), at(17, 23, 59));
    ASSERT_EQ(answer.failure, std::nullopt) << answer.failure->message;
    // Berlin is an hour ahead of UTC in December and six ahead of New York.
    EXPECT_EQ(byTitle(answer.events), (std::vector<CalendarEvent>{
                                          {"All day", at(17, 0), true},
                                          {"At work", at(17, 13, 0), false},
                                          {"Floating", at(17, 14, 0), false},
                                          {"In New York", at(17, 11, 0), false},
                                          {"In UTC", at(17, 10, 30), false},
                                          {"Since yesterday", at(16, 0), true},
                                          {"Still running", at(17, 8, 0), false},
                                          {"Weekly", at(17, 16, 30), false},
                                      }));
}

TEST(EdsCalendarStore, IncompleteTasksOfEveryEnabledListDueBeforeTheTime) {
    PELU_RUN_IN_EDS_SESSION(Services::running);
    ASSERT_EQ(addSource("chores", Kind::tasks, true), "");
    ASSERT_EQ(addSource("hidden-list", Kind::tasks, false), "");
    struct Seed {
        const char* source;
        std::string ical;
    };
    const std::vector<Seed> seeds = {
        {"system-task-list", task("overdue", "Overdue", ":20261210T090000Z")},
        {"system-task-list", task("today-utc", "Today in UTC", ":20261217T160000Z")},
        {"system-task-list",
         task("today-berlin", "Today in Berlin", ";TZID=Europe/Berlin:20261217T230000")},
        {"system-task-list", task("today-date", "Today, no time", ";VALUE=DATE:20261217")},
        {"system-task-list", task("untitled", "", ":20261217T100000Z")},
        {"system-task-list", task("tomorrow", "Tomorrow", ";VALUE=DATE:20261218")},
        {"system-task-list",
         task("after-midnight", "Just after midnight", ";TZID=Europe/Berlin:20261218T000500")},
        // Seven in the morning in Tokyo is eleven the night before in Berlin; half past six in
        // the evening in New York is half past midnight in Berlin.
        {"system-task-list", task("tokyo", "Tokyo morning", ";TZID=Asia/Tokyo:20261218T070000")},
        {"system-task-list",
         task("new-york", "New York evening", ";TZID=America/New_York:20261217T183000")},
        {"system-task-list", task("undated", "Undated", "")},
        {"system-task-list", task("done", "Done", ":20261217T100000Z",
                                  "STATUS:COMPLETED\r\nCOMPLETED:20261217T080000Z\r\n"
                                  "PERCENT-COMPLETE:100\r\n")},
        {"system-task-list",
         task("marked-done", "Marked done", ":20261217T100000Z", "STATUS:COMPLETED\r\n")},
        {"system-task-list", task("in-process", "In process", ":20261217T100000Z",
                                  "STATUS:IN-PROCESS\r\nPERCENT-COMPLETE:40\r\n")},
        {"chores", task("chore", "Water the plants", ":20261217T100000Z")},
        {"hidden-list", task("hidden", "Hidden", ":20261217T100000Z")},
    };
    for (const Seed& seed : seeds) {
        ASSERT_EQ(addObject(seed.source, Kind::tasks, seed.ical), "") << seed.ical;
    }

    ASSERT_EQ(addSource("broken-list", Kind::tasks, true, "no-such-backend"), "");

    EdsCalendarStore store;
    Titles answer = tasksDueBefore(store, at(17, 23, 59));
    ASSERT_EQ(answer.failure, std::nullopt) << answer.failure->message;
    std::sort(answer.titles.begin(), answer.titles.end());
    EXPECT_EQ(answer.titles, (std::vector<std::string>{
                                 "", "In process", "Overdue", "Today in Berlin", "Today in UTC",
                                 "Today, no time", "Tokyo morning", "Water the plants"}));
}

TEST(EdsCalendarStore, WithoutTheServiceOnTheBusEveryCallAnswersMissing) {
    PELU_RUN_IN_EDS_SESSION(Services::absent);
    EdsCalendarStore store;
    const StoreFailure missing{StoreFailure::Kind::missing, ""};
    EXPECT_EQ(addTask(store, {"Call the bank", at(17, 18, 30), at(17, 18, 30)}), missing);
    EXPECT_EQ(eventsBetween(store, at(17, 9), at(17, 23, 59)).failure, missing);
    EXPECT_EQ(tasksDueBefore(store, at(17, 23, 59)).failure, missing);
}

} // namespace
} // namespace pelu::platform
