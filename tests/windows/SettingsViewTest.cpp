// The settings view against the real model: what each control writes, counts and calls, how
// the view follows changes made elsewhere, and what its header and sections show.
#include "windows/SettingsView.h"

#include "bridge/HooksInstaller.h"
#include "core/BuildName.h"
#include "core/Defaults.h"
#include "core/OrbVisibility.h"
#include "orb/FaceWidget.h"
#include "orb/SessionRow.h"
#include "orb/Theme.h"
#include "windows/AgentRow.h"
#include "windows/BrainPicker.h"
#include "windows/ExampleChip.h"
#include "windows/HowTo.h"
#include "windows/Section.h"
#include "windows/SegmentedControl.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"
#include "windows/VoicePicker.h"
#include "windows/WindowsTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelu;
using bridge::Agent;
using core::Defaults;
using windows::SettingsView;

namespace {

class SettingsViewTest : public test::ViewTest {
protected:
    std::unique_ptr<SettingsView> makeView(core::Pelu& model) {
        SettingsView::Shell shell;
        shell.relaunch = [this] { ++relaunches; };
        shell.quit = [this] { ++quits; };
        shell.chooseFolder = [this](const QString& current) {
            folderAskedAt = current;
            return chosenFolder;
        };
        return std::make_unique<SettingsView>(model, visibility, shell);
    }
    std::unique_ptr<SettingsView> makeView() { return makeView(*model); }

    static windows::Switch& toggle(SettingsView& view, const char* title) {
        return view.setting(QString::fromUtf8(title)).toggle();
    }

    // The "setting_changed" events delivered so far, as "name=on".
    std::vector<std::string> settingEvents(size_t count) {
        std::vector<std::string> names;
        for (const bridge::Json& event : events("setting_changed", count))
            names.push_back(event["setting"].get<std::string>() + "=" +
                            event["on"].get<std::string>());
        return names;
    }

    core::OrbVisibility visibility;
    int relaunches = 0;
    int quits = 0;
    QString folderAskedAt;
    std::optional<QString> chosenFolder;
};

struct SwitchCase {
    const char* title;
    const char* key;       // the user default the change writes
    bool initial;          // the default, shown at first
    const char* eventName; // the "setting" of the counted change
};

} // namespace

TEST_F(SettingsViewTest, EverySwitchShowsItsDefaultAndAClickStoresAndCountsTheChange) {
    const SwitchCase cases[] = {
        {"Sound", "voiceOn", true, "sound"},
        {"Listen for “Hey Pelu”", "heyPeluOn", false, "hey_pelu"},
        {"Show floating Pelu", "orbVisible", true, "floating"},
        {"Show when an AI is working", "typingOn", true, "typing"},
        {"Auto-allow safe read-only commands", "autoApproveOn", false, "auto_allow"},
        {"Nudge me when an AI waits", "nudgesOn", true, "nudges"},
        {"Remind me to take a break", "breaksOn", true, "breaks"},
        {"Lunch reminder", "lunchOn", true, "lunch"},
        {"Morning brief", "briefOn", true, "morning_brief"},
    };
    auto view = makeView();
    std::vector<std::string> expected;
    for (const SwitchCase& c : cases) {
        windows::Switch& button = toggle(*view, c.title);
        EXPECT_EQ(button.isChecked(), c.initial) << c.title;
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(button.isChecked(), !c.initial) << c.title;
        EXPECT_EQ(Defaults::standard().boolValue(c.key), !c.initial) << c.title;
        expected.push_back(std::string(c.eventName) + "=" + (c.initial ? "false" : "true"));
    }
    EXPECT_EQ(model->voiceOn(), false);
    EXPECT_EQ(model->heyPeluOn(), true);
    EXPECT_EQ(visibility.isOn(), false);
    EXPECT_EQ(model->briefOn(), false);
    // Each click is counted once: following the model after it wrote nothing back.
    EXPECT_EQ(settingEvents(expected.size()), expected);
}

