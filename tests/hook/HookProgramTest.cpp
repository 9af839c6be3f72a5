// Runs the built pelu-hook against a socket server of the test's own.

#include "hook/TerminalInfo.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelu::hook {
namespace {

// Used both as the poll timeout for sockets and as the time the hook gets to hang up, so a hook
// that wrongly waits shows up as a false result after this long and not as a test that hangs.
constexpr int waitMs = 10000; // only reached when something is broken

const std::string decisionJson =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";
const std::string noContent =
    "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// The length is counted from `body`, so a reader can tell the end of the answer without waiting
// for the connection to close.
std::string okResponse(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

// Repeats short writes until all bytes are out. An error ends it quietly, because the hook may
// already have left, as the event test expects.
void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and end the
        // whole test program; with it, send returns -1 and the loop stops.
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

// True when the peer closes (or half-closes) within `ms`; bytes that arrive first are dropped.
bool peerEndsWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Each byte that arrives starts the wait afresh, so `ms` limits the silence between bytes, not
    // the whole call.
    while (::poll(&p, 1, ms) > 0) {
        char byte;
        // Zero is the end of the stream; an error such as a reset counts as the peer's end too.
        if (::recv(fd, &byte, 1, 0) <= 0) {
            return true;
        }
    }
    return false;
}

// A listening socket at `folder`/pelu.sock that serves one connection on a thread: it reads one
// whole request and hands the connection to `answer`.
class FakeServer {
public:
    // Binds and listens before it returns, so a hook started right afterwards can connect even if
    // the serving thread has not reached its accept yet: the connection waits in the backlog.
    explicit FakeServer(const std::string& folder) {
        // This descriptor gives the folder a short second name under /proc/self/fd, so it has to
        // stay open until bind has resolved the path.
        int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/pelu.sock";
        // The comparison is >= because strcpy also writes the closing zero: on Linux sun_path
        // holds 108 bytes, so a path of 107 characters still fits and one of 108 takes the short
        // name.
        if (path.size() >= sizeof address.sun_path) {
            path = "/proc/self/fd/" + std::to_string(folderFd) + "/pelu.sock";
        }
        std::strcpy(address.sun_path, path.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
        }
        ::close(folderFd);
    }
    // Joins before it closes, since the thread polls and accepts on `listener_`, and destroying a
    // thread that is still joinable would end the program. When no hook ever connects, the join
    // takes up to waitMs.
    ~FakeServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }

