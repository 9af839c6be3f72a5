/*
 * Asks the X server how long input has been idle, over a lazily opened connection that later calls
 * share.
 */
#include "platform/IdleTime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdlib>

namespace pelu::platform {

double idleSeconds() {
    // One connection for the life of the process, opened on first use.
    static Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    // Must come after display, which it reads; the answer is kept, so a failed first attempt is
    // not retried.
    static bool extension = [] {
        int event = 0, error = 0;
        return display && XScreenSaverQueryExtension(display, &event, &error);
    }();
    if (!extension) {
        return 0;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) {
        return 0;
    }
    double seconds = 0;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        // The server counts in milliseconds: 1500 becomes 1.5.
        seconds = static_cast<double>(info->idle) / 1000.0;
    }
    XFree(info);
    return seconds;
}

} // namespace pelu::platform
