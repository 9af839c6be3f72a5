// A private X server with openbox managing its windows, and xterms on it whose shells write
// down what they know of themselves. DISPLAY points at the server for the test's length, so that
// the code under test finds it the way the app would.
#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace pelu::test {

inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An xterm and what its shell wrote down: the window it was given (WINDOWID), its pid and tty.
struct XTerminal {
    std::unique_ptr<ChildProcess> xterm;
    unsigned long named = 0;
    long long shellPid = 0;
    std::string tty;
};

class XTerminalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool", "xprop", "xwininfo"}) {
            if (findProgram(program).empty()) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        server_ = std::make_unique<XServer>();
        ASSERT_TRUE(server_->running());
        savedDisplay_ = qgetenv("DISPLAY");
        qputenv("DISPLAY", QByteArray::fromStdString(server_->display()));
        windowManager_ = std::make_unique<ChildProcess>(
            "openbox", std::vector<std::string>{"--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}},
            ChildProcess::Errors::discarded);
        // The window manager is ready once it lists the windows it manages, none so far: it
        // names its check window earlier, while windows mapped then still wait for it.
        ASSERT_TRUE(waitFor([&] {
            return server_->runClient("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"})
                       .out.find("_NET_CLIENT_LIST_STACKING(WINDOW)") != std::string::npos;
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

    XTerminal& openTerminal(const std::string& name) {
        const std::string facts = (dir_.path() / name).string();
        auto terminal = std::make_unique<XTerminal>();
        terminal->xterm = std::make_unique<ChildProcess>(
            "xterm",
            std::vector<std::string>{"-e", "sh", "-c",
                                     "echo \"$WINDOWID $$ $(tty)\" > '" + facts + ".part' && mv '" +
                                         facts + ".part' '" + facts + "' && exec sleep 600"},
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}},
            ChildProcess::Errors::discarded);
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(facts); }))
            << "the xterm's shell never ran";
        std::ifstream in(facts);
        in >> terminal->named >> terminal->shellPid >> terminal->tty;
        terminals_.push_back(std::move(terminal));
        return *terminals_.back();
    }

    // The pid of the process whose window is active, as the window manager says.
    std::string activeWindowPid() const {
        const ProcessResult active =
            server_->runClient("xdotool", {"getactivewindow", "getwindowpid"});
        return active.out.substr(0, active.out.find('\n'));
    }

    TempDir dir_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::vector<std::unique_ptr<XTerminal>> terminals_;
    QByteArray savedDisplay_;
};

} // namespace pelu::test
