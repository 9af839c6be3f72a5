#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace pelu::windows {

// The dark palette every window of ours uses: the theme's background, white text, the accent
// for selections.
QPalette darkPalette();

// Gives `widget` the dark palette and the rounded face, and has it fill its own background.
void applyDarkLook(QWidget& widget);

// A plain-text label in the rounded face at `pixelSize` and `weight`, drawn in `color` (white
// when invalid). With `wraps` it breaks onto as many lines as it needs.
QLabel* textLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QColor color,
                  bool wraps, QWidget* parent = nullptr);

// A caption: the text in capitals, 10 px semibold with 0.8 px letter spacing, in `color`.
QLabel* captionLabel(const QString& text, QColor color, QWidget* parent = nullptr);

// Draws `label` in `color` from now on.
void setTextColor(QLabel& label, QColor color);

// A 1 px horizontal line in the theme's hairline colour.
QFrame* divider(QWidget* parent = nullptr);

} // namespace pelu::windows
