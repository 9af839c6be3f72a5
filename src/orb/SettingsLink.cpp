/*
 * Paints a gear and a word side by side as a button. sizeHint() and paintEvent() both build on
 * gearSize, gearGap and font(), so the reserved width matches what is drawn. The action goes to
 * the CardButton base, and its pressed() state dims gear and word alike.
 */
#include "orb/SettingsLink.h"

#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>

namespace pelu::orb {

namespace {

// A gear: eight teeth round a ring, centred in `box`.
QPainterPath gear(const QRectF& box) {
    const qreal r = std::min(box.width(), box.height()) / 2;
    const QPointF c = box.center();
    QPainterPath body;
    body.addEllipse(c, r * 0.74, r * 0.74);
    constexpr int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        // The tooth stands above the origin, from r down to 0.5 r, so it sinks into the disc of
        // radius 0.74 r and unites with it without a gap.
        tooth.addRoundedRect(QRectF(-r * 0.17, -r, r * 0.34, r * 0.5), r * 0.06, r * 0.06);
        QTransform turn;
        // The last call applies first: the tooth turns about the origin, then moves to the centre.
        // Tooth 2 turns by 90 degrees.
        turn.translate(c.x(), c.y());
        turn.rotate(360.0 * i / teeth);
        body = body.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, r * 0.3, r * 0.3);
    return body.subtracted(hole);
}

constexpr qreal gearSize = 12;
constexpr qreal gearGap = 4;

} // namespace

SettingsLink::SettingsLink(std::function<void()> action, QWidget* parent)
    : CardButton(std::move(action), parent) {}

TextFont SettingsLink::font() {
    return Theme::roundedText(11.5, QFont::Medium);
}

QSize SettingsLink::sizeHint() const {
    const TextFont shown = font();
    return {ceilInt(gearSize + gearGap + shown.advance(title())),
            ceilInt(std::max(gearSize, shown.height()))};
}

void SettingsLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed()) {
        painter.setOpacity(PressStyle::pressedOpacity);
    }
    const qreal cy = height() / 2.0;
    painter.fillPath(gear(QRectF(0, cy - gearSize / 2, gearSize, gearSize)), Theme::accent());
    const TextFont shown = font();
    painter.setPen(Theme::accent());
    shown.draw(painter, QPointF(gearSize + gearGap, cy - shown.height() / 2 + shown.ascent()),
               title());
}

} // namespace pelu::orb
