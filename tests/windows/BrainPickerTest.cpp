// The brain picker of the settings against the real model: what it shows for each brain mode,
// readiness and key, what a choice writes, the key field's life, "Check again" against a model
// server on loopback, and the key stored in a real keyring on a session bus of the test's own.
#include "windows/BrainPicker.h"

#include "assistant/Keychain.h"
#include "assistant/LocalBrain.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "orb/Theme.h"
#include "support/HttpCollector.h"
#include "support/KeychainNow.h"
#include "support/KeyringDaemon.h"
#include "windows/LocalBrainHelp.h"
#include "windows/SegmentedControl.h"
#include "windows/StatusPill.h"
#include "windows/WindowsTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace pelu;
using core::Defaults;
using windows::BrainPicker;

namespace {

namespace Theme = orb::Theme;

class BrainPickerTest : public test::ViewTest {
protected:
    // Shown inside the picker: its own visibility, whether or not the picker is on screen.
    static bool shown(const QWidget& part, const BrainPicker& picker) {
        return part.isVisibleTo(&picker);
    }

    // Types `text` into the open field the way a user does.
    static void type(BrainPicker& picker, const QString& text) {
        QTest::keyClicks(&picker.keyField(), text);
    }
};

struct StateCase {
    const char* what;
    const char* mode; // as the user defaults hold it
    bool localReady;
    bool hasKey;
    bool editing;
    int segment;       // -1: none chosen
    bool local;        // the on-device part shows, else the cloud part
    const char* label; // of the shown part's status line
    bool green;        // the status in the success colour, else in the danger colour
    const char* button;
};

TEST_F(BrainPickerTest, EachModeReadinessAndKeyShowItsRowsLabelsAndButton) {
    const StateCase cases[] = {
        {"on-device and ready", "local", true, false, false, 0, true, "Ready", true, ""},
        {"on-device, not ready", "local", false, true, false, 0, true, "Not ready", false,
         "Check again"},
        {"Claude without a key", "claude", true, false, false, 1, false, "No API key", false,
         "Add key"},
        {"Claude with a key", "claude", false, true, false, 1, false, "Connected", true,
         "Change key"},
        {"the open field reads Cancel without a key", "claude", false, false, true, 1, false,
         "No API key", false, "Cancel"},
        {"and with one", "claude", false, true, true, 1, false, "Connected", true, "Cancel"},
        {"another mode chooses no segment and shows the cloud", "gemini", true, false, false, -1,
         false, "No API key", false, "Add key"},
        {"an empty mode likewise", "", true, true, false, -1, false, "Connected", true,
         "Change key"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::standard().set("brainMode", std::string(c.mode));
        relaunch();
        model->setLocalBrainReady(c.localReady);
        model->setHasAPIKey(c.hasKey);
        BrainPicker picker(*model);
        if (c.editing)
            QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);

        EXPECT_EQ(picker.modePicker().currentIndex(), c.segment);
        for (int i = 0; i < picker.modePicker().count(); ++i)
            EXPECT_EQ(picker.modePicker().segment(i).isChecked(), i == c.segment) << i;
        EXPECT_EQ(shown(picker.localPart(), picker), c.local);
        EXPECT_EQ(shown(picker.cloudPart(), picker), !c.local);
        windows::StatusPill& status = c.local ? picker.localStatus() : picker.keyStatus();
        EXPECT_EQ(status.label().text(), c.label);
        EXPECT_EQ(status.color(), c.green ? Theme::success() : Theme::danger());
        EXPECT_EQ(status.label().palette().color(QPalette::WindowText), status.color());

        if (c.local) {
            const bool help = shown(picker.localHelp(), picker);
            EXPECT_EQ(help, !c.localReady);
            if (help) {
                EXPECT_EQ(picker.localHelp().checkAgainButton().text(), c.button);
            }
            const auto reason = assistant::LocalBrain::unavailableReason();
            EXPECT_EQ(status.detail().text(),
                      c.localReady ? BrainPicker::localReadyDetail(QStringLiteral("llama3.2"))
                      : reason     ? QString::fromStdString(*reason)
                                   : BrainPicker::localUnavailableFallback());
        } else {
            EXPECT_EQ(picker.keyButton().text(), c.button);
            EXPECT_EQ(status.detail().text(),
                      "Claude answers harder questions. Costs a little per question.");
            EXPECT_EQ(shown(picker.keyRow(), picker), c.editing);
            // The caption shows whatever the key and the field.
            EXPECT_TRUE(shown(picker.caption(), picker));
        }
    }
}

TEST_F(BrainPickerTest, TheLocalRowsSayWhatToRunAndWhereAndTheCaptionWhereTheKeyIsKept) {
    assistant::LocalBrain::setServer({"http://127.0.0.1:8080/v1", "qwen2.5:3b"});
    model->setLocalBrainReady(false);
    BrainPicker picker(*model);
    EXPECT_EQ(picker.localHelp().hint().text(),
              "Run a model server such as Ollama at http://127.0.0.1:8080/v1 with qwen2.5:3b.");
    model->setLocalBrainReady(true);
    EXPECT_EQ(picker.localStatus().detail().text(),
              "qwen2.5:3b on your own model server. Free and private; nothing leaves this "
              "computer.");
    EXPECT_EQ(picker.caption().text(),
              "Stored in your login keyring. Get a key at console.anthropic.com.");
    EXPECT_EQ(picker.caption().palette().color(QPalette::WindowText), Theme::textTertiary());
    EXPECT_EQ(picker.modePicker().segment(0).text(), "On-device · free");
    EXPECT_EQ(picker.modePicker().segment(1).text(), "Claude · smarter");
}

TEST_F(BrainPickerTest, ASegmentWritesTheModeAndTheViewFollowsChangesMadeElsewhere) {
    BrainPicker picker(*model);
    ASSERT_EQ(model->brainMode(), core::BrainMode::local);
    QSignalSpy changed(model.get(), &core::Pelu::brainModeChanged);

    QTest::mouseClick(&picker.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(model->brainMode(), core::BrainMode::claude);
    EXPECT_EQ(Defaults::standard().stringValue("brainMode"), "claude");
    EXPECT_TRUE(shown(picker.cloudPart(), picker));
    EXPECT_FALSE(shown(picker.localPart(), picker));

    model->setBrainMode(core::BrainMode::local);
    EXPECT_EQ(picker.modePicker().currentIndex(), 0);
    EXPECT_TRUE(shown(picker.localPart(), picker));
    EXPECT_EQ(changed.count(), 2);

    // From a stored mode the picker does not know, either segment is a change.
    Defaults::standard().set("brainMode", std::string("gemini"));
    core::Pelu launched;
    BrainPicker unknown(launched);
    EXPECT_EQ(unknown.modePicker().currentIndex(), -1);
    QTest::mouseClick(&unknown.modePicker().segment(0), Qt::LeftButton);
    EXPECT_EQ(launched.brainMode(), core::BrainMode::local);
    EXPECT_EQ(Defaults::standard().stringValue("brainMode"), "local");
}

TEST_F(BrainPickerTest, TheKeyFieldIsAPasswordFieldThatNeverShowsTheStoredKey) {
    model->setBrainMode(core::BrainMode::claude);
    model->setHasAPIKey(true);
    BrainPicker picker(*model);
    EXPECT_FALSE(shown(picker.keyRow(), picker));
    QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);
    ASSERT_TRUE(picker.editing());
    QLineEdit& field = picker.keyField();
    EXPECT_TRUE(shown(field, picker));
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), "sk-ant-…");
    EXPECT_EQ(picker.saveButton().text(), "Save");

    type(picker, "sk-ant-secret");
    EXPECT_EQ(field.text(), "sk-ant-secret");
    EXPECT_FALSE(field.displayText().contains("secret"));
}