TEST_F(SettingsViewTest, SwitchesFollowChangesMadeElsewhereWithoutWritingBack) {
    auto view = makeView();
    int orbSets = 0;
    visibility.onChange = [&](bool) { ++orbSets; };
    model->setVoiceOn(false);
    model->setAutoApproveOn(true);
    model->setBreaksOn(false);
    visibility.setIsOn(false);
    Defaults::standard().set("shareUsage", true);
    EXPECT_FALSE(toggle(*view, "Sound").isChecked());
    EXPECT_TRUE(toggle(*view, "Auto-allow safe read-only commands").isChecked());
    EXPECT_FALSE(toggle(*view, "Remind me to take a break").isChecked());
    EXPECT_FALSE(toggle(*view, "Show floating Pelu").isChecked());
    EXPECT_TRUE(view->breakRow().isHidden());
    EXPECT_EQ(orbSets, 1);
    EXPECT_EQ(settingEvents(4), (std::vector<std::string>{"sound=false", "auto_allow=true",
                                                          "breaks=false", "floating=false"}));
}

TEST_F(SettingsViewTest, TheCharacterPickerStoresTheAvatarAndCountsOnlyWhileSharing) {
    auto view = makeView();
    EXPECT_EQ(view->characterPicker().currentIndex(), 0);
    EXPECT_EQ(view->nameLabel().text(), "Pelu");
    EXPECT_EQ(view->characterPicker().segment(1).text(), "Claude");

    QTest::mouseClick(&view->characterPicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().stringValue("avatar"), "cube");
    EXPECT_EQ(view->nameLabel().text(), "Claude");
    const auto counted = events("character_changed", 1);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0]["character"], "claude");
    EXPECT_TRUE(settingEvents(0).empty());

    // Changed elsewhere: the picker follows and nothing more is counted.
    Defaults::standard().set("avatar", "orb");
    EXPECT_EQ(view->characterPicker().currentIndex(), 0);
    EXPECT_EQ(view->nameLabel().text(), "Pelu");

    // Not sharing: stored, not counted. The next change, shared again, is the second counted.
    Defaults::standard().set("shareUsage", false);
    QTest::mouseClick(&view->characterPicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().stringValue("avatar"), "cube");
    Defaults::standard().set("shareUsage", true);
    QTest::mouseClick(&view->characterPicker().segment(0), Qt::LeftButton);
    const auto all = events("character_changed", 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["character"], "pelu");
}

TEST_F(SettingsViewTest, UsageWarningsNeedClaudeAndChangeClaudesStatusLine) {
    auto view = makeView();
    windows::SettingToggle& row = view->setting("Warn me about Claude usage");
    EXPECT_FALSE(row.isEnabled());
    QTest::mouseClick(&row.toggle(), Qt::LeftButton);
    EXPECT_FALSE(row.toggle().isChecked());
    EXPECT_FALSE(model->usageWarningsOn());

    std::filesystem::create_directories(home() / ".claude");
    model->connect(Agent::claude);
    EXPECT_TRUE(row.isEnabled());
    QTest::mouseClick(&row.toggle(), Qt::LeftButton);
    EXPECT_TRUE(model->usageWarningsOn());
    EXPECT_TRUE(bridge::HooksInstaller(Agent::claude).hasOurStatusLine());
    EXPECT_TRUE(row.toggle().isChecked());
    EXPECT_EQ(settingEvents(1), std::vector<std::string>{"usage_warnings=true"});
}

TEST_F(SettingsViewTest, OpenAtLoginShowsWhatTheSystemDidNotWhatWasClicked) {
    std::error_code failure = std::make_error_code(std::errc::permission_denied);
    bool enabled = false;
    core::PeluServices services;
    services.loginItemEnabled = [&] { return enabled; };
    services.setLoginItem = [&](bool on) {
        if (!failure)
            enabled = on;
        return failure;
    };
    core::Pelu login(services);
    auto view = makeView(login);
    windows::Switch& button = toggle(*view, "Open Pelu at login");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    ASSERT_TRUE(login.announcement());
    EXPECT_EQ(login.announcement()->bubble.text.rfind("Couldn't change launch at login: ", 0), 0u);

    failure = {};
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(enabled);
    EXPECT_EQ(settingEvents(2),
              (std::vector<std::string>{"launch_at_login=true", "launch_at_login=true"}));
}

