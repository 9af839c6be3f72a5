#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace pelu::platform {

// System-wide key combinations on X11: Ctrl+Alt+Super plus one key, grabbed on the root window
// over a connection of our own (so it works whatever Qt's platform is), with every state of
// CapsLock and NumLock. A press of a grabbed combination is reported on the main thread with the
// identifier it was grabbed under; key repeat and other keys are ignored.
//
// Without a display, or when the X server cannot be reached, nothing is grabbed and one line is
// logged.
class X11HotKeys : public QObject {
public:
    using Callback = std::function<void(std::uint32_t id)>;

    // Connects to `displayName`, or to $DISPLAY when it is empty.
    X11HotKeys(const std::string& displayName, Callback onPress);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Grabs Ctrl+Alt+Super + `keysym`; true when the server granted it in at least one lock
    // state. False without a connection, for a keysym the keyboard does not have, or when
    // another program holds the combination (the server answers BadAccess).
    bool grab(std::uint32_t id, std::uint32_t keysym);

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint32_t id = 0;
    };

    void readEvents();

    Callback onPress_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint16_t modifiers_ = 0;   // Ctrl+Alt+Super as this server maps them
    std::uint16_t numLockMask_ = 0; // 0 when no modifier carries NumLock
    std::vector<Grab> grabs_;
    QSocketNotifier* notifier_ = nullptr; // a child of this object
    // The last release of a grabbed key: an automatic repeat is a release and a press at the
    // same moment.
    std::uint8_t releasedKeycode_ = 0;
    std::uint32_t releasedAt_ = 0;
};

} // namespace pelu::platform
