#include "orb/CardField.h"

#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>

namespace pelu::orb {

namespace {

constexpr int fieldPadX = 10;
constexpr int fieldPadY = 7;

} // namespace

QFont cardFieldFont(int pixels) {
    return Theme::roundedFont(pixels);
}

int cardFieldHeight() {
    return ceilInt(QFontMetricsF(cardFieldFont()).height()) + 2 * fieldPadY;
}

void styleCardField(QLineEdit& field, const QFont& font, const QString& placeholder) {
    field.setFrame(false);
    field.setFont(font);
    field.setPlaceholderText(placeholder);
    field.setTextMargins(fieldPadX, 0, fieldPadX, 0);
    field.setFocusPolicy(Qt::ClickFocus);
    field.setAutoFillBackground(false);
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    palette.setColor(QPalette::Highlight, Theme::withOpacity(Theme::accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    field.setPalette(palette);
}

void paintCardFieldWell(QPainter& painter, const QRectF& field) {
    painter.fillPath(Theme::RoundedRect{field, 10}.path(), Theme::cardFill());
}

std::optional<bool> fieldKeyboardWish(const QEvent& event,
                                      const std::function<bool(const QObject*)>& keepsKeyboard) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The user clicked into the field to type: the panel has to take the keyboard.
        return true;
    case QEvent::FocusOut:
        // The field's own context menu keeps the keyboard, and so does a move to a widget that
        // keeps it; leaving the window, or any other move of the focus, gives it back.
        if (static_cast<const QFocusEvent&>(event).reason() == Qt::PopupFocusReason ||
            (keepsKeyboard && keepsKeyboard(QApplication::focusWidget()))) {
            return std::nullopt;
        }
        return false;
    default:
        return std::nullopt;
    }
}

} // namespace pelu::orb
