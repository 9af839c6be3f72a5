#include "windows/Labels.h"

#include "orb/Theme.h"

#include <QLabel>

namespace pelu::windows {

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* footnote(const QString& text, QWidget* parent) {
    return wrappingLabel(text, orb::Theme::roundedFont(11), orb::Theme::textTertiary(), parent);
}

} // namespace pelu::windows
