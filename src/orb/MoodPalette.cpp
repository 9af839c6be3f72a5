#include "orb/MoodPalette.h"

#include "orb/Theme.h"

#include <QConicalGradient>
#include <cmath>
#include <numbers>
#include <optional>

namespace pelu::orb {

using bridge::OrbMood;

namespace {

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(r, g, b);
}

QColor opaque(QColor color) {
    color.setAlphaF(1);
    return color;
}

} // namespace

MoodPalette palette(OrbMood mood) {
    switch (mood) {
    case OrbMood::busy:
        return {rgb(0.86, 1.0, 1.0), rgb(0.27, 0.86, 1.0), rgb(0.2, 0.45, 1.0),
                opaque(Theme::accent())};
    case OrbMood::alert:
        return {rgb(1.0, 0.92, 0.86), rgb(1.0, 0.56, 0.55), rgb(0.93, 0.28, 0.56),
                opaque(Theme::danger())};
    case OrbMood::happy:
        return {rgb(0.9, 1.0, 0.93), rgb(0.47, 0.95, 0.76), rgb(0.13, 0.68, 0.7),
                opaque(Theme::success())};
    case OrbMood::idle:
        break;
    }
    return {rgb(0.87, 0.97, 1.0), rgb(0.45, 0.78, 1.0), rgb(0.43, 0.33, 0.95),
            rgb(0.45, 0.78, 1.0)};
}

QPainterPath Sparkle::path(const QRectF& r) const {
    const QPointF c = r.center();
    QPainterPath p;
    p.moveTo(c.x(), r.top());
    p.quadTo(c, QPointF(r.right(), c.y()));
    p.quadTo(c, QPointF(c.x(), r.bottom()));
    p.quadTo(c, QPointF(r.left(), c.y()));
    p.quadTo(c, QPointF(c.x(), r.top()));
    p.closeSubpath();
    return p;
}

double HUDRing::tickTurn(double t) {
    return 0.15 * t;
}

QLineF HUDRing::tick(int i, double t, double side) {
    const double theta = tickTurn(t) + 2 * std::numbers::pi * i / tickCount;
    const double r = side / 2;
    const double length = isMajorTick(i) ? 5 : 2.5;
    return {(r - length) * std::cos(theta), (r - length) * std::sin(theta), r * std::cos(theta),
            r * std::sin(theta)};
}

namespace {

// A circle of radius r about the origin, from the 3 o'clock point clockwise for `fraction`.
QPainterPath trimmedCircle(double r, double fraction) {
    const QRectF box(-r, -r, 2 * r, 2 * r);
    QPainterPath p;
    p.arcMoveTo(box, 0);
    // Qt's angles run counter-clockwise on screen: a negative sweep goes clockwise.
    p.arcTo(box, 0, -360.0 * fraction);
    return p;
}

// What the ring draws that only depends on its side and colour, laid out at rest: the dial and
// each mood's decoration. Kept by the thread that builds the faces, so that a frame turns the
// kept outlines and brushes rather than building them anew.
struct RingParts {
    double side = -1;
    QColor color;
    QPainterPath major, minor;
    QPainterPath lead, inner; // busy
    QBrush leadBrush;
    QPainterPath circle;  // alert
    QPainterPath sparkle; // happy

    RingParts(double side, QColor color) : side(side), color(color) {
        for (int i = 0; i < HUDRing::tickCount; ++i) {
            const QLineF line = HUDRing::tick(i, 0, side);
            QPainterPath& p = HUDRing::isMajorTick(i) ? major : minor;
            p.moveTo(line.p1());
            p.lineTo(line.p2());
        }
        const double r = side / 2;
        // Clear at angle 0, growing towards the colour clockwise. Qt's conical gradient runs
        // counter-clockwise on screen, so its stops are laid the other way round.
        QColor clear = color;
        clear.setAlphaF(0);
        QConicalGradient gradient(QPointF(0, 0), 0);
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, clear);
        lead = trimmedCircle(r, 0.3);
        leadBrush = QBrush(gradient);
        inner = trimmedCircle(r - 6, 0.12);
        circle.addEllipse(QPointF(0, 0), r, r);
        sparkle = Sparkle().path(QRectF(-3.5, -35.5, 7, 7)); // 32 px above the centre
    }

    // Equal inputs make equal parts; a NaN side never matches, and is simply laid out each time.
    bool fits(double s, const QColor& c) const { return side == s && color == c; }
};

} // namespace

FaceLayers HUDRing::layers(double side) const {
    thread_local std::optional<RingParts> parts;
    if (!parts || !parts->fits(side, color))
        parts.emplace(side, color);
    FaceLayers out;
    const QTransform turn = QTransform().rotateRadians(tickTurn(t));
    FaceLayer minor = strokeLayer("ring.minorTicks", parts->minor, color, 0.8, Qt::FlatCap, 0.2);
    minor.transform = turn;
    out.push_back(std::move(minor));
    FaceLayer major = strokeLayer("ring.majorTicks", parts->major, color, 1.2, Qt::FlatCap, 0.55);
    major.transform = turn;
    out.push_back(std::move(major));

    switch (mood) {
    case OrbMood::idle: {
        FaceLayer dot;
        dot.role = "ring.dot";
        dot.rect = QRectF(-2, -36, 4, 4); // 34 px above the centre
        dot.fill = QBrush(color);
        dot.transform = QTransform().rotateRadians(0.6 * t);
        FaceLayer glow = dot;
        glow.role = "ring.dotGlow";
        glow.blur = 3;
        out.push_back(glow);
        out.push_back(dot);
        break;
    }
    case OrbMood::busy: {
        FaceLayer lead = strokeLayer("ring.arc", parts->lead, Qt::black, 2.2, Qt::RoundCap, 1);
        lead.stroke = parts->leadBrush;
        lead.transform = QTransform().rotateRadians(3.2 * t);
        out.push_back(std::move(lead));
        FaceLayer inner =
            strokeLayer("ring.innerArc", parts->inner, color, 1.2, Qt::RoundCap, 0.6);
        inner.transform = QTransform().rotateRadians(-2.1 * t);
        out.push_back(std::move(inner));
        break;
    }
    case OrbMood::alert: {
        FaceLayer dashed = strokeLayer("ring.dashes", parts->circle, color, 1.5, Qt::FlatCap,
                                       0.5 + 0.4 * std::sin(5 * t));
        dashed.dashes = {3, 5};
        dashed.transform = QTransform().rotateRadians(0.8 * t);
        out.push_back(std::move(dashed));
        break;
    }
    case OrbMood::happy:
        for (int i = 0; i < 3; ++i) {
            FaceLayer star;
            star.role = "ring.sparkle";
            star.shape = FaceLayer::Shape::path;
            star.path = parts->sparkle;
            star.fill = QBrush(color);
            star.opacity = 0.5 + 0.5 * std::sin(3 * t + i);
            star.transform = QTransform().rotateRadians(0.9 * t + 2.1 * i);
            out.push_back(std::move(star));
        }
        break;
    }
    return out;
}

} // namespace pelu::orb
