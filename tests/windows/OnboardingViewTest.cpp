// The first-run welcome as a real (offscreen) widget on a real model, with real agent folders in
// the test's home and the analytics events caught by a local collector.
#include "windows/OnboardingView.h"

#include "WindowsTestSupport.h"
#include "assistant/VoiceCommand.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"
#include "orb/FaceWidget.h"
#include "windows/AIToolsPage.h"
#include "windows/OnboardingAgentRow.h"
#include "windows/OnboardingPages.h"
#include "windows/OnboardingView.h"
#include "windows/PagePoint.h"
#include "windows/PermissionRow.h"
#include "windows/ProgressDots.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"
#include "windows/TryItPage.h"
#include "windows/VoicePage.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelu;
using bridge::Agent;
using bridge::OrbMood;
using core::VoiceStatus;
using windows::OnboardingAgentRow;
using windows::OnboardingView;
using windows::TryItPage;
namespace fs = std::filesystem;

namespace {

// Gives each test a view on the fixture's model, with a voice status the test sets and counters
// for what the view calls back. The callbacks hold `this`, so a view must not outlive the fixture;
// the tests keep theirs in local variables.
class OnboardingViewTest : public test::ViewTest {
protected:
    // A view on the model whose voice status is `voice`, counting each reading.
    std::unique_ptr<OnboardingView> makeView() {
        // The second argument runs when the last page is finished, the third whenever the view
        // wants the voice status. It reads `voice` at the call, so a test can change the status
        // after the view exists.
        return std::make_unique<OnboardingView>(
            *model, [this] { ++finishes; },
            [this] {
                ++probes;
                return voice;
            });
    }

