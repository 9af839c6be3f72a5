#pragma once

#include "platform/CalendarStore.h"

namespace pelu::platform {

// The calendars and task lists of Evolution Data Server, the store GNOME's calendar and tasks
// use, reached over the session bus. Each call opens the source registry and connects to the
// sources it needs on a worker thread, all sources at once, and hands the answer back to the
// main thread. With no registry on the bus the answer is `missing` at once.
class EdsCalendarStore final : public CalendarStore {
public:
    void addTask(NewTask task, Saved done) override;
    void eventsBetween(QDateTime from, QDateTime to, Events done) override;
    void tasksDueBefore(QDateTime before, Titles done) override;
};

} // namespace pelu::platform
