// The welcome's Brain page against the real model: the two cards, what each shows for the
// brain mode and its readiness, the help under them, and what a click or a key writes.
#include "windows/BrainPage.h"

#include "assistant/LocalBrain.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "windows/BrainOptionRow.h"
#include "windows/LocalBrainHelp.h"
#include "windows/OnboardingView.h"
#include "windows/PageTitle.h"
#include "windows/WindowsTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelu;
using core::Defaults;
using windows::BrainOptionRow;
using windows::BrainPage;

namespace {

class BrainPageTest : public test::ViewTest {
protected:
    static bool shown(const QWidget& part, const BrainPage& page) {
        return part.isVisibleTo(&page);
    }
};

struct CardCase {
    const char* what;
    const char* mode; // as the user defaults hold it
    bool localReady;
    bool hasKey;
    bool localSelected, localBadge;
    bool cloudSelected, cloudBadge;
    bool help; // what to run, and "Check again"
    bool note; // where to add the key
};

// At most one of the help and the note shows.
TEST_F(BrainPageTest, TheCardsShowTheChoiceAndReadinessAndTheHelpFitsTheChoice) {
    const CardCase cases[] = {
        {"on-device chosen and ready", "local", true, false, true, true, false, false, false,
         false},
        {"on-device chosen, not ready", "local", false, true, true, false, false, true, true,
         false},
        {"Claude chosen without a key", "claude", true, false, false, true, true, false, false,
         true},
        {"Claude chosen with a key", "claude", false, true, false, false, true, true, false, false},
        {"another mode chooses no card", "gemini", false, false, false, false, false, false, false,
         false},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::standard().set("brainMode", std::string(c.mode));
        relaunch();
        model->setLocalBrainReady(c.localReady);
        model->setHasAPIKey(c.hasKey);
        BrainPage page(*model);
        EXPECT_EQ(page.localOption().selected(), c.localSelected);
        EXPECT_EQ(shown(page.localOption().badge(), page), c.localBadge);
        EXPECT_EQ(page.cloudOption().selected(), c.cloudSelected);
        EXPECT_EQ(shown(page.cloudOption().badge(), page), c.cloudBadge);
        EXPECT_EQ(shown(page.localHelp(), page), c.help);
        EXPECT_EQ(shown(page.keyNote(), page), c.note);
    }
}

TEST_F(BrainPageTest, TheTextsSayWhatEachBrainIsAndWhatToRun) {
    BrainPage page(*model);
    EXPECT_EQ(page.title().title().text(), "Choose my brain");
    EXPECT_EQ(page.title().subtitle().text(), "For questions and actions beyond allow and deny.");
    EXPECT_EQ(page.localOption().titleLabel().text(), "On-device · free");
    EXPECT_EQ(page.localOption().detailLabel().text(),
              "A model on this computer. Private and free. Needs a model server such as Ollama "
              "running.");
    EXPECT_EQ(page.cloudOption().titleLabel().text(), "Claude · smarter");
    EXPECT_EQ(page.cloudOption().detailLabel().text(),
              "Better answers for harder questions. Uses your Anthropic API key; costs a little "
              "per question.");
    EXPECT_EQ(page.localOption().badge().text(), "Ready");
    EXPECT_EQ(page.keyNote().text(), "Add your key in Settings › Brain after setup.");
    EXPECT_EQ(page.localHelp().hint().text(),
              "Run a model server such as Ollama at http://127.0.0.1:9/v1 with llama3.2.");
    EXPECT_EQ(page.localHelp().checkAgainButton().text(), "Check again");
}

// A click anywhere on a card chooses it, also on the one already chosen: that writes the user
// default again and tells no observer. The page follows the model.
TEST_F(BrainPageTest, AClickOnACardChoosesItsBrain) {
    BrainPage page(*model);
    page.resize(460, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy changed(model.get(), &core::Pelu::brainModeChanged);
    BrainOptionRow& cloud = page.cloudOption();
    // Right of the text, where the card shows nothing.
    QTest::mouseClick(&cloud, Qt::LeftButton, {}, QPoint(cloud.width() - 12, cloud.height() / 2));
    EXPECT_EQ(model->brainMode(), core::BrainMode::claude);
    EXPECT_EQ(Defaults::standard().stringValue("brainMode"), "claude");
    EXPECT_TRUE(cloud.selected());
    EXPECT_FALSE(page.localOption().selected());
    EXPECT_TRUE(shown(page.keyNote(), page));
    EXPECT_EQ(changed.count(), 1);

    Defaults::standard().remove("brainMode");
    QTest::mouseClick(&cloud, Qt::LeftButton, {}, QPoint(cloud.width() / 2, cloud.height() / 2));
    EXPECT_EQ(Defaults::standard().stringValue("brainMode"), "claude");
    EXPECT_EQ(changed.count(), 1);

    // The very corner lies outside the card's rounded outline (a null point would be the centre).
    QTest::mouseClick(&page.localOption(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(model->brainMode(), core::BrainMode::claude);

    model->setBrainMode(core::BrainMode::local);
    EXPECT_TRUE(page.localOption().selected());
    EXPECT_FALSE(cloud.selected());
}

TEST_F(BrainPageTest, TabReachesTheCardsAndSpaceChoosesOne) {
    windows::OnboardingView view(
        *model, [] {},
        [] {
            return core::VoiceStatus{true, true};
        });
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (int step = 0; step < 3; ++step)
        view.advance();
    BrainPage& page = view.brainPage();
    ASSERT_EQ(&view.currentPage(), &page);
    EXPECT_EQ(page.cloudOption().accessibleName(), "Claude · smarter");

    page.localOption().setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &page.cloudOption());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(model->brainMode(), core::BrainMode::claude);
    // Return still continues, from a card too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view.step(), 4);
}

TEST_F(BrainPageTest, CheckAgainBringsTheModelsReadinessUpToDate) {
    bool available = false;
    core::PeluServices services;
    services.localBrainAvailable = [&] { return available; };
    core::Pelu local(std::move(services));
    BrainPage page(local);
    ASSERT_TRUE(shown(page.localHelp(), page));

    available = true;
    QPushButton& button = page.localHelp().checkAgainButton();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(test::pumpUntil([&] { return button.isEnabled(); }));
    EXPECT_TRUE(local.localBrainReady());
    EXPECT_TRUE(shown(page.localOption().badge(), page));
    EXPECT_FALSE(shown(page.localHelp(), page));
}

} // namespace
