// The welcome's voice page against the real model: what it says and asks for as the microphone
// and the fn key become ready, and what its buttons do.
#include "windows/VoicePage.h"

#include "core/Pelu.h"
#include "windows/PageTitle.h"
#include "windows/PermissionRow.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"
#include "windows/WindowsTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelu;
using core::VoiceStatus;
using windows::Switch;
using windows::VoicePage;

namespace {

class VoicePageTest : public test::ViewTest {
protected:
    std::unique_ptr<VoicePage> makePage() {
        auto page = std::make_unique<VoicePage>(*model, [this] {
            ++probes;
            shown->sync(voice);
        });
        shown = page.get();
        page->sync(voice);
        return page;
    }

    VoiceStatus voice{false, std::nullopt};
    int probes = 0;
    VoicePage* shown = nullptr;
};

TEST_F(VoicePageTest, ThePageFollowsTheMicrophoneAndTheFnKey) {
    struct Case {
        const char* what;
        bool micAndSpeech, fnReady, fnMissing;
        const char* subtitle;
        bool fnRowShown;
    };
    const char* holdFn = "Hold fn to talk. Speech is turned into text on this computer.";
    const char* sayHey = "Say “Hey Pelu” to talk. Speech is turned into text on this computer.";
    const Case cases[] = {
        {"nothing ready yet", false, false, false, holdFn, true},
        {"the microphone works, fn needs the input group", true, false, false, holdFn, true},
        {"everything ready", true, true, false, holdFn, true},
        {"no keyboard sends fn", true, false, true, sayHey, false},
    };
    auto page = makePage();
    EXPECT_EQ(page->title().title().text(), "Talk to me (optional)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setFnMissing(c.fnMissing);
        model->setFnReady(c.fnReady);
        page->sync({c.micAndSpeech, std::nullopt});
        EXPECT_EQ(page->title().subtitle().text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(page->voiceRow().ok(), c.micAndSpeech);
        EXPECT_EQ(page->voiceRow().button().isVisibleTo(page.get()), !c.micAndSpeech);
        EXPECT_EQ(page->fnRow().isVisibleTo(page.get()), c.fnRowShown);
        EXPECT_EQ(page->fnRow().ok(), c.fnReady);
        EXPECT_EQ(page->heyPelu().isVisibleTo(page.get()), c.fnMissing);
    }
}

// Where no keyboard sends fn the wake phrase is the way to talk, and the page turns it on.
TEST_F(VoicePageTest, WithoutFnThePageOffersListeningForHeyPelu) {
    model->setFnMissing(true);
    auto page = makePage();
    Switch& toggle = page->heyPelu().toggle();
    EXPECT_EQ(page->heyPelu().titleLabel().text(), "Listen for “Hey Pelu”");
    EXPECT_FALSE(toggle.isChecked()) << "listening is off until the user turns it on";
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(model->heyPeluOn());
    // Turned off elsewhere, as when the microphone fails: the switch follows.
    model->setHeyPeluOn(false);
    EXPECT_FALSE(toggle.isChecked());
}

TEST_F(VoicePageTest, AllowAsksForVoiceAccessAndShowsTheAnswer) {
    int asked = 0;
    model->setShell({.requestVoiceAccess = [&](std::function<void(bool)> done) {
        ++asked;
        voice = {true, std::nullopt};
        done(true);
    }});
    auto page = makePage();
    ASSERT_EQ(page->voiceRow().ok(), false);
    QTest::mouseClick(&page->voiceRow().button(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(page->voiceRow().ok(), true);
    EXPECT_FALSE(page->voiceRow().button().isVisibleTo(page.get()));
}

TEST_F(VoicePageTest, ShowHowTellsHowToJoinTheInputGroupUntilFnIsReady) {
    auto page = makePage();
    EXPECT_EQ(page->fnRow().titleLabel().text(), "Hold fn to talk (input group)");
    EXPECT_FALSE(page->fnHelp().isVisibleTo(page.get()));
    QTest::mouseClick(&page->fnRow().button(), Qt::LeftButton);
    EXPECT_TRUE(page->fnHelp().isVisibleTo(page.get()));
    EXPECT_TRUE(page->fnHelp().text().contains("sudo usermod -aG input $USER"));

    model->setFnReady(true);
    EXPECT_FALSE(page->fnHelp().isVisibleTo(page.get()));
    EXPECT_FALSE(page->fnRow().button().isVisibleTo(page.get()));
}

} // namespace
