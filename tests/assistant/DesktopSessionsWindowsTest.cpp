// Showing a session through its terminal's window: two xterms under openbox on a private X
// server, each session found by what its hook reported (the window WINDOWID named, its tty, or
// only the terminal's app).
#include "assistant/DesktopActions.h"
#include "support/XTerminals.h"

#include <gtest/gtest.h>

namespace pelu::assistant {
namespace {

using bridge::TerminalLocation;

class DesktopSessionsWindowsTest : public test::XTerminalsTest {};

// The cases share both windows and run in order, so the active window goes to first, then second,
// then first again. The app-only cases rely on this: both xterms belong to the same app, and first
// is expected on top because the case before them showed it last.
TEST_F(DesktopSessionsWindowsTest, TheSessionsTerminalBecomesTheActiveWindow) {
    const test::XTerminal& first = openTerminal("first");
    const test::XTerminal& second = openTerminal("second");
    const std::string firstPid = std::to_string(first.xterm->pid());
    const std::string secondPid = std::to_string(second.xterm->pid());
    // second has to be active before the loop starts, or the first case could find its window
    // active already and prove nothing about showSession().
    ASSERT_TRUE(test::waitFor([&] { return activeWindowPid() == secondPid; }))
        << "the newest xterm is not active";

    struct Case {
        const char* what;
        TerminalLocation terminal;
        std::string expectedText;
        std::string activePid;
    };
    // A window found by its id or tty gives "Showing api.", while falling back to the app gives a
    // text with the app's name, so the text tells which way was taken.
    const Case cases[] = {
        {"the window the terminal named",
         {.windowId = std::to_string(first.named)},
         "Showing api.",
         firstPid},
        {"the window of the processes on its tty", {.tty = second.tty}, "Showing api.", secondPid},
        {"a named window that is gone, then the tty",
         {.tty = first.tty, .windowId = "12345"},
         "Showing api.",
         firstPid},
        // Debian's entry for xterm names it XTerm.
        {"only the app: its highest window",
         {.appBundleID = "debian-xterm"},
         "Switched to XTerm for api.",
         firstPid},
        {"a tty no window owns, then the app",
         {.appBundleID = "debian-xterm", .tty = "/dev/pts/9999"},
         "Switched to XTerm for api.",
         firstPid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge::AgentSession session;
        session.project = "api";
        session.terminal = c.terminal;
        const ActionResult result = DesktopActions::showSession(session);
        EXPECT_EQ(result.text, c.expectedText);
        EXPECT_FALSE(result.failed);
        // Activation goes through the window manager and may come after showSession() returns, so
        // the active window is polled rather than read once.
        EXPECT_TRUE(test::waitFor([&] { return activeWindowPid() == c.activePid; }))
            << "active: " << activeWindowPid();
    }
}

TEST_F(DesktopSessionsWindowsTest, WithNoWindowLeftTheAppIsGone) {
    openTerminal("only");
    // An xterm stays open throughout and must not be taken for another app's window. Every entry
    // sets appBundleID, which the failure message below dereferences.
    const TerminalLocation gone[] = {
        {.appBundleID = "org.example.NotInstalled"},
        {.appBundleID = "debian-uxterm", .tty = "/dev/pts/9999", .windowId = "4242"},
        {.appBundleID = "../../bin/sh"},
    };
    for (const TerminalLocation& terminal : gone) {
        bridge::AgentSession session;
        session.project = "api";
        session.terminal = terminal;
        const ActionResult result = DesktopActions::showSession(session);
        EXPECT_EQ(result.text, "api's app isn't running anymore.") << *terminal.appBundleID;
        EXPECT_TRUE(result.failed);
    }
}

} // namespace
} // namespace pelu::assistant
