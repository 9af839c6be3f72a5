/*
 * Drives a running hook server through its Unix socket and checks both the bytes each client reads
 * back and what the server hands on. Most tests write a raw request, then compare the answer and
 * the events, usages and replies that the fixture collects. A permission request gets its answer
 * later, through its reply object, so those tests pump until the reply arrives and then send, drop
 * it or hang up. Client work that blocks runs on another thread, so the server can go on working
 * beside it. The last tests put the real hook program, as a separate process, in the client's
 * place.
 */
#include "bridge/HookServer.h"

#include "HookServerFixture.h"
#include "bridge/HTTPRequest.h"
#include "bridge/SupportFolder.h"
#include "support/Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelu;
using namespace pelu::bridge;
using namespace pelu::bridge::test;

TEST_F(HookServerTest, ListensPrivatelyInTheSupportFolder) {
    EXPECT_EQ(path, SupportFolder::socketFile().string());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask strips the file type bits and leaves the permissions. 0600 lets the owner alone
    // read and write, and on Linux connecting to a Unix socket needs write permission on it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(SupportFolder::directory().c_str(), &info), 0);
    // 0700 closes the folder itself to other users, so they cannot reach the socket or any other
    // file in it by path.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(HookServerTest, AnswersByTokenRouteAndBody) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
        // Rows that give no counts expect nothing to be handed on. The last two override this:
        // "usage" expects 0 events and 1 usage, "event" expects 1 event and 0 usages.
        size_t events = 0, usages = 0;
    };
    // All rows run against the same server, so each one also shows that the refusals before it
    // left the server able to serve.
    const Case cases[] = {
        {"token is checked before the route", request("/nowhere", "{}", {}), answered401},
        {"one byte off",
         request("/event", claudeStop, {{"x-pelu-token", std::string(63, 'a') + "b"}}),
         answered401},
        {"one byte short", request("/event", claudeStop, {{"x-pelu-token", std::string(63, 'a')}}),
         answered401},
        {"not POST", request("/event", claudeStop, {{"x-pelu-token", token}}, "PUT"), answered404},
        {"query after the route", withToken("/event?x=1", claudeStop), answered404},
        {"route in other case", withToken("/Event", claudeStop), answered404},
        {"unreadable HTTP", "POST /event\r\n\r\n", answered400},
        {"malformed body", withToken("/event", "[1,2]"), answered400},
        {"malformed permission", withToken("/permission", "{}"), answered400},
        {"ignored event",
         withToken("/event", R"({"session_id":"s","hook_event_name":"PreToolUse"})"), answered204},
        {"ignored permission",
         withToken("/permission", R"({"session_id":"s","hook_event_name":"Notification"})"),
         answered204},
        {"usage without a reading", withToken("/usage", R"({"rate_limits":{}})"), answered204},
        {"usage", withToken("/usage", usageBody), answered204, 0, 1},
        {"event", withToken("/event", claudeStop), answered204, 1, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so the counts below belong to this request alone.
        events.clear();
        usages.clear();
        EXPECT_EQ(exchange(c.bytes), c.answer) << c.name;
        EXPECT_EQ(events.size(), c.events) << c.name;
        EXPECT_EQ(usages.size(), c.usages) << c.name;
        // Replies are not emptied between rows: no request in the table, the three to /permission
        // included, may leave an ask open.
        EXPECT_TRUE(replies.empty()) << c.name;
    }
}

