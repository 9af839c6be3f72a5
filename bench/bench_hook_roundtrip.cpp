// What an agent pays per hook event: the wall time from spawning `pelu-hook claude event` (its
// standard input a ~1 KB "PostToolUse" body in a pipe) to its exit, against spawning /bin/true
// and curl posting the same body, interleaved run by run. First with a hook server running in
// a child process, then with the app absent (its socket left behind, and no socket at all).
//
// Run: cmake --build --preset default && build/default/bench/bench_hook_roundtrip [runs]
// (runs per program, default 1000; about 20 s). Needs curl on the PATH for its third column.

#include "HookTraffic.h"
#include "ServerProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace pelu;
using namespace pelu::bench;

namespace {

// A program with its arguments and environment, ready for posix_spawn.
class Command {
public:
    Command(std::string label, std::vector<std::string> arguments, const std::string& home)
        : label(std::move(label)), arguments_(std::move(arguments)) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("HOME=")) {
                environment_.emplace_back(*entry);
            }
        }
        environment_.push_back("HOME=" + home);
        for (std::string& argument : arguments_) {
            argv_.push_back(argument.data());
        }
        argv_.push_back(nullptr);
        for (std::string& variable : environment_) {
            envp_.push_back(variable.data());
        }
        envp_.push_back(nullptr);
    }

    // Spawns the program with `input` waiting in its standard input pipe and its output thrown
    // away, and waits for it. The time covers spawn to reaped exit; the status is -1 when it
    // could not be spawned or did not exit normally.
    double run(const std::string& input, int& status) const {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            status = -1;
            return 0;
        }
        // A small body fits the pipe's buffer: write it all before the program starts.
        ssize_t put = ::write(in[1], input.data(), input.size());
        ::close(in[1]);
        int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);

        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int spawned = ::posix_spawn(&pid, argv_[0], &actions, nullptr, argv_.data(), envp_.data());
        int wait = 0;
        if (spawned == 0) {
            while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
            }
        }
        const auto end = std::chrono::steady_clock::now();

        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(devNull);
        status = spawned == 0 && put == static_cast<ssize_t>(input.size()) && WIFEXITED(wait)
                     ? WEXITSTATUS(wait)
                     : -1;
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    std::string label;

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

struct Column {
    const Command* command;
    std::vector<double> times;
    int failures = 0;
};

// Runs the commands in turn, A B C A B C ..., `runs` times each after a few unrecorded runs.
void interleave(std::vector<Column>& columns, const std::string& input, int runs) {
    int status = 0;
    for (int warmUp = 0; warmUp < 20; ++warmUp) {
        for (Column& column : columns) {
            column.command->run(input, status);
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (Column& column : columns) {
            column.times.push_back(column.command->run(input, status));
            if (status != 0) {
                ++column.failures;
            }
        }
    }
}

void report(const std::vector<Column>& columns) {
    for (const Column& column : columns) {
        std::printf("  %-44s p50 %7.3f ms   p99 %7.3f ms   failed runs %d\n",
                    column.command->label.c_str(), percentile(column.times, 50),
                    percentile(column.times, 99), column.failures);
    }
}

void ratio(const Column& hook, const Column& baseline, double target) {
    const double value = percentile(hook.times, 50) / percentile(baseline.times, 50);
    std::printf("  %s p50 / %s p50 = %.2f (target <= %.1f: %s)\n", hook.command->label.c_str(),
                baseline.command->label.c_str(), value, target, value <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    platform::ignoreBrokenPipes();
    const std::string hookProgram = PELU_HOOK_PROGRAM;
    const std::string curlProgram = std::filesystem::exists("/usr/bin/curl") ? "/usr/bin/curl" : "";

    BenchHome home;
    std::optional<ServerProcess> server = ServerProcess::start(home.token());
    if (!server) {
        return 1;
    }
    const std::string body = postToolUse("0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4");
    std::printf("hook round trip: %d runs per program, interleaved; body %zu bytes; %ld CPUs; "
                "load average %s\n",
                runs, body.size(), sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());

    const Command hook("pelu-hook claude event", {hookProgram, "claude", "event"}, home.path());
    const Command truth("/bin/true", {"/bin/true"}, home.path());
    const Command curl("curl --unix-socket ... /event",
                       {curlProgram, "-sS", "-f", "-o", "/dev/null", "--unix-socket",
                        home.socketPath(), "-H", "x-pelu-token: " + home.token(), "-H", "Expect:",
                        "-H", "Content-Type:", "--data-binary", "@-", "http://localhost/event"},
                       home.path());

    std::vector<Column> running{{&hook}, {&truth}};
    if (!curlProgram.empty()) {
        running.push_back({&curl});
    }
    interleave(running, body, runs);
    std::printf("with the server running (pid %d)\n", server->pid());
    report(running);
    ratio(running[0], running[1], 1.3);

    // Every event of the hook program and of curl must have reached the server.
    const long expected = static_cast<long>(running.size() - 1) * (runs + 20);
    long received = 0;
    for (int tries = 0; tries < 100 && (received = server->stat("events")) < expected; ++tries) {
        ::usleep(20000);
    }
    std::printf("  the server took %ld of %ld events\n", received, expected);

    // The app quits (or crashes): its socket stays behind and nobody accepts on it.
    server->stop();
    const bool stale = std::filesystem::exists(home.socketPath());
    BenchHome bare; // a support folder with a token and no socket at all
    const Command hookStale(stale ? "pelu-hook claude event (socket left behind)"
                                  : "pelu-hook claude event (socket removed)",
                            {hookProgram, "claude", "event"}, home.path());
    const Command hookBare("pelu-hook claude event (no socket file)",
                           {hookProgram, "claude", "event"}, bare.path());
    std::vector<Column> absent{{&hookStale}, {&truth}, {&hookBare}};
    interleave(absent, body, runs);
    std::printf("with the app absent\n");
    report(absent);
    ratio(absent[0], absent[1], 1.2);
    ratio(absent[2], absent[1], 1.2);
    std::printf("load average at the end %s\n", loadAverage().c_str());
    return 0;
}
