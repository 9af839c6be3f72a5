// The real application's hook server under abuse: text from outside in its log.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;

namespace {

// A connection to the app's socket, or -1.
int connectTo(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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

} // namespace
