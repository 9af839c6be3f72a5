// The brain picker in the settings of the real app: choosing Claude by keyboard writes the brain
// mode to the user defaults, and a key typed and saved lands in the keyring of the app's own
// D-Bus session (a gnome-keyring-daemon started there before the app), where the app's own
// reading of it finds it. The fixture is in AppFixture.h.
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
};

TEST_F(AppBrainPickerTest, ChoosingClaudeStoresTheModeAndASavedKeyLandsInTheSessionsKeyring) {
    // No model server answers there, so the on-device brain is not ready.
    writeDefaults(R"({"onboarded": true, "localBrainURL": "http://127.0.0.1:9/v1"})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string address = busAddress();
    ASSERT_FALSE(address.empty()) << appLog();
    ASSERT_EQ(storedKey(address), "no key");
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
    ASSERT_EQ(x11Tool("xdotool", {"type", "--delay", "15", typedKey}).exitCode, 0);
    ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    std::string stored;
    EXPECT_TRUE(waitUntil([&] { return (stored = storedKey(address)) == typedKey; }))
        << "the keyring holds: " << stored << "\n"
        << appLog();
    EXPECT_EQ(appLog().find(typedKey), std::string::npos) << "the key is in the app's output";
}

} // namespace
} // namespace pelu::test::app
