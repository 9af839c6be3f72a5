// pelu-keyring-probe: prints the cloud brain's key as the app reads it from the keyring on the
// session bus it is run on, or "no key". The end-to-end cases run it on the app's own bus, to see
// what the settings stored there.
#include "assistant/Keychain.h"

#include <cstdio>

int main() {
    const std::optional<std::string> key = pelu::assistant::Keychain::readAPIKey();
    std::printf("%s\n", key ? key->c_str() : "no key");
    return 0;
}
