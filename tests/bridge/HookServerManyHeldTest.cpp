// The hook server with many permission requests held open at once: each connection is still
// served on its own, its hang-up noticed, its answer its own, and the server keeps serving new
// connections beside them.
#include "HookServerFixture.h"
#include "support/LogLines.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>

using namespace pelu;
using namespace pelu::bridge;
using namespace pelu::bridge::test;
using namespace std::chrono_literals;

namespace {

std::string permissionOf(int session) {
    return R"({"session_id":"held-)" + std::to_string(session) +
           R"(","hook_event_name":"PermissionRequest","cwd":"/w/app","tool_name":"Bash","tool_input":{"command":"make"}})";
}

std::string noteFor(int session) {
    return "for held-" + std::to_string(session);
}

// The lowest descriptor number this process has free: all below it are open.
int lowestFreeDescriptor() {
    const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    ::close(probe);
    return probe;
}

// While it lives, this process may open no descriptor beyond those it has open now.
class NoMoreDescriptors {
public:
    NoMoreDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor());
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;

private:
    rlimit saved_{};
};

// Hook programs waiting on their asks, one session each ("held-<i>"), all held by the server.
class ManyHeldTest : public HookServerTest {
protected:
    static constexpr int heldCount = 300;

    void SetUp() override {
        HookServerTest::SetUp();
        // Connected from another thread: the listener's backlog may be shorter than the count.
        clients = offMainThread([&] {
            std::vector<int> fds;
            for (int i = 0; i < heldCount; ++i) {
                const int fd = connectTo(path);
                if (fd < 0 || !sendAll(fd, withToken("/permission", permissionOf(i)))) {
                    break;
                }
                fds.push_back(fd);
            }
            return fds;
        });
        ASSERT_EQ(clients.size(), size_t(heldCount));
        ASSERT_TRUE(pumpUntil([&] { return replies.size() == size_t(heldCount); }));
        held.resize(heldCount);
        closes.assign(heldCount, 0);
        for (size_t k = 0; k < replies.size(); ++k) {
            const int i = std::stoi(permissions[k].session.raw.substr(5));
            held[i] = replies[k];
            held[i]->onClose = [this, i] { ++closes[i]; };
        }
        replies.clear();
    }

    void TearDown() override {
        for (int fd : clients) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The hook program of session `i` goes away.
    void hangUp(int i) {
        ::close(clients[i]);
        clients[i] = -1;
    }

    // Answers every ask still open with a note naming its session, then checks that every
    // client still there got exactly its own answer.
    void answerEveryOneLeft() {
        for (int i = 0; i < heldCount; ++i) {
            held[i]->send(ReplyDecision::denyWithNote(noteFor(i)));
        }
        for (int i = 0; i < heldCount; ++i) {
            if (clients[i] >= 0) {
                EXPECT_EQ(readToEnd(clients[i]),
                          answered200(ReplyDecision::body(ReplyDecision::denyWithNote(noteFor(i)),
                                                          Agent::claude)))
                    << i;
            }
        }
    }

    std::vector<int> clients;
    std::vector<std::shared_ptr<PermissionReply>> held;
    std::vector<int> closes;
};

} // namespace

TEST_F(ManyHeldTest, AHookThatGoesAwayClosesItsOwnAskAlone) {
    const std::vector<int> leaving = {0, 137, heldCount - 1};
    for (int i : leaving) {
        hangUp(i);
    }
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(leaving.begin(), leaving.end(), [&](int i) { return closes[i] > 0; });
    }));
    pumpUntil([] { return false; }, 50ms);
    for (int i = 0; i < heldCount; ++i) {
        const bool left = std::find(leaving.begin(), leaving.end(), i) != leaving.end();
        EXPECT_EQ(closes[i], left ? 1 : 0) << i;
        EXPECT_EQ(held[i]->isOpen(), !left) << i;
    }
    answerEveryOneLeft();
}

TEST_F(ManyHeldTest, NewRequestsAreServedBesideThem) {
    server->setRequestTimeout(200ms);
    // One that never finishes, one sent in small pieces, both while all the others wait.
    const int unfinished = connectTo(path);
    ASSERT_TRUE(sendAll(unfinished, "POST /event HTTP/1.1\r\n"));
    const std::string bytes = withToken("/event", claudeStop);
    const std::string answer = offMainThread([&] {
        const int fd = connectTo(path);
        for (size_t i = 0; i < bytes.size(); i += 7) {
            sendAll(fd, std::string_view(bytes).substr(i, 7));
            std::this_thread::sleep_for(300us);
        }
        std::string result = readToEnd(fd);
        ::close(fd);
        return result;
    });
    EXPECT_EQ(answer, answered204);
    EXPECT_EQ(events.size(), 1u);

    EXPECT_TRUE(pumpUntil([&] { return closedUnanswered(unfinished); }))
        << "the unfinished request outlived its time";
    ::close(unfinished);
    EXPECT_TRUE(std::all_of(closes.begin(), closes.end(), [](int n) { return n == 0; }));
    answerEveryOneLeft();
}

TEST_F(ManyHeldTest, OutOfDescriptorsAcceptingWaitsUntilHeldOnesLeave) {
    constexpr int waiting = 5;
    std::vector<int> late;
    for (int i = 0; i < waiting; ++i) {
        late.push_back(connectTo(path));
        ASSERT_GE(late.back(), 0);
        ASSERT_TRUE(sendAll(late.back(), withToken("/event", claudeStop)));
    }
    pelu::test::LogLines log("dev.pelu.Pelu.server");
    bool served = false;
    {
        NoMoreDescriptors limit;
        pumpUntil([] { return false; }, 300ms);
        EXPECT_TRUE(events.empty()) << "accepted with no descriptor to spare";
        // Their hook programs going away frees the descriptors the waiting ones need. (No
        // member call here: the sanitizers check one through a pipe, which needs descriptors.)
        for (int i = 0; i < waiting; ++i) {
            ::close(clients[i]);
            clients[i] = -1;
        }
        served = pumpUntil([&] { return events.size() == size_t(waiting); });
    }
    for (int fd : late) {
        // Each answer is written before its event reaches the model: none is still to come.
        if (served) {
            EXPECT_EQ(readToEnd(fd), answered204);
        }
        ::close(fd);
    }
    ASSERT_TRUE(served) << events.size() << " of " << waiting << " served";
    const auto& lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("accept paused");
    }));
    for (int i = 0; i < heldCount; ++i) {
        EXPECT_EQ(closes[i], i < waiting ? 1 : 0) << i;
    }
    answerEveryOneLeft();
}
