#pragma once

#include <QRect>
#include <QtGlobal>
#include <vector>

// The few window-manager hints and shapes the orb's panel needs that Qt has no API for. Every
// call works on Qt's own X connection, so it is ordered with Qt's requests on the same window.
// Off X11 (Wayland, the offscreen platform of the tests) each call does nothing.
namespace pelu::platform::x11 {

// A native window as Qt's `WId` holds it.
using WindowId = quintptr;

// True when the application runs on Qt's xcb platform with an Xlib display to talk to.
bool available();

// Whether an X server answers on `displayName` ($DISPLAY when empty), before any
// QGuiApplication exists: Qt's xcb platform aborts the process when it cannot connect.
bool displayReachable(const char* displayName = nullptr);

// For a window that is not mapped yet: adds `_NET_WM_STATE_STICKY`, `_NET_WM_STATE_ABOVE`,
// `_NET_WM_STATE_SKIP_TASKBAR` and `_NET_WM_STATE_SKIP_PAGER` to its `_NET_WM_STATE` (keeping
// what is there) and sets `_NET_WM_DESKTOP` to every desktop. The window manager reads both
// when the window is mapped.
void setFloatingHints(WindowId window);

// For a mapped window: asks the running window manager to add the same states and to put the
// window on every desktop. Without a window manager nothing happens (nobody would answer).
void requestFloatingState(WindowId window);

// Limits where the window takes pointer input to `rects` (native pixels, relative to the
// window): clicks elsewhere go to the window below. An empty list takes no input at all.
void setInputShape(WindowId window, const std::vector<QRect>& rects);
// Gives the whole window its input back.
void clearInputShape(WindowId window);

// True when a compositing manager owns `_NET_WM_CM_S<screen>` for the window's screen, so that
// translucent pixels are blended with what is below. Off X11 translucency is the platform's
// business and this answers true.
bool compositing(WindowId window);

} // namespace pelu::platform::x11