    // Serves a single connection and then ends. A second call is allowed only after request() or
    // connected() has joined the first thread, since assigning to a joinable std::thread ends the
    // program. With an empty `answer` the connection is closed right after the request was read.
    void serve(std::function<void(int)> answer) {
        thread_ = std::thread([this, answer] {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) != 1) {
                return;
            }
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            // Set before the request is read, so a hook that connects and sends nothing still
            // counts as connected.
            connected_ = true;
            readRequest(fd);
            if (answer) {
                answer(fd);
            }
            ::close(fd);
        });
    }
    // Waits for the serving thread; the request as received.
    std::string request() {
        // After the first join the thread is no longer joinable, so this can be called again, as
        // connected() does, and returns the same text.
        if (thread_.joinable()) {
            thread_.join();
        }
        return request_;
    }
    // Waits for the serving thread through request() first; asked earlier, the answer could be
    // false just because the hook had not been accepted yet.
    bool connected() {
        request();
        return connected_;
    }
    // Leaves the socket file behind with nobody listening.
    void stopListening() {
        ::close(listener_);
        // The destructor closes any descriptor that is not negative; left as it was, the number
        // would be closed twice, and by then might belong to another file.
        listener_ = -1;
    }
    // A listening socket polls as readable while a connection waits to be accepted; the zero
    // timeout asks only about this moment. It tells something only when serve() was not called, as
    // the thread would take the connection, and after the hook has ended, so that any connection
    // it made is already queued.
    bool hasWaitingConnection() const {
        pollfd p{listener_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    // Looks at everything received so far after each recv, because head and body may arrive in
    // pieces of any size. On a timeout, an error or an early end it returns with the partial text
    // left in `request_`, where the test's comparison will show it.
    void readRequest(int fd) {
        char buffer[65536];
        for (;;) {
            std::size_t headEnd = request_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::size_t length = 0;
                std::size_t at = request_.find("Content-Length: ");
                // Only a length inside the head counts; the same words in the body are passed
                // over, and a head without one is taken to have no body.
                if (at != std::string::npos && at < headEnd) {
                    // "Content-Length: " has 16 characters, and stoul stops at the carriage return
                    // after the digits.
                    length = std::stoul(request_.substr(at + 16));
                }
                // The 4 is the blank line that closes the head: with `headEnd` at 100 and a length
                // of 2, the request is whole at 106 bytes.
                if (request_.size() >= headEnd + 4 + length) {
                    return;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) != 1) {
                return;
            }
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int listener_ = -1;
    std::thread thread_;
    // Filled by the serving thread without a lock, so outside that thread it may be read only
    // after the join in request().
    std::string request_;
    std::atomic<bool> connected_ = false;
};

using HookRun = test::ProcessResult;

// Runs the hook program with exactly `environment` ("NAME=value" entries), feeding it `input`.
HookRun runHook(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& input) {
    std::map<std::string, std::string> variables;
    for (const std::string& variable : environment) {
        // Splits at the first '=' only, so a value may contain more of them. "HOME=" sets an empty
        // value, which differs from leaving HOME out; the fail-open test tries both.
        size_t eq = variable.find('=');
        variables[variable.substr(0, eq)] = eq == std::string::npos ? "" : variable.substr(eq + 1);
    }
    return test::runProcess(PELU_HOOK_BINARY, arguments, input, variables,
                            test::Environment::exactly);
}

// Each test gets a new home with an empty .pelu folder, where both the token and the socket
// belong. The token is not written here: a test that wants the hook to get as far as the socket
// has to write one itself.
class HookProgram : public ::testing::Test {
protected:
    void SetUp() override { folder_ = home_.mkdir(".pelu").string(); }

    std::vector<std::string> environment() const {
        // A fixed terminal variable keeps the app header independent of where tests run.
        return {"HOME=" + home_.str(), "KITTY_WINDOW_ID=7", "PATH=/usr/bin:/bin"};
    }

    // The headers the program adds about its terminal: the tty is found from /proc, where the
    // program sees the same controlling terminal and ancestors as this test.
    std::string terminalHeaders() const {
        std::vector<std::string> variables = environment();
        // Holds pointers into the strings of `variables`, which therefore must stay unchanged
        // until probe() has returned; the null entry added below marks the end of the list.
        std::vector<const char*> envp;
        for (const std::string& variable : variables) {
            envp.push_back(variable.c_str());
        }
        envp.push_back(nullptr);
        TerminalInfo info = TerminalInfo::probe("/proc", envp.data());
        std::string headers = "x-pelu-app: kitty\r\n";
        // Without a controlling terminal, as on many build machines, there is no tty to name and
        // the header is left out of the expected text.
        if (info.tty) {
            headers += "x-pelu-tty: " + *info.tty + "\r\n";
        }
        return headers;
    }

    test::TempDir home_;
    std::string folder_;
};

const std::string eventJson =
    R"({"session_id":"s1","hook_event_name":"PostToolUse","tool_name":"Bash"})";

// The token file has spaces in front and a line break behind, while the expected header carries
// the bare token, so this also covers the trimming.
TEST_F(HookProgram, EventIsSentWithoutWaitingForTheAnswer) {
    home_.write(".pelu/token", "  0123456789abcdef0123456789abcdef\n");
    FakeServer server(folder_);
    bool hookLeftFirst = false;
    server.serve([&](int fd) {
        // The answer is held back until the hook has gone. A hook that waited for it would keep
        // the connection open, and this would turn false after waitMs.
        hookLeftFirst = peerEndsWithin(fd, waitMs);
        sendAll(fd, noContent);
    });

    HookRun run = runHook({"codex", "event"}, environment(), eventJson);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.request(), "POST /event HTTP/1.1\r\n"
                                "x-pelu-token: 0123456789abcdef0123456789abcdef\r\n"
                                "x-pelu-agent: codex\r\n" +
                                    terminalHeaders() + "Content-Length: " +
                                    std::to_string(eventJson.size()) + "\r\n\r\n" + eventJson);
    EXPECT_TRUE(hookLeftFirst);
}

TEST_F(HookProgram, PermissionPrintsTheDecisionUnchanged) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    // Starts as the failing value, so the test cannot pass if the callback never ran.
    bool hungUpWhileWaiting = true;
    server.serve([&](int fd) {
        // The server reads an end of stream as the hook giving up: there must be none.
        hungUpWhileWaiting = peerEndsWithin(fd, 300);
        sendAll(fd, okResponse(decisionJson));
    });

    const std::string body = "{\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"ls\"}}";
    HookRun run = runHook({"permission"}, environment(), body);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, decisionJson);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(hungUpWhileWaiting);
    EXPECT_EQ(server.request(),
              "POST /permission HTTP/1.1\r\nx-pelu-token: tok\r\n" + terminalHeaders() +
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The server keeps the connection open after its answer and waits for the hook to go first, so the
// hook must find the end by Content-Length. One that reads until the close would leave `hookLeft`
// false.
TEST_F(HookProgram, PermissionEndsOnceTheWholeBodyArrived) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    bool hookLeft = false;
    server.serve([&](int fd) {
        sendAll(fd, okResponse(decisionJson));
        hookLeft = peerEndsWithin(fd, waitMs);
    });

    HookRun run = runHook({"permission"}, environment(), "{}");

    EXPECT_EQ(run.out, decisionJson);
    // Called only for its join: the callback may still be running when the hook has exited, and
    // `hookLeft` is final only after it.
    server.request();
    EXPECT_TRUE(hookLeft);
}

