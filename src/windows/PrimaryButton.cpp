/*
 * Replaces the stock button's size and drawing while QPushButton keeps handling clicks and focus.
 * sizeHint() measures the text in the font set by the constructor, and paintEvent() centres the
 * same text on the capsule.
 */
#include "windows/PrimaryButton.h"

#include "orb/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace pelu::windows {

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(orb::Theme::roundedFont(13, QFont::Bold));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? pressedOpacity : 1.0);
    // The 1.5 px inset is room for the focus ring: its centre line lies 0.75 px outside the
    // capsule and its pen reaches another 0.75 px, up to the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(orb::Theme::brandGradient(capsule));
    painter.drawRoundedRect(capsule, radius, radius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85), 1.5));
        painter.drawRoundedRect(capsule.adjusted(-0.75, -0.75, 0.75, 0.75), radius + 0.75,
                                radius + 0.75);
    }
    painter.setPen(orb::Theme::background());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pelu::windows
