// Reminders and the agenda as the app makes them, against a real Evolution Data Server: each
// test in a D-Bus session of its own with a fresh home (support/EdsSession.h), in the time zone
// Europe/Berlin.
#include "assistant/DesktopActions.h"
#include "support/EdsSession.h"
#include "support/EventLoop.h"

#include <QLocale>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace pelu::assistant {
namespace {

using namespace std::chrono_literals;
using pelu::test::pumpUntil;
using pelu::test::eds::addObject;
using pelu::test::eds::Kind;
using pelu::test::eds::objectsIn;
using pelu::test::eds::Services;

// A local time (Berlin) on a December day.
bridge::TimePoint at(int day, int hour, int minute = 0) {
    // A QDateTime made without a zone is in local time, so this holds inside the session, where
    // the zone is Berlin. In December that is UTC+1: at(17, 9) is 08:00 UTC.
    const QDateTime time(QDate(2026, 12, day), QTime(hour, minute));
    return bridge::TimePoint(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// What an action answered, once.
template <class Action> ActionResult answerOf(Action action) {
    // Collects answers in a list rather than in one variable, so a second call of the callback is
    // noticed instead of overwriting the first.
    std::vector<ActionResult> answers;
    action([&](ActionResult result) {
        // Answers have to arrive on the application's main thread, whichever thread did the work.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        answers.push_back(std::move(result));
    });
    EXPECT_TRUE(pumpUntil([&] { return !answers.empty(); }, 30s)) << "no answer";
    // A second answer would come from the same turn of the loop.
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? ActionResult{"no answer", true} : answers.front();
}

// The default task list's task of that title, as iCalendar text with its long lines unfolded.
std::string storedTask(const std::string& title) {
    for (std::string text : objectsIn("system-task-list", Kind::tasks)) {
        // iCalendar folds long lines by inserting a line break and a blank, possibly in the middle
        // of a word. Undoing this first lets the searches here and in the tests work on whole
        // lines.
        text = std::regex_replace(text, std::regex("\r\n[ \t]"), "");
        // The line breaks on both sides make the title match as a whole, so "Call" would not find
        // "Call the bank". Titles must do without commas, semicolons and backslashes, which
        // iCalendar stores escaped.
        if (text.find("\r\nSUMMARY:" + title + "\r\n") != std::string::npos) {
            return text;
        }
    }
    return {};
}

TEST(DesktopRemindersEds, AReminderIsKeptInTheDefaultTaskListDueAtItsMinuteWithAnAlarm) {
    PELU_RUN_IN_EDS_SESSION(Services::running);
    struct Case {
        const char* title;
        std::optional<std::string> due;
        std::vector<const char*> present, absent; // patterns in the stored task
    };
    // The due time is cut to the minute, 17:30:00 in Berlin, while the alarm keeps the seconds and
    // is stored in UTC as 16:30:45. A due time without an offset is not taken as local time: the
    // task is stored with neither a due date nor an alarm, and the answer is the same as for a
    // dated one.
    const std::vector<Case> cases = {
        // 18:30:45 at UTC+2 is 17:30:45 in Berlin and 16:30:45 in UTC.
        {"Call the bank",
         "2026-12-17T18:30:45+02:00",
         {R"(\r\nDUE;TZID=[^:\r\n]*Europe/Berlin:20261217T173000\r\n)",
          R"(\r\nBEGIN:VALARM\r\n(.*\r\n)*ACTION:DISPLAY\r\n(.*\r\n)*END:VALARM\r\n)",
          R"(\r\nBEGIN:VALARM\r\n(.*\r\n)*TRIGGER;VALUE=DATE-TIME:20261217T163045Z\r\n)"},
         {}},
        {"Water the plants", "2026-12-17T18:30:45", {}, {"DUE", "VALARM"}},
        {"Buy milk", std::nullopt, {}, {"DUE", "VALARM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(answerOf([&](ActionDone done) {
                      DesktopActions::addReminder(c.title, c.due, std::move(done));
                  }),
                  (ActionResult{"Added reminder: " + std::string(c.title) + ".", false}));
        const std::string stored = storedTask(c.title);
        ASSERT_FALSE(stored.empty()) << "not in the default task list";
        for (const char* pattern : c.present) {
            EXPECT_TRUE(std::regex_search(stored, std::regex(pattern))) << pattern << "\n"
                                                                        << stored;
        }
        // These are plain words, not patterns, and are looked for in the whole task, so a title in
        // this table must not contain them.
        for (const char* word : c.absent) {
            EXPECT_EQ(stored.find(word), std::string::npos) << word << "\n" << stored;
        }
    }
}

TEST(DesktopRemindersEds, TheAgendaReadsTodaysEventsAndTheRemindersDueFromTheStore) {
    PELU_RUN_IN_EDS_SESSION(Services::running);
    // Fixes how the agenda writes times; the expected text has them on the 24-hour clock, whatever
    // the locale of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Half an hour from the hour, in Berlin.
    const auto timed = [](int hour) {
        // Exactly large enough: eight digits for the date, the T, six digits for the time and the
        // closing NUL make 16. The hour must therefore have at most two digits.
        char start[16];
        std::snprintf(start, sizeof start, "20261217T%02d0000", hour);
        const std::string title = "At " + std::to_string(hour);
        return "BEGIN:VEVENT\r\nUID:at-" + std::to_string(hour) + "\r\nSUMMARY:" + title +
               "\r\nDTSTART;TZID=Europe/Berlin:" + start + "\r\nDURATION:PT30M\r\nEND:VEVENT\r\n";
    };
    // DTEND names the first day after the event. Holiday, from the 17th to the 18th, covers the
    // 17th alone, while Conference, from the 16th to the 19th, covers three days with today in the
    // middle.
    const auto allDay = [](const std::string& title, const std::string& first,
                           const std::string& after) {
        return "BEGIN:VEVENT\r\nUID:" + title + "\r\nSUMMARY:" + title +
               "\r\nDTSTART;VALUE=DATE:" + first + "\r\nDTEND;VALUE=DATE:" + after +
               "\r\nEND:VEVENT\r\n";
    };
    // Twelve events from ten to nine, stored out of order, one all-day event today and one that
    // began yesterday.
    for (int hour : {21, 10, 19, 11, 18, 12, 17, 13, 16, 14, 20, 15}) {
        ASSERT_EQ(addObject("system-calendar", Kind::events, timed(hour)), "");
    }
    ASSERT_EQ(addObject("system-calendar", Kind::events, allDay("Holiday", "20261217", "20261218")),
              "");
    ASSERT_EQ(
        addObject("system-calendar", Kind::events, allDay("Conference", "20261216", "20261219")),
        "");

    // Further properties go in front of the closing line, so each has to bring its own line break.
    const auto task = [](const std::string& title, const std::string& more) {
        return "BEGIN:VTODO\r\nUID:" + title + "\r\nSUMMARY:" + title + "\r\n" + more +
               "END:VTODO\r\n";
    };
    for (const std::string& ical : {
             // Due at 18:00 in Berlin, nine hours after the agenda's moment, and still listed,
             // since the whole day counts. The task due tomorrow, the undated one and the
             // completed one must stay out.
             task("Due today", "DUE:20261217T170000Z\r\n"),
             task("Overdue", "DUE:20261201T090000Z\r\n"),
             task("Due tomorrow", "DUE:20261218T090000Z\r\n"),
             task("Undated", ""),
             task("Done",
                  "DUE:20261217T090000Z\r\nSTATUS:COMPLETED\r\nCOMPLETED:20261217T080000Z\r\n"),
         }) {
        ASSERT_EQ(addObject("system-task-list", Kind::tasks, ical), "");
    }

    const ActionResult agenda =
        answerOf([](ActionDone done) { DesktopActions::agenda(at(17, 9, 0), std::move(done)); });
    EXPECT_FALSE(agenda.failed);
    // Ten lines, with the all-day event first and the others by time. The events at 19, 20 and 21
    // o'clock no longer fit, and the conference is left out although it is still going on.
    const std::string calendar = "Calendar today:\n- All day: Holiday\n- 10:00: At 10\n"
                                 "- 11:00: At 11\n- 12:00: At 12\n- 13:00: At 13\n- 14:00: At 14\n"
                                 "- 15:00: At 15\n- 16:00: At 16\n- 17:00: At 17\n- 18:00: At 18\n";
    // The reminders come in the store's own order.
    EXPECT_TRUE(agenda.text ==
                    calendar + "Reminders due today or overdue:\n- Due today\n- Overdue" ||
                agenda.text == calendar + "Reminders due today or overdue:\n- Overdue\n- Due today")
        << agenda.text;
}

TEST(DesktopRemindersEds, WithoutTheStoreRemindersAndTheAgendaSayWhatToInstall) {
    PELU_RUN_IN_EDS_SESSION(Services::absent);
    // Here the missing store is a failure, because the reminder could not be kept.
    EXPECT_EQ(answerOf([](ActionDone done) {
                  DesktopActions::addReminder("Call the bank", "2026-12-17T18:30:45+02:00",
                                              std::move(done));
              }),
              (ActionResult{"I need a task list for reminders. Install evolution-data-server so "
                            "Pelu can keep them.",
                            true}));
    // The agenda, in contrast, is not marked as failed: its text reports the missing calendar and
    // the missing reminders separately.
    EXPECT_EQ(
        answerOf([](ActionDone done) { DesktopActions::agenda(at(17, 9, 0), std::move(done)); }),
        (ActionResult{"No calendar access. The user can install evolution-data-server so "
                      "Pelu can read the calendars.\nNo reminders access.",
                      false}));
}

} // namespace
} // namespace pelu::assistant
