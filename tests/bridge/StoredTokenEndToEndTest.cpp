// A token file as a user, another tool or an older Pelu may have left it: whatever token the app
// takes from it, the real hook program must present, so that events reach the real server.

#include "HooksInstallerFixture.h"
#include "bridge/HookServer.h"
#include "bridge/SupportFolder.h"
#include "support/EventLoop.h"
#include "support/Process.h"

#include <memory>
#include <sys/stat.h>

namespace pelu::bridge::test {
namespace {

using pelu::test::offMainThread;
using pelu::test::ProcessResult;
using pelu::test::pumpUntil;
using pelu::test::runProcess;

const std::string stop = R"({"session_id":"s1","hook_event_name":"Stop","cwd":"/w/app"})";

class StoredTokenEndToEndTest : public HomeFolderTest {
protected:
    void SetUp() override {
        HomeFolderTest::SetUp();
        SupportFolder::installHookBinary(PELU_HOOK_BINARY);
    }

    // Starts a server with the token the app takes from the folder, as the app does at launch.
    std::string startServer() {
        const pelu::Expected<std::string, std::error_code> token =
            SupportFolder::loadOrCreateToken();
        EXPECT_TRUE(token);
        server = std::make_unique<HookServer>(
            token ? *token : "", [this](const HookEnvelope& e) { arrived.push_back(e); },
            [](const HookEnvelope&, std::shared_ptr<PermissionReply> reply) {
                reply->sendNoDecision();
            },
            [](const UsageReading&) {});
        EXPECT_FALSE(server->start());
        return token ? *token : "";
    }

    std::unique_ptr<HookServer> server;
    std::vector<HookEnvelope> arrived;
};

TEST_F(StoredTokenEndToEndTest, EventsArriveWhateverTokenFileWasLeft) {
    const std::string forty = "abcdefghij0123456789ABCDEFGHIJ0123456789";
    const std::string half(20, 'h');
    struct Case {
        const char* what;
        std::string stored; // ignored for the FIFO
        bool fifo;
        bool replaced; // the app makes a new token
    };
    const std::vector<Case> cases = {
        {"a token of its own", forty, false, false},
        {"white space and no-break spaces around it", " \u00A0" + forty + "\u00A0\t\n", false,
         false},
        {"a line break inside", half + "\n" + half, false, true},
        {"a carriage return inside", half + "\r" + half, false, true},
        {"a no-break space and a line break first", "\u00A0\n" + forty, false, true},
        {"a line separator at the end", forty + "\u2028", false, false},
        {"a next-line character at the end", forty + "\u0085", false, false},
        {"longer than the hook reads", std::string(1025, 'k'), false, true},
        {"a FIFO", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        arrived.clear();
        const fs::path tokenFile = SupportFolder::tokenFile();
        fs::remove(tokenFile);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(tokenFile.c_str(), 0600), 0);
        } else {
            write(".pelu/token", c.stored);
        }

        const std::string token = startServer();
        if (c.replaced) {
            EXPECT_EQ(token.size(), 64u);
            EXPECT_EQ(contentOf(tokenFile), token);
        } else {
            EXPECT_EQ(contentOf(tokenFile), c.stored) << "a working token is kept";
        }

        const ProcessResult run = offMainThread(
            [] { return runProcess(SupportFolder::hookBinaryFile().string(), {"event"}, stop); });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(pumpUntil([&] { return !arrived.empty(); })) << "no event arrived";
    }
}

} // namespace
} // namespace pelu::bridge::test