// Cancel closes the field and keeps the text for the next opening of the same picker; switching
// to the on-device brain while it is open hides it and switching back shows it open again. A
// new picker starts closed and empty.
TEST_F(BrainPickerTest, CancelAndSwitchingAwayKeepTheTypedTextWhileThePickerLives) {
    model->setBrainMode(core::BrainMode::claude);
    auto picker = std::make_unique<BrainPicker>(*model);
    QTest::mouseClick(&picker->keyButton(), Qt::LeftButton);
    type(*picker, "sk-ant-half");
    QTest::mouseClick(&picker->keyButton(), Qt::LeftButton);
    EXPECT_FALSE(picker->editing());
    EXPECT_FALSE(shown(picker->keyRow(), *picker));
    EXPECT_EQ(picker->keyButton().text(), "Add key");
    EXPECT_FALSE(model->hasAPIKey());

    QTest::mouseClick(&picker->keyButton(), Qt::LeftButton);
    EXPECT_EQ(picker->keyField().text(), "sk-ant-half");
    QTest::mouseClick(&picker->modePicker().segment(0), Qt::LeftButton);
    EXPECT_FALSE(shown(picker->cloudPart(), *picker));
    EXPECT_TRUE(picker->editing());
    QTest::mouseClick(&picker->modePicker().segment(1), Qt::LeftButton);
    EXPECT_TRUE(shown(picker->keyRow(), *picker));
    EXPECT_EQ(picker->keyButton().text(), "Cancel");
    EXPECT_EQ(picker->keyField().text(), "sk-ant-half");

    picker = std::make_unique<BrainPicker>(*model);
    EXPECT_FALSE(picker->editing());
    EXPECT_EQ(picker->keyField().text(), "");
}

