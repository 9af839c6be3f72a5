// What one hook event costs the whole app against the least any server could cost: the built app
// runs on a private X server (Xvfb), each instance in a temporary home and a D-Bus session of its
// own, once with the orb hidden and once with it shown; beside them runs the floor server (see
// FloorServer.h). One client sends each of them the same traffic, a fresh connection per event
// as the hook program makes them: a turn's mix of events (three sessions taking turns, each
// turn starting the session, a prompt, four shell commands before and after they run, a
// notification and the end of the turn) and plain "PostToolUse" events. The cases take turns in
// every round, so a busy machine slows all of them alike; each figure is the median over the
// rounds of the process's CPU time per event (all its threads), and each ratio is to the floor's
// median for the same traffic.
//
// Usage: bench_app_events [--rounds N] [--events N] [--before PROGRAM]
//   --before  measures another build of the app too (say, one built from an earlier commit), in
//             the same rounds, as "before: …".
// Targets, as multiples of the floor: a turn's mix at most 2 x with the orb hidden and 3 x with
// it shown; plain tool events at most 1.5 x with the orb hidden.
#include "FloorServer.h"
#include "HookTraffic.h"
#include "ServerProcess.h"
#include "support/XServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace pelu;
using namespace pelu::bench;

namespace {

#ifndef PELU_APP_PROGRAM
#define PELU_APP_PROGRAM "pelu"
#endif

using namespace std::chrono_literals;

const char* const sessions[] = {"0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4",
                                "5d0c3e71-94a2-4b8f-a6e0-1f7b2c9d8e35",
                                "c81e4f2a-7b3d-4e95-8a61-0d2f6b9c3e47"};

// The traffic of both kinds, for the server with `token`.
struct Traffic {
    std::vector<std::string> mix;
    std::vector<std::string> tools;

    explicit Traffic(const std::string& token) {
        for (const char* session : sessions)
            for (const std::string& body : turnEvents(session))
                mix.push_back(hookRequest("/event", token, body));
        tools.push_back(hookRequest("/event", token, postToolUse(sessions[0])));
    }
};

// The app in a home and a D-Bus session of its own, on `display`.
class App {
public:
    App(const std::string& program, bool orbVisible, const std::string& display)
        : traffic_(home_.token()) {
        const std::string root = home_.path();
        std::filesystem::create_directories(root + "/.config/pelu");
        std::ofstream(root + "/.config/pelu/defaults.json")
            << R"({"onboarded": true, "orbVisible": )" << (orbVisible ? "true" : "false") << "}\n";
        std::filesystem::create_directories(root + "/runtime");
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QT_", 0) &&
                entry.rfind("DISPLAY=", 0) && entry.rfind("DBUS_", 0) && entry.rfind("PELU_", 0))
                env.push_back(entry);
        }
        env.insert(env.end(), {"HOME=" + root, "XDG_CONFIG_HOME=" + root + "/.config",
                               "XDG_RUNTIME_DIR=" + root + "/runtime", "PELU_ANALYTICS_TOKEN=",
                               "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // The shell inside the session tells its pid, which the app then takes over.
        pidFile_ = root + "/app.pid";
        std::vector<std::string> args{
            "dbus-run-session", "--",   "sh", "-c", R"(echo $$ >"$0" && exec "$1")",
            pidFile_,           program};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = root + "/app.log";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int failed =
            posix_spawnp(&session_, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (failed) {
            std::fprintf(stderr, "cannot start dbus-run-session: %s\n", std::strerror(failed));
            session_ = -1;
        }
    }

    ~App() {
        if (app_ > 0)
            ::kill(app_, SIGTERM);
        if (session_ <= 0)
            return;
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(session_, nullptr, WNOHANG) == session_)
                return;
            std::this_thread::sleep_for(100ms);
        }
        if (app_ > 0)
            ::kill(app_, SIGKILL);
        ::kill(session_, SIGKILL);
        ::waitpid(session_, nullptr, 0);
    }

    // Waits until the app accepts connections on its hook socket.
    bool ready() {
        for (auto start = std::chrono::steady_clock::now();
             session_ > 0 && std::chrono::steady_clock::now() - start < 30s;
             std::this_thread::sleep_for(50ms)) {
            if (app_ <= 0)
                std::ifstream(pidFile_) >> app_;
            const int fd = app_ > 0 ? connectTo(home_.socketPath()) : -1;
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
        }
        std::fprintf(stderr, "the app in %s never listened; its log:\n", home_.path().c_str());
        std::ifstream log(home_.path() + "/app.log");
        std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        return false;
    }