TEST_F(SettingsViewTest, TheBreakStepperStepsByAQuarterHourWithinItsRange) {
    const std::pair<long long, const char*> texts[] = {
        {15, "15 minutes"}, {45, "45 minutes"}, {60, "hour"},        {75, "1 h 15 min"},
        {90, "1 h 30 min"}, {120, "2 hours"},   {135, "2 h 15 min"}, {180, "3 hours"},
    };
    for (const auto& [minutes, text] : texts)
        EXPECT_EQ(SettingsView::breakIntervalText(minutes).toStdString(), text) << minutes;

    auto view = makeView();
    EXPECT_EQ(view->breakLabel().text(), "Every hour of work");
    QSpinBox& stepper = view->breakStepper();
    stepper.stepUp();
    EXPECT_EQ(model->breakMinutes(), 75);
    EXPECT_EQ(Defaults::standard().integerValue("breakMinutes"), 75);
    EXPECT_EQ(view->breakLabel().text(), "Every 1 h 15 min of work");
    for (int i = 0; i < 20; ++i)
        stepper.stepUp();
    EXPECT_EQ(model->breakMinutes(), 180);
    for (int i = 0; i < 20; ++i)
        stepper.stepDown();
    EXPECT_EQ(model->breakMinutes(), 15);

    // Hidden with its switch; the value stays for when it is on again.
    QTest::mouseClick(&toggle(*view, "Remind me to take a break"), Qt::LeftButton);
    EXPECT_TRUE(view->breakRow().isHidden());
    EXPECT_EQ(model->breakMinutes(), 15);
    QTest::mouseClick(&toggle(*view, "Remind me to take a break"), Qt::LeftButton);
    EXPECT_FALSE(view->breakRow().isHidden());
    EXPECT_EQ(stepper.value(), 15);
}

TEST_F(SettingsViewTest, TheLunchTimeShowsAndStoresMinutesAfterMidnight) {
    auto view = makeView();
    EXPECT_EQ(view->lunchTime().time(), QTime(11, 45));
    view->lunchTime().setTime(QTime(12, 30));
    EXPECT_EQ(model->lunchMinute(), 750);
    EXPECT_EQ(Defaults::standard().integerValue("lunchMinute"), 750);
    model->setLunchMinute(13 * 60 + 5);
    EXPECT_EQ(view->lunchTime().time(), QTime(13, 5));
    model->setLunchOn(false);
    EXPECT_TRUE(view->lunchRow().isHidden());
}

TEST_F(SettingsViewTest, SharingUsageOffWritesTheDefaultAndStopsEvents) {
    auto view = makeView();
    windows::Switch& button = toggle(*view, "Share anonymous usage");
    EXPECT_TRUE(button.isChecked());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().boolValue("shareUsage"), false);
    QTest::mouseClick(&toggle(*view, "Sound"), Qt::LeftButton);
    EXPECT_TRUE(settingEvents(0).empty());

    // Before the analytics client ever started, it only writes the default.
    core::Analytics::resetForTesting({});
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().boolValue("shareUsage"), true);
    EXPECT_FALSE(core::Analytics::started());
}

TEST_F(SettingsViewTest, TheStatusLineSaysWhatNeedsTheUser) {
    struct Case {
        size_t asks, sessions;
        bool connected;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, false, "Connect an AI tool below"}, {0, 0, true, "Watching your AI tools"},
        {0, 1, false, "Watching 1 session"},       {0, 2, true, "Watching 2 sessions"},
        {2, 3, true, "2 waiting for you"},         {1, 0, false, "1 waiting for you"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsView::statusLine(c.asks, c.sessions, c.connected).toStdString(), c.text);

    auto view = makeView();
    EXPECT_EQ(view->statusLabel().text(), "CONNECT AN AI TOOL BELOW");
    EXPECT_EQ(view->statusLabel().palette().color(QPalette::WindowText), orb::Theme::accent());
    EXPECT_TRUE(view->sessionsSection().isHidden());

    model->handle({{"s1", Agent::claude}, "/w/app", {bridge::HookEvent::PromptSubmitted{}}});
    EXPECT_EQ(view->statusLabel().text(), "WATCHING 1 SESSION");
    EXPECT_FALSE(view->sessionsSection().isHidden());
    ASSERT_EQ(view->sessionRows().size(), 1u);

    core::PermissionAsk ask;
    ask.project = "app";
    model->setAsks({ask});
    EXPECT_EQ(view->statusLabel().text(), "1 WAITING FOR YOU");
    EXPECT_EQ(view->statusLabel().palette().color(QPalette::WindowText), orb::Theme::danger());
}

