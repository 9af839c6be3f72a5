#pragma once

// The hook server in a child process of its own, as the app runs it, for the benchmarks that
// measure it from outside. Fork it before anything else in the program touches Qt or starts a
// thread: the child builds its QCoreApplication and HookServer after the fork.
//
// The child serves $HOME/.pelu/pelu.sock with the given token and takes one-line commands from
// the parent on a pipe, answering each with one line on another:
//   "stats"   -> "events <n> permissions <n> held <n>"
//   "hold <n>" -> "holding", then "held <n>" once <n> permission requests are held
//   "answer"  -> every held request gets denyWithNote(<its session id>); "answered <n>"
//   "dispatcher" -> the class name of the event dispatcher the child's loop runs on
//   "quit"    -> the child leaves its event loop and exits
// Its first line is "ready <soft descriptor limit>" or "failed <reason>".

#include "bridge/HookServer.h"
#include "bridge/ReplyDecision.h"
#include "platform/Process.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelu::bench {

// Lines read from a descriptor, one at a time, with a time limit.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    std::optional<std::string> next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd watch{fd_, POLLIN, 0};
            int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Whatever complete lines have arrived, without waiting.
    std::vector<std::string> available() {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = next(std::chrono::milliseconds(1))) {
            lines.push_back(std::move(*line));
        }
        return lines;
    }

private:
    int fd_;
    std::string buffer_;
};

inline void writeLine(int fd, const std::string& line) {
    std::string bytes = line + "\n";
    std::string_view left = bytes;
    while (!left.empty()) {
        ssize_t put = ::write(fd, left.data(), left.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        left.remove_prefix(static_cast<std::size_t>(put));
    }
}

// The number of open descriptors of a process, from /proc/<pid>/fd.
inline int openDescriptors(pid_t pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count;
}

// A "<name>: <n> kB" field of /proc/<pid>/status in kB, e.g. "VmRSS" or "VmHWM"; -1 if absent.
inline long statusKilobytes(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The first three fields of /proc/loadavg: how busy the machine was around a measurement.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline rlimit openFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
}

// The CPUs this process may run on.
inline std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

inline bool pinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

class ServerProcess {
public:
    // Forks the server. With `cpu`, the child pins itself to that CPU before anything else.
    // Returns nothing when the child did not report ready within ten seconds.
    static std::optional<ServerProcess> start(const std::string& token,
                                              std::optional<int> cpu = std::nullopt) {
        int commands[2];
        int replies[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            return std::nullopt;
        }
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            return std::nullopt;
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(commands[1]);
            ::close(replies[0]);
            if (cpu) {
                pinTo({*cpu});
            }
            ::_exit(serve(token, commands[0], replies[1]));
        }
        ::close(commands[0]);
        ::close(replies[1]);
        ServerProcess process(pid, commands[1], replies[0]);
        std::optional<std::string> first = process.replies_.next(std::chrono::seconds(10));
        if (!first || !first->starts_with("ready ")) {
            std::fprintf(stderr, "server did not start: %s\n", first ? first->c_str() : "(silent)");
            return std::nullopt;
        }
        process.descriptorLimit_ = std::strtol(first->c_str() + 6, nullptr, 10);
        return process;
    }

    ServerProcess(ServerProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), commandFd_(std::exchange(other.commandFd_, -1)),
          replyFd_(std::exchange(other.replyFd_, -1)), replies_(std::move(other.replies_)),
          descriptorLimit_(other.descriptorLimit_) {}
    ServerProcess& operator=(ServerProcess&&) = delete;
    ~ServerProcess() { stop(); }

    pid_t pid() const { return pid_; }
    // The child's soft limit on open descriptors after it raised it.
    long descriptorLimit() const { return descriptorLimit_; }

    void send(const std::string& command) { writeLine(commandFd_, command); }
    std::optional<std::string> await(std::chrono::milliseconds timeout) {
        return replies_.next(timeout);
    }
    std::optional<std::string> ask(const std::string& command,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        send(command);
        return await(timeout);
    }

    // The "events" (or "permissions", "held") figure of a "stats" reply; -1 when unreadable.
    long stat(const std::string& name) {
        std::optional<std::string> line = ask("stats");
        std::istringstream words(line.value_or(""));
        std::string word;
        long value = -1;
        while (words >> word) {
            if (word == name) {
                words >> value;
                return value;
            }
        }
        return -1;
    }

    // Asks the child to quit and reaps it; kills it when it does not go within five seconds.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        send("quit");
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(2000);
        }
        ::close(commandFd_);
        ::close(replyFd_);
        pid_ = -1;
    }

private:
    ServerProcess(pid_t pid, int commandFd, int replyFd)
        : pid_(pid), commandFd_(commandFd), replyFd_(replyFd), replies_(replyFd) {}

    // The child's whole life.
    static int serve(const std::string& token, int commandFd, int replyFd) {
        platform::ignoreBrokenPipes();
        platform::raiseOpenFileLimit();
        int argc = 1;
        char name[] = "pelu-bench-server";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);

        long events = 0;
        long permissions = 0;
        long target = -1;
        std::vector<std::pair<std::string, std::shared_ptr<bridge::PermissionReply>>> held;
        auto server = std::make_unique<bridge::HookServer>(
            token, [&](const bridge::HookEnvelope&) { ++events; },
            [&](const bridge::HookEnvelope& envelope,
                std::shared_ptr<bridge::PermissionReply> reply) {
                ++permissions;
                held.emplace_back(envelope.session.raw, std::move(reply));
                if (static_cast<long>(held.size()) == target) {
                    writeLine(replyFd, "held " + std::to_string(target));
                }
            },
            nullptr);
        if (std::error_code error = server->start()) {
            writeLine(replyFd, "failed " + error.message());
            return 1;
        }
        writeLine(replyFd, "ready " + std::to_string(openFileLimit().rlim_cur));

        std::string pending;
        QSocketNotifier commands(commandFd, QSocketNotifier::Read);
        QObject::connect(&commands, &QSocketNotifier::activated, [&] {
            char chunk[4096];
            ssize_t got = ::read(commandFd, chunk, sizeof chunk);
            if (got <= 0) {
                QCoreApplication::quit(); // the parent went away
                return;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "stats") {
                    writeLine(replyFd, "events " + std::to_string(events) + " permissions " +
                                           std::to_string(permissions) + " held " +
                                           std::to_string(held.size()));
                } else if (line.starts_with("hold ")) {
                    target = std::strtol(line.c_str() + 5, nullptr, 10);
                    writeLine(replyFd, "holding");
                    if (static_cast<long>(held.size()) == target) {
                        writeLine(replyFd, "held " + std::to_string(target));
                    }
                } else if (line == "answer") {
                    for (auto& [session, reply] : held) {
                        reply->send(bridge::ReplyDecision::denyWithNote(session));
                    }
                    const std::size_t answered = held.size();
                    held.clear();
                    held.shrink_to_fit();
                    target = -1;
                    writeLine(replyFd, "answered " + std::to_string(answered));
                } else if (line == "dispatcher") {
                    const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
                    writeLine(replyFd, loop ? loop->metaObject()->className() : "none");
                } else if (line == "quit") {
                    QCoreApplication::quit();
                }
            }
        });
        QCoreApplication::exec();
        held.clear();
        server.reset();
        return 0;
    }

    pid_t pid_;
    int commandFd_;
    int replyFd_;
    LineReader replies_;
    long descriptorLimit_ = 0;
};

} // namespace pelu::bench
