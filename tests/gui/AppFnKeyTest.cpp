// The fn key in the real application: a virtual keyboard with fn, made through uinput, is read
// by the app like any keyboard; holding fn alone starts push to talk, a tap or a chord does
// not. Where the machine has no input devices at all, fn is reported unavailable without the
// permission alert. The fixture is in AppFixture.h.
#include "AppFixture.h"
#include "support/UinputKeyboard.h"

#include <linux/input-event-codes.h>

using namespace std::chrono_literals;
using namespace pelu::test::app;
using pelu::test::UinputKeyboard;

namespace {

class AppFnKeyTest : public AppTest {};

const std::string heldLine = "dev.pelu.Pelu.fn: fn held, listening";
const std::string releasedLine = "dev.pelu.Pelu.fn: fn released";

TEST_F(AppFnKeyTest, HoldingFnAloneStartsPushToTalkAndATapOrAChordDoesNot) {
    if (const std::string reason = UinputKeyboard::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    UinputKeyboard keyboard("pelu test keyboard", {KEY_FN, KEY_LEFT, KEY_A});
    ASSERT_TRUE(keyboard.made());
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.fn: listening for fn", startPatience)) << appLog();

    // A tap, and fn held with an arrow key: each comes up well after the threshold would have
    // passed for fn alone, and neither starts talking.
    keyboard.key(KEY_FN, 1);
    keyboard.key(KEY_FN, 0);
    keyboard.key(KEY_FN, 1);
    keyboard.key(KEY_LEFT, 1);
    keyboard.key(KEY_LEFT, 0);
    std::this_thread::sleep_for(400ms);
    keyboard.key(KEY_FN, 0);
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.fn: fn up")) << appLog();

    keyboard.key(KEY_FN, 1);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(waitForLog(heldLine)) << appLog();
    keyboard.key(KEY_FN, 0);
    EXPECT_TRUE(waitForLog(releasedLine)) << appLog();
    EXPECT_EQ(occurrences(appLog(), heldLine), 1u) << appLog();
    EXPECT_EQ(occurrences(appLog(), releasedLine), 1u) << appLog();
    EXPECT_EQ(appLog().find("no read access"), std::string::npos) << appLog();
}

TEST_F(AppFnKeyTest, WithoutAnyKeyboardFnIsUnavailableAndNoPermissionIsAskedFor) {
    if (fs::exists("/dev/input"))
        GTEST_SKIP() << "this machine has input devices";
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    EXPECT_TRUE(waitForLog("dev.pelu.Pelu.fn: no keyboard sends fn")) << appLog();
    EXPECT_EQ(appLog().find("no read access"), std::string::npos) << appLog();
}

} // namespace
