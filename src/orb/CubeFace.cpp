/*
 * Builds the block creature for one frame as an ordered list of layers, computed from its mood,
 * time, gaze, flags, size and colour. The animation helpers keep no state between frames: hop,
 * breath and jiggle feed figureTransform(), while the blink, arm angle and walking test feed
 * layers() directly. Legs, body, face and arms are placed in their own coordinates first and then
 * multiplied by the figure's transform, so they squash and hop together. The glow, ring, waves,
 * keyboard and sleep letters stay outside that transform. Block shading goes through the Oklab
 * mixing functions.
 */
#include "orb/CubeFace.h"

#include "orb/FaceExtras.h"
#include "orb/MoodPalette.h"
#include "orb/Theme.h"

#include <QLinearGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pelu::orb {

using bridge::OrbMood;

namespace {

constexpr double pi = std::numbers::pi;

QRectF centred(double w, double h) {
    return {-w / 2, -h / 2, w, h};
}

double frac(double x) {
    // floor rather than truncation keeps the phase within 0 … 1 for negative times too: -0.25
    // gives 0.75.
    return x - std::floor(x);
}

double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c) {
    // A mix in Oklab can land slightly outside the sRGB range, so the channel is clamped before
    // the curve is applied and QColor receives a valid value.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

using Lab = std::array<double, 3>;

Lab toOklab(const QColor& c) {
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Lab& lab, double alpha) {
    // Cubing undoes the cube root taken in toOklab; with the exponent 3, pow is also defined for a
    // negative base.
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return QColor::fromRgbF(static_cast<float>(fromLinear(r)), static_cast<float>(fromLinear(g)),
                            static_cast<float>(fromLinear(b)),
                            static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

QColor towardBlack(const QColor& c, double fraction) {
    return mixPerceptual(c, Qt::black, fraction);
}

QColor towardWhite(const QColor& c, double fraction) {
    return mixPerceptual(c, Qt::white, fraction);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath line(QPointF from, QPointF to) {
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

// A filled and edged face of the block.
FaceLayer blockFace(std::string role, QPainterPath path, QPointF from, QPointF to, QColor start,
                    QColor end, QColor edge) {
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    // The stroke layer supplies the edge and is then given the fill, so a face and its edge stay
    // in one layer.
    FaceLayer layer = strokeLayer(std::move(role), std::move(path), edge, 1, Qt::FlatCap);
    layer.fill = QBrush(gradient);
    return layer;
}

} // namespace

QColor mixPerceptual(const QColor& from, const QColor& to, double fraction) {
    // clamp would let NaN through, so a fraction that isn't finite counts as 0 and yields `from`.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    const Lab a = toOklab(from), b = toOklab(to);
    Lab mixed;
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = a[i] + (b[i] - a[i]) * f;
    return fromOklab(mixed, from.alphaF() + (to.alphaF() - from.alphaF()) * f);
}

QPainterPath Chevron::path(const QRectF& r) const {
    QPainterPath p;
    p.moveTo(r.left(), r.bottom());
    p.lineTo(r.center().x(), r.top());
    p.lineTo(r.right(), r.bottom());
    return p;
}

FaceLayers BlockShape::layers() const {
    // Each back corner is its front corner moved by (D, -D), right and up: the front's top right
    // (W, D) goes with (W + D, 0).
    const double W = width, H = height, D = depth;
    const QColor light = towardWhite(base, 0.3);
    const QColor dark = towardBlack(base, 0.3);
    FaceLayers out;
    out.push_back(blockFace("body.side", polygon({{W, D}, {W + D, 0}, {W + D, H}, {W, H + D}}),
                            {W, D}, {W + D, H}, towardWhite(dark, 0.06), dark, dark));
    out.push_back(blockFace("body.top", polygon({{0, D}, {D, 0}, {W + D, 0}, {W, D}}), {D, 0},
                            {W / 2, D}, towardWhite(light, 0.12), light, light));
    out.push_back(blockFace("body.front", polygon({{0, D}, {W, D}, {W, H + D}, {0, H + D}}), {0, D},
                            {0, H + D}, towardWhite(base, 0.06), towardBlack(base, 0.1),
                            towardBlack(base, 0.02)));

    QPainterPath outline;
    outline.addPolygon(QPolygonF({{0, H + D}, {0, D}, {D, 0}, {W + D, 0}, {W + D, H}, {W, H + D}}));
    outline.closeSubpath();
    out.push_back(
        strokeLayer("body.outline", outline, towardBlack(base, 0.35), 1.2, Qt::FlatCap, 0.55));
    out.push_back(strokeLayer("body.edge", line({0, D}, {W, D}), Qt::white, 1, Qt::RoundCap, 0.45));
    out.push_back(
        strokeLayer("body.edge", line({W, D}, {W, H + D}), Qt::white, 1, Qt::RoundCap, 0.14));
    out.push_back(
        strokeLayer("body.edge", line({D, 0}, {W + D, 0}), Qt::white, 0.8, Qt::RoundCap, 0.25));
    return out;
}

QColor CubeFace::tint() const {
    // The order decides: listening wins over sleep, and sleep wins over the mood, so a sleeping
    // creature that isn't listening keeps its body colour even when alert.
    if (listening)
        return Theme::accent();
    if (asleep)
        return base;
    switch (mood) {
    case OrbMood::busy:
        return Theme::accent();
    case OrbMood::alert:
        return Theme::danger();
    case OrbMood::happy:
        return Theme::success();
    case OrbMood::idle:
        break;
    }
    return base;
}

double CubeFace::breath() const {
    // The result is a change of scale of at most 0.018 either way, with a period of about 3.1
    // seconds awake and 7 asleep.
    return 0.018 * std::sin(t * (asleep ? 0.9 : 2.0));
}

double CubeFace::jiggle() const {
    // Cutting off the negative half of the sine gives separate bumps with rests between them,
    // about 3.5 a second.
    return typing && !asleep ? std::max(0.0, std::sin(22 * t)) : 0;
}

CubeFace::Hop CubeFace::hop() const {
    if (asleep)
        return {};
    if (mood == OrbMood::happy)
        return {0.45 * std::abs(std::sin(pi * frac(2.2 * t))), 0};
    if (mood == OrbMood::alert) {
        // One jump takes 1 / 0.9, about 1.1 seconds: a crouch up to p = 0.12, the flight up to
        // 0.5, the landing squash easing off up to 0.6, then rest. At p = 0.31, x is pi / 2, so
        // the height is 1 and the squash about -0.42, a stretch.
        const double p = frac(0.9 * t);
        if (p < 0.12)
            return {0, p / 0.12};
        if (p < 0.5) {
            const double x = pi * (p - 0.12) / 0.38;
            return {std::sin(x), -0.6 * std::sin(x / 2)};
        }
        if (p < 0.6)
            return {0, 1 - (p - 0.5) / 0.1};
    }
    return {};
}

bool CubeFace::walking() const {
    return (mood == OrbMood::busy || typing) && !asleep;
}

double CubeFace::armAngle() const {
    // The absolute value makes the happy arms swing to one side of rest, 0 to 30 degrees; the
    // alert and resting swings go both ways.
    if (!asleep && mood == OrbMood::happy)
        return 30 * std::abs(std::sin(7 * t));
    if (!asleep && mood == OrbMood::alert)
        return 22 * std::sin(9 * t);
    return 4 * std::sin(1.4 * t);
}

std::int64_t CubeFace::blinkCycle(double t) {
    if (!std::isfinite(t))
        return 0;
    // Converting a double beyond the range of int64 is undefined, so the cycle is held within
    // ±4e18, inside the limit of about 9.2e18.
    constexpr double limit = 4.0e18;
    return static_cast<std::int64_t>(std::clamp(std::floor(t / blinkPeriod), -limit, limit));
}

double CubeFace::blinkOffset(std::int64_t cycle) {
    // Unsigned arithmetic makes negative cycles and an overflowing product wrap in a defined way.
    // Cycle 0 gives 0 and cycle 1 gives 0.959.
    std::uint64_t m = static_cast<std::uint64_t>(cycle) * 2654435761ULL;
    m ^= m >> 15;
    return static_cast<double>(m % 1000) / 1000;
}

double CubeFace::blink(double t) {
    if (!std::isfinite(t))
        return 1;
    const std::int64_t k = blinkCycle(t);
    const double r = blinkOffset(k);
    // p is the time since this cycle's blink began. For cycle 1 the blink starts at 3.7 + 2.4 *
    // 0.959, about 6.0 seconds. The latest start, 2.4 * 0.999, plus the 0.36 seconds of a double
    // blink stays below 3.7, so a blink isn't cut off by the next cycle.
    const double p = t - (blinkPeriod * static_cast<double>(k) + 2.4 * r);
    // The openness falls from 1 to 0 at 0.07 seconds and is back at 1 by 0.14; f2 repeats this
    // 0.22 seconds later when the offset exceeds 0.8, and min takes whichever lid is lower.
    const double f1 = p >= 0 && p < 0.14 ? std::abs(p - 0.07) / 0.07 : 1;
    const double f2 = r > 0.8 && p >= 0.22 && p < 0.36 ? std::abs(p - 0.29) / 0.07 : 1;
    return std::min(f1, f2);
}

double CubeFace::eyeOpenness() const {
    return asleep ? 0 : blink(t);
}

QTransform CubeFace::figureTransform() const {
    const double s = size, D = depth();
    const Hop h = hop();
    const double b = breath();
    const QPointF anchor(0, (height() + D) / 2); // the figure frame's bottom centre
    // QTransform products apply from left to right: shift, move the anchor to the origin, scale,
    // move back, hop. The scale has to stand between the two anchor moves, or the feet would slide
    // as the figure squashes. A squash of 1 without breath scales by 1.08 across and 0.9 down.
    // Height is subtracted because y points downwards.
    return QTransform::fromTranslate(-D / 2, 0.04 * s) *
           QTransform::fromTranslate(-anchor.x(), -anchor.y()) *
           QTransform::fromScale(1 + 0.08 * h.squash - 0.5 * b, 1 + b - 0.1 * h.squash) *
           QTransform::fromTranslate(anchor.x(), anchor.y()) *
           QTransform::fromTranslate(0, 0.012 * s * jiggle() - 0.16 * s * h.height);
}

FaceLayers CubeFace::layers() const {
    const double s = size, W = width(), H = height(), D = depth();
    const QColor colour = tint();
    FaceLayers out;
    out.reserve(48); // the most a face has, typing

    FaceLayer glow = ellipseLayer("glow", centred(0.95 * s, 0.95 * s), QBrush(colour));
    glow.blur = 0.26 * s;
    // The glow pulses between 0.3 and 0.6 awake and between 0.05 and 0.35 asleep.
    glow.opacity = (asleep ? 0.2 : 0.45) + 0.15 * std::sin(1.6 * t);
    out.push_back(glow);

    appendLayers(out, HUDRing{asleep ? OrbMood::idle : mood, t, colour}.layers(1.36 * s),
                 QTransform(), asleep ? 0.3 : 0.75);

    if (listening)
        appendLayers(out, ListeningWaves{t, s}.layers(), QTransform());

    const QTransform figure = figureTransform();

    // From the legs to the cheeks the figure moves as one: one picture of it is kept and placed.
    const std::size_t figureStart = out.size();

    // Legs: a row of four, stepping in turn while walking.
    const double legW = 0.12 * W, legGap = 0.09 * W;
    // Four legs and three gaps span 0.48 W + 0.27 W = 0.75 W, so the row starts at -0.375 W and is
    // centred under the front face.
    const double rowLeft = -(4 * legW + 3 * legGap) / 2;
    const QColor legColour = towardBlack(base, 0.4);
    for (int i = 0; i < 4; ++i) {
        // Each leg is a quarter turn ahead of the one before; max holds it on the ground for half
        // of its cycle.
        const double lift = walking() ? 0.035 * s * std::max(0.0, std::sin(i * pi / 2 + 9 * t)) : 0;
        FaceLayer leg =
            roundedRectLayer("leg", centred(legW, 0.1 * s), 0.015 * s, QBrush(legColour));
        leg.transform = QTransform::fromTranslate(rowLeft + legW / 2 + i * (legW + legGap),
                                                  0.03 * s + 0.5 * H - lift) *
                        figure;
        out.push_back(leg);
    }

    // Body: the block's front face is centred on the origin.
    appendLayers(out, BlockShape{base, W, H, D}.layers(),
                 QTransform::fromTranslate(-W / 2, -H / 2 - D) * figure);

    // Face: the eyes, with the cheeks below them when alert or happy.
    const double e = 0.11 * s;
    const QColor ink = Theme::faceInk();
    // One eye is built about the origin and appended twice below, so both eyes share size, blink
    // and glint.
    FaceLayers eye;
    QSizeF eyeSize;
    if (asleep) {
        eyeSize = {e, 0.22 * e};
        eye.push_back(roundedRectLayer("eye", centred(e, 0.22 * e), 0.11 * e, QBrush(ink)));
    } else if (mood == OrbMood::happy) {
        eyeSize = {1.05 * e, 0.6 * e};
        FaceLayer caret = strokeLayer("eye", Chevron{}.path(centred(1.05 * e, 0.6 * e)), ink,
                                      0.32 * e, Qt::SquareCap);
        eye.push_back(caret);
    } else {
        const double g = mood == OrbMood::alert ? 1.25 : 1.0;
        // Openness scales the height alone, so a closed eye has height 0 at its full width.
        eyeSize = {g * e, eyeOpenness() * g * e};
        eye.push_back(
            roundedRectLayer("eye", centred(eyeSize.width(), eyeSize.height()), 0, QBrush(ink)));
        if (mood == OrbMood::alert) {
            const QRectF frame = centred(eyeSize.width(), eyeSize.height());
            FaceLayer glint = roundedRectLayer(
                "eye.glint",
                QRectF(frame.left() + 0.12 * e, frame.top() + 0.12 * e, 0.3 * e, 0.3 * e), 0,
                QBrush(Qt::white));
            glint.opacity = 0.9;
            eye.push_back(glint);
        }
    }
    const bool hasCheeks = mood == OrbMood::alert || mood == OrbMood::happy;
    const double cheekH = 0.04 * s;
    // The eyes and cheeks form a stack centred on the face. When happy at size 100 the eyes are
    // 6.6 high and the stack 16.6, which puts the eye centres at -5 and the cheek centres at 6.3;
    // without cheeks the eyes sit at 0.
    const double stackH = eyeSize.height() + (hasCheeks ? 0.06 * s + cheekH : 0);
    const QTransform face =
        QTransform::fromTranslate(0.05 * s * look.x(), 0.04 * s * look.y() - 0.02 * s) * figure;
    const double eyeY = -stackH / 2 + eyeSize.height() / 2;
    // Measured from the inner edge: the gap between the eyes stays 0.34 W when alert eyes grow
    // wider.
    const double eyeX = 0.17 * W + eyeSize.width() / 2;
    appendLayers(out, eye, QTransform::fromTranslate(-eyeX, eyeY) * face);
    appendLayers(out, eye, QTransform::fromTranslate(eyeX, eyeY) * face);
    if (hasCheeks && !asleep) {
        for (int side : {-1, 1}) {
            FaceLayer cheek =
                roundedRectLayer("cheek", centred(0.09 * s, cheekH), 0, QBrush(Theme::danger()));
            cheek.opacity = 0.45;
            cheek.transform =
                QTransform::fromTranslate(side * (0.25 * W + 0.045 * s), stackH / 2 - cheekH / 2) *
                face;
            out.push_back(cheek);
        }
    }

    // Marks whatever was appended since figureStart, so the order of the blocks matters: the arms
    // come later because they swing on their own and can't be part of the shared picture.
    for (std::size_t i = figureStart; i < out.size(); ++i)
        out[i].group = figureGroup;

    // Arms: each swings about its end at the body; the keyboard's paws replace them while typing.
    const double A = armAngle();
    const double armW = 0.12 * s, X = 0.05 * s + W / 2;
    const QColor armColour = towardBlack(base, 0.12);
    // While typing the arms stay in the list at zero opacity instead of being left out.
    const double armOpacity = typing && !asleep ? 0 : 1;
    for (int side : {-1, 1}) {
        FaceLayer arm =
            roundedRectLayer("arm", centred(armW, 0.1 * s), 0.02 * s, QBrush(armColour));
        // The pivot: the left arm's right edge, the right arm's left edge.
        const double pivot = -side * armW / 2;
        // The right arm is moved 0.8 D out and 0.45 D up, onto the side face that recedes to the
        // upper right.
        const QPointF offset = side < 0 ? QPointF(-X, 0) : QPointF(X + 0.8 * D, -0.45 * D);
        // The pivot is brought to the origin, turned about and put back before the arm is placed.
        // The factor `side` mirrors the turn, so a positive angle lowers both outer ends.
        arm.transform = QTransform::fromTranslate(-pivot, 0) * QTransform().rotate(side * A) *
                        QTransform::fromTranslate(pivot, 0) *
                        QTransform::fromTranslate(offset.x(), offset.y() + 0.06 * s) * figure;
        arm.opacity = armOpacity;
        out.push_back(arm);
    }

    if (typing && !asleep) {
        // Placed without the figure's transform, so the keyboard stays still while the body
        // jiggles above it.
        appendLayers(out, TypingKeyboard{t, s, base, colour, true}.layers(),
                     QTransform::fromTranslate(0, 0.47 * s));
    }
    if (asleep)
        appendLayers(out, Snore{t, s}.layers(), QTransform::fromTranslate(0.42 * s, -0.42 * s));
    return out;
}

} // namespace pelu::orb