TEST_F(SettingsViewTest, TheHeaderFaceFollowsTheBoardsMoodAsItChanges) {
    auto view = makeView();
    EXPECT_EQ(SettingsView::headerFace(*model, clock).mood, bridge::OrbMood::idle);
    model->handle({{"s1", Agent::claude}, "/w/app", {bridge::HookEvent::PromptSubmitted{}}});
    EXPECT_EQ(SettingsView::headerFace(*model, clock).mood, bridge::OrbMood::busy);
    model->handle({{"s1", Agent::claude}, "/w/app", {bridge::HookEvent::AttentionNeeded{"?"}}});
    EXPECT_EQ(SettingsView::headerFace(*model, clock).mood, bridge::OrbMood::alert);
    Defaults::standard().set("avatar", "cube");
    EXPECT_EQ(SettingsView::headerFace(*model, clock).avatar, orb::Avatar::cube);
    EXPECT_EQ(view->face().faceSize(), SettingsView::faceSize);
}

TEST_F(SettingsViewTest, AClickOnASessionJumpsToItsTerminal) {
    std::vector<std::string> shown;
    core::PeluServices services;
    services.showSession = [&](const bridge::AgentSession& session) {
        shown.push_back(session.project);
        return assistant::ActionResult{};
    };
    core::Pelu jumper(services);
    auto view = makeView(jumper);
    jumper.handle({{"a", Agent::claude}, "/w/app", {bridge::HookEvent::PromptSubmitted{}}});
    jumper.handle({{"b", Agent::codex}, "/w/api", {bridge::HookEvent::AttentionNeeded{"?"}}});
    ASSERT_EQ(view->sessionRows().size(), 2u);
    // Attention order: the waiting session first.
    QTest::mouseClick(view->sessionRows()[0], Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"api"});
    view->sessionRows()[1]->setFocus();
    QTest::keyClick(view->sessionRows()[1], Qt::Key_Space);
    EXPECT_EQ(shown, (std::vector<std::string>{"api", "app"}));
    EXPECT_EQ(events("session_jumped", 2).size(), 2u);
}

TEST_F(SettingsViewTest, TheFnWarningShowsUntilTheKeyIsReady) {
    auto view = makeView();
    EXPECT_FALSE(view->fnWarning().isHidden());
    QTest::mouseClick(&view->restartButton(), Qt::LeftButton);
    EXPECT_EQ(relaunches, 1);
    model->setFnReady(true);
    EXPECT_TRUE(view->fnWarning().isHidden());
}

