#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <QColor>
#include <QLineF>

namespace pelu::orb {

// The four colours of a mood: the ball's gradient (light, mid, deep) and the accent of its
// glow, ring, antenna and keyboard. All opaque.
struct MoodPalette {
    QColor light;
    QColor mid;
    QColor deep;
    QColor accent;

    bool operator==(const MoodPalette&) const = default;
};

MoodPalette palette(bridge::OrbMood mood);

// A four-pointed star filling the rectangle, its sides curving inwards.
struct Sparkle {
    QPainterPath path(const QRectF& rect) const;
};

// The instrument ring round the orb: a turning dial of 36 ticks and one decoration telling the
// mood. Lengths are fixed in logical pixels; only the dial's radius follows the square.
struct HUDRing {
    bridge::OrbMood mood = bridge::OrbMood::idle;
    double t = 0;
    QColor color;

    static constexpr int tickCount = 36;
    static bool isMajorTick(int i) { return i % 9 == 0; }
    // How far the dial has turned at `t`, in radians clockwise on screen.
    static double tickTurn(double t);
    // Tick i of a dial in a square of `side`, centred on the origin, from inside to the edge.
    static QLineF tick(int i, double t, double side);

    // The ring in a square of `side` centred on the origin, back to front.
    FaceLayers layers(double side) const;

    bool operator==(const HUDRing&) const = default;
};

} // namespace pelu::orb
