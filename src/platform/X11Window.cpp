#include "platform/X11Window.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <limits>

// Xlib's headers define macros (None, Bool, Status, ...) that clash with Qt's: they come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

namespace pelu::platform::x11 {

namespace {

// EWMH: the source indication of a request from an ordinary application, and the action that
// adds a state.
constexpr long sourceApplication = 1;
constexpr long stateAdd = 1;
constexpr unsigned long everyDesktop = 0xFFFFFFFF;

const char* const floatingStates[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE",
                                      "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};

// Qt's own Xlib display, or none when the application is not a GUI one on X11.
Display* display() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->display() : nullptr;
}

Atom atom(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

bool hasShape(Display* dpy) {
    int event = 0, error = 0;
    return XShapeQueryExtension(dpy, &event, &error);
}

// The atoms of an ATOM-typed property; empty when it is missing or of another type.
std::vector<Atom> atomList(Display* dpy, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(dpy, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* values = reinterpret_cast<const Atom*>(data);
            atoms.assign(values, values + count);
        }
        XFree(data);
    }
    return atoms;
}

bool windowManagerRunning(Display* dpy, Window root) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(dpy, root, atom(dpy, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1;
    if (data) {
        XFree(data);
    }
    return found;
}

void sendToRoot(Display* dpy, Window root, Window window, Atom message, long l0, long l1, long l2,
                long l3) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

template <class T> T clamped(long long value) {
    return static_cast<T>(
        std::clamp<long long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

} // namespace

bool available() {
    return display() != nullptr;
}

bool displayReachable(const char* displayName) {
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return reachable;
}

void setFloatingHints(WindowId window) {
    Display* dpy = display();
    if (!dpy || !window) {
        return;
    }
    const Atom state = atom(dpy, "_NET_WM_STATE");
    std::vector<Atom> atoms = atomList(dpy, window, state);
    for (const char* name : floatingStates) {
        const Atom wanted = atom(dpy, name);
        if (std::find(atoms.begin(), atoms.end(), wanted) == atoms.end()) {
            atoms.push_back(wanted);
        }
    }
    XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    const unsigned long desktop = everyDesktop;
    XChangeProperty(dpy, window, atom(dpy, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    XFlush(dpy);
}

void requestFloatingState(WindowId window) {
    Display* dpy = display();
    XWindowAttributes attributes{};
    if (!dpy || !window || !XGetWindowAttributes(dpy, window, &attributes) ||
        !windowManagerRunning(dpy, attributes.root)) {
        return;
    }
    const Atom state = atom(dpy, "_NET_WM_STATE");
    // One request changes at most two states.
    sendToRoot(dpy, attributes.root, window, state, stateAdd,
               static_cast<long>(atom(dpy, floatingStates[0])),
               static_cast<long>(atom(dpy, floatingStates[1])), sourceApplication);
    sendToRoot(dpy, attributes.root, window, state, stateAdd,
               static_cast<long>(atom(dpy, floatingStates[2])),
               static_cast<long>(atom(dpy, floatingStates[3])), sourceApplication);
    sendToRoot(dpy, attributes.root, window, atom(dpy, "_NET_WM_DESKTOP"),
               static_cast<long>(everyDesktop), sourceApplication, 0, 0);
    XFlush(dpy);
}

void setInputShape(WindowId window, const std::vector<QRect>& rects) {
    Display* dpy = display();
    if (!dpy || !window || !hasShape(dpy)) {
        return;
    }
    std::vector<XRectangle> shape;
    shape.reserve(rects.size());
    for (const QRect& r : rects) {
        if (r.isEmpty()) {
            continue;
        }
        shape.push_back(XRectangle{clamped<short>(r.x()), clamped<short>(r.y()),
                                   clamped<unsigned short>(r.width()),
                                   clamped<unsigned short>(r.height())});
    }
    XRectangle none{};
    XShapeCombineRectangles(dpy, window, ShapeInput, 0, 0, shape.empty() ? &none : shape.data(),
                            static_cast<int>(shape.size()), ShapeSet, Unsorted);
    XFlush(dpy);
}

void clearInputShape(WindowId window) {
    Display* dpy = display();
    if (!dpy || !window || !hasShape(dpy)) {
        return;
    }
    XShapeCombineMask(dpy, window, ShapeInput, 0, 0, 0 /* None */, ShapeSet);
    XFlush(dpy);
}

bool compositing(WindowId window) {
    Display* dpy = display();
    if (!dpy) {
        return true;
    }
    int screen = DefaultScreen(dpy);
    XWindowAttributes attributes{};
    if (window && XGetWindowAttributes(dpy, window, &attributes) && attributes.screen) {
        screen = XScreenNumberOfScreen(attributes.screen);
    }
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screen);
    return XGetSelectionOwner(dpy, atom(dpy, selection.constData())) != 0;
}

} // namespace pelu::platform::x11