TEST_F(SettingsViewTest, WhereFnCannotBeHeldTheViewSaysWhyAndWhatWorksInstead) {
    const struct {
        const char* what;
        bool fnReady;
        bool fnMissing;
        bool warning;
        QString warningStart;
        bool alarm; // red, with "Show How" and "Restart Pelu"
        QString talkKey;
        bool mentionsFn;
    } cases[] = {
        {"fn ready", true, false, false, "", false, "fn", true},
        {"no permission to read the keyboards", false, false, true,
         "Holding fn needs keyboard access.", true, "Hey", false},
        {"no keyboard sends fn", false, true, true, "None of your keyboards sends fn.", false,
         "Hey", false},
    };
    auto view = makeView();
    for (const auto& c : cases) {
        model->setFnMissing(c.fnMissing);
        model->setFnReady(c.fnReady);
        EXPECT_EQ(!view->fnWarning().isHidden(), c.warning) << c.what;
        if (c.warning) {
            EXPECT_TRUE(view->fnWarningText().text().startsWith(c.warningStart)) << c.what;
            QWidget& box = view->fnWarning();
            EXPECT_EQ(view->restartButton().isVisibleTo(&box), c.alarm) << c.what;
            EXPECT_EQ(view->showHowButton().isVisibleTo(&box), c.alarm) << c.what;
            EXPECT_EQ(view->fnWarningText().palette().color(QPalette::WindowText) ==
                          orb::Theme::danger(),
                      c.alarm)
                << c.what;
            if (c.alarm) {
                QTest::mouseClick(&view->showHowButton(), Qt::LeftButton);
                EXPECT_TRUE(view->fnHelp().isVisibleTo(&box)) << c.what;
                EXPECT_TRUE(view->fnHelp().text().contains("input group")) << c.what;
            } else {
                EXPECT_FALSE(view->fnHelp().isVisibleTo(&box)) << c.what;
            }
        }
        EXPECT_EQ(view->talkRow().chip().accessibleName(), c.talkKey) << c.what;
        const QString allowDetail = view->allowAnywhereRow().detailLabel().text();
        EXPECT_EQ(allowDetail.contains("fn"), c.mentionsFn) << c.what;
        EXPECT_TRUE(allowDetail.startsWith("Ctrl+Alt+Super+N denies.")) << c.what;
        // A wake phrase never allows: "Allow" is offered only where fn can be held.
        QStringList offered;
        for (const windows::ExampleChip* chip : view->findChildren<windows::ExampleChip*>())
            if (!chip->isHidden())
                offered << chip->phrase();
        EXPECT_EQ(offered.contains("Allow"), c.fnReady) << c.what;
        EXPECT_TRUE(offered.contains("Deny")) << c.what;
    }
}

TEST_F(SettingsViewTest, TheAIToolsListEveryAgentInOrderAndLookForThemAgainWhenShown) {
    auto view = makeView();
    std::vector<Agent> agents;
    for (const windows::AgentRow* row : view->agentRows())
        agents.push_back(row->agent());
    EXPECT_EQ(agents, std::vector<Agent>(bridge::allAgents.begin(), bridge::allAgents.end()));
    EXPECT_TRUE(view->agentRows()[1]->button().isHidden());

    // Codex installed while the window was away: showing it again offers to connect.
    std::filesystem::create_directories(home() / ".codex");
    view->show();
    EXPECT_FALSE(view->agentRows()[1]->button().isHidden());
    EXPECT_EQ(view->agentRows()[1]->button().text(), "Connect");
    ASSERT_NE(view->section("AI tools"), nullptr);
    EXPECT_EQ(view->section("AI tools")->noteLabel()->text(),
              "Pelu listens to the ones you connect");
}

