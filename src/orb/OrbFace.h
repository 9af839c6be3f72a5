#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <QPointF>

namespace pelu::orb {

// A curved stroke: an arch bulging upwards (`up`) or a bowl bulging downwards, touching the
// rectangle's top (arch) or bottom (bowl) edge.
struct Arc {
    bool up = true;
    QPainterPath path(const QRectF& rect) const;
};

// The mouth's outline for a mood; it is stroked, never filled.
struct Mouth {
    bridge::OrbMood mood = bridge::OrbMood::idle;
    bool asleep = false;
    QPainterPath path(const QRectF& rect) const;
};

// The pair of eyes, centred on the origin, drawn at rest.
struct Eyes {
    bridge::OrbMood mood = bridge::OrbMood::idle;
    double t = 0;
    bool asleep = false;
    double size = 56;

    static constexpr double blinkPeriod = 4.3;
    // 1 for an open eye, 0.12 while it blinks: at the start of every cycle, and a second time
    // in every third cycle.
    static double openness(double t);

    FaceLayers layers() const;
};

// The orb character at one frame: glow, ring, ball with antenna, cheeks, eyes, mouth and the
// extras of the moment. Its square is 1.5 × size, centred on the origin.
struct OrbFace {
    // The layer group of the ball and what lies on it.
    static constexpr int bodyGroup = 3;

    bridge::OrbMood mood = bridge::OrbMood::idle;
    double t = 0;
    QPointF look; // x to the right, y downwards, each within -1 … 1
    bool asleep = false;
    bool listening = false;
    bool typing = false;
    double size = 56;

    double side() const { return 1.5 * size; }
    // The mood whose colours are used: idle while asleep.
    bridge::OrbMood colourMood() const;
    double hop() const;
    double jiggle() const;
    double squash() const;
    double breathing() const;
    // The body group's placement: breathing, hop and jiggle, squash and stretch, in order.
    QTransform bodyTransform() const;

    FaceLayers layers() const;

    bool operator==(const OrbFace&) const = default;
};

} // namespace pelu::orb