TEST_F(HookServerTest, AgentHeaderChoosesTheReader) {
    // The event name AfterAgent is what tells the readers apart here: Gemini's turns it into a
    // finished turn, Claude Code's passes over it.
    const std::string gemini =
        R"({"session_id":"g","hook_event_name":"AfterAgent","prompt_response":"ok"})";
    EXPECT_EQ(exchange(withToken("/event", gemini, {{"x-pelu-agent", "gemini"}})), answered204);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].session, (SessionID{"g", Agent::gemini}));
    EXPECT_EQ(events[0].event, HookEvent{HookEvent::TurnFinished{"ok"}});

    // Claude Code's reader ignores Gemini's event names, missing header or wrongly cased.
    EXPECT_EQ(exchange(withToken("/event", gemini)), answered204);
    EXPECT_EQ(exchange(withToken("/event", gemini, {{"x-pelu-agent", "Gemini"}})), answered204);
    // Still the one event from the first request. The two later ones were answered 204 as well, so
    // the status alone does not prove that an event was delivered.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(HookServerTest, TerminalComesFromTheHeaders) {
    exchange(withToken("/event", claudeStop, {{"x-pelu-app", "com.googlecode.iterm2"}}));
    exchange(withToken("/event", claudeStop, {{"x-pelu-app", "kitty"}, {"x-pelu-tty", "pts/4"}}));
    exchange(withToken("/event", claudeStop));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].terminal, (TerminalLocation{"com.googlecode.iterm2", std::nullopt}));
    // The header carries the terminal's name without its folder, and "pts/4" arrives as
    // "/dev/pts/4". Without that header, as in the first request, the app is known and the tty
    // stays empty.
    EXPECT_EQ(events[1].terminal, (TerminalLocation{"kitty", "/dev/pts/4"}));
    // With no terminal headers there is no location at all, rather than one with empty fields.
    EXPECT_EQ(events[2].terminal, std::nullopt);
}

