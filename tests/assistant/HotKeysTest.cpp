#include "assistant/HotKeys.h"

#include "platform/X11HotKeys.h"
#include "support/EventLoop.h"
#include "support/LogLines.h"
#include "support/PortalStandIn.h"
#include "support/PrivateBus.h"
#include "support/XServer.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace pelu::assistant {
// Lets GoogleTest print an action by name in failures. The library finds it through the namespace
// of HotKeys, so it has to stay in pelu::assistant and can't move into the unnamed namespace
// below.
void PrintTo(HotKeys::Action action, std::ostream* out) {
    *out << (action == HotKeys::Action::allow  ? "allow"
             : action == HotKeys::Action::deny ? "deny"
                                               : "?");
}
} // namespace pelu::assistant

namespace {

using pelu::assistant::HotKeys;
using pelu::test::findProgram;
using pelu::test::LogLines;
using pelu::test::PortalStandIn;
using pelu::test::PrivateBus;
using pelu::test::pumpUntil;
using pelu::test::XServer;
using Action = HotKeys::Action;
using namespace std::chrono_literals;

// What a HotKeys reports, recorded in order.
struct Recorder {
    std::vector<Action> presses;
    std::vector<std::string> problems;
    // The callbacks keep a pointer to this recorder, so it must not be moved or copied elsewhere
    // while keys may still report.
    void attach(HotKeys& keys) {
        keys.onPress = [this](Action action) { presses.push_back(action); };
        keys.onUnavailable = [this](const std::string& text) { problems.push_back(text); };
    }
};

// The dispatch from a hot key's identifier to the current instance, without any X server.
TEST(HotKeysDispatchTest, IdentifiersReachTheCurrentInstance) {
    // 1 stands for allow and 2 for deny. The values just outside that range, 0 and 3, and the
    // largest 32-bit value have to be ignored rather than turned into some action.
    const struct {
        std::uint32_t id;
        std::optional<Action> expected;
    } cases[] = {{1, Action::allow},
                 {2, Action::deny},
                 {0, std::nullopt},
                 {3, std::nullopt},
                 {0xFFFFFFFF, std::nullopt}};
    // With no display to open nothing is grabbed, but registerKeys() still makes this instance
    // current, and the dispatch needs no more than that.
    HotKeys keys("no-such-display");
    Recorder recorder;
    recorder.attach(keys);
    keys.registerKeys();
    ASSERT_EQ(HotKeys::current, &keys);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for each identifier, so that an ignored one is compared with an empty list and
        // not with presses from earlier cases.
        recorder.presses.clear();
        HotKeys::handlePress(c.id);
        std::vector<Action> expected;
        if (c.expected) {
            expected.push_back(*c.expected);
        }
        EXPECT_EQ(recorder.presses, expected);
    }
}

TEST(HotKeysDispatchTest, PressesWithoutACurrentInstanceOrCallbackAreIgnored) {
    HotKeys::handlePress(1); // nothing registered yet in this process, or already gone
    {
        // The scope ends the instance's life before the checks below: destroying it must reset
        // current, or the last handlePress() would reach a dead object.
        HotKeys keys("no-such-display");
        keys.registerKeys();
        HotKeys::handlePress(1); // onPress not set: a no-op
        keys.onPress = nullptr;
        HotKeys::handlePress(2);
    }
    EXPECT_EQ(HotKeys::current, nullptr);
    HotKeys::handlePress(1);
}

// current is shared by all instances, so the second registerKeys() takes the presses over from the
// first. An identifier goes to one instance and never to both.
TEST(HotKeysDispatchTest, TheLatestRegistrationIsCurrent) {
    HotKeys first("no-such-display"), second("no-such-display");
    Recorder firstPresses, secondPresses;
    firstPresses.attach(first);
    secondPresses.attach(second);
    first.registerKeys();
    second.registerKeys();
    HotKeys::handlePress(2);
    EXPECT_TRUE(firstPresses.presses.empty());
    EXPECT_EQ(secondPresses.presses, std::vector<Action>{Action::deny});
}

