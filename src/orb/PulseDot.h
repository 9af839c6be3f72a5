#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace pelu::orb {

// A status dot: a 7 px circle centred in a 12 px frame over a halo of the same colour. While
// live, the halo pulses with the clock; redraw it at most frameRate times a second, and not at
// all when it is not live.
struct PulseDot {
    QColor color;
    bool live = false;

    static constexpr qreal frameSize = 12;
    static constexpr qreal dotSize = 7;
    static constexpr int frameRate = 30;

    // The pulse at clock time `t` (seconds): 0 … 1 while live, 0 otherwise.
    static double pulse(double t, bool live);
    static double haloOpacity(double p) { return (1 - p) * 0.3; }
    static double haloScale(double p) { return 1 + 1.2 * p; }

    // Draws the dot centred in `frame` at clock time `t`.
    void paint(QPainter& painter, const QRectF& frame, double t) const;

    bool operator==(const PulseDot&) const = default;
};

} // namespace pelu::orb
