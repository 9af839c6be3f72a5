/*
 * Turns the hook program's arguments into a HookCommand. parse finds the mode by position, and
 * only an unusable mode, argument count or null pointer fails the whole line; a badly formed agent
 * or event word is merely left out. The views in the result point into argv, whose strings must
 * outlive it.
 */
#include "hook/HookCommand.h"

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

bool isEventWord(std::string_view word) {
    if (word.empty() || word.size() > 64) {
        return false;
    }
    for (const char c : word) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

std::optional<HookCommand> HookCommand::parse(int argc, const char* const* argv) {
    // argc counts the program name, so one to three words are accepted.
    if (argc < 2 || argc > 4 || argv == nullptr) {
        return std::nullopt;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            return std::nullopt;
        }
    }
    // The mode is the last word, or the one before the event name.
    const int modeAt = argc == 4 ? 2 : argc - 1;
    // For "claude event Stop" argc is 4 and the mode is argv[2]; for "claude event" it is 3,
    // argv[2] again; a lone "event" is argv[1].
    std::optional<HookMode> mode = modeNamed(argv[modeAt]);
    if (!mode || (argc == 4 && *mode == HookMode::statusline)) {
        return std::nullopt;
    }
    HookCommand command{.mode = *mode};
    if (argc >= 3 && isAgentWord(argv[1])) {
        command.agent = std::string_view(argv[1]);
    }
    if (argc == 4 && isEventWord(argv[3])) {
        command.eventName = std::string_view(argv[3]);
    }
    return command;
}

} // namespace pelu::hook
