#include "TerminalLocation.h"

namespace pelu::bridge {

std::optional<TerminalLocation>
TerminalLocation::fromHeaders(const std::optional<std::string>& app,
                              const std::optional<std::string>& tty) {
    TerminalLocation location;
    if (app && !app->empty()) {
        location.appBundleID = *app;
    }
    if (tty && !tty->empty() && tty->front() != '?') {
        location.tty = tty->starts_with("/dev/") ? *tty : "/dev/" + *tty;
    }
    if (!location.appBundleID && !location.tty) {
        return std::nullopt;
    }
    return location;
}

} // namespace pelu::bridge
