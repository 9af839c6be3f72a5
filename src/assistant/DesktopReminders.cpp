// Reminders and the agenda, from the user's calendars and task lists.
#include "assistant/DesktopActions.h"
#include "platform/EdsCalendarStore.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace pelu::assistant::DesktopActions {
namespace {

using platform::CalendarEvent;
using platform::CalendarStore;
using platform::StoreFailure;

// How many events and how many reminders the agenda reads out at most.
constexpr std::size_t agendaLimit = 10;

std::shared_ptr<CalendarStore> userStore() {
    return std::make_shared<platform::EdsCalendarStore>();
}

QDateTime localTime(bridge::TimePoint time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The instant a due text names: an ISO 8601 date and time with a zone ("Z" or an offset), and
// nothing else. Qt alone also takes a date without a time, or a time without a zone.
std::optional<QDateTime> dueInstant(const std::string& text) {
    // Optional parts are the seconds, their fraction and the colon in the offset:
    // "2025-03-01T09:30Z" and "2025-03-01T09:30:15.5+0100" fit, "2025-03-01T09:30" doesn't.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$)"));
    const QString due = QString::fromStdString(text);
    if (!shape.match(due).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime instant = QDateTime::fromString(due, Qt::ISODate);
    // The pattern only counts digits, so "2025-02-30T10:00Z" gets this far and is turned away
    // here.
    if (!instant.isValid()) {
        return std::nullopt;
    }
    return instant;
}

// The reminder the store is to keep: due at the instant's minute in the user's time zone, with
// an alarm at the instant itself.
platform::NewTask reminderTask(const std::string& title, const std::optional<std::string>& due) {
    platform::NewTask task{title, std::nullopt, std::nullopt};
    // No due text and one that dueInstant rejects end the same way: the task goes to the store
    // with its title alone.
    if (const std::optional<QDateTime> instant = due ? dueInstant(*due) : std::nullopt) {
        const QDateTime local = instant->toLocalTime();
        // Dropping the seconds touches only the due time. One hour ahead of UTC,
        // 2025-03-01T09:30:45Z gives a due time of 10:30:00 local, while the alarm stays at
        // 09:30:45Z.
        const QTime minute(local.time().hour(), local.time().minute());
        task.due = QDateTime(local.date(), minute);
        task.alarm = instant;
    }
    return task;
}

ActionResult savedReminder(const std::string& title, const std::optional<StoreFailure>& failure) {
    if (!failure) {
        return {"Added reminder: " + title + ".", false};
    }
    switch (failure->kind) {
    case StoreFailure::Kind::missing:
        return {"I need a task list for reminders. Install evolution-data-server so Pelu can "
                "keep them.",
                true};
    case StoreFailure::Kind::failed:
        return {"Reminders access failed: " + failure->message, true};
    case StoreFailure::Kind::notSaved:
        // Leaves the switch for the return below, which also serves a kind without a case.
        break;
    }
    return {"Couldn't save the reminder: " + failure->message, true};
}

// Runs before titles are counted, so blank ones neither print as a bare dash nor use up places
// under agendaLimit, and a list of nothing but blanks counts as empty.
std::vector<std::string> titled(std::vector<std::string> titles) {
    std::erase_if(titles, [](const std::string& title) { return title.empty(); });
    return titles;
}

// The calendar part of the agenda: the timed events, and the all-day ones that begin `today`,
// earliest first.
std::vector<std::string> calendarLines(std::vector<CalendarEvent> events, QDate today) {
    // An all-day event that began yesterday and still runs today is dropped; a timed event is kept
    // whatever its start.
    std::erase_if(events, [&](const CalendarEvent& event) {
        return event.allDay && event.start.toLocalTime().date() != today;
    });
    if (events.empty()) {
        return {"No more calendar events today."};
    }
    // Stable, so events with the same start stay in the store's order. Sorting must come before
    // the cut at agendaLimit, or an early event far down the list could be lost.
    std::stable_sort(
        events.begin(), events.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    std::vector<std::string> lines{"Calendar today:"};
    // The heading isn't counted: 12 events give 11 lines, without the last two events.
    for (std::size_t i = 0; i < events.size() && i < agendaLimit; ++i) {
        lines.push_back(formatEventLine(events[i]));
    }
    return lines;
}

void addReminderLines(const std::vector<std::string>& titles, std::vector<std::string>& lines) {
    if (titles.empty()) {
        lines.emplace_back("No reminders due today.");
        return;
    }
    lines.emplace_back("Reminders due today or overdue:");
    for (std::size_t i = 0; i < titles.size() && i < agendaLimit; ++i) {
        lines.push_back("- " + titles[i]);
    }
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

} // namespace

void addReminder(const std::string& title, const std::optional<std::string>& due, ActionDone done) {
    addReminder(userStore(), title, due, std::move(done));
}

void addReminder(std::shared_ptr<CalendarStore> store, const std::string& title,
                 const std::optional<std::string>& due, ActionDone done) {
    // The title is copied into the callback because the caller's reference may be gone by the time
    // the store answers.
    store->addTask(reminderTask(title, due),
                   [title, done = std::move(done)](std::optional<StoreFailure> failure) {
                       done(savedReminder(title, failure));
                   });
}

void dueReminderTitles(bridge::TimePoint before,
                       std::function<void(std::vector<std::string>)> done) {
    dueReminderTitles(userStore(), before, std::move(done));
}

void dueReminderTitles(std::shared_ptr<CalendarStore> store, bridge::TimePoint before,
                       std::function<void(std::vector<std::string>)> done) {
    store->tasksDueBefore(
        localTime(before), [done = std::move(done)](std::optional<StoreFailure> failure,
                                                    std::vector<std::string> titles) {
            // A failure reaches done as an empty list, the same as nothing being due.
            done(failure ? std::vector<std::string>{} : titled(std::move(titles)));
        });
}

void agenda(bridge::TimePoint now, ActionDone done) {
    agenda(userStore(), now, std::move(done));
}

void agenda(std::shared_ptr<CalendarStore> store, bridge::TimePoint now, ActionDone done) {
    const QDateTime start = localTime(now);
    QDateTime end(start.date(), QTime(23, 59, 59));
    // A local time can be missing on a day when the clocks change; the range then shrinks to the
    // instant start, so that the store still gets valid times.
    if (!end.isValid()) {
        end = start;
    }
    store->eventsBetween(
        start, end,
        [store, start, end, done = std::move(done)](std::optional<StoreFailure> failure,
                                                    std::vector<CalendarEvent> events) mutable {
            // A calendar failure becomes a line of text instead of ending the agenda, so the
            // reminders are still asked for.
            std::vector<std::string> lines =
                failure ? std::vector<std::string>{"No calendar access. The user can install "
                                                   "evolution-data-server so Pelu can read the "
                                                   "calendars."}
                        : calendarLines(std::move(events), start.date());
            // Asked only once the calendar has answered, which keeps the calendar part first; the
            // outer callback holds store for this second request. No lower bound is given, so
            // overdue tasks can come too.
            store->tasksDueBefore(end, [lines = std::move(lines), done = std::move(done)](
                                           std::optional<StoreFailure> failure,
                                           std::vector<std::string> titles) mutable {
                if (failure) {
                    lines.emplace_back("No reminders access.");
                } else {
                    addReminderLines(titled(std::move(titles)), lines);
                }
                // The flag is false even when both requests failed, since the lines already say
                // so.
                done({joinedLines(lines), false});
            });
        });
}

std::string formatEventLine(const CalendarEvent& event) {
    const std::string title = event.title.empty() ? "Event" : event.title;
    if (event.allDay) {
        return "- All day: " + title;
    }
    // Local time in the user's locale: half past two reads "- 14:30: Dentist" or "- 2:30 PM:
    // Dentist".
    const QTime start = event.start.toLocalTime().time();
    return "- " + QLocale().toString(start, QLocale::ShortFormat).toStdString() + ": " + title;
}

} // namespace pelu::assistant::DesktopActions
