#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelu::platform {
class X11HotKeys;
}

namespace pelu::assistant {

// The two system-wide combinations that answer the ask at the front of the queue from any
// application: Ctrl+Alt+Super+Y allows it and Ctrl+Alt+Super+N denies it. The application shell
// creates one, sets `onPress` and registers the keys once at start-up; they stay registered for
// the life of the process. Main thread only.
class HotKeys {
public:
    // The raw value is also the hot key's identifier.
    enum class Action : std::uint32_t { allow = 1, deny = 2 };
    static constexpr std::array<Action, 2> allActions = {Action::allow, Action::deny};

    // The keys are grabbed on `displayName`, or on $DISPLAY when it is empty.
    explicit HotKeys(std::string displayName = {});
    ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // Called for each press of a registered combination; does nothing until set.
    std::function<void(Action)> onPress;
    // The keys the system granted, in registration order. A key another program holds is
    // missing: it does nothing, and the other key still works.
    std::vector<Action> refs;

    // The registered instance, which presses are delivered to; cleared when it is destroyed.
    static HotKeys* current;

    // Makes this the current instance and grabs Y, then N. Without an X display it grabs
    // nothing (and says so once in the log).
    void registerKeys();

    // A press of the hot key `id`: 1 is allow, 2 is deny, anything else is ignored, as is a
    // press with no current instance.
    static void handlePress(std::uint32_t id);

private:
    std::string displayName_;
    std::unique_ptr<platform::X11HotKeys> keys_;
};

} // namespace pelu::assistant
