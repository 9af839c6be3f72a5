#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelu::platform {

// A password in the user's keyring, reached over the Secret Service on the session bus
// (gnome-keyring, KeePassXC, KWallet). The item is known by its service and account and by the
// schema name the keyring records with them: an item someone else made with the same service
// and account is neither read, replaced nor removed here. Every call waits on the calling
// thread for the keyring's answer, which may be an unlock prompt. With no session bus, or no
// keyring on it, a call fails at once; a keyring the bus has to start gets 3 s to come up.
struct SecretItem {
    std::string schema; // a fixed reverse-domain name
    std::string service;
    std::string account;
    std::string label; // what keyring managers show
};

enum class SecretStatus {
    done,
    unreachable, // no session bus, or no keyring on it
    refused,     // the keyring answered no: locked, its prompt dismissed, no collection to use
};

// The item's bytes as stored; nothing when there is no such item or on any failure.
std::optional<std::string> readSecret(const SecretItem& item);

// Stores the bytes (as text) in the default collection, replacing the item in the same call:
// when the store fails, the item stored before is still there.
SecretStatus storeSecret(const SecretItem& item, std::string_view bytes);

// Deletes the item. Done when none is left, also when there was none; refused when the keyring
// kept it (a locked keyring keeps its items without an error).
SecretStatus removeSecret(const SecretItem& item);

} // namespace pelu::platform