TEST_F(HookProgram, PermissionWithoutDecisionPrintsNothing) {
    home_.write(".pelu/token", "tok");
    // The cut answer keeps 120 of 182 bytes: the head takes 90, so 30 of the 92 promised body
    // bytes arrive before the close.
    const std::string answers[] = {
        noContent,
        "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
        okResponse(decisionJson).substr(0, 120), // cut off before the whole body
        "",                                      // closed without an answer
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        ::unlink((folder_ + "/pelu.sock").c_str());
        // A closed server leaves its socket file behind, and bind fails on a name that exists, so
        // the unlink has to come before each new server.
        FakeServer server(folder_);
        server.serve([&](int fd) { sendAll(fd, answer); });
        HookRun run = runHook({"gemini", "permission"}, environment(), "{}");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Shows that the silence is the hook's reaction to the answer, and not to a connection
        // that never came about.
        EXPECT_TRUE(server.connected());
    }
}

// The odd word costs only the x-pelu-agent header; the mode after it is still obeyed and the event
// is sent.
TEST_F(HookProgram, AgentWordOutsideLowerCaseLettersIsLeftOut) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    server.serve([](int fd) { sendAll(fd, noContent); });
    HookRun run = runHook({"Codex", "event"}, environment(), "{}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(server.request(), "POST /event HTTP/1.1\r\nx-pelu-token: tok\r\n" +
                                    terminalHeaders() + "Content-Length: 2\r\n\r\n{}");
}

