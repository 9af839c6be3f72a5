// Reminders and the agenda, from the user's calendars and task lists.
#include "DesktopActions.h"

namespace pelu::assistant::DesktopActions {

void addReminder(const std::string&, const std::optional<std::string>&, ActionDone done) {
    done({"Couldn't save the reminder: the calendar service isn't running.", true});
}

void agenda(bridge::TimePoint, ActionDone done) {
    done({"No calendar access.\nNo Reminders access.", false});
}

} // namespace pelu::assistant::DesktopActions
