/*
 * Turns a face's mood, time, gaze and flags into a flat list of layers, back to front, about an
 * origin at the ball's centre. Small shape builders make the eyes and mouth, and functions of time
 * give the hop, squash, jiggle and breathing, which bodyTransform() joins into one matrix.
 * layers() applies that matrix to the shadow, antenna, ball and features, while the glow, ring,
 * waves, keyboard and snore are placed without it.
 */
#include "orb/OrbFace.h"

#include "orb/FaceExtras.h"
#include "orb/MoodPalette.h"
#include "orb/Theme.h"

#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace pelu::orb {

using bridge::OrbMood;

namespace {

QRectF centred(double w, double h) {
    return {-w / 2, -h / 2, w, h};
}

} // namespace

// In its middle a quadratic curve gets halfway to its control point. Setting that point one height
// beyond the far edge makes the arc just touch the edge: in a box from 0 to 8 with `up`, it lies
// at -8, and the curve from 8 peaks at 0.
QPainterPath Arc::path(const QRectF& r) const {
    QPainterPath p;
    if (up) {
        p.moveTo(r.left(), r.bottom());
        p.quadTo(QPointF(r.center().x(), r.top() - r.height()), QPointF(r.right(), r.bottom()));
    } else {
        p.moveTo(r.left(), r.top());
        p.quadTo(QPointF(r.center().x(), r.bottom() + r.height()), QPointF(r.right(), r.top()));
    }
    return p;
}

QPainterPath Mouth::path(const QRectF& r) const {
    QPainterPath p;
    const double h = r.height();
    if (asleep) {
        p.addEllipse(r.adjusted(0.3 * r.width(), 0, -0.3 * r.width(), 0));
    } else if (mood == OrbMood::alert) {
        p.addEllipse(QRectF(r.center().x() - 0.7 * h, r.top(), 1.4 * h, 1.6 * h));
    } else {
        // The control point is scaled from the origin, as for a frame drawn at (0, 0).
        const double depth = mood == OrbMood::happy ? 2.6 : 1.6;
        // With the top at 0 and a height of 5, the happy control point lies at 13 and the curve
        // dips to 6.5, below the box; otherwise it dips to 4.
        p.moveTo(r.left(), r.top());
        p.quadTo(QPointF(r.center().x(), r.bottom() * depth), QPointF(r.right(), r.top()));
    }
    return p;
}

// The eye closes to 0.12 for the first 0.13 of each period, and again between 0.28 and 0.38 in
// periods 0, 3, 6 and so on, a double blink. The value stays above 0, so a shut eye remains a thin
// line.
double Eyes::openness(double t) {
    const double p = std::fmod(t, blinkPeriod);
    if (p < 0.13)
        return 0.12;
    if (p > 0.28 && p < 0.38) {
        const double n = std::trunc(t / blinkPeriod);
        if (std::fmod(n, 3.0) == 0)
            return 0.12;
    }
    return 1;
}

FaceLayers Eyes::layers() const {
    const QColor ink = Theme::faceInk();
    // One eye is built about the origin and copied to both sides at the end. The copies are moved,
    // not mirrored, so the catch lights sit on the same side in both eyes.
    FaceLayers one;
    double width = 0;
    if (asleep) {
        width = 0.12 * size;
        QRectF frame = centred(width, 0.05 * size);
        one.push_back(strokeLayer("eye", Arc{false}.path(frame), ink, 0.04 * size));
    } else if (mood == OrbMood::happy) {
        width = 0.14 * size;
        QRectF frame = centred(width, 0.08 * size);
        one.push_back(strokeLayer("eye", Arc{true}.path(frame), ink, 0.05 * size));
    } else if (mood == OrbMood::alert) {
        width = 0.16 * size;
        one.push_back(ellipseLayer("eye", centred(width, width), QBrush(ink)));
        const double big = 0.055 * size, small = 0.025 * size, shift = 0.03 * size;
        one.push_back(ellipseLayer("eye.catchLight", centred(big, big).translated(-shift, -shift),
                                   QBrush(Qt::white)));
        FaceLayer second = ellipseLayer(
            "eye.catchLight", centred(small, small).translated(shift, shift), QBrush(Qt::white));
        second.opacity = 0.8;
        one.push_back(second);
    } else {
        width = 0.1 * size;
        const double o = openness(t);
        const double height = (mood == OrbMood::idle ? 0.19 : 0.15) * size * o;
        FaceLayer capsule = ellipseLayer("eye", centred(width, height), QBrush(ink));
        capsule.shape = FaceLayer::Shape::roundedRect;
        capsule.radius = std::min(width, height) / 2;
        one.push_back(capsule);
        // The light may not be taller than the capsule: at size 100 an idle eye shuts from 19 to
        // 2.28, and the light shrinks from 3.5 to 2.28.
        const double light = std::min(0.035 * size, height);
        FaceLayer catchLight = ellipseLayer(
            "eye.catchLight", centred(light, light).translated(-0.015 * size, -0.035 * size),
            QBrush(Qt::white));
        catchLight.opacity = o;
        one.push_back(catchLight);
    }
    FaceLayers pair;
    // Half the eye's width is added, so the gap between the inner edges stays 0.2 * size whatever
    // the mood.
    const double dx = 0.1 * size + width / 2;
    appendLayers(pair, one, QTransform::fromTranslate(-dx, 0));
    appendLayers(pair, one, QTransform::fromTranslate(dx, 0));
    return pair;
}

