#pragma once

#include <functional>

namespace pelu::platform {

// One key of a keyboard went down, came up, or repeats while held.
struct KeyEvent {
    // Shift, Control, Alt, Super and Caps Lock are modifiers; every other key, mouse buttons
    // included, is other.
    enum class Key { fn, modifier, other };
    enum class Kind { down, up, repeat };
    Key key = Key::other;
    Kind kind = Kind::down;
    bool operator==(const KeyEvent&) const = default;
};

// What a look at the keyboards found.
struct KeyboardScan {
    // At least one keyboard that has an fn key is open: its keys are reported.
    bool fnOpen = false;
    // At least one input device could not be opened for lack of permission.
    bool denied = false;
    bool operator==(const KeyboardScan&) const = default;
};

// The keyboards that have an fn key, watched without taking a key from anyone else.
// Main thread only.
class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // Opens each keyboard with an fn key that is not open yet, and tells what it found.
    virtual KeyboardScan scan() = 0;

    // Each key event of an open keyboard. A keyboard that goes away with fn held reports fn up.
    std::function<void(const KeyEvent&)> onKey = [](const KeyEvent&) {};
    // Input devices came or went (or one that was open went away): a new scan tells the rest.
    std::function<void()> onDevicesChanged = [] {};
};

} // namespace pelu::platform
