#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <QPointF>
#include <cstdint>

namespace pelu::orb {

// `from` moved `fraction` (0 … 1) of the way to `to` in the Oklab space, where equal steps look
// equally large. Alpha is mixed linearly.
QColor mixPerceptual(const QColor& from, const QColor& to, double fraction);

// A caret: from the rectangle's bottom left up to its top middle and down to its bottom right.
struct Chevron {
    QPainterPath path(const QRectF& rect) const;
};

// The three visible faces of a box seen from the upper right: front, top and right side, with
// their edges. Local coordinates have the origin at the top left of the (width + depth) ×
// (height + depth) frame, y down; the front face is the rectangle (0, depth) … (width, height +
// depth).
struct BlockShape {
    QColor base;
    double width = 0;
    double height = 0;
    double depth = 0;

    FaceLayers layers() const;
};

// The block creature at one frame: glow, ring, waves, a box-shaped body on four legs with a
// face and two arms, the keyboard and the sleep letters. Its square is 1.5 × size, centred on
// the origin.
struct CubeFace {
    // The layer group of the legs, the block and its face.
    static constexpr int figureGroup = 3;

    bridge::OrbMood mood = bridge::OrbMood::idle;
    double t = 0;
    QPointF look; // x to the right, y downwards, each within -1 … 1
    bool asleep = false;
    bool listening = false;
    bool typing = false;
    double size = 56;
    QColor base = bodyColour();

    // The creature's usual body colour.
    static QColor bodyColour() { return QColor(217, 119, 87); }

    double width() const { return 0.74 * size; }
    double height() const { return 0.62 * size; }
    double depth() const { return 0.13 * size; }

    // The colour of the glow, the ring and the keyboard's lights.
    QColor tint() const;
    double breath() const;
    double jiggle() const;
    // How high the figure hops (0 … 1) and how far it squashes (positive) or stretches.
    struct Hop {
        double height = 0;
        double squash = 0;
        bool operator==(const Hop&) const = default;
    };
    Hop hop() const;
    bool walking() const;
    // The arms' swing in degrees.
    double armAngle() const;

    static constexpr double blinkPeriod = 3.7;
    // The blink cycle at time t: when it starts (seconds after t = 0, in cycle k) is shifted by a
    // hash of k, and about one cycle in five blinks twice. Invalid times give open eyes.
    static std::int64_t blinkCycle(double t);
    static double blinkOffset(std::int64_t cycle);
    static double blink(double t);
    // 0 while asleep, else the blink.
    double eyeOpenness() const;

    // The figure's placement: centred, then squashed about its bottom and lifted by a hop.
    QTransform figureTransform() const;

    FaceLayers layers() const;

    bool operator==(const CubeFace&) const = default;
};

} // namespace pelu::orb
