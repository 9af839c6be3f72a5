/*
 * Draws a capsule button and derives its geometry from one style. The margins reserved for the
 * glow feed the size hint, and the same margins are taken off the widget's rectangle to find the
 * capsule that is painted and given as the hit shape. The glow rings must therefore stay within
 * those margins.
 */
#include "orb/HUDButton.h"

#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

QFont HUDButtonStyle::font() {
    return Theme::roundedFont(13, QFont::Bold);
}

QMarginsF HUDButtonStyle::glowMargins() const {
    // The accent glow: blur 6, two points down.
    return prominent ? QMarginsF(6, 4, 6, 8) : QMarginsF();
}

void HUDButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label,
                           bool pressed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        painter.setOpacity(painter.opacity() * pressedOpacity);
        const QPointF c = capsule.center();
        // Scaling works from the origin, so the capsule's centre is moved there first and back
        // afterwards; the button shrinks in place.
        painter.translate(c);
        painter.scale(pressedScale, pressedScale);
        painter.translate(-c);
    }
    const auto capsuleOf = [](const QRectF& r) {
        return Theme::RoundedRect{r, r.height() / 2}.path();
    };
    if (prominent) {
        // A soft glow: rings of falling opacity around the capsule, moved two points down.
        const QRectF glow = capsule.translated(0, 2);
        constexpr int rings = 6;
        for (int i = rings; i >= 1; --i) {
            const qreal spread = i;
            // The rings overlap, so opacity builds up towards the capsule. The weights go from
            // about 0.048 at i = 6 to 0.286 at i = 1 and add up to 1, which shares the 0.25 out
            // among them.
            const qreal weight = (1.0 - static_cast<qreal>(i) / (rings + 1)) / rings * 2;
            painter.fillPath(capsuleOf(glow.adjusted(-spread, -spread, spread, spread)),
                             Theme::withOpacity(Theme::accent(), 0.25 * weight));
        }
        painter.fillPath(capsuleOf(capsule), Theme::brandGradient(capsule));
    } else {
        painter.fillPath(capsuleOf(capsule), Theme::white(0.07));
        painter.strokePath(capsuleOf(capsule.adjusted(0.5, 0.5, -0.5, -0.5)),
                           QPen(Theme::white(0.18), 1));
    }
    painter.setFont(font());
    painter.setPen(prominent ? Theme::background() : Theme::white(0.85));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

HUDButton::HUDButton(QString label, bool prominent, int labelWidth, std::function<void()> action,
                     QWidget* parent)
    : CardButton(std::move(action), parent), label_(std::move(label)), style_{prominent},
      labelWidth_(std::max(labelWidth, 0)) {}

QRectF HUDButton::capsule() const {
    return QRectF(rect()).marginsRemoved(style_.glowMargins());
}

QSize HUDButton::sizeHint() const {
    const QMarginsF glow = style_.glowMargins();
    const qreal h =
        QFontMetricsF(HUDButtonStyle::font()).height() + 2 * HUDButtonStyle::verticalPadding;
    // The label is not measured: the capsule is labelWidth_ wide, with no side padding added.
    return {ceilInt(labelWidth_ + glow.left() + glow.right()),
            ceilInt(h + glow.top() + glow.bottom())};
}

QPainterPath HUDButton::hitShape() const {
    const QRectF c = capsule();
    return Theme::RoundedRect{c, c.height() / 2}.path();
}

void HUDButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, capsule(), label_, pressed());
}

} // namespace pelu::orb
