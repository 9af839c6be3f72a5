/*
 * Offers the allow and deny keys through X11 grabs and, where it applies, the desktop portal. Each
 * action's raw value is handed out as the key's identifier, and both routes bring it back to
 * handlePress, which finds the instance through current. The grabs work while the portal's answer
 * is awaited, and a successful answer replaces them.
 */
#include "assistant/HotKeys.h"

#include "platform/Log.h"
#include "platform/PortalShortcuts.h"
#include "platform/X11HotKeys.h"

#include <QtGlobal>

namespace pelu::assistant {

namespace {

struct Binding {
    HotKeys::Action action;
    std::uint32_t keysym;
    const char* name;        // the shortcut's identifier at the portal
    const char* description; // what the desktop's dialog shows
};

// Latin letters' keysyms are their lowercase ASCII codes, and also their names in the portal's
// triggers.
constexpr Binding bindings[] = {
    {HotKeys::Action::allow, 'y', "allow", "Allow the request Pelu is showing"},
    {HotKeys::Action::deny, 'n', "deny", "Deny the request Pelu is showing"}};

const char* const missingText =
    "The allow and deny keys need the desktop's shortcuts portal, which this desktop doesn't have.";
const char* const refusedText =
    "The desktop didn't take the allow and deny keys, so they work only over X11 windows.";

} // namespace

HotKeys* HotKeys::current = nullptr;

HotKeys::HotKeys(std::string displayName) : displayName_(std::move(displayName)) {}

HotKeys::HotKeys(std::string displayName, QDBusConnection portalBus)
    : displayName_(std::move(displayName)), portalBus_(std::move(portalBus)) {}

HotKeys::~HotKeys() {
    // Another instance may have registered since; its claim on the presses must survive this one's
    // end.
    if (current == this) {
        current = nullptr;
    }
}

void HotKeys::registerKeys() {
    current = this;
    if (!keys_) {
        keys_ = std::make_unique<platform::X11HotKeys>(displayName_, &HotKeys::handlePress);
    }
    for (const Binding& binding : bindings) {
        // Only granted keys enter refs, so a refused Y still leaves N to be tried.
        if (keys_->grab(static_cast<std::uint32_t>(binding.action), binding.keysym)) {
            refs.push_back(binding.action);
        }
    }
    // A bus given to the constructor wins; otherwise the portal is used only when WAYLAND_DISPLAY
    // is set and not empty.
    if (portalBus_) {
        bindThroughPortal(*portalBus_);
    } else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        bindThroughPortal(QDBusConnection::sessionBus());
    }
}

void HotKeys::bindThroughPortal(QDBusConnection bus) {
    // Registering again must not replace a portal object whose answer may still be due.
    if (portal_) {
        return;
    }
    std::vector<platform::PortalShortcuts::Shortcut> shortcuts;
    for (const Binding& binding : bindings) {
        // For allow this makes identifier 1, the name "allow" and the trigger "CTRL+ALT+LOGO+y".
        shortcuts.push_back({static_cast<std::uint32_t>(binding.action),
                             QString::fromLatin1(binding.name),
                             QString::fromLatin1(binding.description),
                             QStringLiteral("CTRL+ALT+LOGO+") + QChar(binding.keysym)});
    }
    portal_ = std::make_unique<platform::PortalShortcuts>(std::move(bus), &HotKeys::handlePress);
    using Status = platform::PortalShortcuts::Outcome::Status;
    portal_->bind(std::move(shortcuts), [this](const platform::PortalShortcuts::Outcome& outcome) {
        if (outcome.status == Status::bound) {
            // The desktop delivers the keys everywhere now; a grab as well would answer twice.
            keys_.reset();
            // The refs from the grabs are replaced, not added to, so a key held by both routes
            // isn't listed twice.
            refs.clear();
            for (std::uint32_t id : outcome.bound) {
                refs.push_back(static_cast<Action>(id));
            }
            boundByPortal_ = true;
            qCInfo(platform::logApp()) << "Global hot keys are bound through the desktop portal";
            return;
        }
        // keys_ and refs are left as they were, so the grabs that succeeded go on working.
        qCInfo(platform::logApp()).noquote()
            << "Global hot keys stay X11 grabs, which fire only over X11 windows:"
            << outcome.reason;
        if (onUnavailable) {
            onUnavailable(outcome.status == Status::missing ? missingText : refusedText);
        }
    });
}

void HotKeys::handlePress(std::uint32_t id) {
    HotKeys* keys = current;
    if (!keys || !keys->onPress) {
        return;
    }
    for (Action action : allActions) {
        // Compared with the known actions instead of cast, so that an unknown identifier never
        // reaches onPress.
        if (static_cast<std::uint32_t>(action) == id) {
            keys->onPress(action);
            return;
        }
    }
}

} // namespace pelu::assistant
