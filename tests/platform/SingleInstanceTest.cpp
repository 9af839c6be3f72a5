#include "platform/SingleInstance.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSysInfo>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace pelu::platform {
namespace {

using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;
using pelu::test::ChildProcess;
using pelu::test::offMainThread;
using pelu::test::pumpUntil;
using pelu::test::TempDir;

// A later start, claiming from another thread while the main loop serves the running instance.
Claim claimElsewhere(const QString& folder, std::chrono::milliseconds wait) {
    return offMainThread([&] { return SingleInstance(folder).claim(wait); });
}

TEST(SingleInstanceTest, ALaterStartHandsOverToTheRunningOneWhichShowsItself) {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());
    SingleInstance running(folder);
    ASSERT_EQ(running.claim(0ms), Claim::first);
    QSignalSpy shown(&running, &SingleInstance::showRequested);

    EXPECT_EQ(claimElsewhere(folder, 5s), Claim::handedOver);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(claimElsewhere(folder, 5s), Claim::handedOver);
    EXPECT_EQ(shown.count(), 2);
}

TEST(SingleInstanceTest, ALockHeldWithoutAnAnswerIsReportedOnceTheWaitIsOver) {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());
    SingleInstance running(folder);
    ASSERT_EQ(running.claim(0ms), Claim::first);
    QSignalSpy shown(&running, &SingleInstance::showRequested);

    // The running instance's loop is not served: it is still starting.
    EXPECT_EQ(SingleInstance(folder).claim(0ms), Claim::unanswered);
    EXPECT_EQ(shown.count(), 0);
}

TEST(SingleInstanceTest, AStartAfterTheRunningOneHasGoneTakesItsPlace) {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());
    auto running = std::make_unique<SingleInstance>(folder);
    ASSERT_EQ(running->claim(0ms), Claim::first);
    running.reset();

    SingleInstance next(folder);
    ASSERT_EQ(next.claim(0ms), Claim::first);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    EXPECT_EQ(claimElsewhere(folder, 5s), Claim::handedOver);
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstanceTest, AnythingButTheRequestIsHungUpOnAndShowsNothing) {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());
    SingleInstance running(folder);
    ASSERT_EQ(running.claim(0ms), Claim::first);
    QSignalSpy shown(&running, &SingleInstance::showRequested);

    for (const QByteArray& request : {QByteArray("hello\n"), QByteArray(4096, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(request);
        socket.flush();
        EXPECT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << request.left(10).toStdString();
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    EXPECT_EQ(shown.count(), 0);
}

struct StaleCase {
    const char* what;
    // The program whose process id the lock names; it has ended unless `running`.
    const char* program;
    bool running;
};

class SingleInstanceStaleTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(SingleInstanceStaleTest, ALockLeftByAnInstanceThatIsGoneIsTakenOver) {
    const StaleCase& c = GetParam();
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());
    ChildProcess holder(c.program,
                        c.running ? std::vector<std::string>{"30"} : std::vector<std::string>{});
    ASSERT_TRUE(holder.started());
    const pid_t pid = holder.pid();
    if (!c.running) {
        holder.stop();
    }
    // As a killed instance leaves it: its process id, name and host.
    dir.write("pelu.lock", std::to_string(pid) + "\n" +
                               QCoreApplication::applicationName().toStdString() + "\n" +
                               QSysInfo::machineHostName().toStdString() + "\n");
    // And the socket's file, which nothing listens on any more.
    dir.write("pelu.instance");

    SingleInstance next(folder);
    ASSERT_EQ(next.claim(0ms), Claim::first);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    EXPECT_EQ(claimElsewhere(folder, 5s), Claim::handedOver);
    EXPECT_EQ(shown.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , SingleInstanceStaleTest,
    ::testing::Values(StaleCase{"ProcessEnded", "true", false},
                      // The id was given again to a program that is no instance.
                      StaleCase{"IdReusedByAnotherProgram", "sleep", true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace pelu::platform
