// The brain picker in the settings of the real app: choosing Claude by keyboard writes the brain
// mode to the user defaults, and a key typed and saved lands in the keyring of the app's own
// D-Bus session (a gnome-keyring-daemon started there before the app), where the app's own
// reading of it finds it. A locked keyring's unlock prompt (the desktop's gcr-prompter, which
// that session's bus starts on the test's X server) holds up neither the launch nor the agents.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

namespace pelu::test::app {
namespace {

constexpr const char* typedKey = "sk-ant-typed-in-the-settings";

class AppBrainPickerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const std::string missing = missingKeyringProgram(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        startBehindAKeyring();
    }

    // The address of the app's session bus, once the keyring is up on it.
    std::string busAddress() {
        const std::string prefix = "keyring on ";
        if (!waitForLog(prefix, startPatience))
            return {};
        const std::vector<std::string> lines = app->linesStartingWith(prefix);
        return lines.empty() ? std::string() : lines.front();
    }

    // The key as the app reads it from the keyring on `address`, or "no key".
    std::string storedKey(const std::string& address) {
        const ProcessResult read =
            runProcess(PELU_KEYRING_PROBE, {}, "", {{"DBUS_SESSION_BUS_ADDRESS", address}});
        return read.out.substr(0, read.out.find('\n'));
    }

    // Waits for the keyring's unlock prompt; its window id, or empty.
    std::string waitForUnlockPrompt() {
        std::string prompt;
        waitUntil([&] { return !(prompt = unlockPrompt()).empty(); }, startPatience);
        return prompt;
    }

    // An agent's permission request, sent while the unlock prompt is open: the app takes it and
    // holds it for the user, the hook waiting for the answer rather than giving up.
    ChildProcess& askWhileThePromptIsOpen() {
        const size_t asksBefore = asksLogged();
        ChildProcess& hook = askThroughHook();
        EXPECT_TRUE(hook.started());
        EXPECT_TRUE(waitForAskAfter(asksBefore)) << "the app never took the ask\n" << appLog();
        EXPECT_EQ(hook.output(), "") << "the hook did not wait for the answer";
        EXPECT_FALSE(unlockPrompt().empty()) << "the prompt was closed meanwhile";
        return hook;
    }

    // Types the keyring's password into its prompt.
    void unlockWithThePassword(const std::string& prompt) {
        EXPECT_EQ(x11Tool("xdotool", {"windowfocus", "--sync", prompt}).exitCode, 0);
        EXPECT_EQ(x11Tool("xdotool", {"type", "--delay", "15", keyringPassword}).exitCode, 0);
        EXPECT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
        EXPECT_TRUE(waitUntil([&] { return unlockPrompt().empty(); })) << "the prompt stayed";
    }

    // Answers the front ask with the allow shortcut; the hook then prints the decision. The
    // keyring's prompt grabs the keyboard while it is open, and on a busy machine its grab may
    // outlast its window by a moment: a press that fell into it is made again.
    void allowWithTheShortcut(ChildProcess& hook) {
        const auto answered = [&](std::chrono::milliseconds wait) {
            return hook.waitForOutput(
                [](const std::string& out) { return out.find("exit ") != std::string::npos; },
                wait);
        };
        bool done = false;
        for (int press = 0; press < 3 && !done; ++press) {
            EXPECT_EQ(x11Tool("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
            done = answered(std::chrono::milliseconds(patience) / 3);
        }
        EXPECT_TRUE(done) << "the hook is still waiting\n" << appLog();
        EXPECT_EQ(behaviourIn(hook.output()), "allow") << hook.output();
    }

    // Opens the settings from the orb, chooses Claude and saves `key` in the key field.
    void saveKeyInTheSettings(const std::string& key) {
        const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
        ASSERT_TRUE(panel) << "no orb panel";
        ASSERT_FALSE(openSettingsFromTheOrb(*panel).id.empty());
        // Back from the first control, round the end of the view: "Quit Pelu", "Setup guide…",
        // "Choose…", the privacy switch, "Check again" under the on-device brain, and then
        // "Claude · smarter".
        std::vector<std::string> keys{"key"};
        keys.insert(keys.end(), 6, "shift+Tab");
        keys.push_back("space");
        ASSERT_EQ(x11Tool("xdotool", keys).exitCode, 0);
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<Json> saved = storedDefaults();
            return saved && saved->value("brainMode", "") == "claude";
        })) << readWhole(config / "pelu" / "defaults.json");
        // "Add key" comes next and opens the field with the focus in it; Return saves.
        ASSERT_EQ(x11Tool("xdotool", {"key", "Tab", "space"}).exitCode, 0);
        ASSERT_EQ(x11Tool("xdotool", {"type", "--delay", "15", key}).exitCode, 0);
        ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    }
};

