// Finding a terminal's window by its process, its tty, its inner window or its class, and
// bringing it to the front: two real xterms under openbox on a private X server.
#include "platform/X11Activation.h"

#include "platform/ProcessTree.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <QtGlobal>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace pelu::platform {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An xterm whose shell wrote down what it knows of itself: the window it was given (WINDOWID),
// its pid and its tty.
struct Terminal {
    std::unique_ptr<test::ChildProcess> xterm;
    x11::WindowId named = 0; // WINDOWID
    long long shellPid = 0;
    std::string tty;
};

class X11ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool", "xprop", "xwininfo"}) {
            if (test::findProgram(program).empty()) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        server_ = std::make_unique<test::XServer>();
        ASSERT_TRUE(server_->running());
        savedDisplay_ = qgetenv("DISPLAY");
        qputenv("DISPLAY", QByteArray::fromStdString(server_->display()));
        windowManager_ = std::make_unique<test::ChildProcess>(
            "openbox", std::vector<std::string>{"--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}},
            test::ChildProcess::Errors::discarded);
        // The window manager is there once it names its check window on the root.
        ASSERT_TRUE(waitUntil([&] {
            return server_->runClient("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                       .out.find("window id #") != std::string::npos;
        })) << "openbox did not start";
    }
    void TearDown() override {
        terminals_.clear();
        windowManager_.reset();
        server_.reset();
        if (savedDisplay_.isEmpty()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", savedDisplay_);
        }
    }

    Terminal& openTerminal(const std::string& name) {
        const std::string facts = (dir_.path() / name).string();
        auto terminal = std::make_unique<Terminal>();
        terminal->xterm = std::make_unique<test::ChildProcess>(
            "xterm",
            std::vector<std::string>{"-e", "sh", "-c",
                                     "echo \"$WINDOWID $$ $(tty)\" > '" + facts + ".part' && mv '" +
                                         facts + ".part' '" + facts + "' && exec sleep 600"},
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}},
            test::ChildProcess::Errors::discarded);
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(facts); }))
            << "the xterm's shell never ran";
        std::ifstream in(facts);
        in >> terminal->named >> terminal->shellPid >> terminal->tty;
        terminals_.push_back(std::move(terminal));
        return *terminals_.back();
    }

    std::optional<x11::WindowId> windowOf(const Terminal& terminal) {
        std::optional<x11::WindowId> window;
        waitUntil(
            [&] { return (window = x11::windowOfProcesses({terminal.xterm->pid()})).has_value(); });
        return window;
    }

    std::string activeByXdotool() {
        const test::ProcessResult active = server_->runClient("xdotool", {"getactivewindow"});
        return active.out.substr(0, active.out.find('\n'));
    }

    test::TempDir dir_;
    std::unique_ptr<test::XServer> server_;
    std::unique_ptr<test::ChildProcess> windowManager_;
    std::vector<std::unique_ptr<Terminal>> terminals_;
    QByteArray savedDisplay_;
};

TEST_F(X11ActivationTest, ATerminalWindowIsFoundByEveryTraceOfItsSession) {
    const Terminal& first = openTerminal("first");
    const Terminal& second = openTerminal("second");
    const std::optional<x11::WindowId> window = windowOf(first);
    ASSERT_TRUE(window) << "no window with the xterm's _NET_WM_PID";
    ASSERT_NE(window, windowOf(second));

    // WINDOWID, as xterm gives it, and an inner window, as other terminals give it.
    EXPECT_EQ(x11::managedWindowHolding(first.named), window);
    const std::string tree =
        server_->runClient("xwininfo", {"-children", "-id", std::to_string(*window)}).out;
    std::smatch child;
    ASSERT_TRUE(std::regex_search(tree, child, std::regex(R"(child(?:ren)?:\s+(0x[0-9a-f]+))")))
        << tree;
    const auto inner = static_cast<x11::WindowId>(std::stoul(child[1], nullptr, 16));
    EXPECT_EQ(x11::managedWindowHolding(inner), window);
    // The shell's parents lead to the xterm; so do the processes on its tty.
    EXPECT_EQ(x11::windowOfProcesses(processes::withParents(first.shellPid)), window);
    EXPECT_EQ(x11::windowOfProcesses(processes::onTerminalWithParents(first.tty)), window);
    // A pid of no window, then the one with a window: the first pid that has one decides.
    EXPECT_EQ(x11::windowOfProcesses({first.shellPid, second.xterm->pid(), first.xterm->pid()}),
              windowOf(second));

    EXPECT_EQ(x11::managedWindowHolding(0), std::nullopt);
    EXPECT_EQ(x11::windowOfProcesses({first.shellPid}), std::nullopt);
    EXPECT_EQ(x11::windowOfClass({"no-such-terminal"}), std::nullopt);
}

TEST_F(X11ActivationTest, ActivatingRaisesTheWindowAndGivesItTheFocus) {
    const Terminal& first = openTerminal("first");
    const Terminal& second = openTerminal("second");
    const std::optional<x11::WindowId> firstWindow = windowOf(first);
    const std::optional<x11::WindowId> secondWindow = windowOf(second);
    ASSERT_TRUE(firstWindow && secondWindow);

    for (x11::WindowId wanted : {*firstWindow, *secondWindow, *firstWindow}) {
        SCOPED_TRACE(wanted);
        ASSERT_TRUE(x11::activateWindow(wanted));
        EXPECT_TRUE(waitUntil([&] { return x11::activeWindow() == wanted; }));
        EXPECT_EQ(activeByXdotool(), std::to_string(wanted));
        // The class finds the highest xterm: the one just raised.
        EXPECT_EQ(x11::windowOfClass({"XTerm"}), wanted);
    }
}

} // namespace
} // namespace pelu::platform
