// pelu-hook: started by a coding agent on every hook event. It forwards the event's JSON to Pelu
// over the support folder's socket and, for a permission request, hands Pelu's decision back on
// standard output. Whenever Pelu can't be reached it exits 0 without a word, so the agent goes
// on as if no hook were installed: exiting non-zero would block the agent.
//
// As Claude's status line it forwards the status input (which carries the plan usage) to Pelu
// and prints what the user's previous status line prints.
//
// `pelu-hook --version` prints its version; any other word it does not know is ignored.

#include "hook/HookCommand.h"
#include "hook/HookRequest.h"
#include "hook/HookResponse.h"
#include "hook/JsonObjectScan.h"
#include "hook/TerminalInfo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelu::hook {
namespace {

bool debugging = false;

// One short line on standard error, only when PELU_HOOK_DEBUG is set.
void fail(const char* what, int error = 0) {
    if (!debugging) {
        return;
    }
    const char* reason = error != 0 ? std::strerror(error) : "";
    iovec parts[] = {
        {const_cast<char*>("pelu-hook: "), 11},
        {const_cast<char*>(what), std::strlen(what)},
        {const_cast<char*>(": "), error != 0 ? 2u : 0u},
        {const_cast<char*>(reason), std::strlen(reason)},
        {const_cast<char*>("\n"), 1},
    };
    ssize_t ignored = ::writev(STDERR_FILENO, parts, 5);
    (void)ignored;
}

enum class ReadResult { ok, tooBig, failed };

// Reads `fd` to its end, keeping at most `limit` bytes. With `drain`, a longer input is read on
// to its end without keeping anything, so that the writer never meets a closed pipe.
ReadResult readAll(int fd, std::string& out, std::size_t limit, bool drain) {
    std::size_t used = 0;
    out.resize(16384);
    for (;;) {
        if (used == out.size()) {
            if (used > limit) {
                if (!drain) {
                    return ReadResult::tooBig;
                }
                break;
            }
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ssize_t got = ::read(fd, out.data() + used, out.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("read failed", errno);
            return ReadResult::failed;
        }
        if (got == 0) {
            out.resize(used);
            return used > limit ? ReadResult::tooBig : ReadResult::ok;
        }
        used += static_cast<std::size_t>(got);
    }
    char scratch[16384];
    for (;;) {
        ssize_t got = ::read(fd, scratch, sizeof scratch);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return ReadResult::tooBig;
        }
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Sends head and body in as few calls as the socket allows.
bool sendRequest(int socket, std::string_view head, std::string_view body) {
    iovec parts[] = {{const_cast<char*>(head.data()), head.size()},
                     {const_cast<char*>(body.data()), body.size()}};
    iovec* next = parts;
    std::size_t left = body.empty() ? 1 : 2;
    while (left > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = left;
        ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        auto count = static_cast<std::size_t>(sent);
        while (left > 0 && count >= next->iov_len) {
            count -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + count;
            next->iov_len -= count;
        }
    }
    return true;
}

// Connects to "pelu.sock" in the support folder. A path too long for a socket address is
// reached through the folder's open descriptor instead. Fails rather than waits when the app
// stopped accepting connections.
int connectToServer(const std::string& folder, int folderFd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/pelu.sock";
    if (path.size() >= sizeof address.sun_path) {
        path = "/proc/self/fd/" + std::to_string(folderFd) + "/pelu.sock";
        if (path.size() >= sizeof address.sun_path) {
            return -1;
        }
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("socket failed", errno);
        return -1;
    }
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || ::fcntl(fd, F_SETFL, 0) < 0) {
        fail("cannot reach Pelu", errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits, as long as it takes, for the server's answer. Returns the decision body or nothing.
std::string_view awaitDecision(int socket, std::string& received) {
    std::size_t used = 0;
    received.resize(4096);
    for (;;) {
        if (used == received.size()) {
            received.resize(std::min(received.size() * 2, maxResponseBytes + 1));
        }
        ssize_t got = ::recv(socket, received.data() + used, received.size() - used, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("answer lost", errno);
            return {};
        }
        used += static_cast<std::size_t>(got);
        HookResponse response =
            HookResponse::read(std::string_view(received.data(), used), got == 0);
        if (response.state == HookResponse::State::decision) {
            return response.body;
        }
        if (response.state == HookResponse::State::noDecision) {
            return {};
        }
    }
}

// The support folder of $HOME, opened for the duration of one run.
class SupportFolder {
public:
    SupportFolder() = default;
    SupportFolder(const SupportFolder&) = delete;
    SupportFolder& operator=(const SupportFolder&) = delete;
    ~SupportFolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // False when HOME is not set or the folder is missing.
    bool open() {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            fail("HOME is not set");
            return false;
        }
        path_ = std::string(home) + "/.pelu";
        fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            fail("no support folder", errno);
            return false;
        }
        return true;
    }

    // A regular file of the folder of at most `limit` bytes; nothing when it is missing,
    // unreadable, longer, or anything but a regular file. Opening never waits: a FIFO there
    // must not hold the agent up.
    std::optional<std::string> read(const char* name, std::size_t limit) const {
        const int fd = ::openat(fd_, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            return std::nullopt;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::uintmax_t>(info.st_size) > limit) {
            ::close(fd);
            return std::nullopt;
        }
        std::string content;
        const ReadResult result = readAll(fd, content, limit, false);
        ::close(fd);
        if (result != ReadResult::ok) {
            return std::nullopt;
        }
        return content;
    }

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Sends one request with the token and returns the connected socket for the answer, or -1
// when Pelu can't be reached (nothing sent). The terminal headers go with agent events only.
int sendToPelu(const SupportFolder& folder, std::string_view path,
               std::optional<std::string_view> agent, bool withTerminal, std::string_view body) {
    std::optional<std::string> tokenText = folder.read("token", maxTokenFileBytes);
    if (!tokenText) {
        fail("no token", errno);
        return -1;
    }
    std::optional<std::string_view> token = tokenFromFile(*tokenText);
    if (!token) {
        fail("token unreadable");
        return -1;
    }

    int socket = connectToServer(folder.path(), folder.fd());
    if (socket < 0) {
        return -1;
    }

    TerminalInfo terminal;
    if (withTerminal) {
        terminal = TerminalInfo::probe("/proc", environ);
    }
    HookRequest request{
        .path = path,
        .token = *token,
        .agent = agent,
        .app = terminal.app,
        .tty = terminal.tty ? std::optional<std::string_view>(*terminal.tty) : std::nullopt,
        .ids = terminal.ids,
    };
    std::optional<std::string> head = requestHead(request, body.size());
    if (!head) {
        fail("event too large");
        ::close(socket);
        return -1;
    }
    if (!sendRequest(socket, *head, body)) {
        fail("send failed", errno);
        ::close(socket);
        return -1;
    }
    return socket;
}

void forward(const HookCommand& command) {
    std::string body;
    if (ReadResult result = readAll(STDIN_FILENO, body, maxRequestBytes, true);
        result != ReadResult::ok) {
        if (result == ReadResult::tooBig) {
            fail("event too large");
        }
        return;
    }
    if (command.eventName) {
        // The agent's payload may not name its event: name it after the key the hook was
        // registered under.
        if (std::optional<std::string> named = withEventName(body, *command.eventName)) {
            body = std::move(*named);
        }
    }

    SupportFolder folder;
    if (!folder.open()) {
        return;
    }
    const bool permission = command.mode == HookMode::permission;
    int socket =
        sendToPelu(folder, permission ? "/permission" : "/event", command.agent, true, body);
    if (socket < 0) {
        return;
    }
    if (!permission) {
        // The server answers 204 before it acts on an event: nothing to wait for.
        ::close(socket);
        return;
    }

    // Keep both directions open while waiting: the server takes the end of our stream as the
    // hook going away and drops the ask.
    std::string received;
    std::string_view decision = awaitDecision(socket, received);
    ::close(socket);
    if (!decision.empty() && !writeAll(STDOUT_FILENO, decision)) {
        fail("write failed", errno);
    }
}

// The command of the status line the user had before ours, as saved in the support folder.
// Nothing when there is none, and never a command that would run the hook program again.
std::optional<std::string> previousStatusLine(const SupportFolder& folder) {
    std::optional<std::string> saved = folder.read("statusline-previous.json", maxRequestBytes);
    if (!saved) {
        return std::nullopt;
    }
    std::optional<JsonObjectScan> scan = JsonObjectScan::read(*saved);
    const JsonObjectScan::Member* member = scan ? scan->find("command") : nullptr;
    std::optional<std::string> command = member ? unescapeJsonString(member->value) : std::nullopt;
    if (!command || command->empty() || command->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (command->find("pelu-hook") != std::string::npos) {
        fail("previous status line runs pelu-hook");
        return std::nullopt;
    }
    return command;
}

// Runs the command through /bin/sh with `input` on its standard input and our standard output
// and error as its own, and waits for it.
void runStatusLine(const std::string& command, std::string_view input) {
    int feed[2];
    if (::pipe2(feed, O_CLOEXEC) != 0) {
        fail("pipe failed", errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[0], STDIN_FILENO);
    // We ignore SIGPIPE; the user's command must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char shell[] = "sh";
    char dashC[] = "-c";
    std::string text = command;
    char* arguments[] = {shell, dashC, text.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(feed[0]);
    if (spawned != 0) {
        ::close(feed[1]);
        fail("cannot run the previous status line", spawned);
        return;
    }
    // A command that stops reading early only ends our writing (EPIPE).
    writeAll(feed[1], input);
    ::close(feed[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Claude's status line: hands the input (plan usage among it) to Pelu without waiting, then
// prints what the user's own status line prints for the same input.
void statusLine() {
    std::string input;
    const ReadResult read = readAll(STDIN_FILENO, input, maxRequestBytes, true);
    if (read != ReadResult::ok) {
        fail(read == ReadResult::tooBig ? "status too large" : "status unreadable");
        input.clear();
    }
    SupportFolder folder;
    if (!folder.open()) {
        return;
    }
    std::optional<std::string> previous = previousStatusLine(folder);
    if (read == ReadResult::ok) {
        int socket = sendToPelu(folder, "/usage", std::nullopt, false, input);
        if (socket >= 0) {
            ::close(socket);
        }
    }
    if (previous) {
        runStatusLine(*previous, input);
    }
}

} // namespace
} // namespace pelu::hook

int main(int argc, char** argv) {
    using namespace pelu::hook;
    std::signal(SIGPIPE, SIG_IGN);
    debugging = std::getenv("PELU_HOOK_DEBUG") != nullptr;

    if (argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0) {
        writeAll(STDOUT_FILENO, "pelu-hook " PELU_VERSION "\n");
        return 0;
    }

    std::optional<HookCommand> command = HookCommand::parse(argc, argv);
    if (!command) {
        return 0;
    }
    try {
        switch (command->mode) {
        case HookMode::event:
        case HookMode::permission:
            forward(*command);
            break;
        case HookMode::statusline:
            statusLine();
            break;
        }
    } catch (...) {
        // Out of memory: fail open like every other failure.
    }
    return 0;
}
