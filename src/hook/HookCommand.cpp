#include "HookCommand.h"

namespace pelu::hook {

namespace {

std::optional<HookMode> modeNamed(std::string_view word) {
    if (word == "event") {
        return HookMode::event;
    }
    if (word == "permission") {
        return HookMode::permission;
    }
    if (word == "statusline") {
        return HookMode::statusline;
    }
    return std::nullopt;
}

} // namespace

bool isAgentWord(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    for (char c : word) {
        if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return true;
}

std::optional<HookCommand> HookCommand::parse(int argc, const char* const* argv) {
    if (argc < 2 || argc > 3 || argv == nullptr) {
        return std::nullopt;
    }
    const char* modeWord = argv[argc - 1];
    if (modeWord == nullptr) {
        return std::nullopt;
    }
    std::optional<HookMode> mode = modeNamed(modeWord);
    if (!mode) {
        return std::nullopt;
    }
    HookCommand command{.mode = *mode};
    if (argc == 3 && argv[1] != nullptr && isAgentWord(argv[1])) {
        command.agent = std::string_view(argv[1]);
    }
    return command;
}

} // namespace pelu::hook