OrbMood OrbFace::colourMood() const {
    return asleep ? OrbMood::idle : mood;
}

double OrbFace::hop() const {
    return mood == OrbMood::alert && !asleep ? std::abs(std::sin(5 * t)) : 0;
}

double OrbFace::jiggle() const {
    return typing && !asleep ? std::max(std::sin(22 * t), 0.0) : 0;
}

double OrbFace::squash() const {
    if (mood != OrbMood::alert || asleep)
        return 0;
    // The same wave as hop(), so the squash falls on the landing: at a = 0 the value is 1 and the
    // body is 6 % wider and lower; at the top it is -0.4, which makes it 2.4 % taller and
    // narrower.
    const double a = std::abs(std::sin(5 * t));
    return a < 0.15 ? (0.15 - a) / 0.15 : -0.4 * a;
}

double OrbFace::breathing() const {
    return asleep ? 1 + 0.035 * std::sin(0.9 * t) : 1 + 0.022 * std::sin(2 * t);
}

QTransform OrbFace::bodyTransform() const {
    const double s = squash();
    const double base = size / 2; // the body's bottom centre
    // In Qt the left factor acts first: the base goes to the origin, the body is scaled there and
    // goes back, so squashing leaves the resting bottom in place.
    const QTransform squashAboutBase = QTransform::fromTranslate(0, -base) *
                                       QTransform::fromScale(1 + 0.06 * s, 1 - 0.06 * s) *
                                       QTransform::fromTranslate(0, base);
    const double b = breathing();
    return QTransform::fromScale(b, b) *
           QTransform::fromTranslate(0, 0.012 * size * jiggle() - 0.08 * size * hop()) *
           squashAboutBase;
}

