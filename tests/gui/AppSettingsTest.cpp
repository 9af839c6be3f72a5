// The settings window of the real app: opened from the orb's menu, it connects Claude so that
// Claude's events reach the app through the installed hook, and disconnects it again.
#include "AppFixture.h"

namespace pelu::test::app {

namespace {

// What a user already had in Claude's settings before connecting anything.
const std::string claudeSettings =
    R"j({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", )j"
    R"j("command": "notify-send done"}]}]}, "permissions": {"allow": ["Bash(ls:*)"]}})j";

// The command lines in Claude's settings hooked under `event`.
std::vector<std::string> hookCommands(const Json& settings, const std::string& event) {
    std::vector<std::string> commands;
    const Json* hooks = member(settings, "hooks");
    const Json* groups = hooks ? member(*hooks, event) : nullptr;
    if (!groups || !groups->is_array())
        return commands;
    for (const Json& group : *groups) {
        const Json* entries = member(group, "hooks");
        if (!entries || !entries->is_array())
            continue;
        for (const Json& entry : *entries) {
            if (const std::string* command = stringMember(entry, "command"))
                commands.push_back(*command);
        }
    }
    return commands;
}

class AppSettingsTest : public AppTest {
protected:
    fs::path claudeFile() const { return fs::path(home) / ".claude" / "settings.json"; }

    std::optional<Json> readClaude() const { return decodeJson(readWhole(claudeFile())); }
};

} // namespace

TEST_F(AppSettingsTest, ConnectingClaudeRoutesItsEventsToTheAppAndDisconnectingRestoresItsFile) {
    root.write("home/.claude/settings.json", claudeSettings);
    writeDefaults(R"({"onboarded": true})");
    env["QT_LOGGING_RULES"] = "dev.pelu.Pelu.asks.debug=true";
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
    ASSERT_TRUE(panel) << "no orb panel";
    const ShownWindow settings = openSettingsFromTheOrb(*panel);
    ASSERT_FALSE(settings.id.empty());
    // The settings fit the 800 px screen.
    EXPECT_LE(settings.y + settings.height, screenHeight);

    // From the character picker's first segment, past its second, the five switches of
    // "General" with the voice picker's four controls and the fn warning's "Restart Pelu", to
    // "Connect" on the Claude Code row (the other agents are not installed, so they have no
    // button).
    ASSERT_EQ(tabThenPress(12, "space").exitCode, 0);
    const std::string hookProgram = (fs::path(home) / ".pelu/bin/pelu-hook").string();
    std::vector<std::string> commands;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Json> now = readClaude();
        commands = now ? hookCommands(*now, "UserPromptSubmit") : std::vector<std::string>{};
        return !commands.empty() && commands.back().find(hookProgram) != std::string::npos;
    })) << readWhole(claudeFile())
        << "\n"
        << appLog();
    // The user's own settings are all still there.
    const std::optional<Json> connected = readClaude();
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["model"], "opus");
    EXPECT_EQ(hookCommands(*connected, "Stop").front(), "notify-send done");

    // Claude runs the installed command line for a prompt; the app hears of the session.
    const fs::path prompt =
        root.write("prompt.json", R"({"session_id":"s7","hook_event_name":"UserPromptSubmit",)"
                                  R"("cwd":"/tmp/settings-demo","prompt":"hello"})");
    const ProcessResult ran = runProcess(
        "/bin/sh", {"-c", commands.back() + " < \"$0\"", prompt.string()}, "", {{"HOME", home}});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_TRUE(waitForLog("event settings-demo: ")) << appLog();

    // The same button, focused still, now disconnects.
    ASSERT_EQ(x11Tool("xdotool", {"key", "space"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return readClaude() == decodeJson(claudeSettings); }))
        << readWhole(claudeFile()) << "\n"
        << appLog();
}

} // namespace pelu::test::app
