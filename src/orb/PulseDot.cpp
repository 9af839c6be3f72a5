/*
 * Draws a status dot over a halo whose size and opacity follow a sine of the clock time.
 */
#include "orb/PulseDot.h"

#include <QPainter>
#include <cmath>

namespace pelu::orb {

double PulseDot::pulse(double t, bool live) {
    if (!live || !std::isfinite(t)) {
        return 0;
    }
    // Maps the sine from -1 … 1 to 0 … 1; one pulse lasts 2π/3, about 2.1 seconds.
    return (std::sin(3 * t) + 1) * 0.5;
}

void PulseDot::paint(QPainter& painter, const QRectF& frame, double t) const {
    const double p = pulse(t, live);
    const QPointF c = frame.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor halo = color;
    halo.setAlphaF(static_cast<float>(color.alphaF() * haloOpacity(p)));
    // At p = 0 the radius is 3.5, the dot's own; at p = 1 it is 7.7, with the halo faded out.
    const qreal haloRadius = dotSize / 2 * haloScale(p);
    painter.setBrush(halo);
    painter.drawEllipse(c, haloRadius, haloRadius);
    painter.setBrush(color);
    painter.drawEllipse(c, dotSize / 2, dotSize / 2);
    painter.restore();
}

} // namespace pelu::orb
