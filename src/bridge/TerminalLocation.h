#pragma once

#include <optional>
#include <string>

namespace pelu::bridge {

// Where the agent runs, as the hook program reports it.
struct TerminalLocation {
    std::optional<std::string> appBundleID; // never empty when present
    std::optional<std::string> tty;         // always begins with "/dev/" when present

    // From the "x-pelu-app" and "x-pelu-tty" headers; absent when neither says anything.
    static std::optional<TerminalLocation> fromHeaders(const std::optional<std::string>& app,
                                                       const std::optional<std::string>& tty);

    bool operator==(const TerminalLocation&) const = default;
};

} // namespace pelu::bridge
