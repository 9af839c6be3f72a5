/*
 * Trims the key on its way in, checks it on its way out, and puts the secret store's answers into
 * words for the user. Reading, saving and removing share one item description, so they meet the
 * same keyring entry. The caller's callback moves into the store's callback, which turns a status
 * into an ActionResult before passing it on.
 */
#include "assistant/Keychain.h"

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

// The sentences come from the caller, so one status can read as a failed save or a failed removal.
// A default ActionResult stands for success.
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

void readAPIKey(QObject* context, KeyRead done) {
    platform::readSecret(apiKeyItem(), context,
                         [done = std::move(done)](std::optional<std::string> stored) {
                             // Unreadable bytes become "no key" here, which leaves callers a
                             // single absent case to handle.
                             if (stored && !bridge::isValidUTF8(*stored)) {
                                 stored.reset();
                             }
                             done(std::move(stored));
                         });
}

void saveAPIKey(std::string_view key, QObject* context, KeySaved done) {
    const std::string_view trimmed = bridge::trimWhitespaceAndNewlines(key);
    if (trimmed.empty()) {
        platform::removeSecret(apiKeyItem(), context,
                               [done = std::move(done)](SecretStatus status) {
                                   done(outcome(status,
                                                "I couldn't reach your keyring, so the key isn't "
                                                "removed.",
                                                "Your keyring kept the key, so it isn't removed."));
                               });
        return;
    }
    // `trimmed` is a view into the caller's text, so the store is given a string of its own.
    platform::storeSecret(
        apiKeyItem(), std::string(trimmed), context, [done = std::move(done)](SecretStatus status) {
            done(outcome(status, "I couldn't reach your keyring, so the key isn't saved.",
                         "Your keyring didn't take the key, so it isn't saved."));
        });
}

} // namespace pelu::assistant::Keychain