// Without an X server to talk to, registration grabs nothing and returns.
TEST(HotKeysDispatchTest, RegistrationWithoutADisplayDoesNothing) {
    const char* saved = std::getenv("DISPLAY");
    // Copied before unsetenv(), because the pointer from getenv() need not stay valid once the
    // environment changes.
    const std::string savedDisplay = saved ? saved : "";
    // Without this, a name could lead to the display the tests themselves run on, and the keys
    // would be grabbed there.
    unsetenv("DISPLAY");
    for (const std::string name : {"", "no-such-display", ":65534", "unix:65533.0"}) {
        SCOPED_TRACE(name);
        HotKeys keys(name);
        keys.registerKeys();
        EXPECT_TRUE(keys.refs.empty());
        // Failing to reach a display leaves refs empty but doesn't undo the registration: the
        // instance is current all the same.
        EXPECT_EQ(HotKeys::current, &keys);
    }
    // A variable that was unset before stays unset; setting it to an empty string would be a
    // different state for later tests.
    if (saved) {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
}

// The keys on a private Xvfb, pressed with xdotool.
class HotKeysTest : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, so the tests can use server
    // without checking it.
    void SetUp() override {
        if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        server = std::make_unique<XServer>();
        ASSERT_TRUE(server->running());
    }

    // The caller has to keep the returned object, since the keys are held only while it lives. As
    // a local of the test it is destroyed before the recorder and the server, which are members of
    // the fixture.
    std::unique_ptr<HotKeys> registered() {
        auto keys = std::make_unique<HotKeys>(server->display());
        recorder.attach(*keys);
        keys->registerKeys();
        return keys;
    }

    // A failed assertion returns from this helper only. The test goes on, and its later checks run
    // without that key press.
    void xdotool(const std::vector<std::string>& args) {
        const auto result = server->runClient("xdotool", args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Presses `keys`, then waits until `count` presses have been reported in all.
    void pressAndWait(const std::vector<std::string>& keys, size_t count) {
        std::vector<std::string> args{"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdotool(args);
        EXPECT_TRUE(pumpUntil([&] { return recorder.presses.size() >= count; }, 5s))
            << "reported " << recorder.presses.size() << " of " << count;
    }

    std::unique_ptr<XServer> server;
    Recorder recorder;
};

TEST_F(HotKeysTest, YAllowsAndNDeniesInEveryLockState) {
    auto keys = registered();
    EXPECT_EQ(keys->refs, (std::vector<Action>{Action::allow, Action::deny}));
    // Each step toggles one lock, walking through all four states of CapsLock and NumLock.
    const struct {
        const char* toggle;
        const char* state;
    } steps[] = {{nullptr, "no locks"},
                 {"Num_Lock", "NumLock"},
                 {"Caps_Lock", "NumLock and CapsLock"},
                 {"Num_Lock", "CapsLock"}};
    std::vector<Action> expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        if (step.toggle) {
            xdotool({"key", step.toggle});
        }
        // Both keys are pressed in each state, so the total to wait for grows by two: 2 with no
        // locks, then 4, 6 and 8.
        pressAndWait({"ctrl+alt+super+y", "ctrl+alt+super+n"}, expected.size() + 2);
        expected.insert(expected.end(), {Action::allow, Action::deny});
        EXPECT_EQ(recorder.presses, expected);
    }
}

// The ignored presses lack some or all of the modifiers, add Shift or use another letter. The grab
// has to match the modifiers exactly, apart from the locks.
TEST_F(HotKeysTest, OtherKeysAndCombinationsDoNothing) {
    auto keys = registered();
    // The last press is the one that counts; everything before it must have been ignored by the
    // time it arrives.
    pressAndWait({"y", "n", "ctrl+alt+y", "super+n", "ctrl+alt+super+shift+y", "ctrl+alt+super+u",
                  "ctrl+alt+super+n"},
                 1);
    EXPECT_EQ(recorder.presses, std::vector<Action>{Action::deny});
}

TEST_F(HotKeysTest, AHeldKeyReportsOnePressDespiteRepeat) {
    auto keys = registered();
    // keydown and keyup are separate runs of xdotool, so the key stays down in the server between
    // them.
    xdotool({"keydown", "ctrl+alt+super+y"});
    // Longer than the server's repeat delay, so that it repeats the key several times.
    std::this_thread::sleep_for(1s);
    xdotool({"keyup", "ctrl+alt+super+y"});
    // The other key serves as an end mark: presses arrive in order, so repeats of allow would
    // already be in the list by the time deny is reported.
    pressAndWait({"ctrl+alt+super+n"}, 2);
    EXPECT_EQ(recorder.presses, (std::vector<Action>{Action::allow, Action::deny}));
}

TEST_F(HotKeysTest, AKeyHeldByAnotherProgramLeavesTheOtherWorking) {
    // Another client grabs Ctrl+Alt+Super+Y first.
    std::vector<std::uint32_t> otherPresses;
    pelu::platform::X11HotKeys other(server->display(),
                                     [&](std::uint32_t id) { otherPresses.push_back(id); });
    // A key combination can be grabbed by one X client at a time, so HotKeys will be refused this
    // one. The identifier 7 belongs to the other client and is neither of those HotKeys uses, so a
    // mix-up between the two would show.
    ASSERT_TRUE(other.grab(7, 'y'));

    auto keys = registered();
    // refs holds only the keys that were really grabbed. One refusal must not give up the other
    // key.
    EXPECT_EQ(keys->refs, std::vector<Action>{Action::deny});
    xdotool({"key", "ctrl+alt+super+y", "ctrl+alt+super+n"});
    // Waits for both clients, because the order in which their events arrive isn't fixed.
    EXPECT_TRUE(pumpUntil([&] { return !recorder.presses.empty() && !otherPresses.empty(); }, 5s));
    EXPECT_EQ(recorder.presses, std::vector<Action>{Action::deny});
    EXPECT_EQ(otherPresses, std::vector<std::uint32_t>{7});
}

// --- Wayland sessions: the keys bound through the desktop portal, or left as X11 grabs with one
// word to the user when the desktop cannot bind them ---

size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(part) != std::string::npos;
    }
    return count;
}

