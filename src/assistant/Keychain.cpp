#include "Keychain.h"

#include "bridge/Text.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"

namespace pelu::assistant::Keychain {

namespace {

using platform::SecretStatus;

const platform::SecretItem& apiKeyItem() {
    static const platform::SecretItem item{platform::bundleIdentifier, platform::bundleIdentifier,
                                           "anthropic-api-key", "Anthropic API key for Pelu"};
    return item;
}

ActionResult outcome(SecretStatus status, const char* unreachable, const char* refused) {
    switch (status) {
    case SecretStatus::done:
        return {};
    case SecretStatus::unreachable:
        return {unreachable, true};
    case SecretStatus::refused:
        break;
    }
    return {refused, true};
}

} // namespace

std::optional<std::string> readAPIKey() {
    std::optional<std::string> stored = platform::readSecret(apiKeyItem());
    if (!stored || !bridge::isValidUTF8(*stored)) {
        return std::nullopt;
    }
    return stored;
}

ActionResult saveAPIKey(std::string_view key) {
    const std::string_view trimmed = bridge::trimWhitespaceAndNewlines(key);
    if (trimmed.empty()) {
        return outcome(platform::removeSecret(apiKeyItem()),
                       "I couldn't reach your keyring, so the key isn't removed.",
                       "Your keyring kept the key, so it isn't removed.");
    }
    return outcome(platform::storeSecret(apiKeyItem(), trimmed),
                   "I couldn't reach your keyring, so the key isn't saved.",
                   "Your keyring didn't take the key, so it isn't saved.");
}

} // namespace pelu::assistant::Keychain
