#include "Keychain.h"

namespace pelu::assistant::Keychain {

std::optional<std::string> readAPIKey() {
    return std::nullopt;
}

} // namespace pelu::assistant::Keychain