FaceLayers OrbFace::layers() const {
    const MoodPalette colours = palette(colourMood());
    const double s = size;
    FaceLayers out;
    out.reserve(48); // the most a face has, typing

    FaceLayer glow = ellipseLayer("glow", centred(s, s), QBrush(colours.accent));
    glow.blur = 0.24 * s;
    glow.opacity = (asleep ? 0.25 : 0.5) + 0.2 * std::sin((mood == OrbMood::alert ? 5 : 1.6) * t);
    out.push_back(glow);

    appendLayers(out, HUDRing{colourMood(), t, colours.accent}.layers(1.36 * s), QTransform(),
                 asleep ? 0.35 : 1);

    if (listening)
        appendLayers(out, ListeningWaves{t, s}.layers(), QTransform());

    // The body group.
    const QTransform body = bodyTransform();
    const double scale = breathing();
    FaceLayer shadow = ellipseLayer("body.shadow", centred(s, s), QBrush(colours.deep));
    shadow.blur = 6;
    shadow.opacity = 0.55;
    // `body` scales by the breath again, so the division undoes the first scaling. The shadow
    // breathes once, like the ball, and its drop of 3 is not scaled by the breath.
    shadow.transform = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(0, 3) *
                       QTransform::fromScale(1 / scale, 1 / scale) * body;
    out.push_back(shadow);

    const Antenna antenna{t, listening ? Theme::accent() : colours.accent, s, look.x()};
    appendLayers(out, antenna.layers(),
                 QTransform::fromScale(listening ? 1.25 : 1, listening ? 1.25 : 1) *
                     QTransform::fromTranslate(0, -0.45 * s) * body);

    const QRectF ballRect = centred(s, s);
    const QPointF gradientCentre(ballRect.left() + (0.34 + 0.04 * look.x()) * s,
                                 ballRect.top() + 0.28 * s);
    // The colours run from 1 pt out to 0.72 × size. A plain radial gradient with its stops
    // moved out to match draws the same and far faster than one with a focal circle.
    const double outer = 0.72 * s;
    const double inner = std::min(1.0, outer);
    // At size 100 outer is 72 and inner is 1, so at(0) is 1 / 72 and at(0.5) is 36.5 / 72, about
    // 0.507. The test avoids a division by zero at size 0.
    auto at = [&](double p) { return outer > 0 ? (inner + p * (outer - inner)) / outer : p; };
    QRadialGradient shade(gradientCentre, outer);
    shade.setColorAt(0, colours.light);
    shade.setColorAt(at(0), colours.light);
    shade.setColorAt(at(0.5), colours.mid);
    shade.setColorAt(1, colours.deep);
    // From the ball to the mouth the body moves as one: one picture of it is kept and placed.
    const std::size_t bodyStart = out.size();
    FaceLayer ball = ellipseLayer("ball", ballRect, QBrush(shade));
    ball.transform = body;
    out.push_back(ball);
    FaceLayer rim = ball;
    rim.role = "ball.rim";
    rim.fill = Qt::NoBrush;
    rim.stroke = QBrush(withAlpha(Qt::white, 0.25));
    rim.strokeWidth = 0.8;
    rim.rect = ballRect.adjusted(0.4, 0.4, -0.4, -0.4);
    out.push_back(rim);

    FaceLayer highlight =
        ellipseLayer("highlight", centred(0.3 * s, 0.15 * s), QBrush(withAlpha(Qt::white, 0.6)));
    highlight.blur = 0.8;
    highlight.transform =
        QTransform().rotate(-30) * QTransform::fromTranslate(-0.17 * s, -0.25 * s) * body;
    out.push_back(highlight);

    FaceLayers cheeks;
    for (int side : {-1, 1}) {
        FaceLayer cheek =
            ellipseLayer("cheek", centred(0.13 * s, 0.07 * s), QBrush(Theme::danger()));
        cheek.opacity = mood == OrbMood::happy ? 0.6 : 0.4;
        cheek.blur = 0.6;
        cheek.transform = QTransform::fromTranslate(side * (0.2 * s + 0.065 * s), 0);
        cheeks.push_back(cheek);
    }
    appendLayers(out, cheeks, QTransform::fromTranslate(0.03 * s * look.x(), 0.13 * s) * body);

    // The eyes follow the gaze sideways by 0.07 * s, the mouth by 0.05 * s and the cheeks by 0.03
    // * s, so the features slide over the ball at different rates.
    appendLayers(out, Eyes{mood, t, asleep, s}.layers(),
                 QTransform::fromTranslate(0.07 * s * look.x(), -0.02 * s + 0.05 * s * look.y()) *
                     body);

    const double mouthW = 0.12 * s, mouthH = 0.05 * s;
    // Mouth scales its control point from the origin, so the path is made at (0, 0) and centred by
    // the transform.
    FaceLayer mouth = strokeLayer("mouth", Mouth{mood, asleep}.path(QRectF(0, 0, mouthW, mouthH)),
                                  Theme::faceInk(), 0.032 * s);
    mouth.opacity = 0.75;
    mouth.transform = QTransform::fromTranslate(-mouthW / 2 + 0.05 * s * look.x(),
                                                -mouthH / 2 + 0.16 * s + 0.03 * s * look.y()) *
                      body;
    out.push_back(mouth);
    // The group is the whole run of layers from the ball on; a layer added in between joins it and
    // must carry the body transform.
    for (std::size_t i = bodyStart; i < out.size(); ++i)
        out[i].group = bodyGroup;

    // Placed without the body transform, so the keyboard stays still while the body jiggles.
    if (typing && !asleep) {
        appendLayers(out, TypingKeyboard{t, s, colours.mid, colours.accent, false}.layers(),
                     QTransform::fromTranslate(0, 0.47 * s));
    }
    if (asleep)
        appendLayers(out, Snore{t, s}.layers(), QTransform::fromTranslate(0.42 * s, -0.42 * s));
    return out;
}

} // namespace pelu::orb
