#include "platform/X11HotKeys.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <X11/keysym.h>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace pelu::platform {

namespace {

// The eight core modifiers, in the order of the server's modifier mapping.
constexpr std::array<std::uint16_t, 8> modifierMasks = {
    XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1,
    XCB_MOD_MASK_2,     XCB_MOD_MASK_3,    XCB_MOD_MASK_4,       XCB_MOD_MASK_5};
constexpr std::uint16_t coreModifiers = 0xFF;

struct FreeKeySymbols {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, FreeKeySymbols>;

struct FreeMalloced {
    void operator()(void* memory) const { std::free(memory); }
};

// Every keycode that produces `keysym` on the current keyboard mapping.
std::vector<xcb_keycode_t> keycodesOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> keycodes;
    std::unique_ptr<xcb_keycode_t, FreeMalloced> list(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* code = list.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        keycodes.push_back(*code);
    }
    return keycodes;
}

// The mask of the first of Mod1..Mod5 that carries one of `keysyms`, or `fallback`.
std::uint16_t modifierCarrying(xcb_connection_t* connection, xcb_key_symbols_t* symbols,
                               std::initializer_list<xcb_keysym_t> keysyms,
                               std::uint16_t fallback) {
    std::vector<xcb_keycode_t> wanted;
    for (xcb_keysym_t keysym : keysyms) {
        for (xcb_keycode_t code : keycodesOf(symbols, keysym)) {
            wanted.push_back(code);
        }
    }
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, FreeMalloced> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping || wanted.empty()) {
        return fallback;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int length = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (size_t index = 3; index < modifierMasks.size(); ++index) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const int at = static_cast<int>(index) * perModifier + slot;
            if (at >= length || codes[at] == XCB_NO_SYMBOL) {
                continue;
            }
            for (xcb_keycode_t code : wanted) {
                if (codes[at] == code) {
                    return modifierMasks[index];
                }
            }
        }
    }
    return fallback;
}

} // namespace

X11HotKeys::X11HotKeys(const std::string& displayName, Callback onPress)
    : onPress_(std::move(onPress)) {
    const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    if (!name || !*name) {
        qCInfo(logApp()) << "Global hot keys are off: there is no X display.";
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        qCInfo(logApp()) << "Global hot keys are off: cannot connect to X display" << name;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skip = screenNumber; skip > 0 && screens.rem > 0; --skip) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        qCInfo(logApp()) << "Global hot keys are off: X display" << name << "has no such screen";
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;

    KeySymbols symbols(xcb_key_symbols_alloc(connection_));
    if (symbols) {
        const std::uint16_t alt =
            modifierCarrying(connection_, symbols.get(), {XK_Alt_L, XK_Alt_R}, XCB_MOD_MASK_1);
        const std::uint16_t super =
            modifierCarrying(connection_, symbols.get(), {XK_Super_L, XK_Super_R}, XCB_MOD_MASK_4);
        modifiers_ = XCB_MOD_MASK_CONTROL | alt | super;
        numLockMask_ = modifierCarrying(connection_, symbols.get(), {XK_Num_Lock}, 0);
    } else {
        modifiers_ = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    }

    notifier_ =
        new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11HotKeys::~X11HotKeys() {
    delete notifier_;
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool X11HotKeys::grab(std::uint32_t id, std::uint32_t keysym) {
    if (!connection_) {
        return false;
    }
    KeySymbols symbols(xcb_key_symbols_alloc(connection_));
    const std::vector<xcb_keycode_t> keycodes =
        symbols ? keycodesOf(symbols.get(), keysym) : std::vector<xcb_keycode_t>{};
    if (keycodes.empty()) {
        qCDebug(logApp()) << "Hot key" << id << "not registered: no key produces it";
        return false;
    }

    // Grabs match the modifier state exactly, so the combination is grabbed once for every
    // state of CapsLock and NumLock.
    std::vector<std::uint16_t> lockStates = {0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ != 0) {
        lockStates.push_back(numLockMask_);
        lockStates.push_back(XCB_MOD_MASK_LOCK | numLockMask_);
    }
    bool granted = false;
    bool refused = false;
    for (xcb_keycode_t keycode : keycodes) {
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t locks : lockStates) {
            cookies.push_back(xcb_grab_key_checked(
                connection_, 1, root_, static_cast<std::uint16_t>(modifiers_ | locks), keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool keycodeGranted = false;
        for (xcb_void_cookie_t cookie : cookies) {
            std::unique_ptr<xcb_generic_error_t, FreeMalloced> error(
                xcb_request_check(connection_, cookie));
            if (error) {
                refused = true;
            } else {
                keycodeGranted = true;
            }
        }
        if (keycodeGranted) {
            grabs_.push_back({keycode, id});
            granted = true;
        }
    }
    if (refused) {
        qCDebug(logApp()) << "Hot key" << id << "is held by another program";
    }
    // Waiting for the answers may have queued events that the socket no longer signals.
    QMetaObject::invokeMethod(
        this, [this] { readEvents(); }, Qt::QueuedConnection);
    return granted;
}

void X11HotKeys::readEvents() {
    if (!connection_) {
        return;
    }
    std::vector<std::uint32_t> pressed;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::unique_ptr<xcb_generic_event_t, FreeMalloced> owned(event);
        const std::uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            continue;
        }
        // Press and release events share one layout.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (type == XCB_KEY_RELEASE) {
            releasedKeycode_ = key->detail;
            releasedAt_ = key->time;
            continue;
        }
        // An automatic repeat is a release and a press of the same key at the same moment; a
        // millisecond between the two stamps is allowed for.
        if (key->detail == releasedKeycode_ && key->time - releasedAt_ <= 1) {
            continue;
        }
        const std::uint16_t held = key->state & coreModifiers & ~(XCB_MOD_MASK_LOCK | numLockMask_);
        if (held != modifiers_) {
            continue;
        }
        for (const Grab& grab : grabs_) {
            if (grab.keycode == key->detail) {
                pressed.push_back(grab.id);
                break;
            }
        }
    }
    if (xcb_connection_has_error(connection_)) {
        qCInfo(logApp()) << "Global hot keys are off: the X connection was lost";
        // This runs inside the notifier's signal: it is only switched off here.
        notifier_->setEnabled(false);
        xcb_disconnect(connection_);
        connection_ = nullptr;
        grabs_.clear();
    }
    // The callback may destroy this object: it runs last, from a copy.
    const Callback callback = onPress_;
    for (std::uint32_t id : pressed) {
        if (callback) {
            callback(id);
        }
    }
}

} // namespace pelu::platform
