// The cards beside the orb in the real application as they come and go: a session's "done" bubble
// still growing in when an ask arrives and is settled at once, a card leaving once answered, and
// the orb's right-click menu in the dark look.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;

namespace {

// How the agent settles the ask before the user does.
enum class Settle {
    // It runs the tool anyway and reports it (PostToolUse for the same call).
    toolFinished,
    // Its hook program goes away (the agent stopped waiting, or was stopped).
    hookHungUp,
};

struct QuickAskCase {
    const char* name;
    Settle settle;
};

void PrintTo(const QuickAskCase& c, std::ostream* out) {
    *out << c.name;
}

class AppOverlayTest : public AppTest, public ::testing::WithParamInterface<QuickAskCase> {
protected:
    static std::string claudeEvent(const std::string& name, const std::string& extra = {}) {
        return R"({"session_id":"s1","cwd":"/tmp/x","hook_event_name":")" + name + "\"" + extra +
               "}";
    }

    // The permission request of AppFixture's claudeAsk, with the hook program itself as the
    // child (no shell between), so that stopping the child hangs up on the app.
    ChildProcess& askDirectly() {
        const fs::path request = root.write("request-" + std::to_string(hooks.size()), claudeAsk);
        hooks.push_back(std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{"-c", R"(exec "$0" claude permission < "$1")",
                                     (fs::path(home) / ".pelu/bin/pelu-hook").string(),
                                     request.string()},
            std::map<std::string, std::string>{{"HOME", home}}));
        return *hooks.back();
    }
};

TEST_P(AppOverlayTest, AnAskSettledWhileTheDoneBubbleGrowsInLeavesTheAppAnswering) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForWindow(isOrbPanel)) << "no orb panel";
    ASSERT_TRUE(waitUntil([&] { return appPids().size() == 1; }));
    const pid_t pid = appPids().front();

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_NO_FATAL_FAILURE(sendEvent(claudeEvent("UserPromptSubmit", R"(,"prompt":"go")")));
        // The turn ends: "Claude is done with x" starts growing in beside the orb.
        ASSERT_NO_FATAL_FAILURE(sendEvent(claudeEvent("Stop")));
        const size_t asksBefore = asksLogged();
        ChildProcess& hook = askDirectly();
        ASSERT_TRUE(hook.started());
        ASSERT_TRUE(waitForAskAfter(asksBefore)) << "the app never logged the ask\n" << appLog();
        std::this_thread::sleep_for(50ms);
        if (GetParam().settle == Settle::toolFinished) {
            ASSERT_NO_FATAL_FAILURE(sendEvent(claudeEvent(
                "PostToolUse",
                R"(,"tool_name":"Bash","tool_input":{"command":"rm -rf /tmp/somewhere"})")));
        } else {
            hook.stop();
        }
        // The bubble comes back and finishes growing in.
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(alive(pid)) << "the app died\n" << appLog();
    }

    // A later ask is still held for the user and answered from the keyboard.
    const std::string printed = answerWithKey("y");
    EXPECT_EQ(behaviourIn(printed), "allow") << printed << "\n" << appLog();
    EXPECT_TRUE(alive(pid)) << appLog();
}

TEST_F(AppTest, TheOrbsRightClickMenuIsDarkAndItsChosenItemWorks) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
    ASSERT_TRUE(panel) << "no orb panel";

    ASSERT_EQ(
        x11Tool("xdotool", {"mousemove", std::to_string(orbX), std::to_string(orbY), "click", "3"})
            .exitCode,
        0);
    const std::optional<ShownWindow> menu = waitForWindow([&](const ShownWindow& w) {
        return w.id != panel->id && w.width > 100 && w.height > 60;
    });
    ASSERT_TRUE(menu) << "no menu opened";
    expectDarkMenu(*menu);
    // The chosen item is "Settings…".
    ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    EXPECT_TRUE(waitForWindow([](const ShownWindow& w) { return w.width == 380 && w.height > 500; }))
        << "the chosen item opened no settings\n"
        << appLog();
}

