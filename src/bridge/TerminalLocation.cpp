/*
 * Turns the headers of a hook request into a record of where the agent runs, or into nothing when
 * no header holds a usable value. App and tty are checked here directly, while the other ids run
 * through the field list shared with the hook code, which supplies each header name and shape
 * check. A local table then picks the member that receives the value.
 */
#include "bridge/TerminalLocation.h"

#include "hook/TerminalInfo.h"

#include <string_view>

namespace pelu::bridge {

namespace {

using hook::TerminalIds;

// Where each id the hook program sends is kept; the TMUX value is kept as its socket path.
struct Kept {
    std::optional<std::string_view> TerminalIds::*sent;
    std::optional<std::string> TerminalLocation::*kept;
};

constexpr Kept keptIds[] = {
    {&TerminalIds::window, &TerminalLocation::windowId},
    {&TerminalIds::tmuxPane, &TerminalLocation::tmuxPane},
    {&TerminalIds::kittyWindow, &TerminalLocation::kittyWindow},
    {&TerminalIds::kittyListenOn, &TerminalLocation::kittyListenOn},
    {&TerminalIds::weztermPane, &TerminalLocation::weztermPane},
    {&TerminalIds::weztermSocket, &TerminalLocation::weztermSocket},
};

// The match is exact, so `name` must have the lower case used in the map. The pointer leads into
// `headers` and is valid only while that entry exists.
const std::string* find(const std::map<std::string, std::string>& headers, std::string_view name) {
    const auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

} // namespace

std::optional<TerminalLocation>
TerminalLocation::fromHeaders(const std::map<std::string, std::string>& headers) {
    TerminalLocation location;
    if (const std::string* app = find(headers, "x-pelu-app"); app && !app->empty()) {
        location.appBundleID = *app;
    }
    // A value starting with '?' counts as no tty. "pts/3" becomes "/dev/pts/3", while a full path
    // is kept as it is.
    if (const std::string* tty = find(headers, "x-pelu-tty");
        tty && !tty->empty() && tty->front() != '?') {
        location.tty = tty->starts_with("/dev/") ? *tty : "/dev/" + *tty;
    }
    for (const hook::TerminalIdField& field : hook::terminalIdFields) {
        const std::string* value = find(headers, field.header);
        if (!value || !field.hasShape(*value)) {
            continue;
        }
        // This field is absent from `keptIds` because only a part of its value is stored, not the
        // whole header.
        if (field.member == &TerminalIds::tmux) {
            location.tmuxSocket = std::string(hook::tmuxSocket(*value));
        }
        for (const Kept& id : keptIds) {
            if (id.sent == field.member) {
                location.*id.kept = *value;
            }
        }
    }
    if (location == TerminalLocation{}) {
        return std::nullopt;
    }
    return location;
}

} // namespace pelu::bridge
