#pragma once

#include <filesystem>

namespace pelu::platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config.
std::filesystem::path configHome();

} // namespace pelu::platform
