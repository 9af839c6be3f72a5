/*
 * Gives menus a dark look and builds the app's own menu with settings, two switches and quit. The
 * state of the switches lives in pelu_: toggling an action writes to it, and sync() reads it back
 * each time the menu is about to show, so changes made elsewhere appear.
 */
#include "orb/QuickMenu.h"

#include "core/Pelu.h"
#include "orb/Theme.h"

#include <QCoreApplication>
#include <QSignalBlocker>

namespace pelu::orb {

void applyDarkMenuLook(QMenu& menu) {
    // HexArgb writes the alpha first, as #AARRGGBB, which style sheets understand; the plain name
    // would lose the translucency.
    const QString accent = Theme::accent().name(QColor::HexArgb);
    const QString tertiary = Theme::textTertiary().name(QColor::HexArgb);
    const QString hairline = Theme::hairline().name(QColor::HexArgb);
    // A factor of 135 makes the colour 35% brighter than the background.
    const QString list = Theme::background().lighter(135).name(QColor::HexArgb);
    menu.setFont(Theme::roundedFont(13));
    // The check marks are drawn in the item's own colour, white or black on the accent.
    menu.setStyleSheet(
        QStringLiteral("QMenu { color: white; background-color: %3; border: 1px solid #29ffffff; "
                       "padding: 5px 0px; }"
                       "QMenu::item { color: white; background-color: transparent; "
                       "padding: 5px 20px 5px 30px; margin: 0px 5px; border-radius: 5px; }"
                       "QMenu::item:selected { color: black; background-color: %1; }"
                       "QMenu::item:disabled { color: %2; background-color: transparent; }"
                       "QMenu::indicator { width: 14px; height: 14px; left: 10px; }"
                       "QMenu::separator { height: 1px; background-color: %4; "
                       "margin: 5px 10px; }")
            .arg(accent, tertiary, list, hairline));
}

QuickMenu::QuickMenu(core::Pelu& pelu, QWidget* parent) : QMenu(parent), pelu_(pelu) {
    applyDarkMenuLook(*this);
    settings_ = addAction(QStringLiteral("Settings…"), this, [this] { pelu_.openSettings(); });
    heyPelu_ = addAction(QStringLiteral("Listen for “Hey Pelu”"));
    heyPelu_->setCheckable(true);
    // toggled also fires when code changes the check mark, not just on a click, which is why
    // sync() blocks signals.
    connect(heyPelu_, &QAction::toggled, this, [this](bool on) { pelu_.setHeyPeluOn(on); });
    sound_ = addAction(QStringLiteral("Sound"));
    sound_->setCheckable(true);
    connect(sound_, &QAction::toggled, this, [this](bool on) { pelu_.setVoiceOn(on); });
    addSeparator();
    quit_ = addAction(QStringLiteral("Quit Pelu"), this, [] { QCoreApplication::quit(); });
    connect(this, &QMenu::aboutToShow, this, &QuickMenu::sync);
    sync();
}

void QuickMenu::sync() {
    // Without the blockers, setChecked() would emit toggled and write the value just read back
    // into pelu_. They unblock at the end of the function.
    const QSignalBlocker heyPeluBlocker(heyPelu_);
    const QSignalBlocker soundBlocker(sound_);
    heyPelu_->setChecked(pelu_.heyPeluOn());
    sound_->setChecked(pelu_.voiceOn());
}

} // namespace pelu::orb
