/*
 * Builds the configuration path from the environment on each call, without checking that the
 * folder exists.
 */
#include "platform/Paths.h"

#include <cstdlib>

namespace pelu::platform {

std::filesystem::path configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    // With HOME unset this is the relative path .config.
    return std::filesystem::path(home ? home : "") / ".config";
}

} // namespace pelu::platform
