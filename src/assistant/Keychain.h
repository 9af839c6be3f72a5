#pragma once

#include <optional>
#include <string>

namespace pelu::assistant::Keychain {

// The cloud brain's API key from the user's keyring, absent on any failure. Until the keyring
// store is in place there is never a key, and the cloud brain reports itself not ready.
std::optional<std::string> readAPIKey();

} // namespace pelu::assistant::Keychain
