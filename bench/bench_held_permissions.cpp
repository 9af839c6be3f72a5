// "/permission" requests held open at once by a hook server in a child process, then all
// answered: every request names its own session, and once the server holds them all it denies
// each with a note naming that session; every client checks that it got exactly its own
// answer. Afterwards the server must be back to the descriptors it had; at the largest size its
// resident memory, before the connections, while they are all held (and its peak) and after, is
// compared with the fresh server's.
//
// Several sizes in one run, each several times, the sizes taking turns: the time to accept and
// hold them all, and to answer them all, per connection. Both must grow linearly with the
// number held: the time per connection at the largest size over that at the smallest is the
// ratio, with its target beside it. The server runs on the event dispatcher the app runs on.
//
// Run: cmake --build --preset default && build/default/bench/bench_held_permissions
//      [sizes, default 1250 2500 5000 10000]   (about 20 s). Both processes need a hard limit
//      on open descriptors above the largest size (ulimit -Hn).

#include "HookTraffic.h"
#include "ServerProcess.h"
#include "bridge/HookServer.h"
#include "bridge/ReplyDecision.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelu;
using namespace pelu::bench;

namespace {

constexpr int clientThreads = 16;
// Descriptors a process needs beside the held connections (standard streams, pipes, Qt's own).
constexpr long spareDescriptors = 64;
constexpr int repetitions = 3;
// Linear growth leaves the time per connection flat; this allows for noise and caches.
constexpr double linearTarget = 1.5;

double elapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

// Waits until the server is back to `descriptors` open descriptors; the count it settled on.
int settledDescriptors(pid_t pid, int descriptors) {
    int count = openDescriptors(pid);
    for (int tries = 0; tries < 500 && count != descriptors; ++tries) {
        ::usleep(10000);
        count = openDescriptors(pid);
    }
    return count;
}

struct Round {
    bool ok = false;
    double acceptSeconds = 0; // from the first connect until the server holds them all
    double answerSeconds = 0; // from "answer" until every client has read its answer
};

struct Client {
    std::vector<int> fds;
    std::vector<std::string> sessions;
    long refused = 0; // could not connect or send
    long correct = 0; // got exactly its own decision
    long wrong = 0;   // got anything else
};

Round runRound(ServerProcess& server, const std::string& socketPath, const std::string& token,
               int connections, int roundNumber, std::optional<long> freshRss) {
    const pid_t pid = server.pid();
    const int descriptorsBefore = openDescriptors(pid);
    const long rssBefore = statusKilobytes(pid, "VmRSS");
    if (server.ask("hold " + std::to_string(connections)) != "holding") {
        std::printf("  the server did not take the hold command\n");
        return {};
    }

    // Each thread opens its share of connections, sends every request, then reads every answer
    // in turn: a read blocks until the server answers.
    std::vector<Client> clients(clientThreads);
    std::atomic<int> sentAll{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int index = 0; index < clientThreads; ++index) {
        threads.emplace_back([&, index] {
            Client& client = clients[index];
            for (int n = index; n < connections; n += clientThreads) {
                std::string session =
                    "round" + std::to_string(roundNumber) + "-session-" + std::to_string(n);
                int fd = connectTo(socketPath);
                // An answer that never comes must not hang the run.
                timeval patience{.tv_sec = 60, .tv_usec = 0};
                if (fd >= 0) {
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
                }
                if (fd < 0 ||
                    !sendAll(fd, hookRequest("/permission", token, permissionRequest(session)))) {
                    ++client.refused;
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    continue;
                }
                client.fds.push_back(fd);
                client.sessions.push_back(std::move(session));
            }
            ++sentAll;
            for (std::size_t i = 0; i < client.fds.size(); ++i) {
                const std::string expected = bridge::HookServer::response(
                    200, bridge::ReplyDecision::body(
                             bridge::ReplyDecision::denyWithNote(client.sessions[i]),
                             bridge::Agent::claude));
                if (readToEnd(client.fds[i]) == expected) {
                    ++client.correct;
                } else {
                    ++client.wrong;
                }
                ::close(client.fds[i]);
            }
        });
    }

    std::optional<std::string> held = server.await(std::chrono::seconds(40));
    const double holdSeconds = elapsedSince(start);
    const int descriptorsHeld = openDescriptors(pid);
    const long rssHeld = statusKilobytes(pid, "VmRSS");
    const long clientDescriptors = openDescriptors(::getpid());
    bool ok = held == "held " + std::to_string(connections);
    if (!ok) {
        std::printf("  the server did not report %d held requests: %s (stats: %s)\n", connections,
                    held.value_or("nothing within 40 s").c_str(),
                    server.ask("stats").value_or("?").c_str());
    }

    const auto answerStart = std::chrono::steady_clock::now();
    std::optional<std::string> answered = server.ask("answer", std::chrono::seconds(30));
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double answerSeconds = elapsedSince(answerStart);
    const int descriptorsAfter = settledDescriptors(pid, descriptorsBefore);
    ::usleep(200000); // let the event loop delete what it was asked to
    const long rssAfter = statusKilobytes(pid, "VmRSS");
    // The kernel updates VmHWM lazily: the sample taken while all were held may be higher.
    const long peak = std::max(statusKilobytes(pid, "VmHWM"), rssHeld);

    long refused = 0, correct = 0, wrong = 0;
    for (const Client& client : clients) {
        refused += client.refused;
        correct += client.correct;
        wrong += client.wrong;
    }
    ok = ok && answered == "answered " + std::to_string(connections) && refused == 0 &&
         wrong == 0 && correct == connections && descriptorsAfter == descriptorsBefore;

    std::printf("round %d, %d held: all held after %.3f s (%.1f us each); answered and read back "
                "in %.3f s (%.1f us each)%s\n",
                roundNumber, connections, holdSeconds, 1e6 * holdSeconds / connections,
                answerSeconds, 1e6 * answerSeconds / connections,
                answered == "answered " + std::to_string(connections) ? "" : " NOT ALL ANSWERED");
    if (wrong != 0 || refused != 0 || correct != connections) {
        std::printf("  clients: %ld got their own decision, %ld got something else, %ld could not "
                    "connect or send\n",
                    correct, wrong, refused);
    }
    if (descriptorsAfter != descriptorsBefore) {
        std::printf("  server descriptors: %d before, %d held, %d after: LEAK\n", descriptorsBefore,
                    descriptorsHeld, descriptorsAfter);
    }
    if (freshRss) {
        const long fresh = *freshRss;
        std::printf("  client process had %ld descriptors open while held; server descriptors: "
                    "%d before, %d held, %d after\n",
                    clientDescriptors, descriptorsBefore, descriptorsHeld, descriptorsAfter);
        std::printf("  server VmRSS over the fresh server's %.1f MB: +%.1f MB before, +%.1f MB "
                    "held, +%.1f MB after; peak so far +%.1f MB (target < 50 MB: %s)\n",
                    megabytes(fresh), megabytes(rssBefore - fresh), megabytes(rssHeld - fresh),
                    megabytes(rssAfter - fresh), megabytes(peak - fresh),
                    peak - fresh < 50 * 1024 ? "met" : "MISSED");
    }
    return {ok, holdSeconds, answerSeconds};
}

// The time per connection at the largest size over that at the smallest, with its target.
void printGrowth(const char* what, double smallest, double largest) {
    const double ratio = largest / smallest;
    std::printf("%s per connection, largest size over smallest: ratio %.2f (target <= %.1f): "
                "%s\n",
                what, ratio, linearTarget, ratio <= linearTarget ? "holds" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty()) {
        sizes = {1250, 2500, 5000, 10000};
    }
    std::sort(sizes.begin(), sizes.end());
    const int largest = sizes.back();
    platform::ignoreBrokenPipes();
    platform::raiseOpenFileLimit();

    const rlimit limit = openFileLimit();
    std::printf("held permissions: up to %d connections from %d client threads; descriptor "
                "limit after raising: soft %llu, hard %llu\n",
                largest, clientThreads, static_cast<unsigned long long>(limit.rlim_cur),
                static_cast<unsigned long long>(limit.rlim_max));
    if (limit.rlim_cur < static_cast<rlim_t>(largest + spareDescriptors)) {
        std::printf("the hard limit is too low for %d connections: raise it (ulimit -Hn)\n",
                    largest);
        return 1;
    }

    BenchHome home;
    std::optional<ServerProcess> server = ServerProcess::start(home.token());
    if (!server) {
        return 1;
    }
    std::printf("server pid %d, its soft descriptor limit %ld, its event dispatcher %s; load "
                "average %s\n",
                server->pid(), server->descriptorLimit(),
                server->ask("dispatcher").value_or("?").c_str(), loadAverage().c_str());
    if (server->descriptorLimit() < largest + spareDescriptors) {
        std::printf("the server's limit is too low for %d connections\n", largest);
        return 1;
    }

    // Memory is shown at the largest size, against the server before it served anything: a
    // growth that stays behind shows from one of those rounds to the next.
    const long freshRss = statusKilobytes(server->pid(), "VmRSS");
    bool ok = true;
    std::map<int, std::vector<double>> acceptEach, answerEach; // microseconds per connection
    int roundNumber = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (int size : sizes) {
            Round round = runRound(*server, home.socketPath(), home.token(), size, ++roundNumber,
                                   size == largest ? std::optional(freshRss) : std::nullopt);
            ok = round.ok && ok;
            acceptEach[size].push_back(1e6 * round.acceptSeconds / size);
            answerEach[size].push_back(1e6 * round.answerSeconds / size);
        }
    }

    std::printf("\nmedian of %d rounds, per connection:\n", repetitions);
    std::printf("  %8s  %12s  %12s\n", "held", "accept (us)", "answer (us)");
    for (int size : sizes) {
        std::printf("  %8d  %12.1f  %12.1f\n", size, median(acceptEach[size]),
                    median(answerEach[size]));
    }
    if (sizes.size() > 1) {
        printGrowth("accepting", median(acceptEach[sizes.front()]), median(acceptEach[largest]));
        printGrowth("answering", median(answerEach[sizes.front()]), median(answerEach[largest]));
    }
    std::printf("load average at the end %s\n", loadAverage().c_str());
    std::printf("%s\n", ok ? "every client got its own answer and nothing leaked"
                           : "FAILED: see the rounds above");
    return ok ? 0 : 1;
}