TEST_F(HookServerTest, HeldPermissionIsAnsweredOnce) {
    int fd = connectTo(path);
    ASSERT_TRUE(
        sendAll(fd, withToken("/permission", claudePermission, {{"x-pelu-agent", "codex"}})));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    // The body is the same one that other tests send as Claude's. The header alone makes this a
    // Codex session, and the answer further down is shaped for that agent.
    EXPECT_EQ(permissions[0].session, (SessionID{"s1", Agent::codex}));
    ASSERT_TRUE(permissions[0].toolInput);
    int closes = 0;
    replies[0]->onClose = [&] { ++closes; };

    // Three answers in a row, of which the first must win: the deny and the missing decision come
    // after the reply has closed and may add nothing to what the client reads.
    replies[0]->send(ReplyDecision::allowWithInput(R"({"x":1})"));
    replies[0]->send(ReplyDecision::deny());
    replies[0]->sendNoDecision();
    EXPECT_FALSE(replies[0]->isOpen());
    // Codex takes no updated input: a plain allow.
    EXPECT_EQ(
        readToEnd(fd),
        answered200(
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"));
    ::close(fd);
    // The client has just closed its end. Pumping for 50 ms gives a wrong hang-up report time to
    // come in; without it the count would be zero whatever the server did.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(closes, 0) << "an answered reply never reports a hang-up";
}

TEST_F(HookServerTest, HookThatGoesAwayClosesTheAskOnce) {
    // The second round sends one byte more than the request before hanging up.
    for (bool strayByteFirst : {false, true}) {
        replies.clear();
        int fd = connectTo(path);
        ASSERT_TRUE(sendAll(fd, withToken("/permission", claudePermission)));
        ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
        int closes = 0;
        replies[0]->onClose = [&] { ++closes; };
        if (strayByteFirst) {
            // A stray byte must not blind the watch to the hang-up that follows.
            sendAll(fd, "x");
            pumpUntil([] { return false; }, std::chrono::milliseconds(50));
            // The extra byte is input, not a hang-up, so the ask must still count as open to its
            // owner.
            EXPECT_EQ(closes, 0);
        }
        ::close(fd);
        ASSERT_TRUE(pumpUntil([&] { return closes > 0; })) << strayByteFirst;
        // The wait above ends at the first report. This one leaves time for a second, which the
        // exact count below would catch.
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(replies[0]->isOpen());
        EXPECT_FALSE(replies[0]->onClose) << "a closed reply lets go of its callback";
        replies[0]->send(ReplyDecision::allow()); // writes nothing, and does not crash
    }
}

TEST_F(HookServerTest, ForgottenReplyLetsTheHookFallBackToItsTerminal) {
    int fd = connectTo(path);
    ASSERT_TRUE(sendAll(fd, withToken("/permission", claudePermission)));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    // Lets go of the reply without answering it. The connection must then end with no bytes, so
    // that the read below returns an empty string instead of waiting on.
    replies.clear();
    EXPECT_EQ(readToEnd(fd), "");
    ::close(fd);
}

TEST_F(HookServerTest, LargeAnswerIsDeliveredAfterTheAskIsGone) {
    int fd = connectTo(path);
    ASSERT_TRUE(sendAll(fd, withToken("/permission", claudePermission)));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    const std::string note(900000, 'n'); // far more than a socket buffer holds
    // The socket cannot take the whole answer at once, so part of it is still unsent when the
    // reply is dropped on the next line. The connection has to live on until the rest is written.
    replies[0]->send(ReplyDecision::denyWithNote(note));
    replies.clear();
    // Read on another thread: the server can write the rest only as the client drains the socket,
    // so both have to make progress at the same time.
    std::string answer = offMainThread([&] { return readToEnd(fd); });
    ::close(fd);
    EXPECT_EQ(answer,
              answered200(ReplyDecision::body(ReplyDecision::denyWithNote(note), Agent::claude)));
}

TEST_F(HookServerTest, RequestInManySmallChunks) {
    const std::string bytes = withToken("/event", claudeStop);
    std::string answer = offMainThread([&] {
        int fd = connectTo(path);
        // Pieces of 7 bytes, the last one shorter where the length is no multiple: 100 bytes would
        // go out as 14 pieces of 7 and one of 2. substr cuts the last piece to what is left.
        for (size_t i = 0; i < bytes.size(); i += 7) {
            sendAll(fd, std::string_view(bytes).substr(i, 7));
            // The pause makes it likely that the server reads the pieces one by one instead of
            // finding them joined in the socket buffer.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::string result = readToEnd(fd);
        ::close(fd);
        return result;
    });
    EXPECT_EQ(answer, answered204);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(HookServerTest, RequestSplitAcrossTwoWritesWithAPause) {
    // The first half is there when the connection is accepted and read at once; the rest
    // arrives after the server has had to wait for it, for an event and for an ask.
    for (const auto& [route, body] : {std::pair{"/event", claudeStop},
                                      std::pair{"/permission", claudePermission}}) {
        const std::string bytes = withToken(route, body);
        // The sum serves both routes, since an event adds to one list and an ask to the other. The
        // first round goes from 0 to 1, the second from 1 to 2, as nothing is cleared between
        // them.
        const size_t servedBefore = events.size() + replies.size();
        const int fd = connectTo(path);
        // Half is rounded down: of 101 bytes, 50 go now and 51 later. The same offset starts the
        // second write, so no byte is lost or sent twice.
        ASSERT_TRUE(sendAll(fd, std::string_view(bytes).substr(0, bytes.size() / 2)));
        // An unfinished request counts as a waiting connection. Seeing the count reach 1 proves
        // that the server accepted it before the second half is sent.
        ASSERT_TRUE(pumpUntil([&] { return server->waitingConnections() == 1; })) << route;
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(events.size() + replies.size(), servedBefore) << route;
        ASSERT_TRUE(sendAll(fd, std::string_view(bytes).substr(bytes.size() / 2)));
        ASSERT_TRUE(pumpUntil([&] { return events.size() + replies.size() == servedBefore + 1; }))
            << route;
        // A complete request is no longer waiting. This holds for the ask too, although its
        // connection stays open for the answer.
        EXPECT_EQ(server->waitingConnections(), 0u) << route;
        // True in the event round alone. In the second round the ask is still unanswered, and
        // reading to the end would block.
        if (events.size() == 1 && replies.empty()) {
            EXPECT_EQ(readToEnd(fd), answered204);
        }
        ::close(fd);
    }
    ASSERT_EQ(replies.size(), 1u);
    // The loop closed the ask's client without answering it, so the reply has to close by itself.
    EXPECT_TRUE(pumpUntil([&] { return !replies[0]->isOpen(); })) << "the hang-up went unseen";
}

TEST_F(HookServerTest, PeerThatStopsHalfwayGetsNoAnswer) {
    const std::string bytes = withToken("/event", claudeStop);
    std::string answer = offMainThread([&] {
        int fd = connectTo(path);
        // Holds back the last 10 bytes. Shutting down the sending side then shows the server the
        // end of the input, while the client can still read whatever comes back.
        sendAll(fd, std::string_view(bytes).substr(0, bytes.size() - 10));
        ::shutdown(fd, SHUT_WR);
        std::string result = readToEnd(fd);
        ::close(fd);
        return result;
    });
    // A request cut short is dropped without an answer, not refused with a 400, and its event is
    // not handed on.
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(events.empty());
}

TEST_F(HookServerTest, UnfinishedRequestsAreClosedInTimeButHeldAsksAreNot) {
    using namespace std::chrono_literals;
    server->setRequestTimeout(100ms);
    const std::string permission = withToken("/permission", claudePermission);
    // Taken before the first connect, so that the time measured below includes the whole limit. A
    // server that closed the two too soon would show up as less than 100 ms.
    const auto connectedAt = std::chrono::steady_clock::now();
    // Three kinds of client: one that sends nothing, one that stops halfway through, and one whose
    // request is complete and waits for a decision.
    const int silent = connectTo(path);
    const int half = connectTo(path);
    ASSERT_TRUE(sendAll(half, std::string_view(permission).substr(0, permission.size() / 2)));
    const int held = connectTo(path);
    ASSERT_TRUE(sendAll(held, permission));

    ASSERT_TRUE(pumpUntil([&] { return closedUnanswered(silent) && closedUnanswered(half); }));
    EXPECT_GE(std::chrono::steady_clock::now() - connectedAt, 100ms);
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    // Ten times the limit, one second in all. A complete request that waits for an answer must
    // outlast it.
    pumpUntil([] { return false; }, 10 * 100ms);
    EXPECT_TRUE(replies[0]->isOpen());
    EXPECT_FALSE(closedUnanswered(held));
    replies[0]->send(ReplyDecision::deny());
    EXPECT_EQ(readToEnd(held),
              answered200(ReplyDecision::body(ReplyDecision::deny(), Agent::claude)));
    for (int fd : {silent, half, held}) {
        ::close(fd);
    }
}

TEST_F(HookServerTest, RequestTimeCountsFromAcceptance) {
    using namespace std::chrono_literals;
    // The server reads this variable as its clock, so time moves only where the test adds to it
    // and a slow machine cannot change the result.
    double now = 0; // steady seconds
    server->setRequestTimeout(10s, [&] { return now; });
    // Each new connection also closes those whose time is up.
    auto accept = [&](size_t waitingAfter) {
        const int fd = connectTo(path);
        EXPECT_TRUE(pumpUntil([&] { return server->waitingConnections() == waitingAfter; }));
        return fd;
    };
    const std::string event = withToken("/event", claudeStop);

    const int late = accept(1);
    ASSERT_TRUE(sendAll(late, std::string_view(event).substr(0, 20)));
    now += 9.999;
    // Accepted at 9.999, so its time is up at 19.999. The first connection, accepted at 0, has a
    // millisecond left and still counts, which makes two.
    const int idle = accept(2);
    ASSERT_TRUE(sendAll(late, std::string_view(event).substr(20)));
    EXPECT_EQ(offMainThread([&] { return readToEnd(late); }), answered204)
        << "finished a millisecond before its time";
    EXPECT_EQ(events.size(), 1u);
    // This request is complete, so it leaves the waiting count as soon as it is handed on and does
    // not appear in the numbers below.
    const int held = connectTo(path);
    ASSERT_TRUE(sendAll(held, withToken("/permission", claudePermission)));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));

    now += 9.999;
    // The clock is at 19.998 and the idle connection is 9.999 seconds old: still within its limit,
    // so it and the new one make two.
    const int second = accept(2);
    EXPECT_FALSE(closedUnanswered(idle)) << "closed a millisecond early";
    now += 0.001;
    // At 19.999 the idle connection has had its full 10 seconds. Accepting the third closes it,
    // which leaves the second and the third.
    const int third = accept(2);
    EXPECT_TRUE(pumpUntil([&] { return closedUnanswered(idle); }));

    now += 3600;
    // An hour on, both of those are overdue and the newest is the one left. The held ask is older
    // than either and must still be open.
    const int fourth = accept(1);
    EXPECT_TRUE(pumpUntil([&] { return closedUnanswered(second) && closedUnanswered(third); }));
    EXPECT_TRUE(replies[0]->isOpen());
    EXPECT_FALSE(closedUnanswered(held));
    for (int fd : {late, idle, held, second, third, fourth}) {
        ::close(fd);
    }
}

TEST_F(HookServerTest, SizeLimit) {
    // A whole request of exactly 1 MiB is served; one byte more is refused.
    auto padded = [&](size_t total) {
        const std::string start = R"({"session_id":"s","hook_event_name":"Stop","pad":")";
        std::string bytes;
        // Signed, because a round can overshoot and the correction is then negative.
        long pad = 0;
        // Builds the request, measures it and corrects the padding by the difference. The rest of
        // the request may grow with the body, so one correction may not do: if no padding gives
        // 200 bytes for a total of 1000, the next try uses 800, and should that come out at 1001,
        // the one after uses 799. Eight rounds keep a size that cannot be met from looping
        // forever; the callers check the length.
        for (int round = 0; round < 8 && bytes.size() != total; ++round) {
            bytes = withToken("/event", start + std::string(static_cast<size_t>(pad), 'p') + "\"}");
            pad += static_cast<long>(total) - static_cast<long>(bytes.size());
        }
        return bytes;
    };
    const std::string exact = padded(maxRequestBytes);
    ASSERT_EQ(exact.size(), maxRequestBytes);
    EXPECT_EQ(exchange(exact), answered204);
    EXPECT_EQ(events.size(), 1u);

    const std::string over = padded(maxRequestBytes + 1);
    ASSERT_EQ(over.size(), maxRequestBytes + 1);
    EXPECT_EQ(exchange(over), answered400);
    // The refused request has added nothing to the one event served before it.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(HookServerTest, StaleSocketIsReplaced) {
    // Has no callbacks, so it must also cope with an event that nobody wants to hear about.
    HookServer second(token, nullptr, nullptr, nullptr);
    // A result that tests true is an error, so false means that the server has started.
    ASSERT_FALSE(second.start());
    // The newest server owns the path now; the first one's socket file is gone.
    EXPECT_EQ(exchange(withToken("/event", claudeStop)), answered204);
    // The fixture's own server is still alive. That it received nothing shows the answer came from
    // the second one.
    EXPECT_TRUE(events.empty());
}

TEST(HookServerPaths, SocketPathLongerThanAddressesHold) {
    // A Unix socket address on Linux holds 108 bytes of path, and this folder's name alone has
    // 120.
    std::string folder = std::string(getenv("HOME")) + "/" + std::string(120, 'd');
    // Fails if the folder exists already, so the test needs a home that no earlier run has used.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    int delivered = 0;
    HookServer server(
        token, [&](const HookEnvelope&) { ++delivered; }, nullptr, nullptr);
    ASSERT_FALSE(server.start(folder + "/pelu.sock"));
    std::string answer = offMainThread([&] {
        // The client has the same length limit. It opens the folder as a handle and goes through
        // /proc/self/fd, which gives a short path to the same socket. The handle must stay open
        // until the connection is made.
        int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY);
        int fd = connectTo("/proc/self/fd/" + std::to_string(dir) + "/pelu.sock");
        ::close(dir);
        sendAll(fd, withToken("/event", claudeStop));
        std::string result = readToEnd(fd);
        ::close(fd);
        return result;
    });
    EXPECT_EQ(answer, answered204);
    EXPECT_EQ(delivered, 1);
}

