#pragma once

// The least any hook server could cost per event, for the benchmarks that compare a server with
// it: a floor server that accepts a request on a Unix socket, parses it as the hook server does,
// checks the token, parses the body with the same JSON library and replies 204, one connection
// at a time with blocking calls and nothing else. It runs in a child process of its own. Also
// the client side of such a comparison: CPU time of any process, and a batch of events sent to
// a server one connection each, as the hook program sends them.

#include "HookTraffic.h"
#include "bridge/HTTPRequest.h"
#include "bridge/HookServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelu::bench {

// Seconds on the CPU of every thread of a process so far.
inline double cpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double nanoseconds = 0;
            stat >> nanoseconds;
            total += nanoseconds;
        }
        ::closedir(dir);
    }
    return total * 1e-9;
}

// The floor: serves until killed.
[[noreturn]] inline void serveFloor(int listener, const std::string& token) {
    const std::string noContent = bridge::HookServer::response(204);
    const std::string unauthorized = bridge::HookServer::response(401);
    const std::string badRequest = bridge::HookServer::response(400);
    std::string buffer;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        buffer.clear();
        bridge::HTTPParseResult parsed;
        char chunk[65536];
        ssize_t got;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
            buffer.append(chunk, static_cast<size_t>(got));
            parsed = bridge::HTTPRequest::parse(buffer);
            if (parsed.kind != bridge::HTTPParseResult::Kind::incomplete)
                break;
        }
        const std::string* answer = &badRequest;
        if (parsed.kind == bridge::HTTPParseResult::Kind::complete) {
            const auto presented = parsed.request->headers.find("x-pelu-token");
            if (presented == parsed.request->headers.end() ||
                !bridge::HookServer::tokenMatches(presented->second, token)) {
                answer = &unauthorized;
            } else if (!nlohmann::json::parse(parsed.request->body, nullptr, false)
                            .is_discarded()) {
                answer = &noContent;
            }
        }
        ::send(fd, answer->data(), answer->size(), MSG_NOSIGNAL);
        ::close(fd);
    }
}

// The floor server on `path` with `token`, in a child process that dies with this one; stop it
// with stopFloor.
inline pid_t startFloor(const std::string& path, const std::string& token) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener, SOMAXCONN)) {
        std::perror("floor server");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        serveFloor(listener, token);
    }
    ::close(listener);
    return pid;
}

inline void stopFloor(pid_t floor) {
    ::kill(floor, SIGKILL);
    ::waitpid(floor, nullptr, 0);
}

// CPU seconds of `server` per event over `count` events, sent one connection after another,
// taking `requests` in turn from `next` on (which moves on with them). A request that is not
// answered 204 counts as a failure.
inline double measureEvents(pid_t server, const std::string& path,
                            const std::vector<std::string>& requests, std::size_t& next, int count,
                            long& failures) {
    const std::string answer = bridge::HookServer::response(204);
    const double before = cpuSeconds(server);
    for (int i = 0; i < count; ++i) {
        const std::string& request = requests[next++ % requests.size()];
        const int fd = connectTo(path);
        const bool ok = fd >= 0 && sendAll(fd, request) && readToEnd(fd) == answer;
        if (fd >= 0)
            ::close(fd);
        failures += ok ? 0 : 1;
    }
    return (cpuSeconds(server) - before) / count;
}

} // namespace pelu::bench
