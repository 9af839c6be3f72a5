#include "orb/CardButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace pelu::orb {

void PressStyle::apply(QPainter& painter, const QRectF& rect, bool pressed) {
    if (!pressed) {
        return;
    }
    painter.setOpacity(painter.opacity() * pressedOpacity);
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(pressedScale, pressedScale);
    painter.translate(-c);
}

CardButton::CardButton(std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath CardButton::hitShape() const {
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

void CardButton::setPressed(bool pressed) {
    if (pressed != pressed_) {
        pressed_ = pressed;
        update();
    }
}

void CardButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hitShape().contains(event->position())) {
        event->ignore();
        return;
    }
    setPressed(true);
    event->accept();
}

void CardButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // Held down: the press shows while the pointer stays on the button.
        if (pressed_ || hitShape().contains(event->position())) {
            setPressed(hitShape().contains(event->position()));
        }
    }
    event->accept();
}

void CardButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool click = pressed_ && hitShape().contains(event->position());
    setPressed(false);
    event->accept();
    // Last: the action may end the card, and this button with it.
    if (click && action_) {
        action_();
    }
}

void CardButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double-click: swallowed, so the release that follows does nothing.
    setPressed(false);
    event->accept();
}

} // namespace pelu::orb