// Starts with the grab, if there is an X server, and ends with the portal holding both keys. The
// portal then reports a press by the shortcut's name, and HotKeys has to turn that name back into
// an action.
TEST(HotKeysPortalTest, AllowAndDenyAreBoundThroughThePortalAndActivationsAnswer) {
    SKIP_WITHOUT_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    PortalStandIn portal(bus.connect());
    ASSERT_TRUE(portal.registered());
    // With an X display, the grab made at first is let go once the portal holds the keys: both
    // would answer one press twice.
    std::unique_ptr<XServer> server;
    if (!findProgram("Xvfb").empty() && !findProgram("xdotool").empty()) {
        server = std::make_unique<XServer>();
        ASSERT_TRUE(server->running());
    }
    // With the unusable display name no grab is possible, so every press recorded can only have
    // come from the portal.
    HotKeys keys(server ? server->display() : "no-such-display", bus.connect());
    Recorder recorder;
    recorder.attach(keys);
    keys.registerKeys();
    ASSERT_TRUE(pumpUntil([&] { return keys.boundByPortal(); }, 5s));

    // refs lists each action once, even though the keys were first grabbed on the X server and
    // then bound again by the portal.
    EXPECT_EQ(keys.refs, (std::vector<Action>{Action::allow, Action::deny}));
    const struct {
        const char* name;
        const char* trigger;
    } expected[] = {{"allow", "CTRL+ALT+LOGO+y"}, {"deny", "CTRL+ALT+LOGO+n"}};
    ASSERT_EQ(portal.shortcuts.size(), 2u);
    // Entries are compared by position, so HotKeys has to ask for allow first and deny second. The
    // trigger is only a preference sent along with the request; the description's wording is left
    // open, but it must not be empty.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(portal.shortcuts[i].name.toStdString(), expected[i].name);
        EXPECT_EQ(
            portal.shortcuts[i].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QString::fromLatin1(expected[i].trigger));
        EXPECT_FALSE(portal.shortcuts[i]
                         .properties.value(QStringLiteral("description"))
                         .toString()
                         .isEmpty());
    }

    portal.activate(QStringLiteral("allow"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.presses.size() == 1; }, 2s));
    // The xdotool press is expected to add nothing. It comes before the second activation, so that
    // a leftover grab has time to report and disturb the final list.
    if (server) {
        ASSERT_EQ(server->runClient("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
    }
    portal.activate(QStringLiteral("deny"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.presses.size() == 2; }, 2s));
    EXPECT_EQ(recorder.presses, (std::vector<Action>{Action::allow, Action::deny}));
    EXPECT_TRUE(recorder.problems.empty());
}

// Where the portal cannot bind the keys the user hears so once, and the X11 grab keeps working
// (over X11 windows).
TEST(HotKeysPortalTest, WithoutAPortalBindingTheX11GrabStaysAndTheUserIsToldOnce) {
    SKIP_WITHOUT_DBUS_DAEMON();
    if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const std::string missing = "The allow and deny keys need the desktop's shortcuts portal, "
                                "which this desktop doesn't have.";
    const std::string refused =
        "The desktop didn't take the allow and deny keys, so they work only over X11 windows.";
    // One server serves all failures. Each pass can expect both keys in refs again only because
    // the HotKeys of the pass before has been destroyed and let them go.
    XServer server;
    ASSERT_TRUE(server.running());
    for (const pelu::test::PortalFailure& c : pelu::test::portalFailures) {
        SCOPED_TRACE(c.what);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        // Held in a variable for the whole pass, so that what it returns isn't destroyed before
        // HotKeys talks to the bus.
        const auto portal = pelu::test::failingPortal(bus.connect(), c);
        // Declared outside the inner scope, like the recorder, so that both can still be read
        // after HotKeys is gone.
        LogLines log("dev.pelu.Pelu.app");
        Recorder recorder;
        {
            HotKeys keys(server.display(), bus.connect());
            recorder.attach(keys);
            keys.registerKeys();
            ASSERT_TRUE(pumpUntil([&] { return !recorder.problems.empty(); }, 5s));
            // The table says which kind of failure it is: no usable portal gives the first text, a
            // binding that was turned down gives the second.
            EXPECT_EQ(recorder.problems, std::vector<std::string>{c.missing ? missing : refused});
            EXPECT_FALSE(keys.boundByPortal());
            EXPECT_EQ(keys.refs, (std::vector<Action>{Action::allow, Action::deny}));

            // Pressed after the failure was reported, so an answer proves that the grab from the
            // start of registration is still there.
            ASSERT_EQ(server.runClient("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
            EXPECT_TRUE(pumpUntil([&] { return !recorder.presses.empty(); }, 5s));
            EXPECT_EQ(recorder.presses, std::vector<Action>{Action::allow});
        }
        EXPECT_EQ(recorder.problems.size(), 1u);
        // Exactly one log line per failure, counted after the teardown, so that a repeated
        // fallback would be noticed.
        EXPECT_EQ(countContaining(log.lines(), "Global hot keys stay X11 grabs"), 1u);
    }
}

} // namespace
