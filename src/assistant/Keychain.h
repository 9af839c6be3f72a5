#pragma once

#include "assistant/ActionResult.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QObject;

// The cloud brain's API key, kept in the user's keyring (one item: the app's identifier as its
// service, "anthropic-api-key" as its account) and nowhere else. No call waits on the keyring:
// each answers later on the main thread, however long the keyring's unlock prompt stays open,
// and never once `context` is gone. Without a keyring they fail soon, and one that is slow to
// start up counts as not there after a few seconds.
namespace pelu::assistant::Keychain {

using KeyRead = std::function<void(std::optional<std::string>)>;
using KeySaved = std::function<void(ActionResult)>;

// The stored key exactly as stored; absent when there is none, the keyring can't be reached or
// refuses, or the stored bytes aren't UTF-8. A key stored by hand under the same service and
// account is found too.
void readAPIKey(QObject* context, KeyRead done);

// Stores the key without the white space and newlines around it, replacing the stored one in a
// single step, so a save that fails keeps the key stored before. A key that is blank once
// trimmed removes the stored one. Failed with a short sentence for the user when the keyring
// can't be reached or refuses; the text is empty on success.
void saveAPIKey(std::string_view key, QObject* context, KeySaved done);

} // namespace pelu::assistant::Keychain
