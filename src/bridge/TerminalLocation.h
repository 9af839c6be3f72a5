#pragma once

#include <map>
#include <optional>
#include <string>

namespace pelu::bridge {

// Where the agent runs, as the hook program reports it: the terminal app and tty, and what
// names the terminal's window and the agent's pane. Every field present has its shape.
struct TerminalLocation {
    std::optional<std::string> appBundleID;   // a desktop-file id; never empty when present
    std::optional<std::string> tty;           // always begins with "/dev/" when present
    std::optional<std::string> windowId;      // the X window the terminal named, digits
    std::optional<std::string> tmuxSocket;    // the tmux server's socket, an absolute path
    std::optional<std::string> tmuxPane;      // "%" and digits
    std::optional<std::string> kittyWindow;   // digits
    std::optional<std::string> kittyListenOn; // "unix:…" or "tcp:…"
    std::optional<std::string> weztermPane;   // digits
    std::optional<std::string> weztermSocket; // an absolute path

    // From the request's headers (names in lower case): "x-pelu-app", "x-pelu-tty" and the ids
    // the hook program sends. A value without its shape is dropped; absent when nothing is left.
    static std::optional<TerminalLocation>
    fromHeaders(const std::map<std::string, std::string>& headers);

    bool operator==(const TerminalLocation&) const = default;
};

} // namespace pelu::bridge
