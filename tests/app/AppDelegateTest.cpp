// The application's start-up, in this process on the offscreen platform with a temporary home:
// what it creates, shows and starts, and what it leaves alone.
#include "app/AppDelegate.h"

#include "assistant/LocalBrain.h"
#include "bridge/HookServer.h"
#include "bridge/SupportFolder.h"
#include "core/Defaults.h"
#include "core/Settings.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"
#include "orb/OrbPanelController.h"
#include "support/EventLoop.h"
#include "support/HttpCollector.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pelu;
using app::AppDelegate;
namespace fs = std::filesystem;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(core::Defaults::standardFile());
        core::Defaults::standard().reload();
        core::Defaults::standard().set("shareUsage", false);
        unsetenv(app::testHostVariable);
        fs::remove_all(bridge::SupportFolder::directory());
    }
    void TearDown() override { unsetenv(app::testHostVariable); }

    static unsigned mode(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

} // namespace

TEST_F(AppDelegateTest, StartUpServesTheAgentsAndShowsTheOrbAndTheWelcome) {
    AppDelegate app;
    app.startUp();
    ASSERT_NE(app.server(), nullptr);
    EXPECT_TRUE(app.server()->isListening());
    EXPECT_EQ(mode(bridge::SupportFolder::socketFile()), 0600u);
    // The hook program is copied from beside the app, which this test program is not; the
    // real app's test covers it.
    ASSERT_NE(app.panel(), nullptr);
    EXPECT_TRUE(app.panel()->panel().isVisible());
    // "onboarded" is unset: the welcome window is up.
    ASSERT_NE(app.onboardingWindow(), nullptr);
    EXPECT_TRUE(app.onboardingWindow()->isVisible());

    app.finishOnboarding();
    EXPECT_EQ(core::Defaults::standard().boolValue("onboarded"), true);
    EXPECT_FALSE(app.onboardingWindow()->isVisible());
    // Starting again does nothing.
    app.startUp();
    EXPECT_FALSE(app.onboardingWindow()->isVisible());
}

TEST_F(AppDelegateTest, AHiddenOrbIsBuiltButOnlyShownWhenTurnedOn) {
    core::Defaults::standard().set("orbVisible", false);
    core::Defaults::standard().set("onboarded", true);
    AppDelegate app;
    app.startUp();
    ASSERT_NE(app.panel(), nullptr);
    EXPECT_FALSE(app.panel()->panel().isVisible());
    EXPECT_EQ(app.onboardingWindow(), nullptr);
    app.orbVisible().setIsOn(true);
    EXPECT_TRUE(app.panel()->panel().isVisible());
    EXPECT_EQ(app.panel()->panel().size(), app.panel()->hosting()->sizeHint());
    app.orbVisible().setIsOn(false);
    EXPECT_FALSE(app.panel()->panel().isVisible());
}

