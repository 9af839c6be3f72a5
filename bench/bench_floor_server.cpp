// What the hook server costs per event against the least any server could cost: a floor server
// that accepts the same request on a Unix socket, parses it as the hook server does, checks the
// token, parses the body with the same JSON library and replies 204, one connection at a time
// with blocking calls and nothing else. Both run in child processes of their own; one client
// sends ~1 KB "PostToolUse" events, a fresh connection each as the hook program does, to one
// and then the other, round after round, so a busy machine slows both alike. Each figure is the
// median over the rounds of the server's CPU time per event (from /proc/<pid>/task/*/schedstat).
//
// Usage: bench_floor_server [--rounds N] [--events N] [--attach]
//   --attach  prints both servers' pids and waits for a line on standard input before sending,
//             so that a tracer (strace -c -p PID) can be attached to them.
#include "FloorServer.h"
#include "HookTraffic.h"
#include "ServerProcess.h"

#include <cstdio>
#include <iostream>

using namespace pelu;
using namespace pelu::bench;

namespace {

// The hook server's figure for plain tool events, as a multiple of the floor, that the whole app
// must meet: the server alone has to stay well under it.
constexpr double appTargetRatio = 1.5;

// CPU seconds of `server` per event over `count` events of `request`.
double measure(pid_t server, const std::string& path, const std::string& request, int count,
               long& failures) {
    std::size_t next = 0;
    return measureEvents(server, path, {request}, next, count, failures);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rounds = 9;
    int events = 2000;
    bool attach = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--events") && i + 1 < argc) {
            events = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--attach")) {
            attach = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--events N] [--attach]\n", argv[0]);
            return 2;
        }
    }
    platform::ignoreBrokenPipes();

    BenchHome home;
    std::optional<ServerProcess> hookServer = ServerProcess::start(home.token());
    if (!hookServer)
        return 1;
    const std::string floorPath = home.path() + "/floor.sock";
    const pid_t floor = startFloor(floorPath, home.token());
    const std::string request =
        hookRequest("/event", home.token(), postToolUse("0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"));
    if (attach) {
        std::printf("hook server pid %d, floor server pid %d: press return to start\n",
                    hookServer->pid(), floor);
        std::string line;
        std::getline(std::cin, line);
    }

    long failures = 0;
    measure(hookServer->pid(), home.socketPath(), request, events / 4 + 1, failures);
    measure(floor, floorPath, request, events / 4 + 1, failures);
    std::vector<double> hook, base;
    for (int round = 0; round < rounds; ++round) {
        hook.push_back(measure(hookServer->pid(), home.socketPath(), request, events, failures));
        base.push_back(measure(floor, floorPath, request, events, failures));
    }
    stopFloor(floor);

    const double hookMedian = median(hook) * 1e6, floorMedian = median(base) * 1e6;
    const double ratio = hookMedian / floorMedian;
    std::printf("server CPU per event, %d events of %zu bytes a round, one connection each; "
                "%d rounds, median; load average %s\n",
                events, request.size(), rounds, loadAverage().c_str());
    std::printf("%14s %14.2f us\n%14s %14.2f us\n", "floor", floorMedian, "hook server",
                hookMedian);
    std::printf("hook server / floor: ratio %.2f (the whole app's target for plain tool events "
                "<= %.1f: %s)\n",
                ratio, appTargetRatio, ratio <= appTargetRatio ? "holds" : "misses");
    std::printf("the hook server took %ld events; %ld requests failed\n",
                hookServer->stat("events"), failures);
    return failures == 0 ? 0 : 1;
}