TEST_F(HookProgram, SocketPathLongerThanAnAddressHolds) {
    std::string deep;
    // Five rounds of 26 characters give 130, which is more than sun_path holds on Linux even
    // before the temporary folder is put in front.
    while (deep.size() < 120) {
        deep += "a-rather-long-folder-name/";
    }
    home_.mkdir(deep + ".pelu");
    home_.write(deep + ".pelu/token", "tok");
    const std::string home = home_.str() + "/" + deep;
    FakeServer server(home + ".pelu");
    server.serve([](int fd) { sendAll(fd, noContent); });

    // HOME ends in a slash here, as `deep` does. The terminal variables differ from environment(),
    // so only the start of the request is compared below.
    HookRun run = runHook({"event"}, {"HOME=" + home, "KITTY_WINDOW_ID=1"}, "{}");

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(server.request().starts_with("POST /event HTTP/1.1\r\nx-pelu-token: tok\r\n"));
}

// Failing open means status 0 and not a word on either stream, in both modes. In the first case
// the folder and the token exist and only the socket is missing; the others take away the way to
// the folder itself.
TEST_F(HookProgram, FailsOpenWhenPeluIsNotThere) {
    home_.write(".pelu/token", "tok");
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"no socket", environment()},
        {"HOME unset", {"KITTY_WINDOW_ID=1"}},
        {"HOME empty", {"HOME="}},
        {"no support folder", {"HOME=" + home_.str() + "/missing"}},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"event", "permission"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            HookRun run = runHook({mode}, c.environment, eventJson);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
        }
    }
}

// Unlike a missing socket, the file is there and connect is refused, which is what a server that
// ended without removing its file leaves.
TEST_F(HookProgram, FailsOpenOnAStaleSocket) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    server.stopListening();
    HookRun run = runHook({"permission"}, environment(), "{}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(HookProgram, WithoutATokenNothingIsSent) {
    const std::string tokens[] = {"", " \n", "abc\ndef"};
    FakeServer server(folder_);
    // Runs before any token file exists; the loop then tries an empty file, one with only white
    // space and one whose line break would split the header.
    HookRun missing = runHook({"permission"}, environment(), "{}");
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "");
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        home_.write(".pelu/token", token);
        HookRun run = runHook({"permission"}, environment(), "{}");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    // The server never accepts, so a connection from any of the four runs would still be queued.
    EXPECT_FALSE(server.hasWaitingConnection());
}

TEST_F(HookProgram, OtherCommandLinesDoNothing) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    // A lone "statusline" is a command the parser accepts, yet here it too has to stay silent and
    // leave the socket alone.
    const std::vector<std::string> commandLines[] = {
        {}, {"bogus"}, {"codex", "event", "extra"}, {"codex", "usage"}, {"statusline"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        HookRun run = runHook(arguments, environment(), "{}");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(server.hasWaitingConnection());
}

// The body is 1048498 bytes, 78 short of 1048576, while request line, token, app and length
// headers need at least 87. A check of the body alone would let it through.
TEST_F(HookProgram, BodyPastTheLimitIsNotSent) {
    home_.write(".pelu/token", "tok");
    FakeServer server(folder_);
    server.serve([](int fd) { sendAll(fd, noContent); });
    // Together with the head this passes the server's limit.
    const std::string body = "\"" + std::string(1048576 - 80, 'x') + "\"";
    HookRun run = runHook({"event"}, environment(), body);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Empty both when the hook never connects and when it connects and sends nothing; in the first
    // case the join inside lasts until the server's poll gives up.
    EXPECT_EQ(server.request(), "");
}

// With neither token nor socket in place the run is bound to fail. The variable adds exactly one
// line on standard error; the status stays 0 and standard output, where a decision would go, stays
// empty.
TEST_F(HookProgram, DebugVariableExplainsFailuresOnStandardError) {
    std::vector<std::string> variables = environment();
    variables.push_back("PELU_HOOK_DEBUG=1");
    HookRun run = runHook({"event"}, variables, "{}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("pelu-hook: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

} // namespace
} // namespace pelu::hook