TEST_F(AppDelegateTest, TheSettingsWindowIsMadeOnceAndReused) {
    core::Defaults::standard().set("onboarded", true);
    AppDelegate app;
    app.startUp();
    EXPECT_EQ(app.settingsWindow(), nullptr);
    app.pelu().openSettings();
    QWidget* first = app.settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->close();
    EXPECT_FALSE(first->isVisible());
    app.pelu().openSettings();
    EXPECT_EQ(app.settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(AppDelegateTest, AHookServerThatCannotStartLeavesTheRestRunning) {
    core::Defaults::standard().set("onboarded", true);
    fs::create_directories(bridge::SupportFolder::socketFile() / "taken");
    AppDelegate app;
    app.startUp();
    EXPECT_EQ(app.server(), nullptr);
    ASSERT_NE(app.panel(), nullptr);
    EXPECT_TRUE(app.panel()->panel().isVisible());
    EXPECT_TRUE(fs::is_directory(bridge::SupportFolder::socketFile() / "taken"));
}

TEST_F(AppDelegateTest, WhatTheFnKeyReportsReachesTheModelAndTheUser) {
    AppDelegate app;
    app.startUp();
    core::Pelu& pelu = app.pelu();
    // Whatever this machine's keyboards allow, the model agrees with it.
    EXPECT_FALSE(pelu.fnReady() && pelu.fnMissing());

    app.fnKey().onUnavailable();
    EXPECT_FALSE(pelu.fnReady());
    EXPECT_TRUE(pelu.fnMissing());

    app.fnKey().onNeedsPermission();
    EXPECT_FALSE(pelu.fnReady());
    EXPECT_FALSE(pelu.fnMissing()) << "a keyboard with fn may be among those not readable";
    ASSERT_TRUE(pelu.announcement());
    EXPECT_EQ(pelu.announcement()->bubble.text,
              "To hold fn and talk, add yourself to the input group (sudo usermod -aG input "
              "$USER), then log in again.");
    EXPECT_EQ(pelu.announcement()->bubble.mood, bridge::OrbMood::alert);

    app.fnKey().onUnavailable();
    app.fnKey().onReady();
    EXPECT_TRUE(pelu.fnReady());
    EXPECT_FALSE(pelu.fnMissing());
    EXPECT_EQ(pelu.announcement()->bubble.text, "Hold fn to talk to me");
    EXPECT_EQ(pelu.announcement()->bubble.mood, bridge::OrbMood::happy);
}

TEST_F(AppDelegateTest, SpeechThatIsNoCommandIsAQuestionForTheBrain) {
    core::Defaults::standard().set("onboarded", true);
    core::Defaults::standard().set("brainMode", std::string("claude"));
    AppDelegate app;
    app.startUp();
    core::Pelu& pelu = app.pelu();
    ASSERT_FALSE(pelu.hasAPIKey()) << "no keyring is reachable from here";

    app.listener().onUnclear("what's on my calendar today");

    // No brain can answer here: the model says which is missing (once the keyring has said it
    // has no key), so the question reached it.
    std::string expected;
    EXPECT_TRUE(test::pumpUntil([&] {
        expected = pelu.localBrainReady()
                       ? "Add a Claude API key in my settings to ask me anything."
                       : assistant::LocalBrain::unavailableReason().value_or("(no reason)");
        return pelu.announcement() && pelu.announcement()->bubble.text == expected;
    }));
    ASSERT_TRUE(pelu.announcement());
    EXPECT_EQ(pelu.announcement()->bubble.text, expected);
    EXPECT_EQ(pelu.announcement()->bubble.mood, bridge::OrbMood::idle);
    EXPECT_FALSE(pelu.thinking());
}

TEST_F(AppDelegateTest, TheOnDeviceBrainFollowsItsSettings) {
    test::HttpCollector server;
    server.alwaysReply("GET", "/v1/models",
                       {.body = R"({"data":[{"id":"qwen3:8b","owned_by":"library"}]})"});
    core::Settings::set(core::Settings::localBrainURL, server.url() + "/v1");
    core::Settings::set(core::Settings::localBrainModel, std::string("qwen3:8b"));
    AppDelegate app;
    EXPECT_EQ(assistant::LocalBrain::server(),
              (assistant::LocalBrain::Server{server.url() + "/v1", "qwen3:8b"}));
    // The model learns of the server's answer without being asked again.
    EXPECT_TRUE(test::pumpUntil([&] { return app.pelu().localBrainReady(); }));

    core::Settings::set(core::Settings::localBrainModel, std::string("gemma3"));
    EXPECT_EQ(assistant::LocalBrain::server().model, "gemma3");
    EXPECT_FALSE(app.pelu().localBrainReady());
    EXPECT_TRUE(test::pumpUntil([&] {
        return assistant::LocalBrain::unavailableReason() ==
               "The model server at 127.0.0.1:" + std::to_string(server.port()) +
                   " doesn't have gemma3. Get it with \u201Collama pull gemma3\u201D.";
    }));
    EXPECT_FALSE(app.pelu().localBrainReady());

    core::Settings::set(core::Settings::localBrainURL, std::nullopt);
    core::Settings::set(core::Settings::localBrainModel, std::nullopt);
    EXPECT_EQ(assistant::LocalBrain::server(), assistant::LocalBrain::Server{});
}

TEST_F(AppDelegateTest, InATestHostOnlyTheTrayItemExists) {
    setenv(app::testHostVariable, "", 1);
    AppDelegate app;
    app.startUp();
    EXPECT_EQ(app.server(), nullptr);
    EXPECT_EQ(app.panel(), nullptr);
    EXPECT_EQ(app.onboardingWindow(), nullptr);
    EXPECT_FALSE(fs::exists(bridge::SupportFolder::socketFile()));
}
