// The real application's hook server under abuse: connections that never finish their request,
// at the descriptor limit a desktop session usually gives, and text from outside in its log.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

#include <poll.h>
#include <sys/resource.h>

using namespace std::chrono_literals;
using namespace pelu::test::app;

namespace {

// Everything the app writes on the connection until it closes it.
std::string answerOf(int fd) {
    const timeval timeout{std::chrono::duration_cast<std::chrono::seconds>(patience).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
}

class AppServerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        writeDefaults(R"({"onboarded": true})");
    }
};

// Every line of the log as written, cut at any line break a viewer would honour.
std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= log.size()) {
        const size_t end = std::min(log.find_first_of("\r\n", start), log.size());
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(AppServerTest, TextFromOutsideNeverStartsALogLineOfItsOwn) {
    // An event's terminal is in its debug line.
    env["QT_LOGGING_RULES"] = "dev.pelu.Pelu.asks.debug=true";
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());

    // A working folder with a line break, through the installed hook.
    ChildProcess& hook =
        askThroughHook(R"({"session_id":"s1","hook_event_name":"PermissionRequest",)"
                       R"("cwd":"/tmp/x\nanswered X: allow","tool_name":"Bash",)"
                       R"("tool_input":{"command":"rm -rf /tmp/somewhere"}})");
    ASSERT_TRUE(hook.started());
    EXPECT_TRUE(waitForLog(R"(ask x\nanswered X: allow: Bash)")) << appLog();

    // The terminal's headers: the hook program refuses line breaks in them, but any other
    // client of the socket may send a lone one.
    const std::string token = readWhole(fs::path(home) / ".pelu/token");
    const std::string stop = R"({"session_id":"s2","hook_event_name":"Stop","cwd":"/tmp/y"})";
    const std::string request = "POST /event HTTP/1.1\r\nx-pelu-token: " + token +
                                "\r\nx-pelu-app: kitty\nanswered Y: allow" +
                                "\r\nx-pelu-tty: pts/1\ranswered Z: allow\x1b[2K" +
                                "\r\nContent-Length: " + std::to_string(stop.size()) + "\r\n\r\n" +
                                stop;
    const int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(answerOf(fd).starts_with("HTTP/1.1 204 "));
    ::close(fd);
    EXPECT_TRUE(waitForLog(R"(kitty\nanswered Y: allow /dev/pts/1\ranswered Z: allow\x1b[2K)"))
        << appLog();

    for (const std::string& line : logLines(appLog())) {
        EXPECT_FALSE(line.starts_with("answered")) << "a forged line: " << line;
    }
}

// --- Connections that never finish their request ---

// Whether the app has closed its end: the stream has ended, with nothing written before.
bool closedByApp(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char byte;
    return ::poll(&ready, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Idle clients of the app's socket: each has sent the start of a request and nothing more.
class IdleClients {
public:
    IdleClients(const fs::path& socketPath, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(socketPath);
            if (fd < 0) {
                break;
            }
            fds_.push_back(fd);
            ::send(fd, "POST /event HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        }
    }
    ~IdleClients() {
        for (int fd : fds_) {
            ::close(fd);
        }
    }
    IdleClients(const IdleClients&) = delete;
    IdleClients& operator=(const IdleClients&) = delete;

    size_t size() const { return fds_.size(); }
    size_t closedByApp() const {
        return static_cast<size_t>(std::count_if(fds_.begin(), fds_.end(), ::closedByApp));
    }

private:
    std::vector<int> fds_;
};

// The soft and hard limits on open descriptors of a running process.
std::pair<std::string, std::string> openFileLimits(pid_t pid) {
    std::istringstream limits(readWhole("/proc/" + std::to_string(pid) + "/limits"));
    std::string line;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(std::strlen("Max open files")));
            std::string soft, hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    }
    return {};
}

// Lets this process hold `count` descriptors and more; false when its hard limit is lower.
bool allowOpenFiles(rlim_t count) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < count) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(AppServerTest, IdleConnectionsAtTheUsualDescriptorLimitDoNotStopTheAsks) {
    constexpr int idleCount = 1100;
    if (!allowOpenFiles(2 * idleCount)) {
        GTEST_SKIP() << "the hard limit on open files is below " << 2 * idleCount;
    }
    openFileSoftLimit = 1024;
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_EQ(appPids().size(), 1u);
    const auto [soft, hard] = openFileLimits(appPids().front());
    EXPECT_EQ(soft, hard) << "the app kept the soft limit it was started with";

    IdleClients idle(socketPath, idleCount);
    ASSERT_EQ(idle.size(), size_t(idleCount));
    const std::string printed = answerWithKey("y");
    EXPECT_EQ(behaviourIn(printed), "allow") << printed;
    EXPECT_EQ(appLog().find("accept paused"), std::string::npos) << appLog();
}

