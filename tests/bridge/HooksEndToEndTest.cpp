// The command lines the installer writes, run by the shell as the agents run them, reach the
// real hook server through the real hook program, from a home folder with a quote in its path.

#include "HooksInstallerFixture.h"
#include "bridge/HookServer.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"
#include "support/EventLoop.h"
#include "support/Process.h"

#include <memory>

namespace pelu::bridge::test {
namespace {

using pelu::test::offMainThread;
using pelu::test::ProcessResult;
using pelu::test::pumpUntil;
using pelu::test::runProcess;

// Which HookEvent case each hooked event must arrive as.
std::size_t expectedCase(std::string_view event) {
    using E = HookEvent;
    // Several agents' spellings lead to the same case, so each row gives the position of that case
    // in the variant. Content is not compared: the empty values here serve only to get the index.
    const struct {
        std::string_view event;
        std::size_t index;
    } cases[] = {
        {"SessionStart", E::Value(E::SessionStarted{}).index()},
        {"sessionStart", E::Value(E::SessionStarted{}).index()},
        {"UserPromptSubmit", E::Value(E::PromptSubmitted{}).index()},
        {"userPromptSubmitted", E::Value(E::PromptSubmitted{}).index()},
        {"BeforeAgent", E::Value(E::PromptSubmitted{}).index()},
        {"PostToolUse", E::Value(E::ToolFinished{}).index()},
        {"PostToolUseFailure", E::Value(E::ToolFinished{}).index()},
        {"postToolUse", E::Value(E::ToolFinished{}).index()},
        {"AfterTool", E::Value(E::ToolFinished{}).index()},
        {"Notification", E::Value(E::AttentionNeeded{}).index()},
        {"Stop", E::Value(E::TurnFinished{}).index()},
        {"agentStop", E::Value(E::TurnFinished{}).index()},
        {"AfterAgent", E::Value(E::TurnFinished{}).index()},
        {"afterAgentResponse", E::Value(E::TurnFinished{}).index()},
        {"SessionEnd", E::Value(E::SessionEnded{}).index()},
        {"sessionEnd", E::Value(E::SessionEnded{}).index()},
        {"PermissionRequest", E::Value(E::PermissionRequested{}).index()},
        {"permissionRequest", E::Value(E::PermissionRequested{}).index()},
    };
    for (const auto& c : cases) {
        // The match is exact, capitals included, which is why "SessionStart" and "sessionStart"
        // have a row each.
        if (c.event == event) {
            return c.index;
        }
    }
    // Zero is a valid index too, so the recorded failure, not the value returned, marks an unknown
    // event. An event added to the installer needs a row above.
    ADD_FAILURE() << "no expectation for " << event;
    return 0;
}

// What the agent sends for the event. Copilot's body names no event at all: the command line
// has to.
std::string payloadFor(Agent agent, const std::string& event) {
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        // One body carries the fields for tools and for notifications alike, so it can stand for
        // any event of the agent.
        return Json{{"session_id", "s-" + std::string(rawValue(agent))},
                    {"cwd", "/w/app"},
                    {"hook_event_name", event},
                    {"tool_name", "Bash"},
                    {"tool_input", {{"command", "ls"}}},
                    {"notification_type", "permission_prompt"},
                    {"message", "Claude needs your permission"}}
            .dump();
    case Agent::copilot:
        return R"({"sessionId":"s-copilot","cwd":"/w/app","toolName":"bash","toolArgs":"{\"command\":\"ls\"}"})";
    case Agent::gemini:
        return Json{{"session_id", "s-gemini"},          {"cwd", "/w/app"},
                    {"hook_event_name", event},          {"tool_name", "run_shell_command"},
                    {"tool_input", {{"command", "ls"}}}, {"notification_type", "ToolPermission"},
                    {"details", {{"command", "ls"}}}}
            .dump();
    case Agent::cursor:
        // Cursor gives no "cwd" here. The folder the test expects has to come from the list of
        // workspace roots.
        return Json{{"conversation_id", "s-cursor"},
                    {"hook_event_name", event},
                    {"workspace_roots", {"/w/app"}},
                    {"tool_name", "Shell"},
                    {"tool_input", {{"command", "ls"}}}}
            .dump();
    }
    return "{}";
}

// Pelu's command line under the event in an installed configuration.
std::string commandUnder(const Json& config, const std::string& event) {
    // Takes the last entry under the event, which must therefore be present in the configuration
    // and not empty.
    const Json& entry = config["hooks"][event].back();
    // Some agents' files wrap the commands in an inner "hooks" list, others hold the command in
    // the entry itself.
    const Json& inner = entry.contains("hooks") ? entry["hooks"].back() : entry;
    // A missing command becomes an empty line. The shell runs that with exit code 0, so the
    // mistake shows as an event that does not arrive.
    return HooksInstaller::commandOf(inner).value_or("");
}

class HooksEndToEndTest : public HomeFolderTest {
protected:
    // The name has a space as well as a quote: an unquoted path would break at the one, and a path
    // merely put in single quotes would end at the other.
    HooksEndToEndTest() : HomeFolderTest("it's home") {}

