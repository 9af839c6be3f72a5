/*
 * Starts a program with posix_spawn, gathers what it prints through a pipe and ends it. When the
 * program is not found or cannot be spawned, the constructor leaves pid_ and out_ at -1 and throws
 * nothing, so callers ask started(). The pipe is read only when the owner asks: waitForOutput,
 * output and linesStartingWith all go through readAvailable, which appends to output_. A program
 * that fills the pipe in between blocks until the next such call. out_ becomes -1 at the end of
 * the output and pid_ once the child is reaped, independently of each other.
 */
#include "support/ChildProcess.h"

#include "support/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelu::test {

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The `<=` is harmless for a PATH that ends in a colon: the empty last entry is looked at once
    // and passed over by `end > start`.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        struct stat info {};
        // Folders pass the X_OK test too, as it means they can be searched, so only regular files
        // count.
        if (end > start && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, Errors errors) {
    const std::string program = findProgram(path);
    if (program.empty()) {
        return;
    }
    // argv and envp point into these strings, so both vectors must be complete before the first
    // pointer is taken and must live until the spawn: growing a vector moves its strings.
    std::vector<std::string> envStrings = environmentStrings(env);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (std::string& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    for (std::string& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both ends out of other children. A stray copy of the write end would
    // hold the pipe open and the end of the output would never show. The copy that dup2 puts on
    // descriptor 1 does not have the flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors == Errors::discarded) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    out_ = out[0];
}

ChildProcess::~ChildProcess() {
    stop();
}

void ChildProcess::readAvailable(int waitMilliseconds) {
    // Waits for the first chunk, then takes whatever else is already there.
    for (int wait = waitMilliseconds; out_ >= 0; wait = 0) {
        pollfd fd{out_, POLLIN, 0};
        // Time up and a failed poll both return with out_ still open, so a later call can go on
        // reading.
        if (poll(&fd, 1, wait) <= 0) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // Zero bytes mean that no write end is left. An error other than EINTR counts as the end
        // too; after EINTR the loop polls again without waiting.
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(out_);
            out_ = -1;
        }
    }
}

bool ChildProcess::waitForOutput(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(output_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) {
            return done(output_);
        }
        // Waits in slices of at most 50 ms: with 120 ms left it waits up to 50, then `done` is
        // asked again.
        readAvailable(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    return true;
}

const std::string& ChildProcess::output() {
    readAvailable(0);
    return output_;
}

// A last line without its newline is left out until the rest arrives: with the prefix "ID ", the
// output "ID 7\nID 1" gives only "7".
std::vector<std::string> ChildProcess::linesStartingWith(const std::string& prefix) {
    readAvailable(0);
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = output_.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        if (output_.compare(start, prefix.size(), prefix) == 0) {
            lines.push_back(output_.substr(start + prefix.size(), end - start - prefix.size()));
        }
        start = end + 1;
    }
    return lines;
}

void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // 100 tries 10 ms apart make up the second of grace.
        for (int i = 0; i < 100 && !ended; ++i) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            // An error other than EINTR means there is no such child to wait for, so it counts as
            // ended and no SIGKILL follows.
            ended = r == pid_ || (r < 0 && errno != EINTR);
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Forgetting the pid keeps a second call from signalling another process that has since
        // been given the same number.
        pid_ = -1;
    }
    // Whatever was still unread in the pipe is lost here; output_ keeps what was collected before.
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

} // namespace pelu::test