TEST_F(SettingsViewTest, TheProjectsFolderIsChosenStoredAndShownFromHome) {
    const QString home = QString::fromStdString(this->home().string());
    EXPECT_EQ(SettingsView::abbreviatedPath(home + "/code", home), "~/code");
    EXPECT_EQ(SettingsView::abbreviatedPath(home, home), "~");
    EXPECT_EQ(SettingsView::abbreviatedPath(home + "x/code", home), home + "x/code");
    EXPECT_EQ(SettingsView::abbreviatedPath("/srv/code", home), "/srv/code");

    model->setProjectsFolder((this->home() / "before").string());
    auto view = makeView();
    EXPECT_EQ(view->projectsFolderLabel().text(), "~/before");

    // Cancelled: nothing changes.
    QTest::mouseClick(&view->chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(folderAskedAt, home + "/before");
    EXPECT_FALSE(Defaults::standard().contains("projectsFolder"));
    EXPECT_EQ(view->projectsFolderLabel().text(), "~/before");

    chosenFolder = home + "/work";
    QTest::mouseClick(&view->chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().stringValue("projectsFolder"), (home + "/work").toStdString());
    EXPECT_EQ(model->projectsFolder(), (home + "/work").toStdString());
    EXPECT_EQ(view->projectsFolderLabel().text(), "~/work");

    // A long path keeps its start and its end.
    const QString longPath = "/srv/" + QString(200, 'a') + "/the-end";
    model->setProjectsFolder(longPath.toStdString());
    const QString shown = view->projectsFolderLabel().text();
    EXPECT_TRUE(shown.startsWith("/srv/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("the-end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(SettingsViewTest, DisconnectingClaudeTurnsUsageWarningsOffAndDimsTheirRow) {
    auto view = makeView();
    windows::SettingToggle& row = view->setting("Warn me about Claude usage");
    std::filesystem::create_directories(home() / ".claude");
    model->connect(Agent::claude);
    QTest::mouseClick(&row.toggle(), Qt::LeftButton);
    ASSERT_TRUE(row.toggle().isChecked());
    model->disconnect(Agent::claude);
    EXPECT_FALSE(row.toggle().isChecked());
    EXPECT_FALSE(row.isEnabled());
}

TEST_F(SettingsViewTest, EverythingFitsTheWidthWithItsMargins) {
    // A voice with a long name is offered too.
    auto view = makeView();
    view->voicePicker().voiceMenu().addItem(
        QStringLiteral("English (Received Pronunciation) · Premium (United Kingdom)"));
    view->show();
    QApplication::processEvents();
    EXPECT_LE(view->widget()->minimumSizeHint().width(), SettingsView::viewWidth);
    EXPECT_EQ(view->widget()->width(), SettingsView::viewWidth);
    for (windows::Section* section : view->sections()) {
        if (section->isHidden())
            continue;
        EXPECT_LE(section->geometry().right(), SettingsView::viewWidth - 16 - 1)
            << section->accessibleName().toStdString();
    }
}

TEST_F(SettingsViewTest, TheFootButtonsOpenTheGuideAndQuit) {
    int guides = 0;
    model->setShell({.openOnboarding = [&] { ++guides; }});
    auto view = makeView();
    QTest::mouseClick(&view->setupGuideButton(), Qt::LeftButton);
    EXPECT_EQ(guides, 1);
    // The build names its own part.
    EXPECT_EQ(view->versionLabel().text(),
              QStringLiteral("Pelu ") + PELU_VERSION + " (" + core::buildName() + ")");
    EXPECT_FALSE(view->versionLabel().text().contains('?'));
    EXPECT_EQ(SettingsView::appVersion("1.4", "27"), "1.4 (27)");
    EXPECT_EQ(SettingsView::appVersion("1.4", std::nullopt), "1.4 (?)");
    QTest::mouseClick(&view->quitButton(), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(relaunches, 0);
}

TEST_F(SettingsViewTest, ControlQQuitsWhileTheWindowIsActive) {
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    // The button shows itself pressed for a moment before it acts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
}

TEST_F(SettingsViewTest, TabReachesTheControlsInOrderAndSpacePressesThem) {
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The window opens with the first control focused.
    EXPECT_EQ(QApplication::focusWidget(), &view->characterPicker().segment(0));
    const auto tab = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    EXPECT_EQ(tab(), &view->characterPicker().segment(1));
    EXPECT_EQ(tab(), &toggle(*view, "Sound"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(model->voiceOn());
    EXPECT_EQ(tab(), &toggle(*view, "Listen for “Hey Pelu”"));
    // Every switch is named for screen readers.
    for (const char* title : {"Sound", "Morning brief", "Share anonymous usage"})
        EXPECT_EQ(toggle(*view, title).accessibleName(), QString::fromUtf8(title));
}

TEST_F(SettingsViewTest, TheVoicePickerSitsUnderSoundAndTabPassesItOnlyWhileSoundIsOn) {
    auto view = makeView();
    windows::VoicePicker& picker = view->voicePicker();
    QLayout& general = view->section("General")->content();
    const int sound = general.indexOf(&view->setting("Sound"));
    EXPECT_EQ(general.indexOf(&picker), sound + 1);
    // The voices offered are the model's: the installed English ones at least.
    EXPECT_EQ(picker.voices(), model->availableVoices());
    EXPECT_FALSE(picker.voices().empty());

    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    toggle(*view, "Sound").setFocus();
    const auto tab = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    EXPECT_EQ(tab(), static_cast<QWidget*>(&picker.voiceMenu()));
    EXPECT_EQ(tab(), &picker.previewButton());
    EXPECT_EQ(tab(), static_cast<QWidget*>(&picker.speedSlider()));
    EXPECT_EQ(tab(), &picker.moreVoicesLink());
    EXPECT_EQ(tab(), &toggle(*view, "Listen for “Hey Pelu”"));

    QTest::mouseClick(&toggle(*view, "Sound"), Qt::LeftButton);
    EXPECT_FALSE(model->voiceOn());
    EXPECT_FALSE(picker.isEnabled());
    EXPECT_EQ(tab(), &toggle(*view, "Listen for “Hey Pelu”"));
}

TEST_F(SettingsViewTest, TheBrainSectionHoldsAClosedPickerBetweenLookingAfterYouAndPrivacy) {
    auto view = makeView();
    std::vector<QString> titles;
    for (const windows::Section* section : view->sections())
        titles.push_back(section->accessibleName());
    const auto at = [&](const char* title) {
        return std::find(titles.begin(), titles.end(), title) - titles.begin();
    };
    EXPECT_EQ(at("Brain"), at("Looking after you") + 1);
    EXPECT_EQ(at("Privacy"), at("Brain") + 1);
    windows::BrainPicker& picker = view->brainPicker();
    EXPECT_EQ(view->section("Brain")->content().indexOf(&picker), 0);
    EXPECT_FALSE(picker.editing());

    // Both open views show the same model and change together.
    auto other = makeView();
    QTest::mouseClick(&picker.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(other->brainPicker().modePicker().currentIndex(), 1);
}

TEST(SettingsViewSize, TheViewFitsTheScreen) {
    EXPECT_EQ(SettingsView::fittingHeight(1000), SettingsView::idealHeight);
    EXPECT_EQ(SettingsView::fittingHeight(500), 500);
    EXPECT_EQ(SettingsView::fittingHeight(-5), 0);
}

// The rows follow the board in attention order, and a change touches only its own sessions'
// rows: the others stay the same widgets, so a focused or hovered row keeps its state.
TEST_F(SettingsViewTest, SessionRowsFollowTheBoardInPlaceAndInAttentionOrder) {
    model->setVoiceOn(false);
    auto view = makeView();
    const auto event = [&](const char* id, bridge::HookEvent::Value value) {
        advance(1);
        model->handle({{id, Agent::claude}, std::string("/w/") + id, {std::move(value)}});
    };
    const auto shown = [&] {
        std::string projects;
        for (const orb::SessionRow* row : view->sessionRows())
            projects += row->session().project + " ";
        EXPECT_EQ(view->sessionsSection().content().count(),
                  static_cast<int>(view->sessionRows().size()));
        for (size_t i = 0; i < view->sessionRows().size(); ++i)
            EXPECT_EQ(view->sessionsSection().content().itemAt(static_cast<int>(i))->widget(),
                      view->sessionRows()[i]);
        return projects;
    };
    for (const char* id : {"a", "b", "c", "d"})
        event(id, bridge::HookEvent::PromptSubmitted{});
    EXPECT_EQ(shown(), "d c b a ");
    const std::vector<orb::SessionRow*> before = view->sessionRows();

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* order;
    };
    const Step steps[] = {
        {"the oldest works on", [&] { event("a", bridge::HookEvent::ToolFinished{}); }, "a d c b "},
        {"one waits and goes first", [&] { event("c", bridge::HookEvent::AttentionNeeded{"?"}); },
         "c a d b "},
        {"the wait ends", [&] { event("c", bridge::HookEvent::PromptSubmitted{}); }, "c a d b "},
        {"one ends", [&] { event("d", bridge::HookEvent::SessionEnded{}); }, "c a b "},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(shown(), step.order) << step.what;
        for (orb::SessionRow* row : view->sessionRows())
            EXPECT_NE(std::find(before.begin(), before.end(), row), before.end())
                << step.what << ": the row of " << row->session().project << " is new";
    }
    EXPECT_EQ(view->sessionRows()[0]->statusLine(), "Claude Code \u00b7 Thinking\u2026");
    EXPECT_EQ(view->sessionRows()[0]->accessibleName(),
              "c, " + view->sessionRows()[0]->statusLine());

    // Three hours on, a new session's first event leaves it alone on the board.
    advance(10800);
    event("e", bridge::HookEvent::SessionStarted{});
    EXPECT_EQ(shown(), "e ");
}
