// The settings view, as real (offscreen) widgets.
#include "windows/SettingsView.h"

#include "core/Defaults.h"
#include "core/OrbVisibility.h"
#include "core/Pelu.h"
#include "orb/FaceWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace pelu;
using windows::SettingsView;

namespace {

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() {
        std::filesystem::remove(core::Defaults::standardFile());
        core::Defaults::standard().reload();
    }

    std::unique_ptr<SettingsView> makeView(core::OrbVisibility& visibility) {
        return std::make_unique<SettingsView>(
            pelu, visibility, [this] { ++relaunches; }, [this] { ++quits; });
    }

    core::Pelu pelu;
    int relaunches = 0;
    int quits = 0;
};

} // namespace

TEST_F(SettingsViewTest, HeaderShowsTheOrbAndTheName) {
    core::OrbVisibility visibility;
    auto view = makeView(visibility);
    EXPECT_EQ(view->orb().faceSize(), 34);
    EXPECT_EQ(view->title().text(), "Pelu");
    EXPECT_EQ(view->floatingOrb().text(), "Floating orb");
    EXPECT_EQ(view->restartButton().text(), "Restart Pelu");
    EXPECT_EQ(view->quitButton().text(), "Quit Pelu");
}

TEST_F(SettingsViewTest, FloatingOrbSwitchStartsFromTheStoredSetting) {
    core::Defaults::standard().set("orbVisible", false);
    core::OrbVisibility hidden;
    EXPECT_FALSE(makeView(hidden)->floatingOrb().isChecked());

    core::Defaults::standard().set("orbVisible", true);
    core::OrbVisibility shown;
    EXPECT_TRUE(makeView(shown)->floatingOrb().isChecked());
}

TEST_F(SettingsViewTest, TogglingTheSwitchSetsTheOrbAndStoresIt) {
    core::OrbVisibility visibility;
    std::vector<bool> changes;
    visibility.onChange = [&](bool on) { changes.push_back(on); };
    auto view = makeView(visibility);
    ASSERT_TRUE(view->floatingOrb().isChecked());

    QTest::mouseClick(&view->floatingOrb(), Qt::LeftButton);
    EXPECT_FALSE(visibility.isOn());
    EXPECT_EQ(core::Defaults::standard().boolValue("orbVisible"), false);

    QTest::mouseClick(&view->floatingOrb(), Qt::LeftButton);
    EXPECT_TRUE(visibility.isOn());
    EXPECT_EQ(core::Defaults::standard().boolValue("orbVisible"), true);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(SettingsViewTest, SwitchFollowsChangesMadeElsewhereWithoutSettingAgain) {
    core::OrbVisibility visibility;
    int sets = 0;
    visibility.onChange = [&](bool) { ++sets; };
    auto view = makeView(visibility);

    visibility.setIsOn(false);
    EXPECT_FALSE(view->floatingOrb().isChecked());
    visibility.setIsOn(true);
    EXPECT_TRUE(view->floatingOrb().isChecked());
    // Following the model is no toggle of the user's: it must not set the value once more.
    EXPECT_EQ(sets, 2);
}

TEST_F(SettingsViewTest, ButtonsRestartAndQuit) {
    core::OrbVisibility visibility;
    auto view = makeView(visibility);
    QTest::mouseClick(&view->restartButton(), Qt::LeftButton);
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 0);
    QTest::mouseClick(&view->quitButton(), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(relaunches, 1);
}

TEST_F(SettingsViewTest, ControlQQuitsWhileTheWindowIsActive) {
    core::OrbVisibility visibility;
    auto view = makeView(visibility);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    // The button shows itself pressed for a moment before it acts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
    EXPECT_EQ(relaunches, 0);
}

TEST_F(SettingsViewTest, MissingCallbacksAreHarmless) {
    core::OrbVisibility visibility;
    SettingsView view(pelu, visibility, nullptr, nullptr);
    QTest::mouseClick(&view.restartButton(), Qt::LeftButton);
    QTest::mouseClick(&view.quitButton(), Qt::LeftButton);
}
