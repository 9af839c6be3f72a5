// The sessions card in the real application with more sessions than the screen has room for: it
// opens beside the orb on a click, stays on the screen, and its rows scroll under the wheel.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;

namespace {

class AppSessionsCardTest : public AppTest {};

} // namespace

TEST_F(AppSessionsCardTest, ACardWithMoreSessionsThanFitStaysOnTheScreenAndScrolls) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForWindow(isOrbPanel)) << "no orb panel";

    // Forty working sessions: about 2,000 px of rows on an 800 px screen.
    constexpr int sessions = 40;
    for (int i = 0; i < sessions; ++i) {
        const std::string id = "s" + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(sendEvent(R"({"session_id":")" + id + R"(","cwd":"/tmp/)" + id +
                                          R"(","hook_event_name":"UserPromptSubmit"})"));
    }

    ASSERT_EQ(
        x11Tool("xdotool", {"mousemove", std::to_string(orbX), std::to_string(orbY), "click", "1"})
            .exitCode,
        0);
    // The panel grows to hold the card, as far as the screen allows.
    std::optional<ShownWindow> panel;
    ASSERT_TRUE(waitUntil([&] {
        panel = findWindow(isOrbPanel);
        return panel && panel->height > 400;
    })) << "the card did not open";
    // Settled: the same size twice in a row.
    waitUntil([&] {
        const std::optional<ShownWindow> again = findWindow(isOrbPanel);
        const bool same = again && panel && again->height == panel->height;
        panel = again;
        std::this_thread::sleep_for(200ms);
        return same;
    });
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->height, screenHeight) << "the panel is taller than the screen";
    const int cardTop = panel->y + cardInset;
    const int cardBottom = panel->y + panel->height - cardInset;
    EXPECT_GE(cardTop, 0);
    EXPECT_LE(cardBottom, screenHeight) << "the card runs off the bottom of the screen";

    // The wheel over the rows scrolls them: a column through the card changes.
    const int x = panel->x + cardInset + 200;
    const std::vector<unsigned long> before = screenColumn(x);
    ASSERT_EQ(x11Tool("xdotool",
                      {"mousemove", std::to_string(x), std::to_string((cardTop + cardBottom) / 2),
                       "click", "--repeat", "5", "--delay", "30", "5"})
                  .exitCode,
              0);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<unsigned long> after = screenColumn(x);
        return !after.empty() && !std::equal(after.begin() + std::max(cardTop, 0),
                                             after.begin() + std::min(cardBottom, screenHeight),
                                             before.begin() + std::max(cardTop, 0));
    })) << "the rows did not scroll under the wheel";
    // The panel keeps its size while the rows scroll.
    const std::optional<ShownWindow> after = findWindow(isOrbPanel);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->height, panel->height);
}
