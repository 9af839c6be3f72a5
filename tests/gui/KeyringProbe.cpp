// pelu-keyring-probe: prints the cloud brain's key as the app reads it from the keyring on the
// session bus it is run on, or "no key". The end-to-end cases run it on the app's own bus, to see
// what the settings stored there. With `--store KEY` it stores the key there instead, as the
// settings' key field does, before the app starts.
#include "assistant/Keychain.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--store") == 0) {
        const pelu::assistant::ActionResult saved = pelu::assistant::Keychain::saveAPIKey(argv[2]);
        if (saved.failed) {
            std::fprintf(stderr, "%s\n", saved.text.c_str());
            return 1;
        }
        return 0;
    }
    const std::optional<std::string> key = pelu::assistant::Keychain::readAPIKey();
    std::printf("%s\n", key ? key->c_str() : "no key");
    return 0;
}
