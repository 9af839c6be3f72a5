#pragma once

#include <optional>
#include <string>

// Application desktop entries read and started through GIO, from the entry's text: the caller
// reads the file itself, so a FIFO or an outsized file never reaches here.
namespace pelu::platform::DesktopEntries {

// The name the desktop's menus show for the entry (its Name, localised), or nothing when the
// text is not an application entry whose program is installed, or the entry is hidden, marked
// NoDisplay or meant for other desktops than $XDG_CURRENT_DESKTOP.
std::optional<std::string> shownName(const std::string& entry);

// Starts the entry's program without files or addresses, its Exec line and field codes read by
// GIO, never through a shell. Returns once the program is spawned: nothing when it was, else
// GIO's message ("Failed to execute child process …").
std::optional<std::string> launch(const std::string& entry);

} // namespace pelu::platform::DesktopEntries
