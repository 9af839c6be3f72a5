#pragma once

#include "platform/X11Window.h"

#include <optional>
#include <string>
#include <vector>

// Finding the top-level window of a program the user runs and bringing it to the front, as a
// pager or task bar does, through the window manager's EWMH lists. Works on Qt's own X
// connection when the app runs on X11, else on a connection of its own to $DISPLAY (an X
// terminal under XWayland); without either, or without a window manager, nothing is found.
namespace pelu::platform::x11 {

// The window in the window manager's client list that is `window` or holds it: a terminal's
// WINDOWID may name an inner window of its top-level one.
std::optional<WindowId> managedWindowHolding(WindowId window);

// The managed window whose `_NET_WM_PID` is the first of `pids` that has one; of several
// windows of that process, the highest in the stacking order.
std::optional<WindowId> windowOfProcesses(const std::vector<long long>& pids);

// The highest managed window whose `WM_CLASS` instance or class equals one of `names`, letter
// case aside.
std::optional<WindowId> windowOfClass(const std::vector<std::string>& names);

// Asks the window manager to activate the window (switching to its desktop and raising it), as
// a pager asks. False when no window manager would receive the request.
bool activateWindow(WindowId window);

// The window the window manager reports as active, or nothing.
std::optional<WindowId> activeWindow();

} // namespace pelu::platform::x11
