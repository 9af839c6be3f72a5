#include "assistant/HotKeys.h"

#include "platform/X11HotKeys.h"
#include "support/EventLoop.h"
#include "support/XServer.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace pelu::assistant {
void PrintTo(HotKeys::Action action, std::ostream* out) {
    *out << (action == HotKeys::Action::allow  ? "allow"
             : action == HotKeys::Action::deny ? "deny"
                                               : "?");
}
} // namespace pelu::assistant

namespace {

using pelu::assistant::HotKeys;
using pelu::test::findProgram;
using pelu::test::pumpUntil;
using pelu::test::XServer;
using Action = HotKeys::Action;
using namespace std::chrono_literals;

// What a HotKeys reports, recorded in order.
struct Recorder {
    std::vector<Action> presses;
    void attach(HotKeys& keys) {
        keys.onPress = [this](Action action) { presses.push_back(action); };
    }
};

// The dispatch from a hot key's identifier to the current instance, without any X server.
TEST(HotKeysDispatchTest, IdentifiersReachTheCurrentInstance) {
    const struct {
        std::uint32_t id;
        std::optional<Action> expected;
    } cases[] = {{1, Action::allow},
                 {2, Action::deny},
                 {0, std::nullopt},
                 {3, std::nullopt},
                 {0xFFFFFFFF, std::nullopt}};
    HotKeys keys("no-such-display");
    Recorder recorder;
    recorder.attach(keys);
    keys.registerKeys();
    ASSERT_EQ(HotKeys::current, &keys);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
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
        HotKeys keys("no-such-display");
        keys.registerKeys();
        HotKeys::handlePress(1); // onPress not set: a no-op
        keys.onPress = nullptr;
        HotKeys::handlePress(2);
    }
    EXPECT_EQ(HotKeys::current, nullptr);
    HotKeys::handlePress(1);
}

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
    const std::string savedDisplay = saved ? saved : "";
    unsetenv("DISPLAY");
    for (const std::string name : {"", "no-such-display", ":65534", "unix:65533.0"}) {
        SCOPED_TRACE(name);
        HotKeys keys(name);
        keys.registerKeys();
        EXPECT_TRUE(keys.refs.empty());
        EXPECT_EQ(HotKeys::current, &keys);
    }
    if (saved) {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
}

// The keys on a private Xvfb, pressed with xdotool.
class HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        server = std::make_unique<XServer>();
        ASSERT_TRUE(server->running());
    }

    std::unique_ptr<HotKeys> registered() {
        auto keys = std::make_unique<HotKeys>(server->display());
        recorder.attach(*keys);
        keys->registerKeys();
        return keys;
    }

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
        pressAndWait({"ctrl+alt+super+y", "ctrl+alt+super+n"}, expected.size() + 2);
        expected.insert(expected.end(), {Action::allow, Action::deny});
        EXPECT_EQ(recorder.presses, expected);
    }
}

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
    xdotool({"keydown", "ctrl+alt+super+y"});
    // Longer than the server's repeat delay, so that it repeats the key several times.
    std::this_thread::sleep_for(1s);
    xdotool({"keyup", "ctrl+alt+super+y"});
    pressAndWait({"ctrl+alt+super+n"}, 2);
    EXPECT_EQ(recorder.presses, (std::vector<Action>{Action::allow, Action::deny}));
}

TEST_F(HotKeysTest, AKeyHeldByAnotherProgramLeavesTheOtherWorking) {
    // Another client grabs Ctrl+Alt+Super+Y first.
    std::vector<std::uint32_t> otherPresses;
    pelu::platform::X11HotKeys other(server->display(),
                                     [&](std::uint32_t id) { otherPresses.push_back(id); });
    ASSERT_TRUE(other.grab(7, 'y'));

    auto keys = registered();
    EXPECT_EQ(keys->refs, std::vector<Action>{Action::deny});
    xdotool({"key", "ctrl+alt+super+y", "ctrl+alt+super+n"});
    EXPECT_TRUE(pumpUntil([&] { return !recorder.presses.empty() && !otherPresses.empty(); }, 5s));
    EXPECT_EQ(recorder.presses, std::vector<Action>{Action::deny});
    EXPECT_EQ(otherPresses, std::vector<std::uint32_t>{7});
}

} // namespace
