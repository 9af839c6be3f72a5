/*
 * Finds top-level windows on an X11 display and asks the window manager to bring one to the front,
 * using the EWMH properties and messages on the root window. Each public function makes its own
 * Connection and gives up with an empty result or false when there is no display. The searches
 * read the list of managed windows once and then query single windows under QuietErrors, since any
 * of them may close meanwhile. The ids they return can be handed to activateWindow.
 */
#include "platform/X11Activation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <memory>

// Xlib's headers define macros (None, Bool, Status, ...) that clash with Qt's: they come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelu::platform::x11 {

namespace {

// EWMH: a request from a pager or task bar, which the window manager honours as the user's.
constexpr long sourcePager = 2;
// The limit for one property read, counted in 32-bit items; a longer list is cut off there.
constexpr long maxListed = 65536;

// Qt's display when the app runs on xcb, else one of our own for as long as this lives.
class Connection {
public:
    Connection() {
        // The cast gives null when there is no application object or only a non-GUI one; both lead
        // to the DISPLAY branch below.
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app && QGuiApplication::platformName() == QLatin1String("xcb")) {
            if (auto* native = app->nativeInterface<QNativeInterface::QX11Application>()) {
                display_ = native->display();
            }
        }
        if (!display_ && qEnvironmentVariableIsSet("DISPLAY")) {
            display_ = XOpenDisplay(nullptr);
            // Only a display opened here is owned. Qt's display is borrowed and must stay open,
            // and a failed open leaves nothing to close.
            owned_ = display_ != nullptr;
        }
    }
    ~Connection() {
        if (owned_) {
            XCloseDisplay(display_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    // This and atom() need a display that is not null, so callers test display() first.
    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

private:
    Display* display_ = nullptr;
    bool owned_ = false;
};

// The 32-bit items of a property of type `type`; empty when it is missing or of another type.
std::vector<unsigned long> longs(const Connection& x, Window window, const char* property,
                                 Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x.display(), window, x.atom(property), 0, maxListed, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            // Xlib hands out format 32 items as C longs, which take 8 bytes each on 64-bit Linux,
            // so reading them as 32-bit integers would give wrong values.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

// The managed windows, lowest in the stacking order first.
std::vector<Window> clients(const Connection& x) {
    std::vector<unsigned long> list = longs(x, x.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (list.empty()) {
        // This list is in mapping order, oldest first, so for a window manager without the
        // stacking list "highest" means the window mapped last.
        list = longs(x, x.root(), "_NET_CLIENT_LIST", XA_WINDOW);
    }
    return {list.begin(), list.end()};
}

// Errors on windows that went away between listing and reading are expected: ignore them
// while `this` lives. Qt's own handler is put back afterwards.
class QuietErrors {
public:
    explicit QuietErrors(Display* display) : display_(display) {
        // Errors arrive asynchronously. This sync lets those of earlier requests reach the old
        // handler, and the one in the destructor collects those of the quiet period before the old
        // handler returns.
        XSync(display_, False);
        previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

} // namespace

std::optional<WindowId> managedWindowHolding(WindowId window) {
    const Connection x;
    if (!x.display() || window == 0) {
        return std::nullopt;
    }
    // Declared after the Connection so that it is destroyed first: its destructor still needs the
    // open display.
    const QuietErrors quiet(x.display());
    const std::vector<Window> managed = clients(x);
    Window current = window;
    // Climbs from the window to its parents until one is in the managed list. If 0x30 lies in 0x20
    // and 0x20 is managed, the second round returns 0x20. The depth limit bounds the number of
    // server round trips.
    for (int depth = 0; depth < 64 && current != 0; ++depth) {
        if (std::find(managed.begin(), managed.end(), current) != managed.end()) {
            return current;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x.display(), current, &root, &parent, &children, &count)) {
            return std::nullopt;
        }
        if (children) {
            XFree(children);
        }
        // The window just tested was a child of the root, so no ancestor is left to match. For the
        // root itself the parent is 0, and the loop condition ends the climb.
        if (parent == root) {
            break;
        }
        current = parent;
    }
    return std::nullopt;
}

std::optional<WindowId> windowOfProcesses(const std::vector<long long>& pids) {
    const Connection x;
    if (!x.display() || pids.empty()) {
        return std::nullopt;
    }
    const QuietErrors quiet(x.display());
    const std::vector<Window> managed = clients(x);
    std::optional<WindowId> best;
    // The order of pids is the order of preference, and the rank is the position in it. A process
    // not listed gets rank pids.size(), which is never below the starting value.
    auto bestRank = pids.size();
    // Highest first, so that the first window of a process is its highest one.
    for (auto it = managed.rbegin(); it != managed.rend(); ++it) {
        const std::vector<unsigned long> pid = longs(x, *it, "_NET_WM_PID", XA_CARDINAL);
        if (pid.size() != 1) {
            continue;
        }
        const auto found = std::find(pids.begin(), pids.end(), static_cast<long long>(pid[0]));
        const auto rank = static_cast<std::size_t>(found - pids.begin());
        // Being strictly less keeps the higher window among equals. With pids {50, 40} and windows
        // of 40, 50, 40 from the top, the first is taken at rank 1, the second replaces it at rank
        // 0, and the third changes nothing.
        if (rank < bestRank) {
            bestRank = rank;
            best = *it;
        }
    }
    return best;
}

std::optional<WindowId> windowOfClass(const std::vector<std::string>& names) {
    const Connection x;
    if (!x.display() || names.empty()) {
        return std::nullopt;
    }
    const QuietErrors quiet(x.display());
    const std::vector<Window> managed = clients(x);
    // Stacking decides before the order of names: with {"term", "edit"} and an "edit" window above
    // a "term" window, the "edit" window is returned.
    for (auto it = managed.rbegin(); it != managed.rend(); ++it) {
        XClassHint hint{};
        if (!XGetClassHint(x.display(), *it, &hint)) {
            continue;
        }
        const QString instance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
        const QString windowClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        XFree(hint.res_name);
        XFree(hint.res_class);
        for (const std::string& name : names) {
            const QString wanted = QString::fromStdString(name);
            // An empty name is passed over, as it would match a window whose class strings are
            // empty.
            if (!wanted.isEmpty() && (instance.compare(wanted, Qt::CaseInsensitive) == 0 ||
                                      windowClass.compare(wanted, Qt::CaseInsensitive) == 0)) {
                return *it;
            }
        }
    }
    return std::nullopt;
}

// True means that the request was sent, not that the window became active; the window manager
// decides that.
bool activateWindow(WindowId window) {
    const Connection x;
    if (!x.display() || window == 0 ||
        longs(x, x.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() != 1) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = sourcePager;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0; // none of ours is active
    // The request goes to the root window with these masks because the window manager listens
    // there for such messages.
    XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only queues the event; the flush sends it now without waiting for an answer.
    XFlush(x.display());
    return true;
}

std::optional<WindowId> activeWindow() {
    const Connection x;
    if (!x.display()) {
        return std::nullopt;
    }
    const std::vector<unsigned long> active = longs(x, x.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A value of 0 means that no window is active, so it is reported like a missing property.
    if (active.size() != 1 || active[0] == 0) {
        return std::nullopt;
    }
    return active[0];
}

} // namespace pelu::platform::x11
