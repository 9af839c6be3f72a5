// How fast the app is ready for the agents, and how much memory it holds: starts the real app
// in a fresh temporary home, times it from the spawn to the moment its hook socket accepts a
// connection, then reads its resident memory two seconds later. Without a display (or with
// --offscreen) the app runs on Qt's offscreen platform.
//
// Usage: bench_app_startup [--runs N] [--offscreen]
// On Xvfb, start the server with -noreset: a server that resets whenever its last client leaves
// makes each run wait for the reset the previous one caused (about 200 ms), which no desktop
// session has. Run it inside dbus-run-session to give the app a session bus, as a desktop does.
// Targets: under 300 ms to listening, under 100 MB resident.
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

#ifndef PELU_APP_PROGRAM
#define PELU_APP_PROGRAM "pelu"
#endif

using Clock = std::chrono::steady_clock;

bool accepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Run {
    std::optional<double> listeningMs;
    long rssKiB = -1;
};

Run runOnce(bool offscreen) {
    pelu::test::TempDir home;
    const std::string root = home.path().string();
    std::filesystem::create_directories(root + "/.config/pelu");
    std::ofstream(root + "/.config/pelu/defaults.json") << R"({"onboarded": true})";
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QT_QPA", 0) &&
            entry.rfind("PELU_ANALYTICS_TOKEN=", 0))
            env.push_back(entry);
    }
    env.push_back("HOME=" + root);
    env.push_back("XDG_CONFIG_HOME=" + root + "/.config");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/runtime");
    env.push_back("PELU_ANALYTICS_TOKEN="); // nothing leaves the machine
    if (offscreen)
        env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PELU_APP_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    const std::string socket = root + "/.pelu/pelu.sock";
    const auto start = Clock::now();
    // The app's log would drown the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        return {};
    }
    Run run;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (accepts(socket)) {
            run.listeningMs =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.rssKiB = residentKiB(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    bool offscreen = std::getenv("DISPLAY") == nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--offscreen"))
            offscreen = true;
    }
    std::vector<double> listening, rss;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = runOnce(offscreen);
        if (!run.listeningMs) {
            ++failed;
            continue;
        }
        listening.push_back(*run.listeningMs);
        rss.push_back(static_cast<double>(run.rssKiB) / 1024);
    }
    std::printf("app start-up over %d runs (%s)%s\n", runs,
                offscreen ? "offscreen" : "on the display",
                failed ? (", " + std::to_string(failed) + " never listened").c_str() : "");
    if (listening.empty())
        return 1;
    std::printf("to listening: median %.1f ms, min %.1f ms, max %.1f ms (target 300 ms)\n",
                median(listening), *std::min_element(listening.begin(), listening.end()),
                *std::max_element(listening.begin(), listening.end()));
    std::printf("resident after 2 s: median %.1f MB, max %.1f MB (target 100 MB)\n", median(rss),
                *std::max_element(rss.begin(), rss.end()));
    return 0;
}
