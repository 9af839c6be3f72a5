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
#include <memory>
#include <string>

namespace pelu::platform {
namespace {

using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;
using pelu::test::ChildProcess;
using pelu::test::offMainThread;
using pelu::test::pumpUntil;
using pelu::test::TempDir;

// A session's runtime folder of its own, and the instance running in it.
class SingleInstanceTest : public ::testing::Test {
protected:
    // The running instance: it has claimed the folder first.
    SingleInstance& startRunning() {
        running_ = std::make_unique<SingleInstance>(folder);
        EXPECT_EQ(running_->claim(0ms), Claim::first);
        shown_ = std::make_unique<QSignalSpy>(running_.get(), &SingleInstance::showRequested);
        return *running_;
    }
    void stopRunning() { running_.reset(); }
    // How often the running instance was asked to show itself.
    int timesShown() const { return shown_ ? static_cast<int>(shown_->count()) : 0; }

    // A later start, claiming from another thread while the main loop serves the running one.
    Claim claimElsewhere() const {
        return offMainThread([&] { return SingleInstance(folder).claim(5s); });
    }

    const TempDir dir;
    const QString folder = QString::fromStdString(dir.str());

private:
    std::unique_ptr<SingleInstance> running_;
    std::unique_ptr<QSignalSpy> shown_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsOverToTheRunningOneWhichShowsItself) {
    startRunning();

    EXPECT_EQ(claimElsewhere(), Claim::handedOver);
    EXPECT_EQ(timesShown(), 1);
    EXPECT_EQ(claimElsewhere(), Claim::handedOver);
    EXPECT_EQ(timesShown(), 2);
}

TEST_F(SingleInstanceTest, ALockHeldWithoutAnAnswerIsReportedOnceTheWaitIsOver) {
    startRunning();

    // The running instance's loop is not served: it is still starting.
    EXPECT_EQ(SingleInstance(folder).claim(0ms), Claim::unanswered);
    EXPECT_EQ(timesShown(), 0);
}

TEST_F(SingleInstanceTest, AStartAfterTheRunningOneHasGoneTakesItsPlace) {
    startRunning();
    stopRunning();

    startRunning();
    EXPECT_EQ(claimElsewhere(), Claim::handedOver);
    EXPECT_EQ(timesShown(), 1);
}

TEST_F(SingleInstanceTest, AnythingButTheRequestIsHungUpOnAndShowsNothing) {
    SingleInstance& running = startRunning();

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
    EXPECT_EQ(timesShown(), 0);
}

struct StaleCase {
    const char* what;
    // The program whose process id the lock names; it has ended unless `running`.
    const char* program;
    bool running;
};

class SingleInstanceStaleTest : public SingleInstanceTest,
                                public ::testing::WithParamInterface<StaleCase> {};

TEST_P(SingleInstanceStaleTest, ALockLeftByAnInstanceThatIsGoneIsTakenOver) {
    const StaleCase& c = GetParam();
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

    startRunning();
    EXPECT_EQ(claimElsewhere(), Claim::handedOver);
    EXPECT_EQ(timesShown(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , SingleInstanceStaleTest,
    ::testing::Values(StaleCase{"ProcessEnded", "true", false},
                      // The id was given again to a program that is no instance.
                      StaleCase{"IdReusedByAnotherProgram", "sleep", true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace pelu::platform
