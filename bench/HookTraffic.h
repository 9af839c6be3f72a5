#pragma once

// What the hook benchmarks send to the hook server, the client side of one request, and the
// temporary home that server and hook program share.

#include "bridge/Json.h"
#include "bridge/SupportFolder.h"
#include "hook/HookRequest.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace pelu::bench {

using bridge::Json;

// A Claude Code "PostToolUse" body of about 1 KB, as it arrives after a shell command.
inline std::string postToolUse(const std::string& session) {
    std::string output;
    for (int test = 1; output.size() < 560; ++test) {
        output += "PASS src/components/Button" + std::to_string(test) +
                  ".test.tsx (0.8 s)\n  renders its label and calls onClick once\n";
    }
    Json body{{"session_id", session},
              {"transcript_path",
               "/home/user/.claude/projects/-home-user-code-app/" + session + ".jsonl"},
              {"cwd", "/home/user/code/app"},
              {"permission_mode", "default"},
              {"hook_event_name", "PostToolUse"},
              {"tool_name", "Bash"},
              {"tool_input",
               {{"command", "npm test -- --runInBand src/components"},
                {"description", "Run the component tests"}}},
              {"tool_response",
               {{"stdout", output}, {"stderr", ""}, {"interrupted", false}, {"isImage", false}}}};
    return bridge::encodeCompact(body);
}

// A Claude Code "PermissionRequest" body for a shell command.
inline std::string permissionRequest(const std::string& session) {
    Json body{{"session_id", session},
              {"transcript_path", "/home/user/.claude/projects/app/" + session + ".jsonl"},
              {"cwd", "/home/user/code/app"},
              {"permission_mode", "default"},
              {"hook_event_name", "PermissionRequest"},
              {"tool_name", "Bash"},
              {"tool_input", {{"command", "make test"}, {"description", "Run the tests"}}}};
    return bridge::encodeCompact(body);
}

// A Claude Code hook body of any other kind: the fields every event carries, and `more`.
inline std::string claudeEvent(const std::string& session, const std::string& name,
                               Json more = Json::object()) {
    Json body{{"session_id", session},
              {"transcript_path", "/home/user/.claude/projects/app/" + session + ".jsonl"},
              {"cwd", "/home/user/code/app"},
              {"permission_mode", "default"},
              {"hook_event_name", name}};
    body.update(more);
    return bridge::encodeCompact(body);
}

// The bodies one turn of an agent sends, in order: the session (re)starts, the user's prompt,
// four shell commands before and after they run, a notification that the agent waits for the
// user, and the end of the turn.
inline std::vector<std::string> turnEvents(const std::string& session) {
    std::vector<std::string> turn{
        claudeEvent(session, "SessionStart", {{"source", "resume"}}),
        claudeEvent(session, "UserPromptSubmit", {{"prompt", "Make the component tests pass"}})};
    for (int tool = 0; tool < 4; ++tool) {
        turn.push_back(
            claudeEvent(session, "PreToolUse",
                        {{"tool_name", "Bash"},
                         {"tool_input", {{"command", "npm test -- --runInBand src/components"}}}}));
        turn.push_back(postToolUse(session));
    }
    turn.push_back(claudeEvent(
        session, "Notification",
        {{"notification_type", "idle_prompt"}, {"message", "Claude is waiting for your input"}}));
    turn.push_back(claudeEvent(session, "Stop",
                               {{"stop_hook_active", false},
                                {"last_assistant_message", "All component tests pass now."}}));
    return turn;
}

// The bytes the hook program sends for this body (no terminal headers).
inline std::string hookRequest(std::string_view path, std::string_view token,
                               const std::string& body) {
    hook::HookRequest request{.path = path, .token = token, .agent = "claude"};
    return hook::requestHead(request, body.size()).value_or("") + body;
}

inline int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

inline std::string readToEnd(int fd) {
    std::string bytes;
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// Nearest-rank percentile (0 < p <= 100) of the samples.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

inline double median(std::vector<double> samples) {
    return percentile(std::move(samples), 50);
}

// A temporary home whose support folder holds the token. It becomes $HOME when made.
class BenchHome {
public:
    BenchHome() {
        ::setenv("HOME", dir_.str().c_str(), 1);
        auto token = bridge::SupportFolder::loadOrCreateToken();
        if (!token) {
            std::fprintf(stderr, "cannot create the token: %s\n", token.error().message().c_str());
            std::exit(1);
        }
        token_ = token.value();
        socketPath_ = bridge::SupportFolder::socketFile().string();
    }

    const std::string& token() const { return token_; }
    std::string path() const { return dir_.str(); }
    const std::string& socketPath() const { return socketPath_; }

private:
    test::TempDir dir_;
    std::string token_;
    std::string socketPath_;
};

} // namespace pelu::bench
