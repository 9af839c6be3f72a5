// Stores an API key in the keyring of the session bus it runs on, as the settings' key field
// does: pelu-store-key KEY.
#include "assistant/Keychain.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KEY\n", argv[0]);
        return 2;
    }
    const pelu::assistant::ActionResult result = pelu::assistant::Keychain::saveAPIKey(argv[1]);
    if (result.failed) {
        std::fprintf(stderr, "%s\n", result.text.c_str());
        return 1;
    }
    return 0;
}
