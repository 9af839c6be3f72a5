#pragma once

#include <optional>
#include <string_view>

namespace pelu::core {

// Which brain answers questions: the on-device model server or the cloud model.
enum class BrainMode { local, claude };

// "local" or "claude": how the mode is stored under the user default "brainMode".
constexpr std::string_view rawValue(BrainMode mode) {
    return mode == BrainMode::claude ? "claude" : "local";
}

// Exact, case-sensitive; any other stored text names no mode.
constexpr std::optional<BrainMode> brainModeFromRaw(std::string_view raw) {
    for (BrainMode mode : {BrainMode::local, BrainMode::claude}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace pelu::core