// A model server on loopback that lists `model` for every look at its models.
void serveModel(test::HttpCollector& server, const std::string& model) {
    std::deque<test::HttpCollector::Reply> replies;
    for (int i = 0; i < 20; ++i)
        replies.push_back(
            {.status = 200, .body = R"({"object":"list","data":[{"id":")" + model + R"("}]})"});
    server.replyWith(std::move(replies));
}

// "Check again" asks the model server now and brings the model's readiness up to date; the
// picker then shows the model server's answer.
TEST_F(BrainPickerTest, CheckAgainAsksTheModelServerAndShowsItsAnswer) {
    test::HttpCollector server;
    serveModel(server, "qwen2.5:3b");
    assistant::LocalBrain::setServer({server.url() + "/v1", "llama3.2"});
    BrainPicker picker(*model);
    QPushButton& button = picker.localHelp().checkAgainButton();

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isEnabled()) << "inert until the answer is in";
    ASSERT_TRUE(test::pumpUntil([&] { return button.isEnabled(); }));
    EXPECT_EQ(picker.localStatus().label().text(), "Not ready");
    EXPECT_EQ(picker.localStatus().detail().text().toStdString(),
              assistant::LocalBrain::unavailableReason().value_or("(ready)"));
    EXPECT_TRUE(picker.localStatus().detail().text().contains("doesn't have llama3.2"));
    EXPECT_FALSE(server.requests().empty());

    // The model is pulled meanwhile.
    assistant::LocalBrain::setServer({server.url() + "/v1", "qwen2.5:3b"});
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(test::pumpUntil([&] { return button.isEnabled(); }));
    EXPECT_TRUE(model->localBrainReady());
    EXPECT_EQ(picker.localStatus().label().text(), "Ready");
    EXPECT_EQ(picker.localStatus().color(), Theme::success());
    EXPECT_FALSE(shown(picker.localHelp(), picker));
}

// Shown while the on-device brain is not ready, the picker asks the server at once: a reason
// from before (here: still looking) gives way to the answer of now.
TEST_F(BrainPickerTest, ShownWhileNotReadyThePickerAsksTheServerAgain) {
    test::HttpCollector server;
    serveModel(server, "mistral");
    assistant::LocalBrain::setServer({server.url() + "/v1", "llama3.2"});
    BrainPicker picker(*model);
    const QString before = picker.localStatus().detail().text();
    picker.show();
    ASSERT_TRUE(test::pumpUntil([&] { return !server.requests().empty(); }));
    ASSERT_TRUE(test::pumpUntil([&] { return picker.localHelp().checkAgainButton().isEnabled(); }));
    EXPECT_NE(picker.localStatus().detail().text(), before);
    EXPECT_TRUE(picker.localStatus().detail().text().contains("doesn't have llama3.2"));
}

// The model's flag lags behind a probe that found the server ready: the picker still says "Not
// ready", with the general sentence.
TEST_F(BrainPickerTest, NotReadyWhileTheServerIsReadyFallsBackToTheGeneralSentence) {
    test::HttpCollector server;
    serveModel(server, "llama3.2");
    assistant::LocalBrain::setServer({server.url() + "/v1", "llama3.2"});
    bool probed = false;
    assistant::LocalBrain::probe([&] { probed = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return probed; }));
    ASSERT_TRUE(assistant::LocalBrain::isAvailable());

    core::PeluServices services;
    services.localBrainAvailable = [] { return false; };
    core::Pelu lagging(std::move(services));
    BrainPicker picker(lagging);
    EXPECT_EQ(picker.localStatus().label().text(), "Not ready");
    EXPECT_EQ(picker.localStatus().detail().text(),
              "The model server on this computer isn't available.");
}

