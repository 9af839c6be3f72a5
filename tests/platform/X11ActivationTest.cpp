// Finding a terminal's window by its process, its tty, its inner window or its class, and
// bringing it to the front: two real xterms under openbox on a private X server.
#include "platform/X11Activation.h"

#include "platform/ProcessTree.h"
#include "support/XTerminals.h"

#include <gtest/gtest.h>
#include <regex>

namespace pelu::platform {
namespace {

using test::XTerminal;

class X11ActivationTest : public test::XTerminalsTest {
protected:
    std::optional<x11::WindowId> windowOf(const XTerminal& terminal) {
        std::optional<x11::WindowId> window;
        test::waitFor(
            [&] { return (window = x11::windowOfProcesses({terminal.xterm->pid()})).has_value(); });
        return window;
    }
};

TEST_F(X11ActivationTest, ATerminalWindowIsFoundByEveryTraceOfItsSession) {
    const XTerminal& first = openTerminal("first");
    const XTerminal& second = openTerminal("second");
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
    const XTerminal& first = openTerminal("first");
    const XTerminal& second = openTerminal("second");
    const std::optional<x11::WindowId> firstWindow = windowOf(first);
    const std::optional<x11::WindowId> secondWindow = windowOf(second);
    ASSERT_TRUE(firstWindow && secondWindow);

    for (x11::WindowId wanted : {*firstWindow, *secondWindow, *firstWindow}) {
        SCOPED_TRACE(wanted);
        ASSERT_TRUE(x11::activateWindow(wanted));
        EXPECT_TRUE(test::waitFor([&] { return x11::activeWindow() == wanted; }));
        EXPECT_EQ(server_->runClient("xdotool", {"getactivewindow"}).out,
                  std::to_string(wanted) + "\n");
        // The class finds the highest xterm: the one just raised.
        EXPECT_EQ(x11::windowOfClass({"XTerm"}), wanted);
    }
}

} // namespace
} // namespace pelu::platform
