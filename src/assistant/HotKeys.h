#pragma once

#include <QDBusConnection>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelu::platform {
class PortalShortcuts;
class X11HotKeys;
} // namespace pelu::platform

namespace pelu::assistant {

// The two system-wide combinations that answer the ask at the front of the queue from any
// application: Ctrl+Alt+Super+Y allows it and Ctrl+Alt+Super+N denies it. The application shell
// creates one, sets `onPress` and registers the keys once at start-up; they stay registered for
// the life of the process. Main thread only.
//
// They are grabbed on the X display. In a Wayland session, where such a grab fires only while an
// X11 window has the focus, they are also bound through the desktop portal; once the desktop has
// bound them, the X11 grab is let go. Where it cannot, the grab stays and `onUnavailable` says so.
class HotKeys {
public:
    // The raw value is also the hot key's identifier.
    enum class Action : std::uint32_t { allow = 1, deny = 2 };
    static constexpr std::array<Action, 2> allActions = {Action::allow, Action::deny};

    // The keys are grabbed on `displayName`, or on $DISPLAY when it is empty.
    // The portal is used when $WAYLAND_DISPLAY is set, on the session bus.
    explicit HotKeys(std::string displayName = {});
    // The portal is used on `portalBus`, whatever the session.
    HotKeys(std::string displayName, QDBusConnection portalBus);
    ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // Called for each press of a registered combination; does nothing until set.
    std::function<void(Action)> onPress;
    // The keys the system granted, in registration order. A key another program holds is
    // missing: it does nothing, and the other key still works.
    std::vector<Action> refs;
    // Called once, with a sentence for the user, when the portal cannot bind the keys (there is
    // none, it lacks the shortcuts interface, or the desktop declined); they stay X11 grabs.
    std::function<void(const std::string&)> onUnavailable;

    // The registered instance, which presses are delivered to; cleared when it is destroyed.
    static HotKeys* current;

    // Makes this the current instance and grabs Y, then N. Without an X display it grabs
    // nothing (and says so once in the log). The portal answers later.
    void registerKeys();

    // True once the desktop portal holds the keys.
    bool boundByPortal() const { return boundByPortal_; }

    // A press of the hot key `id`: 1 is allow, 2 is deny, anything else is ignored, as is a
    // press with no current instance.
    static void handlePress(std::uint32_t id);

private:
    void bindThroughPortal(QDBusConnection bus);

    std::string displayName_;
    std::optional<QDBusConnection> portalBus_; // unset: decided by the session at registration
    std::unique_ptr<platform::X11HotKeys> keys_;
    std::unique_ptr<platform::PortalShortcuts> portal_;
    bool boundByPortal_ = false;
};

} // namespace pelu::assistant