    void SetUp() override {
        HomeFolderTest::SetUp();
        // The program and the token have to be in place before any line is run, as the installed
        // commands start the one and it reads the other.
        SupportFolder::installHookBinary(PELU_HOOK_BINARY);
        ASSERT_EQ(modeOf(SupportFolder::hookBinaryFile()), 0755u);
        pelu::Expected<std::string, std::error_code> token = SupportFolder::loadOrCreateToken();
        ASSERT_TRUE(token);
        server = std::make_unique<HookServer>(
            *token, [this](const HookEnvelope& e) { arrived.push_back(e); },
            [this](const HookEnvelope& e, std::shared_ptr<PermissionReply> reply) {
                // Asks land in the same list as events, so one check covers both. Answering at
                // once matters: the hook program waits for its answer, and the shell waits for the
                // program.
                arrived.push_back(e);
                reply->sendNoDecision();
            },
            [this](const UsageReading& r) { usages.push_back(r); });
        ASSERT_FALSE(server->start());
    }

    // Runs the line through the shell as an agent does, feeding it the payload.
    ProcessResult runLine(const std::string& line, const std::string& input) {
        // Waits for the shell on another thread, so that the server can answer the hook program in
        // the meantime.
        return offMainThread([&] { return runProcess("/bin/sh", {"-c", line}, input); });
    }

    std::unique_ptr<HookServer> server;
    std::vector<HookEnvelope> arrived;
    std::vector<UsageReading> usages;
};

TEST_F(HooksEndToEndTest, EveryInstalledHookReachesPelu) {
    for (const Agent agent : allAgents) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        const HooksInstaller installer(agent);
        ASSERT_TRUE(installer.install(fixedNow));
        const Json config = jsonOf(installer.settingsFile);
        const HooksInstaller::Layout& layout = HooksInstaller::layout(agent);
        std::vector<std::string> events(layout.events.begin(), layout.events.end());
        // The permission event is kept apart from the others and is optional, since not every
        // layout has to name one.
        if (layout.permissionEvent) {
            events.emplace_back(*layout.permissionEvent);
        }
        for (const std::string& event : events) {
            SCOPED_TRACE(event);
            const std::string line = commandUnder(config, event);
            // Envelopes pile up over all agents and events, so each run looks for growth beyond
            // this count and then at the newest one.
            const std::size_t before = arrived.size();

            ProcessResult run = runLine(line, payloadFor(agent, event));

            EXPECT_EQ(run.exitCode, 0);
            // Nothing is printed for the permission event either, because the server's side leaves
            // the decision to the agent.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
            ASSERT_TRUE(pumpUntil([&] { return arrived.size() > before; }));
            const HookEnvelope& envelope = arrived.back();
            EXPECT_EQ(envelope.session.agent, agent);
            // Each body carries the session under its agent's own field name, so this also shows
            // that the right reader was used.
            EXPECT_EQ(envelope.session.raw, "s-" + std::string(rawValue(agent)));
            EXPECT_EQ(envelope.event.value.index(), expectedCase(event));
            EXPECT_EQ(envelope.cwd, "/w/app");
        }
    }
}

TEST_F(HooksEndToEndTest, StatusLineReportsUsageAndPrintsTheUsersOwnLine) {
    // The user's own command prints a mark and then copies its input, so its output shows both
    // that it ran and what it was fed.
    write(".claude/settings.json",
          R"({"statusLine":{"type":"command","command":"printf 'mine:'; cat","padding":1}})");
    const HooksInstaller installer(Agent::claude);
    ASSERT_TRUE(installer.installStatusLine(SupportFolder::statuslinePreviousFile(), fixedNow));
    const std::string line = jsonOf(installer.settingsFile)["statusLine"]["command"];
    const std::string status =
        R"({"model":{"display_name":"Opus"},"rate_limits":{"five_hour":{"used_percentage":81.5,"resets_at":1765990800}}})";

    ProcessResult shown = runLine(line, status);

    EXPECT_EQ(shown.exitCode, 0);
    // The whole status must come through unchanged, though Pelu's line has read the usage from it
    // as well.
    EXPECT_EQ(shown.out, "mine:" + status);
    ASSERT_TRUE(pumpUntil([&] { return !usages.empty(); }));
    ASSERT_TRUE(usages[0].fiveHour);
    EXPECT_EQ(usages[0].fiveHour->usedPercent, 81.5);

    // Without Pelu the line still shows.
    server.reset();
    ProcessResult alone = runLine(line, status);
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.out, "mine:" + status);

    ASSERT_TRUE(installer.removeStatusLine(SupportFolder::statuslinePreviousFile(), fixedNow));
    // Removal brings back the command that was saved when the status line was installed.
    EXPECT_EQ(jsonOf(installer.settingsFile)["statusLine"]["command"], "printf 'mine:'; cat");
}

} // namespace
} // namespace pelu::bridge::test