    // Shown and active, so that its keys and its poll work as in the app.
    static void showActive(QWidget& view) {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap it in ASSERT_NO_FATAL_FAILURE to stop there as well.
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // The delivered "onboarding_step" events as (step, step_name), once `count` arrived.
    std::vector<std::pair<std::string, std::string>> stepEvents(size_t count) {
        std::vector<std::pair<std::string, std::string>> found;
        // A missing property becomes an empty string, so it shows up as a mismatch in the
        // comparison.
        for (const bridge::Json& properties : events("onboarding_step", count))
            found.emplace_back(properties.value("step", ""), properties.value("step_name", ""));
        return found;
    }

    // The first value says whether voice is granted, the second whether dictation is on. No second
    // value means that it is unset, which differs from off.
    VoiceStatus voice{true, std::nullopt};
    int probes = 0;
    int finishes = 0;
};

} // namespace

TEST_F(OnboardingViewTest, ReturnWalksThroughAllFivePagesAndFinishesOnTheLast) {
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    struct Page {
        const char* button;
        bool back;
    };
    const std::vector<Page> pages{{"Continue", false},
                                  {"Continue", true},
                                  {"Continue", true},
                                  {"Continue", true},
                                  {"Start using Pelu", true}};
    // Each round checks the page first and presses Return last, so the fifth press is the one that
    // finishes, and `finishes` is still 0 at every check inside the loop.
    for (int step = 0; step < int(pages.size()); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(view->step(), step);
        EXPECT_EQ(view->dots().current(), step);
        EXPECT_EQ(view->continueButton().text(), pages[step].button);
        EXPECT_EQ(view->backButton().isVisible(), pages[step].back);
        // Continue keeps to the right edge, with or without Back.
        EXPECT_EQ(view->continueButton().geometry().right(), view->width() - 30 - 1);
        EXPECT_EQ(finishes, 0);
        QTest::keyClick(view.get(), Qt::Key_Return);
    }
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(view->step(), OnboardingView::lastStep);
    // Enter on the keypad is the same key; each press on the last page finishes once.
    QTest::keyClick(view.get(), Qt::Key_Enter);
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(view->step(), OnboardingView::lastStep);

    // Six key presses give five events: one for the page shown first and one for each of four
    // moves. The two presses on the last page show no new page and so count nothing.
    EXPECT_EQ(
        stepEvents(5),
        (std::vector<std::pair<std::string, std::string>>{
            {"0", "Hello"}, {"1", "AI tools"}, {"2", "Voice"}, {"3", "Brain"}, {"4", "Try it"}}));
}

// A focused Back button must not take Return for itself. The first Return leads to page 1, where
// Back is visible and can take the focus; the second must then lead to page 2, not to page 0.
TEST_F(OnboardingViewTest, ReturnContinuesWhereverTheFocusIs) {
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    QTest::keyClick(view.get(), Qt::Key_Return);
    view->backButton().setFocus();
    ASSERT_TRUE(view->backButton().hasFocus());
    QTest::keyClick(&view->backButton(), Qt::Key_Return);
    EXPECT_EQ(view->step(), 2);
}

TEST_F(OnboardingViewTest, TabAndSpaceReachAndPressTheButtons) {
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    // On the first page Continue is the one control: Tab finds it.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    ASSERT_TRUE(view->continueButton().hasFocus());
    QTest::keyClick(&view->continueButton(), Qt::Key_Space);
    EXPECT_EQ(view->step(), 1);

    // The page may have other controls before Back, so the test tabs until it gets there. The
    // limit of four ends the loop if Back is never reached, and the assertion after it then fails.
    QWidget* focused = nullptr;
    for (int i = 0; i < 4 && focused != &view->backButton(); ++i) {
        // QTest sends the key to the widget it is given, whatever has the focus, so the focused
        // widget is looked up again for each Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    ASSERT_EQ(focused, &view->backButton());
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_EQ(view->step(), 0);
    EXPECT_FALSE(view->backButton().isVisible());
}

// Pages 0, 1 and 2 are shown, then 1 again: four events, since a step is counted per showing and
// not once per page.
TEST_F(OnboardingViewTest, BackCountsTheRevisitedPageAgain) {
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    view->advance();
    view->advance();
    view->back();
    EXPECT_EQ(view->step(), 1);
    EXPECT_EQ(stepEvents(4),
              (std::vector<std::pair<std::string, std::string>>{
                  {"0", "Hello"}, {"1", "AI tools"}, {"2", "Voice"}, {"1", "AI tools"}}));
}

TEST_F(OnboardingViewTest, NoStepIsCountedWhileUsageIsNotShared) {
    // Set before the view is shown, because showing it would already count the first page.
    core::Defaults::standard().set("shareUsage", false);
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    // Four calls reach the last page and the fifth finishes there without moving. The `back()`
    // after the loop leads to page 3 and the one after sharing resumes to page 2, which is why
    // only "Voice" is delivered.
    for (int i = 0; i < 5; ++i)
        view->advance();
    view->back();
    EXPECT_EQ(core::Analytics::client()->pendingCount(), 0u);
    // Sharing again, the next page shown is counted: nothing earlier was held back.
    core::Defaults::standard().set("shareUsage", true);
    view->back();
    ASSERT_TRUE(waitForDelivery("onboarding_step"));
    EXPECT_EQ(stepEvents(1), (std::vector<std::pair<std::string, std::string>>{{"2", "Voice"}}));
}

// Pages can be turned before the view is shown, but counting and polling start with the showing.
// The page then on screen is the first one counted: "AI tools" here, with no "Hello" before it.
TEST_F(OnboardingViewTest, NothingIsCountedOrPolledWhileTheViewIsOffScreen) {
    auto view = makeView();
    EXPECT_FALSE(view->pollTimer().isActive());
    view->advance();
    EXPECT_FALSE(view->pollTimer().isActive());
    EXPECT_EQ(core::Analytics::client()->pendingCount(), 0u);

    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    EXPECT_TRUE(view->pollTimer().isActive());
    // A single shot does not repeat by itself; each poll round has to arm the next one.
    EXPECT_TRUE(view->pollTimer().isSingleShot());
    EXPECT_EQ(view->pollTimer().interval(), 1500);
    view->hide();
    EXPECT_FALSE(view->pollTimer().isActive());
    EXPECT_EQ(stepEvents(1), (std::vector<std::pair<std::string, std::string>>{{"1", "AI tools"}}));
}

// `logins` counts readings of the setup and `probes` readings of the voice status. Running the
// loop with a hidden view as well shows that turning the page does the reading, since the poll
// timer is idle off screen.
TEST_F(OnboardingViewTest, ContinueReadsTheSetupAndTheVoiceStatusAgainAtOnce) {
    int logins = 0;
    core::PeluServices services;
    services.loginItemEnabled = [&] {
        ++logins;
        return false;
    };
    core::Pelu counted(services);
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        OnboardingView view(counted, nullptr, [this] {
            ++probes;
            return voice;
        });
        if (shown) {
            ASSERT_NO_FATAL_FAILURE(showActive(view));
        }
        for (int step = 1; step <= OnboardingView::lastStep; ++step) {
            // Building and showing the view may read both too, so each page compares with the
            // counts taken just before its own `advance()`.
            const int loginsBefore = logins, probesBefore = probes;
            view.advance();
            EXPECT_EQ(logins, loginsBefore + 1) << "page " << step;
            EXPECT_EQ(probes, probesBefore + 1) << "page " << step;
        }
        // Finishing reads nothing.
        const int loginsBefore = logins;
        // The view is already on the last page, so this call finishes instead of moving. The
        // finish callback is null here.
        view.advance();
        EXPECT_EQ(logins, loginsBefore);
    }
}

// The agent's folder, its hooks and the voice status all change behind the model's back, and a
// single round has to pick up all three.
TEST_F(OnboardingViewTest, EachPollRoundFollowsChangesMadeElsewhere) {
    auto view = makeView();
    ASSERT_NO_FATAL_FAILURE(showActive(*view));
    view->advance();
    ASSERT_TRUE(view->aiToolsPage().rows().empty());

    // Claude is installed and connected from outside the window.
    fs::create_directories(home() / ".claude");
    bridge::SupportFolder::installHookBinary(PELU_HOOK_BINARY);
    // A separate installer does the work, not the model, so the model gets no word of it until it
    // reads the setup again.
    ASSERT_TRUE(bridge::HooksInstaller(Agent::claude).install(clock));
    voice = {false, false};
    EXPECT_TRUE(view->aiToolsPage().rows().empty()) << "nothing changes before the next round";

    // Called directly, which spares the test the 1500 ms wait for the timer.
    view->poll();
    ASSERT_EQ(view->aiToolsPage().rows().size(), 1u);
    EXPECT_EQ(view->aiToolsPage().rows()[0]->status().text(), "Connected.");
    EXPECT_EQ(view->voiceStatus(), voice);
    EXPECT_EQ(view->voicePage().voiceRow().ok(), false);
    EXPECT_TRUE(view->pollTimer().isActive()) << "the next round is armed";
}

// The table checks the rule as a plain function of page and voice status; the part after it checks
// that the face on screen is given the result.
TEST_F(OnboardingViewTest, TheCharacterLooksAtThePageAndTheVoiceStatus) {
    struct Case {
        const char* what;
        int step;
        VoiceStatus voice;
        OrbMood mood;
    };
    // The voice status matters on page 2 alone, and the last page is happy even with voice
    // missing. On page 2 a missing grant alerts whatever dictation says, and so does dictation
    // that is off. Dictation that is merely unset does not.
    const std::vector<Case> cases{
        {"first page", 0, {false, false}, OrbMood::idle},
        {"AI tools", 1, {true, std::nullopt}, OrbMood::idle},
        {"brain", 3, {false, std::nullopt}, OrbMood::idle},
        {"last page", 4, {false, false}, OrbMood::happy},
        {"voice, granted, dictation unset", 2, {true, std::nullopt}, OrbMood::idle},
        {"voice, granted, dictation on", 2, {true, true}, OrbMood::idle},
        {"voice, granted, dictation off", 2, {true, false}, OrbMood::alert},
        {"voice, not granted, dictation on", 2, {false, true}, OrbMood::alert},
        {"voice, not granted, dictation unset", 2, {false, std::nullopt}, OrbMood::alert},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingView::previewMood(c.step, c.voice), c.mood) << c.what;

    // The face on screen draws the mood of the page shown.
    voice = {false, std::nullopt};
    auto view = makeView();
    view->advance();
    view->advance();
    // This advances the face, not the page. The animator's target is read only after such a step,
    // so each change of page needs one before its check.
    view->preview().advance();
    ASSERT_TRUE(view->preview().animator().target());
    EXPECT_EQ(view->preview().animator().target()->mood, OrbMood::alert);
    EXPECT_EQ(view->preview().animator().target()->size, 64);
    view->advance();
    view->advance();
    view->preview().advance();
    EXPECT_EQ(view->preview().animator().target()->mood, OrbMood::happy);
}

TEST_F(OnboardingViewTest, AgentRowsShowOnlyTheInstalledAgentsAndConnectThem) {
    auto view = makeView();
    windows::AIToolsPage& page = view->aiToolsPage();
    EXPECT_TRUE(page.rows().empty()) << "no agent folder, no row";
    EXPECT_TRUE(page.codexPoint().isHidden());

    // The folders are made in another order than the rows expected below, so the order on the page
    // has to be its own.
    for (const char* folder : {".cursor", ".gemini", ".codex", ".claude"})
        fs::create_directories(home() / folder);
    // The page was built before the folders existed and needs this to look again.
    page.sync();
    struct Row {
        Agent agent;
        const char* name;
        const char* status;
    };
    const std::vector<Row> expected{{Agent::claude, "Claude Code", "Answer it from Pelu."},
                                    {Agent::codex, "Codex", "Answer it from Pelu."},
                                    {Agent::gemini, "Gemini", "See when it needs you."},
                                    {Agent::cursor, "Cursor", "See when it needs you."}};
    ASSERT_EQ(page.rows().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const OnboardingAgentRow& row = *page.rows()[i];
        EXPECT_EQ(row.agent(), expected[i].agent);
        EXPECT_EQ(row.nameLabel().text(), expected[i].name);
        EXPECT_EQ(row.status().text(), expected[i].status);
        // The view is never shown in this test, so `isVisible()` would be false for every widget.
        // `isHidden()` tells whether the button itself was hidden.
        EXPECT_FALSE(row.connectButton().isHidden());
        EXPECT_EQ(row.connectButton().accessibleName(),
                  QStringLiteral("Connect %1").arg(expected[i].name));
    }

    // The pointer is used until the end of the test, across connecting and disconnecting, so the
    // page must update this row in place and not build a new one.
    OnboardingAgentRow* codex = page.row(Agent::codex);
    QTest::mouseClick(&codex->connectButton(), Qt::LeftButton);
    EXPECT_EQ(model->connected(), std::set<Agent>{Agent::codex});
    EXPECT_TRUE(bridge::HooksInstaller(Agent::codex).isAgentPresent());
    EXPECT_EQ(codex->status().text(), "Connected.");
    EXPECT_TRUE(codex->connectButton().isHidden());
    EXPECT_FALSE(page.codexPoint().isHidden()) << "the trust step shows while Codex is connected";
    EXPECT_EQ(page.row(Agent::claude)->status().text(), "Answer it from Pelu.");
    ASSERT_TRUE(waitForDelivery("agent_connected"));

    // Disconnected elsewhere: the row offers Connect again and the trust step goes.
    model->disconnect(Agent::codex);
    // No `sync()` comes before this: the row has to follow the model's own change.
    EXPECT_EQ(codex->status().text(), "Answer it from Pelu.");
    EXPECT_FALSE(codex->connectButton().isHidden());
    EXPECT_TRUE(page.codexPoint().isHidden());
}

// A click is only a request. The switch must end up showing what the system reports afterwards, so
// a refused change puts it back to off.
TEST_F(OnboardingViewTest, LaunchAtLoginSwitchShowsWhatTheSystemReportsAfterTheChange) {
    struct Case {
        const char* what;
        bool refused;
        bool shown;
    };
    const std::vector<Case> cases{{"accepted", false, true}, {"refused", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool enabled = false;
        std::vector<bool> requests;
        core::PeluServices services;
        // `enabled` plays the system's state. The model reads it through this function, and the
        // setter below changes it only when the case accepts the request.
        services.loginItemEnabled = [&] { return enabled; };
        services.setLoginItem = [&](bool on) {
            requests.push_back(on);
            if (c.refused)
                return std::make_error_code(std::errc::permission_denied);
            enabled = on;
            return std::error_code();
        };
        core::Pelu pelu(services);
        TryItPage page(pelu);
        windows::Switch& toggle = page.launchAtLogin().toggle();
        EXPECT_EQ(page.launchAtLogin().titleLabel().text(), "Open Pelu when I log in");
        EXPECT_EQ(toggle.accessibleName(), "Open Pelu when I log in");
        ASSERT_FALSE(toggle.isChecked());

        QTest::mouseClick(&toggle, Qt::LeftButton);
        EXPECT_EQ(requests, std::vector<bool>{true});
        EXPECT_EQ(pelu.launchesAtLogin(), !c.refused);
        EXPECT_EQ(toggle.isChecked(), c.shown);
        // Without an announcement the text is empty and cannot start with the error words, so one
        // comparison serves both the accepted and the refused case.
        const std::string announced = pelu.announcement() ? pelu.announcement()->bubble.text : "";
        EXPECT_EQ(announced.starts_with("Couldn't change launch at login: "), c.refused);

        // Turned on or off elsewhere: the switch follows and asks the system for nothing.
        enabled = !enabled;
        // The two cases cover both directions: the accepted one goes from on to off, the refused
        // one from off to on.
        pelu.refreshSetup();
        EXPECT_EQ(toggle.isChecked(), enabled);
        // The count is still the one from the click. Moving the switch to match the system must
        // not send a request back to it.
        EXPECT_EQ(requests.size(), 1u);
    }
    std::vector<bridge::Json> changes = events("setting_changed", 2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].value("setting", ""), "launch_at_login");
    // The value travels as the text "true", not as a JSON boolean.
    EXPECT_EQ(changes[0].value("on", ""), "true");
}

TEST_F(OnboardingViewTest, TheHelloPageTellsHowToTalkTheWayThisComputerCan) {
    // The page is made without a parent, so the test owns it and deletes it at the end.
    std::unique_ptr<QWidget> hello(windows::OnboardingPages::hello(*model));
    // Searches the labels again on every call, so the check after the model changes sees the
    // current text. With no such label it returns an empty string, which fails the comparison.
    const auto talkPoint = [&]() -> QString {
        for (const QLabel* label : hello->findChildren<QLabel*>())
            if (label->text().contains("talk to me"))
                return label->text();
        return {};
    };
    EXPECT_EQ(talkPoint(), "Hold fn and talk to me: “allow”, “what's my AI doing?”, “open "
                           "Firefox”, “remind me at 6”.");
    // A wake phrase never allows: no "allow" to say.
    model->setFnMissing(true);
    EXPECT_EQ(talkPoint(), "Say “Hey Pelu” and talk to me: “what's my AI doing?”, “open "
                           "Firefox”, “remind me at 6”.");
}

TEST_F(OnboardingViewTest, TheAIToolsPageKeepsToItsTopInATallWindow) {
    windows::AIToolsPage page(*model);
    page.resize(460, 900);
    page.show();
    // Lets the layout settle at the tall size before anything is measured.
    QApplication::processEvents();
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    const auto at = [&](const char* start) -> const QLabel* {
        for (const QLabel* label : labels)
            if (label->text().startsWith(start))
                return label;
        return nullptr;
    };
    const QLabel* backup = at("Each settings file");
    const QLabel* footnote = at("Sessions that are already running");
    ASSERT_TRUE(backup && footnote);
    // The page's 12 px apart, not the window's height spread between them.
    const int backupBottom = backup->mapTo(&page, QPoint(0, backup->height())).y();
    EXPECT_LE(footnote->mapTo(&page, QPoint(0, 0)).y() - backupBottom, 16);
}

// The sentence depends on two things: whether fn is missing and whether listening is on. With fn
// there, it is offered; without it, the wake phrase is offered only once listening is on, and
// until then the text names the shortcut and the switch.
TEST_F(OnboardingViewTest, TheLastPageTeachesAskingAboutTheAgentsTheWayThisComputerCan) {
    TryItPage page(*model);
    EXPECT_EQ(page.talkPoint().text().text(), "Hold fn and say “what's my AI doing?”");
    model->setFnMissing(true);
    // Listening is off until the user turns it on: no wake phrase to say yet.
    EXPECT_EQ(page.talkPoint().text().text(),
              "Press Ctrl+Alt+Super+Y to allow or N to deny from anywhere. To talk, turn on "
              "“Listen for Hey Pelu”.");
    model->setHeyPeluOn(true);
    EXPECT_EQ(page.talkPoint().text().text(), "Say “Hey Pelu, what's my AI doing?”");
    // Both are the words of the status question after the wake phrase or on their own.
    for (const bool fnMissing : {false, true}) {
        const std::string said = TryItPage::talkText(fnMissing, true).toStdString();
        // `find` gives a byte position, and the opening quote takes three bytes in UTF-8. In “Hold
        // fn and say “what's my AI doing?”” it stands at byte 16, so the question starts at 19.
        const std::string question = said.substr(said.find("“") + 3);
        const std::string words = question.substr(0, question.find("”"));
        // Empty when the words do not start with the wake phrase, as in the fn sentence. The words
        // are then parsed as they are.
        const std::optional<std::string> afterWake = assistant::afterWakeWord(words);
        EXPECT_EQ(assistant::parseVoiceCommand(afterWake.value_or(words)),
                  assistant::VoiceCommand::status)
            << said;
    }
}

// The stored choice and the client's opt-out have to change together at each click, in both
// directions.
TEST_F(OnboardingViewTest, ShareUsageSwitchStoresTheChoiceAndOptsTheClientOutAndIn) {
    TryItPage page(*model);
    windows::Switch& toggle = page.shareUsage().toggle();
    EXPECT_EQ(page.shareUsage().detailLabel().text(),
              "Counts only, like “a card was answered”. Never commands, paths, or anything you "
              "say.");
    ASSERT_TRUE(toggle.isChecked()) << "sharing is on until the user says otherwise";

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(core::Defaults::standard().boolValue("shareUsage"), false);
    EXPECT_TRUE(core::Analytics::client()->optedOut());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(core::Defaults::standard().boolValue("shareUsage"), true);
    EXPECT_FALSE(core::Analytics::client()->optedOut());

    // Changed in the settings: the switch follows without storing anything itself.
    int writes = 0;
    // Counts every stored change. The one expected below comes from the test's own `set`; a second
    // would mean that the switch wrote the value back while following it.
    QObject::connect(&core::Defaults::standard(), &core::Defaults::changed, &page,
                     [&](const QString&) { ++writes; });
    core::Defaults::standard().set("shareUsage", false);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(writes, 1);

    // Before the analytics client has started, the switch only stores the choice.
    reset();
    // The switch was left off above, so this click turns it on. The choice must be stored although
    // there is no client to opt in.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(core::Defaults::standard().boolValue("shareUsage"), true);
    EXPECT_EQ(core::Analytics::client(), nullptr);
}

// The view gets neither a finish callback nor a voice probe of the test's. There is one click more
// than there are pages, so the button on the last page is pressed repeatedly with nothing to call,
// and the view just stays there.
TEST_F(OnboardingViewTest, MissingFinishIsHarmless) {
    OnboardingView view(*model, nullptr);
    for (int i = 0; i <= OnboardingView::pageCount; ++i)
        view.continueButton().click();
    EXPECT_EQ(view.step(), OnboardingView::lastStep);
}