class BrainPickerKeyringTest : public BrainPickerTest {
protected:
    void SetUp() override {
        BrainPickerTest::SetUp();
        SKIP_WITHOUT_KEYRING_DAEMON();
        ASSERT_EQ(test::TestSessionBus::get().problem(), "");
        keyring = std::make_unique<test::KeyringDaemon>(folder.path());
        ASSERT_TRUE(keyring->running());
    }
    void TearDown() override {
        keyring.reset();
        BrainPickerTest::TearDown();
    }

    // Until the keyring has answered the save.
    static void saved(core::Pelu& model) {
        ASSERT_TRUE(
            test::pumpUntil([&] { return !model.savingAPIKey(); }, std::chrono::seconds(30)))
            << "the keyring never answered";
    }

    test::TempDir folder;
    std::unique_ptr<test::KeyringDaemon> keyring;
};

// Save and Return hand the text to the model, which stores it in the keyring; the field then
// closes empty, and nothing of the key is left to undo back into it. Saving a blank field
// removes the stored key.
TEST_F(BrainPickerKeyringTest, SaveStoresTheKeyInTheKeyringAndEmptiesAndClosesTheField) {
    core::Pelu keyed;
    keyed.setBrainMode(core::BrainMode::claude);
    BrainPicker picker(keyed);
    ASSERT_EQ(picker.keyButton().text(), "Add key");

    QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);
    type(picker, "  sk-ant-first ");
    QTest::mouseClick(&picker.saveButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(saved(keyed));
    EXPECT_EQ(test::readAPIKeyNow(), "sk-ant-first");
    EXPECT_TRUE(keyed.hasAPIKey());
    EXPECT_FALSE(picker.editing());
    EXPECT_FALSE(shown(picker.keyRow(), picker));
    EXPECT_EQ(picker.keyStatus().label().text(), "Connected");
    EXPECT_EQ(picker.keyButton().text(), "Change key");

    // Opened again: only the placeholder, and undo brings nothing back.
    QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);
    EXPECT_EQ(picker.keyField().text(), "");
    QTest::keyClick(&picker.keyField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(picker.keyField().text(), "");

    type(picker, "sk-ant-second");
    QTest::keyClick(&picker.keyField(), Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(saved(keyed));
    EXPECT_EQ(test::readAPIKeyNow(), "sk-ant-second");
    EXPECT_FALSE(picker.editing());
    EXPECT_EQ(picker.keyField().text(), "");

    QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);
    QTest::mouseClick(&picker.saveButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(saved(keyed));
    EXPECT_EQ(test::readAPIKeyNow(), std::nullopt);
    EXPECT_FALSE(keyed.hasAPIKey());
    EXPECT_EQ(keyed.brainMode(), core::BrainMode::claude);
    EXPECT_EQ(picker.keyStatus().label().text(), "No API key");
    EXPECT_EQ(picker.keyButton().text(), "Add key");
    EXPECT_FALSE(shown(picker.keyRow(), picker));
}

// Until the keyring answers (it may first ask for its password), the status line says the key
// is being saved, and no other key can be opened or saved; then the row follows the answer.
TEST_F(BrainPickerKeyringTest, TheStatusLineSaysSavingUntilTheKeyringAnswers) {
    struct Case {
        const char* what;
        bool keyringUp;
        const char* label; // once answered
        const char* button;
    };
    const Case cases[] = {
        {"the keyring takes the key", true, "Connected", "Change key"},
        {"no keyring to take it", false, "No API key", "Add key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.keyringUp)
            keyring->stop();
        core::Pelu keyed;
        keyed.setBrainMode(core::BrainMode::claude);
        BrainPicker picker(keyed);
        QTest::mouseClick(&picker.keyButton(), Qt::LeftButton);
        type(picker, "sk-ant-1");
        QTest::keyClick(&picker.keyField(), Qt::Key_Return);

        EXPECT_EQ(picker.keyStatus().label().text(), "Saving…");
        EXPECT_EQ(picker.keyStatus().detail().text(), BrainPicker::savingDetail());
        EXPECT_EQ(picker.keyStatus().color(), Theme::accent());
        EXPECT_FALSE(picker.keyButton().isEnabled()) << "another key could be opened";
        EXPECT_FALSE(picker.saveButton().isEnabled());
        ASSERT_NO_FATAL_FAILURE(saved(keyed));
        EXPECT_EQ(picker.keyStatus().label().text(), c.label);
        EXPECT_EQ(picker.keyButton().text(), c.button);
        EXPECT_TRUE(picker.keyButton().isEnabled());
        EXPECT_TRUE(picker.saveButton().isEnabled());
    }
}

} // namespace
