#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pelu::windows {

// A faint note under a page: 11 px, regular, in the tertiary text colour, wrapping.
QLabel* footnote(const QString& text, QWidget* parent = nullptr);

} // namespace pelu::windows
