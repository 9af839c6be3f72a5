#pragma once

#include "assistant/ActionResult.h"
#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "platform/CalendarStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the brain's tools and the model do on the user's desktop: open an app or a web site,
// add a reminder, read today's agenda, list the user's projects, start Claude in a new
// terminal window, and bring a coding session's terminal to the front. Free functions without
// state of their own; every failure ends in one of their result sentences.
namespace pelu::assistant::DesktopActions {

// The user's projects folder: the stored choice when it names a folder, else the first of
// ~/Developer, ~/Projects, ~/Code, ~/src, ~/Documents/GitHub and ~/Documents that exists, else
// the home folder itself.
std::filesystem::path projectsFolder(const std::optional<std::string>& stored);

// The names of the folders (and links to folders) directly inside `folder`, hidden ones left
// out, in plain byte order. An unreadable folder gives none.
std::vector<std::string> listProjects(const std::filesystem::path& folder);

// One app of the installed-app index.
struct InstalledApp {
    std::string name;                  // the entry's display name
    std::filesystem::path desktopFile; // the desktop entry it was read from

    bool operator==(const InstalledApp&) const = default;
};

// The apps the desktop's menu shows, from the desktop entries of each data folder: the system
// folders of $XDG_DATA_DIRS, least important first, then $XDG_DATA_HOME, a later folder's entry
// replacing an earlier one of the same desktop-file id or name; in folder order, each folder's
// by id. Built anew on every call.
std::vector<InstalledApp> installedApps();

// Opens an http or https address in the user's browser.
ActionResult openURL(const std::string& text);

// Opens the installed app best matching `name`, or else the known web site of that name.
ActionResult openApp(const std::string& name);

// Adds a reminder to the user's default task list, with a due time and an alarm when `due` is an
// ISO 8601 date and time with a zone. Answers through `done` on the main thread. Here and below,
// an action given a store uses it in place of the desktop's (Evolution Data Server).
void addReminder(const std::string& title, const std::optional<std::string>& due, ActionDone done);
void addReminder(std::shared_ptr<platform::CalendarStore> store, const std::string& title,
                 const std::optional<std::string>& due, ActionDone done);

// The titles of the incomplete reminders of every list due before `before`, overdue ones
// included, in the store's order; untitled ones are left out, and there are none when the store
// can't be read. Answers through `done` on the main thread.
void dueReminderTitles(bridge::TimePoint before,
                       std::function<void(std::vector<std::string>)> done);
void dueReminderTitles(std::shared_ptr<platform::CalendarStore> store, bridge::TimePoint before,
                       std::function<void(std::vector<std::string>)> done);

// Today's remaining calendar events and the reminders due today or overdue, as lines for the
// brain; never failed. Answers through `done` on the main thread.
void agenda(bridge::TimePoint now, ActionDone done);
void agenda(std::shared_ptr<platform::CalendarStore> store, bridge::TimePoint now, ActionDone done);

// One event as an agenda line: "- All day: " and its title, or "- ", its start as a short local
// time in the user's locale, ": " and its title. An untitled event reads "Event".
std::string formatEventLine(const platform::CalendarEvent& event);

// Opens the user's terminal in the project folder best matching `project`, inside
// `projectsFolder`, running Claude with the prompt.
ActionResult startClaude(const std::string& project, const std::optional<std::string>& prompt,
                         const std::filesystem::path& projectsFolder);

// Brings the session's terminal to the front: its tmux pane on the tmux client last used, and
// that client's window; else its kitty or WezTerm pane through their remote control; else the
// window the terminal named, or the one of the processes on its tty; else a window of its app.
// Waits for tmux, kitty or WezTerm to answer, at most two seconds each.
ActionResult showSession(const bridge::AgentSession& session);

} // namespace pelu::assistant::DesktopActions