TEST_F(AppServerTest, AnUnfinishedRequestIsClosedAfterTenSecondsAndAHeldAskIsNot) {
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const auto idleSince = std::chrono::steady_clock::now();
    IdleClients idle(socketPath, 3);
    ASSERT_EQ(idle.size(), 3u);

    ChildProcess& held = askThroughHook();
    ASSERT_TRUE(held.started());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.asks: ask ")) << "the app never logged the ask\n"
                                                        << appLog();
    const auto heldSince = std::chrono::steady_clock::now();

    EXPECT_TRUE(waitUntil([&] { return idle.closedByApp() == idle.size(); }, startPatience))
        << idle.closedByApp() << " of " << idle.size() << " idle connections closed";
    EXPECT_GE(std::chrono::steady_clock::now() - idleSince, 10s) << "closed before their time";

    // Well past the time any unfinished request may take, the ask is still there to answer.
    std::this_thread::sleep_until(heldSince + 12s);
    EXPECT_EQ(held.output(), "") << "the held ask was closed";
    EXPECT_EQ(x11Tool("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
    ASSERT_TRUE(held.waitForOutput(
        [](const std::string& s) { return s.find("exit ") != std::string::npos; }, patience))
        << appLog();
    EXPECT_EQ(behaviourIn(held.output()), "allow") << held.output();
}

// The log's lowest level is info: a line for each event costs nothing unless the user turns
// debug messages on, as the README says.
struct LogLevelCase {
    const char* what;
    const char* rules; // QT_LOGGING_RULES, or none
    bool logged; // whether the events have lines of their own
};

class AppLogLevelTest : public AppServerTest, public ::testing::WithParamInterface<LogLevelCase> {};

TEST_P(AppLogLevelTest, EventLinesAreWrittenOnlyWhenDebugMessagesAreTurnedOn) {
    if (GetParam().rules) {
        env["QT_LOGGING_RULES"] = GetParam().rules;
    }
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    for (const char* name : {"UserPromptSubmit", "PreToolUse", "PostToolUse"}) {
        ASSERT_NO_FATAL_FAILURE(sendEvent(std::string(R"({"session_id":"s1","hook_event_name":")") +
                                          name + R"(","cwd":"/tmp/quiet","tool_name":"Read"})"));
    }
    // The ask comes after the events, and its line is an info line.
    ASSERT_TRUE(askThroughHook().started());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.asks: ask ")) << appLog();
    EXPECT_EQ(occurrences(appLog(), "dev.pelu.Pelu.asks: event quiet: ") > 0, GetParam().logged)
        << appLog();
}

INSTANTIATE_TEST_SUITE_P(
    , AppLogLevelTest,
    ::testing::Values(LogLevelCase{"byDefault", nullptr, false},
                      LogLevelCase{"withDebugOn", "dev.pelu.Pelu.*.debug=true", true},
                      LogLevelCase{"withTheAsksDebugOn", "dev.pelu.Pelu.asks.debug=true", true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
