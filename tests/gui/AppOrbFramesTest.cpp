// The orb in the real application keeps moving while it rests: it is drawn less often then, and a
// frame that would repeat the last one is skipped, but the face still breathes, glows and turns
// its ring on the screen. The fixture is in AppFixture.h.
#include "AppFixture.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;

TEST_F(AppTest, TheOrbAtRestKeepsMovingOnTheScreen) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
    ASSERT_TRUE(panel) << "no orb panel\n" << appLog();
    // A column through the middle of the orb's box, where the glow, the ring and the ball are.
    const int x = panel->x + 74;
    std::vector<unsigned long> first;
    ASSERT_TRUE(waitUntil([&] {
        first = screenColumn(x);
        return std::any_of(first.begin(), first.end(), [](unsigned long p) { return p != 0; });
    })) << "the orb was never drawn";
    // Several new pictures follow one another while nothing happens in the app.
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(testing::Message() << "change " << change);
        std::vector<unsigned long> now;
        EXPECT_TRUE(waitUntil([&] { return (now = screenColumn(x)) != first; }))
            << "the orb stood still";
        first = now;
    }
}
