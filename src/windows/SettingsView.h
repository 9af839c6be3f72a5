#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pelu::core {
class OrbVisibility;
class Pelu;
} // namespace pelu::core

namespace pelu::orb {
class OrbView;
}

namespace pelu::windows {

// The settings, as the tray item's window and the settings window show them: the orb and the
// name, the switch for the floating orb, and the buttons that restart and quit the app.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(core::Pelu& pelu, core::OrbVisibility& orbVisible, std::function<void()> relaunch,
                 std::function<void()> quit, QWidget* parent = nullptr);

    orb::OrbView& orb() const { return *orb_; }
    QLabel& title() const { return *title_; }
    // Shows and sets whether the floating orb is on.
    QCheckBox& floatingOrb() const { return *floatingOrb_; }
    QPushButton& restartButton() const { return *restart_; }
    // Also pressed by Ctrl+Q while the view's window is active.
    QPushButton& quitButton() const { return *quit_; }

private:
    orb::OrbView* orb_ = nullptr;
    QLabel* title_ = nullptr;
    QCheckBox* floatingOrb_ = nullptr;
    QPushButton* restart_ = nullptr;
    QPushButton* quit_ = nullptr;
};

} // namespace pelu::windows
