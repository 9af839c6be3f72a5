/*
 * Holds what the rows share: sizing by width, the rounded hit shape and the start of painting,
 * which applies the press look before a row draws anything.
 */
#include "orb/CardRow.h"

#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

CardRow::CardRow(std::function<void()> action, QWidget* parent)
    : CardButton(std::move(action), parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize CardRow::sizeHint() const {
    // Before the first layout the width is 0, which would give a meaningless height.
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, heightForWidth(w)};
}

TextFont CardRow::titleFont() {
    return Theme::roundedText(12.5, QFont::DemiBold);
}

int CardRow::textWidth(int width, int leadWidth) {
    // A 300 px row with an 18 px lead leaves 300 - 10 - 18 - 9 - 10 = 253.
    return std::max(width - paddingX - leadWidth - gap - paddingX, 1);
}

QPainterPath CardRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), 10}.path();
}

QRectF CardRow::beginPaint(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    PressStyle::apply(painter, r, pressed());
    return r;
}

} // namespace pelu::orb