TEST_F(AppBrainPickerTest, ChoosingClaudeStoresTheModeAndASavedKeyLandsInTheSessionsKeyring) {
    // No model server answers there, so the on-device brain is not ready.
    writeDefaults(R"({"onboarded": true, "localBrainURL": "http://127.0.0.1:9/v1"})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string address = busAddress();
    ASSERT_FALSE(address.empty()) << appLog();
    ASSERT_EQ(storedKey(address), "no key");

    ASSERT_NO_FATAL_FAILURE(saveKeyInTheSettings(typedKey));
    std::string stored;
    EXPECT_TRUE(waitUntil([&] { return (stored = storedKey(address)) == typedKey; }))
        << "the keyring holds: " << stored << "\n"
        << appLog();
    EXPECT_EQ(appLog().find(typedKey), std::string::npos) << "the key is in the app's output";
}

// A key saved into a locked keyring waits on its unlock prompt, and so does nothing else: an
// agent's ask sent meanwhile is taken and held, and once the password is given the key is
// stored and the ask is answered.
TEST_F(AppBrainPickerTest, WhileTheKeyringAsksForItsPasswordTheAgentsAreServed) {
    writeDefaults(R"({"onboarded": true, "localBrainURL": "http://127.0.0.1:9/v1"})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string address = busAddress();
    ASSERT_FALSE(address.empty()) << appLog();
    ASSERT_EQ(
        runProcess(PELU_KEYRING_PROBE, {"--lock"}, "", {{"DBUS_SESSION_BUS_ADDRESS", address}})
            .exitCode,
        0);

    ASSERT_NO_FATAL_FAILURE(saveKeyInTheSettings(typedKey));
    const std::string prompt = waitForUnlockPrompt();
    ASSERT_FALSE(prompt.empty()) << "the keyring never asked for its password\n" << appLog();
    ChildProcess& hook = askWhileThePromptIsOpen();

    unlockWithThePassword(prompt);
    std::string stored;
    EXPECT_TRUE(waitUntil([&] { return (stored = storedKey(address)) == typedKey; }))
        << "the keyring holds: " << stored << "\n"
        << appLog();
    allowWithTheShortcut(hook);
}

// Launch does not wait on the keyring: with the key in a locked keyring, the app's lookup
// opens the unlock prompt, and the agents are served while it is open. The password then
// finds the key.
TEST_F(AppBrainPickerTest, ALockedKeyringAtLaunchHoldsUpNoAgent) {
    startBehindAKeyring("sk-ant-in-a-locked-keyring", {.locked = true});
    writeDefaults(R"({"onboarded": true, "briefOn": false})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string prompt = waitForUnlockPrompt();
    ASSERT_FALSE(prompt.empty()) << "the keyring never asked for its password\n" << appLog();
    ChildProcess& hook = askWhileThePromptIsOpen();

    unlockWithThePassword(prompt);
    EXPECT_TRUE(waitForLog("keyring: a key is stored")) << appLog();
    allowWithTheShortcut(hook);
}

} // namespace
} // namespace pelu::test::app