// The real hook program against the real server, as an agent would run it.
class HookProgramToServerTest : public HookServerTest {
protected:
    void SetUp() override {
        HookServerTest::SetUp();
        // The hook program is a process of its own and gets the token from this file. It must hold
        // the one that the fixture's server was started with.
        ASSERT_FALSE(SupportFolder::writePrivately(token, SupportFolder::tokenFile()));
    }

    pelu::test::ProcessResult runHook(std::vector<std::string> args, const std::string& input,
                                      const std::string& killAfter = {}) {
        return offMainThread([&] {
            // This variable is what makes the events of these runs come from kitty.
            std::map<std::string, std::string> env{{"KITTY_WINDOW_ID", "1"}};
            if (killAfter.empty()) {
                return pelu::test::runProcess(PELU_HOOK_BINARY, args, input, env);
            }
            // Puts the timeout command in front, which kills the program after the given seconds:
            // {"permission"} with "0.3" runs as timeout -s KILL 0.3, the hook program, permission.
            // KILL cannot be caught, so the program gets no chance to say goodbye.
            args.insert(args.begin(), {"-s", "KILL", killAfter, PELU_HOOK_BINARY});
            return pelu::test::runProcess("/usr/bin/timeout", args, input, env);
        });
    }
};

TEST_F(HookProgramToServerTest, EventsOfEveryAgentArrive) {
    struct Case {
        std::vector<std::string> args;
        std::string payload;
        SessionID session;
        HookEvent event;
    };
    // The first row names no agent on its command line and must be taken for Claude's.
    const Case cases[] = {
        {{"event"}, claudeStop, {"s1", Agent::claude}, {HookEvent::TurnFinished{}}},
        {{"codex", "event"},
         R"({"session_id":"x","hook_event_name":"UserPromptSubmit"})",
         {"x", Agent::codex},
         {HookEvent::PromptSubmitted{}}},
        {{"copilot", "event"},
         R"({"sessionId":"c","hookEventName":"sessionStart"})",
         {"c", Agent::copilot},
         {HookEvent::SessionStarted{}}},
        {{"gemini", "event"},
         R"({"session_id":"g","hook_event_name":"Notification","notification_type":"ToolPermission"})",
         {"g", Agent::gemini},
         {HookEvent::AttentionNeeded{"Gemini needs your OK"}}},
        {{"cursor", "event"},
         R"({"hook_event_name":"sessionEnd","conversation_id":"k"})",
         {"k", Agent::cursor},
         {HookEvent::SessionEnded{}}},
    };
    for (const Case& c : cases) {
        events.clear();
        pelu::test::ProcessResult result = runHook(c.args, c.payload);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // The program may have ended before its event has reached the test, so its exit is not
        // enough to go by.
        ASSERT_TRUE(pumpUntil([&] { return !events.empty(); })) << c.payload;
        EXPECT_EQ(events[0].session, c.session);
        EXPECT_EQ(events[0].event, c.event);
        ASSERT_TRUE(events[0].terminal);
        EXPECT_EQ(events[0].terminal->appBundleID, "kitty");
    }
}

