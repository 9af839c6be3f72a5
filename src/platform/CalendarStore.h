#pragma once

#include <QDateTime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelu::platform {

// One event of a calendar, or one occurrence of a repeating event.
struct CalendarEvent {
    std::string title; // empty when the event has none
    // When it starts, in local time; an all-day event starts at midnight of its first day.
    QDateTime start;
    bool allDay = false;

    bool operator==(const CalendarEvent&) const = default;
};

// A task to add to the user's default task list.
struct NewTask {
    std::string title;
    // When it is due, as a wall-clock time in the user's time zone; none for an undated task.
    std::optional<QDateTime> due;
    // When to remind the user, an absolute instant; none for no alarm.
    std::optional<QDateTime> alarm;
};

// Why the store could not do what was asked.
struct StoreFailure {
    enum class Kind {
        missing,  // there is no store on this desktop (its service isn't installed or running)
        failed,   // the store is there but could not be reached or opened
        notSaved, // the store refused to save the task
    };
    Kind kind = Kind::failed;
    std::string message; // the store's own words; empty for `missing`

    bool operator==(const StoreFailure&) const = default;
};

// The user's calendars and task lists. Every member is called on the main thread and answers
// once, on the main thread, possibly before it returns; the work happens elsewhere.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    using Saved = std::function<void(std::optional<StoreFailure>)>;
    using Events = std::function<void(std::optional<StoreFailure>, std::vector<CalendarEvent>)>;
    using Titles = std::function<void(std::optional<StoreFailure>, std::vector<std::string>)>;

    // Adds the task to the default task list.
    virtual void addTask(NewTask task, Saved done) = 0;
    // The events of every enabled calendar that overlap the span from `from` to `to`, repeating
    // events as their occurrences, calendar after calendar in no particular order.
    virtual void eventsBetween(QDateTime from, QDateTime to, Events done) = 0;
    // The titles (empty for a task without one) of the incomplete tasks of every enabled task
    // list that are due before `before`, overdue ones included, in the store's own order.
    virtual void tasksDueBefore(QDateTime before, Titles done) = 0;
};

} // namespace pelu::platform
