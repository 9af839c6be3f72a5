#include "HotKeys.h"

#include "platform/X11HotKeys.h"

namespace pelu::assistant {

namespace {

struct Binding {
    HotKeys::Action action;
    std::uint32_t keysym;
};

// Latin letters' keysyms are their lowercase ASCII codes.
constexpr Binding bindings[] = {{HotKeys::Action::allow, 'y'}, {HotKeys::Action::deny, 'n'}};

} // namespace

HotKeys* HotKeys::current = nullptr;

HotKeys::HotKeys(std::string displayName) : displayName_(std::move(displayName)) {}

HotKeys::~HotKeys() {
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
        if (keys_->grab(static_cast<std::uint32_t>(binding.action), binding.keysym)) {
            refs.push_back(binding.action);
        }
    }
}

void HotKeys::handlePress(std::uint32_t id) {
    HotKeys* keys = current;
    if (!keys || !keys->onPress) {
        return;
    }
    for (Action action : allActions) {
        if (static_cast<std::uint32_t>(action) == id) {
            keys->onPress(action);
            return;
        }
    }
}

} // namespace pelu::assistant
