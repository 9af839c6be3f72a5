#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace pelu::windows {

// A plain-text label in `font` and `color` that wraps onto as many lines as it needs.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent = nullptr);

// A faint note under a page: 11 px, regular, in the tertiary text colour.
QLabel* footnote(const QString& text, QWidget* parent = nullptr);

} // namespace pelu::windows
