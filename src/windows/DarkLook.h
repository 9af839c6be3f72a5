#pragma once

#include <QPalette>

class QWidget;

namespace pelu::windows {

// The dark palette every window of ours uses: the theme's background, white text, the accent
// for selections.
QPalette darkPalette();

// Gives `widget` the dark palette and the rounded face, and has it fill its own background.
void applyDarkLook(QWidget& widget);

} // namespace pelu::windows