    pid_t pid() const { return app_; }
    const std::string& socketPath() const { return home_.socketPath(); }
    const Traffic& traffic() const { return traffic_; }

private:
    BenchHome home_;
    Traffic traffic_;
    std::string pidFile_;
    pid_t session_ = -1;
    pid_t app_ = -1;
};

// One column of the table: a server and the traffic it gets.
struct Case {
    std::string name;
    pid_t pid;
    std::string path;
    const std::vector<std::string>* requests;
    bool mix;
    double target = 0; // as a multiple of the floor; 0 for none
    std::size_t next = 0;
    std::vector<double> perEvent;
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rounds = 5;
    int events = 600;
    std::string before;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--events") && i + 1 < argc) {
            events = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--before") && i + 1 < argc) {
            before = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--events N] [--before PROGRAM]\n",
                         argv[0]);
            return 2;
        }
    }
    platform::ignoreBrokenPipes();

    test::XServer display("1920x1080x24");
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
        return 1;
    }
    BenchHome floorHome;
    const Traffic floorTraffic(floorHome.token());
    const std::string floorPath = floorHome.path() + "/floor.sock";
    const pid_t floor = startFloor(floorPath, floorHome.token());

    struct Build {
        std::string label;
        std::string program;
    };
    std::vector<Build> builds{{"", PELU_APP_PROGRAM}};
    if (!before.empty())
        builds.push_back({"before: ", before});
    std::vector<std::unique_ptr<App>> apps;
    std::vector<Case> cases{{"floor, a turn's mix", floor, floorPath, &floorTraffic.mix, true},
                            {"floor, tool events", floor, floorPath, &floorTraffic.tools, false}};
    for (const Build& build : builds) {
        for (bool visible : {false, true}) {
            apps.push_back(std::make_unique<App>(build.program, visible, display.display()));
            if (!apps.back()->ready()) {
                stopFloor(floor);
                return 1;
            }
            const App& app = *apps.back();
            const std::string orb = visible ? "orb shown" : "orb hidden";
            cases.push_back({build.label + "app, " + orb + ", a turn's mix", app.pid(),
                             app.socketPath(), &app.traffic().mix, true, visible ? 3.0 : 2.0});
            if (!visible)
                cases.push_back({build.label + "app, " + orb + ", tool events", app.pid(),
                                 app.socketPath(), &app.traffic().tools, false, 1.5});
        }
    }
    // Past the start-up's work, then a warm-up batch for each.
    std::this_thread::sleep_for(3s);
    long failures = 0;
    for (Case& c : cases)
        measureEvents(c.pid, c.path, *c.requests, c.next, events / 4 + 1, failures);
    for (int round = 0; round < rounds; ++round)
        for (Case& c : cases)
            c.perEvent.push_back(
                measureEvents(c.pid, c.path, *c.requests, c.next, events, failures));
    stopFloor(floor);
    apps.clear();

    std::printf("CPU per event (all threads), %d events a case a round, one connection each; "
                "%d rounds, median; load average %s\n",
                events, rounds, loadAverage().c_str());
    const double floorMix = median(cases[0].perEvent), floorTools = median(cases[1].perEvent);
    std::printf("%-40s %12s %7s  %s\n", "case", "per event", "ratio", "target");
    bool missed = false;
    for (const Case& c : cases) {
        const double perEvent = median(c.perEvent);
        const double ratio = perEvent / (c.mix ? floorMix : floorTools);
        std::string verdict;
        if (c.target > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "<= %.1f: %s", c.target,
                          ratio <= c.target ? "holds" : "misses");
            verdict = text;
            missed |= ratio > c.target && c.name.rfind("before", 0) != 0;
        }
        std::printf("%-40s %9.1f us %7.2f  %s\n", c.name.c_str(), perEvent * 1e6, ratio,
                    verdict.c_str());
    }
    std::printf("%ld requests failed%s\n", failures, missed ? "; a target is missed" : "");
    return failures == 0 ? 0 : 1;
}