TEST_F(HookProgramToServerTest, TerminalIdsReachTheSession) {
    // As a shell inside tmux inside xterm sees it, with one value of a wrong shape.
    const std::map<std::string, std::string> env{
        {"WINDOWID", "4194318"},
        {"TMUX", "/tmp/tmux-1000/default,4242,0"},
        {"TMUX_PANE", "%5"},
        {"KITTY_WINDOW_ID", "1"},
        {"KITTY_LISTEN_ON", "unix:/tmp/kitty sock"},
        {"WEZTERM_PANE", "3;"},
        {"WEZTERM_UNIX_SOCKET", "/run/user/1000/wezterm/gui-sock-1"},
    };
    const pelu::test::ProcessResult result = offMainThread(
        [&] { return pelu::test::runProcess(PELU_HOOK_BINARY, {"event"}, claudeStop, env); });
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    ASSERT_TRUE(events[0].terminal);
    const TerminalLocation& terminal = *events[0].terminal;
    EXPECT_EQ(terminal.windowId, "4194318");
    // The value of TMUX has three parts with commas between them. The socket is the first; "4242"
    // and "0" are left out.
    EXPECT_EQ(terminal.tmuxSocket, "/tmp/tmux-1000/default");
    EXPECT_EQ(terminal.tmuxPane, "%5");
    EXPECT_EQ(terminal.kittyWindow, "1");
    EXPECT_EQ(terminal.kittyListenOn, "unix:/tmp/kitty sock");
    // "3;" is the value of a wrong shape. It is dropped by itself: the socket from the same
    // terminal is still taken, and so is the kitty address with a space in it.
    EXPECT_EQ(terminal.weztermPane, std::nullopt);
    EXPECT_EQ(terminal.weztermSocket, "/run/user/1000/wezterm/gui-sock-1");
}

