#pragma once

#include <string>

namespace pelu::hook {

// A Claude permission decision as the app sends it.
inline const std::string decisionJson =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

// The app's answer carrying `body`.
inline std::string okResponse(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

} // namespace pelu::hook
