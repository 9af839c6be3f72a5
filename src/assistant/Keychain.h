#pragma once

#include "ActionResult.h"

#include <optional>
#include <string>
#include <string_view>

// The cloud brain's API key, kept in the user's keyring (one item: the app's identifier as its
// service, "anthropic-api-key" as its account) and nowhere else. The calls wait on the main
// thread for the keyring; without one they fail at once, and one that is slow to start up
// counts as not there after a few seconds.
namespace pelu::assistant::Keychain {

// The stored key exactly as stored; absent when there is none, the keyring can't be reached or
// refuses, or the stored bytes aren't UTF-8.
std::optional<std::string> readAPIKey();

// Stores the key without the white space and newlines around it, replacing the stored one in a
// single step, so a save that fails keeps the key stored before. A key that is blank once
// trimmed removes the stored one. Failed with a short sentence for the user when the keyring
// can't be reached or refuses; the text is empty on success.
ActionResult saveAPIKey(std::string_view key);

} // namespace pelu::assistant::Keychain
