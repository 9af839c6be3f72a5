#pragma once

#include "hook/TerminalInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelu::hook {

// The hook server refuses a request (head and body together) larger than this.
inline constexpr std::size_t maxRequestBytes = 1048576;
// A token file longer than this is not read.
inline constexpr std::size_t maxTokenFileBytes = 1024;

// One request to the hook server, everything but the body.
struct HookRequest {
    std::string_view path; // "/event" or "/permission"
    std::string_view token;
    std::optional<std::string_view> agent; // "x-pelu-agent"
    std::optional<std::string_view> app;   // "x-pelu-app"
    std::optional<std::string_view> tty;   // "x-pelu-tty"
    TerminalIds ids;                       // each under its own header, after the tty

    bool operator==(const HookRequest&) const = default;
};

// The bytes sent before a body of `bodySize` bytes: the request line, the headers and the blank
// line. Nothing when head and body together would be larger than maxRequestBytes, or when a
// header value holds a line break (it would end the header early).
std::optional<std::string> requestHead(const HookRequest& request, std::size_t bodySize);

// The token as its file holds it: trimmed of white space at both ends. Nothing when that leaves
// it empty or when a line break remains inside it.
std::optional<std::string_view> tokenFromFile(std::string_view content);

} // namespace pelu::hook