TEST_F(AppTest, AnAnsweredCardLeavesBeforeThePanelNarrows) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForWindow(isOrbPanel)) << "no orb panel";

    const std::string printed = answerWithKey("y");
    ASSERT_EQ(behaviourIn(printed), "allow") << printed;
    // The hook has its answer as the card starts to leave: the panel still holds the card
    // (for about half a second), and only then narrows to the orb alone.
    const std::optional<ShownWindow> leaving = findWindow(isOrbPanel);
    ASSERT_TRUE(leaving);
    EXPECT_GE(leaving->width, cardWidth + 148) << "the panel narrowed at once";
    EXPECT_TRUE(waitForWindow([](const ShownWindow& w) { return isOrbPanel(w) && w.width == 148; }))
        << "the panel never narrowed to the orb";
}

TEST_F(AppTest, ThePlanCardsNoteFieldOpensInsideThePanelResizedOnce) {
    if (findProgram("xcompmgr").empty()) {
        GTEST_SKIP() << "xcompmgr is not installed";
    }
    ASSERT_NO_FATAL_FAILURE(launchOnboardedWithCompositing());
    ChildProcess& hook =
        askThroughHook(R"({"session_id":"s1","hook_event_name":"PermissionRequest","cwd":"/tmp/x",)"
                       R"("tool_name":"ExitPlanMode","tool_input":{"plan":"1. Add the parser"}})");
    ASSERT_TRUE(hook.started());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.asks: ask ")) << appLog();
    // Past the card's entrance and the time in which it takes no click.
    std::this_thread::sleep_for(1200ms);
    const std::optional<ShownWindow> closed = waitForWindow(
        [](const ShownWindow& w) { return isOrbPanel(w) && w.width >= cardWidth + 148; });
    ASSERT_TRUE(closed) << "no card beside the orb";

    // "No, keep planning" is the row under the highlighted "Yes, start building", 6 px apart.
    const int x = closed->x + cardInset + 250;
    const std::optional<Band> yes = highlightedBandIn(x);
    ASSERT_TRUE(yes) << "no highlighted row";
    const int no = yes->top + yes->height + 6 + yes->height / 2;
    ASSERT_EQ(x11Tool("xdotool", {"mousemove", std::to_string(x), std::to_string(no), "click", "1"})
                  .exitCode,
              0);
    // The panel takes the card's new height in one step, and the card then opens inside it
    // over about half a second. It is open once nothing has changed for half a second.
    std::vector<int> heights;
    std::vector<std::vector<unsigned long>> looks;
    auto changed = std::chrono::steady_clock::now();
    waitUntil([&] {
        const std::optional<ShownWindow> panel = findWindow(isOrbPanel);
        if (!panel) {
            return false;
        }
        std::vector<unsigned long> look = screenColumn(x);
        const auto now = std::chrono::steady_clock::now();
        if (heights.empty() || panel->height != heights.back() || look != looks.back()) {
            changed = now;
        }
        heights.push_back(panel->height);
        looks.push_back(std::move(look));
        return heights.back() > closed->height && now - changed >= 500ms;
    });
    ASSERT_FALSE(heights.empty());
    EXPECT_GT(heights.back(), closed->height) << "the note field never opened";
    const auto grown = std::find_if(heights.begin(), heights.end(),
                                    [&](int height) { return height != closed->height; });
    ASSERT_NE(grown, heights.end());
    EXPECT_TRUE(std::all_of(grown, heights.end(), [&](int h) { return h == heights.back(); }))
        << "the panel was resized on the card's way open";
    // After the one resize the card still moved: it opened inside the panel.
    const auto first = looks.begin() + (grown - heights.begin());
    EXPECT_GE(std::count_if(first + 1, looks.end(),
                            [&, previous = *first](const auto& look) mutable {
                                return look != std::exchange(previous, look);
                            }),
              2)
        << "the card took its new height at once";
    EXPECT_EQ(hook.output(), "") << "opening the note answers nothing";
}

INSTANTIATE_TEST_SUITE_P(, AppOverlayTest,
                         ::testing::Values(QuickAskCase{"ToolFinished", Settle::toolFinished},
                                           QuickAskCase{"HookHungUp", Settle::hookHungUp}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
