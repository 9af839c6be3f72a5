#pragma once

#include <string>
#include <vector>

// Tests against a real Evolution Data Server. Each such test runs twice: started by the test
// runner, it starts itself again inside a D-Bus session of its own (dbus-run-session) with a
// fresh home, where the session bus starts the source registry and the calendar factory on
// demand, and reports what that run reported. Only the run inside the session does the work:
//
//     TEST(Something, Works) {
//         PELU_RUN_IN_EDS_SESSION(pelu::test::eds::Services::running);
//         ... the test, talking to the session's own store ...
//     }
//
// The time zone inside is Europe/Berlin, so that local time and UTC differ.
namespace pelu::test::eds {

enum class Services {
    running, // the bus starts Evolution Data Server's services when they are asked for
    absent,  // the bus knows no services at all, as on a desktop without them
};

// Whether this process is the run inside the session.
bool insideSession();

// Runs the current test again inside its own session and checks that it passed there. Skips
// when dbus-run-session or Evolution Data Server is not installed.
void runInSession(Services services);

#define PELU_RUN_IN_EDS_SESSION(services)                                                          \
    if (!pelu::test::eds::insideSession()) {                                                       \
        pelu::test::eds::runInSession(services);                                                   \
        return;                                                                                    \
    }

// Inside the session, straight to the store (blocking). The built-in sources are
// "system-calendar" and "system-task-list".
enum class Kind { events, tasks };

// Adds a calendar or task list of that uid, kept by the named backend ("local" keeps it in the
// home folder); returns the store's error, or empty.
std::string addSource(const std::string& uid, Kind kind, bool enabled,
                      const std::string& backend = "local");
// Adds an iCalendar object (a VEVENT or VTODO) to the source; returns the store's error, or
// empty.
std::string addObject(const std::string& sourceUid, Kind kind, const std::string& ical);
// Every object of the source, as iCalendar text.
std::vector<std::string> objectsIn(const std::string& sourceUid, Kind kind);

} // namespace pelu::test::eds
