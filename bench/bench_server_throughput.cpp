// How many "/event" requests per second one core of the hook server takes: the server runs in
// a child process pinned to one CPU; 16 client threads on the other CPUs send ~1 KB
// "PostToolUse" events, each on a fresh connection as the hook program does, and read the 204.
// One unrecorded warm-up round, then five rounds; the median round is the figure.
//
// Run: cmake --build --preset default && build/default/bench/bench_server_throughput
//      [requests per round, default 20000] [client threads, default 16]   (about 10 s)

#include "HookTraffic.h"
#include "ServerProcess.h"
#include "bridge/HookServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelu;
using namespace pelu::bench;

namespace {

struct Round {
    double seconds = 0;
    std::vector<double> latencies; // ms per request, connect to the answer's end
    long failures = 0;
    double serverCpuSeconds = 0;
};

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields after the name start at "state" (3); utime and stime are 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::strtod(field.c_str(), nullptr);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Round runRound(ServerProcess& server, const std::string& socketPath, const std::string& request,
               int requests, int clients) {
    const std::string answer = bridge::HookServer::response(204);
    std::vector<std::vector<double>> latencies(clients);
    std::vector<long> failures(clients, 0);
    std::atomic<int> waiting{clients};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        const int share = requests / clients + (client < requests % clients ? 1 : 0);
        threads.emplace_back([&, client, share] {
            latencies[client].reserve(share);
            --waiting;
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < share; ++i) {
                const auto start = std::chrono::steady_clock::now();
                int fd = connectTo(socketPath);
                bool ok = fd >= 0 && sendAll(fd, request) && readToEnd(fd) == answer;
                if (fd >= 0) {
                    ::close(fd);
                }
                latencies[client].push_back(std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
                if (!ok) {
                    ++failures[client];
                }
            }
        });
    }
    while (waiting.load() > 0) {
        std::this_thread::yield();
    }
    const double cpuBefore = cpuSeconds(server.pid());
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    Round round;
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.serverCpuSeconds = cpuSeconds(server.pid()) - cpuBefore;
    for (int client = 0; client < clients; ++client) {
        round.latencies.insert(round.latencies.end(), latencies[client].begin(),
                               latencies[client].end());
        round.failures += failures[client];
    }
    return round;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    platform::ignoreBrokenPipes();
    platform::raiseOpenFileLimit();

    // The server gets the last CPU to itself; the clients share the others.
    std::vector<int> cpus = allowedCpus();
    const int serverCpu = cpus.back();
    if (cpus.size() > 1) {
        cpus.pop_back();
    }

    BenchHome home;
    std::optional<ServerProcess> server = ServerProcess::start(home.token(), serverCpu);
    if (!server) {
        return 1;
    }
    pinTo(cpus);
    const std::string request =
        hookRequest("/event", home.token(), postToolUse("0b6f9a52-1c1e-4c3e-9d7a-62a5cbd0e1f4"));
    std::printf("server throughput: %d requests of %zu bytes per round from %d client threads, "
                "a fresh connection each; server pid %d pinned to CPU %d, clients on %zu other "
                "CPUs; load average %s\n",
                requests, request.size(), clients, server->pid(), serverCpu, cpus.size(),
                loadAverage().c_str());

    long sent = 0;
    Round warmUp = runRound(*server, home.socketPath(), request, requests / 10, clients);
    sent += requests / 10;
    std::printf("  warm-up  %6d requests in %.3f s, %ld failed\n", requests / 10, warmUp.seconds,
                warmUp.failures);

    // Requests per second of wall time is the figure; requests per second of the server's own
    // CPU time says what one core would take if nothing else ran on it.
    std::vector<double> rates;
    std::vector<double> perCpuSecond;
    long failed = warmUp.failures;
    for (int index = 1; index <= 5; ++index) {
        Round round = runRound(*server, home.socketPath(), request, requests, clients);
        sent += requests;
        failed += round.failures;
        const double rate = requests / round.seconds;
        rates.push_back(rate);
        perCpuSecond.push_back(requests / round.serverCpuSeconds);
        std::printf("  round %d  %8.0f requests/s   latency p50 %.3f ms  p99 %.3f ms   server "
                    "CPU %3.0f%% of its core, %.1f us per request   %ld failed\n",
                    index, rate, percentile(round.latencies, 50), percentile(round.latencies, 99),
                    100 * round.serverCpuSeconds / round.seconds,
                    1e6 * round.serverCpuSeconds / requests, round.failures);
    }
    const double rate = median(rates);
    std::printf("  median   %8.0f requests/s (target >= 20000: %s); %.0f requests per second of "
                "server CPU time\n",
                rate, rate >= 20000 ? "met" : "MISSED", median(perCpuSecond));
    std::printf("  the server took %ld of %ld events; %ld requests failed\n",
                server->stat("events"), sent, failed);
    std::printf("load average at the end %s\n", loadAverage().c_str());
    return 0;
}