TEST_F(HookProgramToServerTest, DecisionReachesTheAgentByteForByte) {
    struct Case {
        std::string agent;
        // Empty stands for no decision.
        std::optional<ReplyDecision> decision;
        std::string printed;
    };
    const Case cases[] = {
        {"claude", ReplyDecision::allow(),
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
        {"copilot", ReplyDecision::denyWithNote("use make -j8"),
         R"({"behavior":"deny","message":"Denied from Pelu: use make -j8"})"},
        {"claude", std::nullopt, ""}, // left to the agent's own prompt: nothing printed
    };
    for (const Case& c : cases) {
        replies.clear();
        std::string payload =
            c.agent == "copilot"
                ? R"({"sessionId":"c","hookEventName":"permissionRequest","toolName":"bash","toolArgs":"{\"command\":\"make\"}"})"
                : claudePermission;
        // The program waits for its answer, so it runs beside this thread, which has to pump until
        // the ask arrives and then send the decision.
        auto hook = std::async(std::launch::async, [&] {
            return pelu::test::runProcess(PELU_HOOK_BINARY, {c.agent, "permission"}, payload);
        });
        ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
        replies[0]->send(c.decision);
        pelu::test::ProcessResult result = hook.get();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.printed);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(HookProgramToServerTest, HookKilledWhileHeld) {
    int closes = 0;
    // Set before the program starts, because it is killed while runHook is still waiting for it. A
    // callback attached after that call could miss the hang-up.
    server->onPermission = [&](const HookEnvelope&, std::shared_ptr<PermissionReply> reply) {
        reply->onClose = [&closes] { ++closes; };
        replies.push_back(std::move(reply));
    };
    runHook({"permission"}, claudePermission, "0.3");
    ASSERT_TRUE(pumpUntil([&] { return closes > 0; }));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(replies[0]->isOpen());
    replies[0]->send(ReplyDecision::allow()); // the hook is gone: nothing is written, no crash
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(closes, 1);
}

TEST(HookProgramWithoutApp, FailsOpenAtOnce) {
    // No server listens in this home: the agent must carry on as if there were no hook.
    for (const char* mode : {"event", "permission"}) {
        // Both modes get the same permission body. Exit code 0 with nothing printed gives the
        // agent no decision to act on.
        pelu::test::ProcessResult result =
            pelu::test::runProcess(PELU_HOOK_BINARY, {mode}, claudePermission);
        EXPECT_EQ(result.exitCode, 0) << mode;
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "") << mode;
    }
}
