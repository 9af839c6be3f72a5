// The hot keys of the real application in a Wayland session: bound through the desktop portal
// on the app's session bus (a stand-in portal there), or left as X11 grabs when the desktop has
// no portal. The app's windows are still on Xvfb, as XWayland serves them.
#include "AppFixture.h"

#ifndef PELU_PORTAL_STANDIN
#define PELU_PORTAL_STANDIN ""
#endif

namespace pelu::test::app {
namespace {

class AppPortalTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (findProgram("dbus-send").empty()) {
            GTEST_SKIP() << "dbus-send is not installed";
        }
        env["WAYLAND_DISPLAY"] = "wayland-pelu-test";
        writeDefaults(R"({"onboarded": true})");
    }

    // The address of the app's session bus, as the stand-in portal printed it.
    std::string busAddress() {
        const std::string prefix = "portal stand-in on ";
        if (!waitForLog(prefix)) {
            return {};
        }
        const std::vector<std::string> lines = app->linesStartingWith(prefix);
        return lines.empty() ? std::string() : lines.front();
    }

    // The desktop reporting its shortcut `name` pressed, as the portal does.
    void activate(const std::string& address, const std::string& name) {
        const ProcessResult sent = pelu::test::runProcess(
            findProgram("dbus-send"),
            {"--bus=" + address, "--print-reply", "--type=method_call",
             "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
             "dev.pelu.test.PortalStandIn.Activate", "string:" + name});
        EXPECT_EQ(sent.exitCode, 0) << sent.err;
    }
};

TEST_F(AppPortalTest, ThePortalsAllowShortcutAnswersTheWaitingHook) {
    launcher = PELU_PORTAL_STANDIN;
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string address = busAddress();
    ASSERT_FALSE(address.empty()) << appLog();
    ASSERT_TRUE(waitForLog("Global hot keys are bound through the desktop portal")) << appLog();

    const std::string printed = answerWith([&] { activate(address, "allow"); });
    EXPECT_EQ(behaviourIn(printed), "allow") << printed;
    EXPECT_NE(printed.find("exit 0"), std::string::npos) << printed;
    EXPECT_EQ(occurrences(appLog(), "Global hot keys stay X11 grabs"), 0u) << appLog();
}

TEST_F(AppPortalTest, WithoutAPortalTheAppSaysSoOnceAndTheX11KeysStillAnswer) {
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForLog("Global hot keys stay X11 grabs")) << appLog();

    const std::string printed = answerWithKey("n");
    EXPECT_EQ(behaviourIn(printed), "deny") << printed;
    EXPECT_EQ(occurrences(appLog(), "Global hot keys stay X11 grabs"), 1u) << appLog();
}

} // namespace
} // namespace pelu::test::app
