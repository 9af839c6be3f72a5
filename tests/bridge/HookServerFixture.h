#pragma once

// A hook server started in the test's own home, and the client side of its requests, for the
// hook server's suites.

#include "bridge/HookServer.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace pelu::bridge::test {

using pelu::test::offMainThread;
using pelu::test::pumpUntil;

inline const std::string token(64, 'a');

inline std::string
request(const std::string& path, const std::string& body,
        const std::map<std::string, std::string>& headers = {{"x-pelu-token", token}},
        const std::string& method = "POST") {
    std::string bytes = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    return bytes + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string withToken(const std::string& path, const std::string& body,
                             std::map<std::string, std::string> headers = {}) {
    headers["x-pelu-token"] = token;
    return request(path, body, headers);
}

inline int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

inline std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// Whether the server has closed its end without writing anything.
inline bool closedUnanswered(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char byte;
    return ::poll(&ready, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

inline const std::string answered204 =
    "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
inline const std::string answered400 =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
inline const std::string answered401 =
    "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
inline const std::string answered404 =
    "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

inline std::string answered200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

inline const std::string claudeStop =
    R"({"session_id":"s1","hook_event_name":"Stop","cwd":"/w/app"})";
inline const std::string claudePermission =
    R"({"session_id":"s1","hook_event_name":"PermissionRequest","cwd":"/w/app","tool_name":"Bash","tool_input":{"command":"make"}})";
inline const std::string usageBody =
    R"({"rate_limits":{"five_hour":{"used_percentage":81.5,"resets_at":1765990800}}})";

// A started server in the test's own home, recording what reaches the model.
class HookServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<HookServer>(
            token, [this](const HookEnvelope& e) { events.push_back(e); },
            [this](const HookEnvelope& e, std::shared_ptr<PermissionReply> reply) {
                permissions.push_back(e);
                replies.push_back(std::move(reply));
            },
            [this](const UsageReading& r) { usages.push_back(r); });
        ASSERT_FALSE(server->start());
        path = server->socketPath();
    }

    // Sends the bytes, then reads the whole answer, while the main loop serves.
    std::string exchange(const std::string& bytes) {
        return offMainThread([&] {
            int fd = connectTo(path);
            sendAll(fd, bytes);
            std::string answer = readToEnd(fd);
            ::close(fd);
            return answer;
        });
    }

    std::unique_ptr<HookServer> server;
    std::string path;
    std::vector<HookEnvelope> events, permissions;
    std::vector<std::shared_ptr<PermissionReply>> replies;
    std::vector<UsageReading> usages;
};

} // namespace pelu::bridge::test
