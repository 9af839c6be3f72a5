#include "orb/FaceExtras.h"

#include "orb/Theme.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace pelu::orb {

namespace {

constexpr double pi = std::numbers::pi;

// A soft copy of `layer` in `color`, moved `dy` down: a shadow or a glow.
FaceLayer softCopy(const FaceLayer& layer, std::string role, QColor color, double blur,
                   double dy = 0) {
    FaceLayer soft = layer;
    soft.role = std::move(role);
    soft.fill = QBrush(color);
    soft.stroke = Qt::NoBrush;
    soft.strokeWidth = 0;
    soft.blur = blur;
    soft.transform = QTransform::fromTranslate(0, dy) * layer.transform;
    return soft;
}

// A border lying wholly inside the edge of an ellipse or rounded rectangle layer.
FaceLayer innerBorder(const FaceLayer& layer, std::string role, QColor color, double width) {
    FaceLayer border = layer;
    border.role = std::move(role);
    border.fill = Qt::NoBrush;
    border.stroke = QBrush(color);
    border.strokeWidth = width;
    border.rect = layer.rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    border.radius = std::max(0.0, layer.radius - width / 2);
    return border;
}

// The affine map that agrees with a projective one at `p` and in how it stretches and turns
// there. Small shapes under a mild perspective look the same through it, and affine shapes
// are far cheaper to draw.
QTransform affineAt(const QTransform& m, QPointF p) {
    const double w = p.x() * m.m13() + p.y() * m.m23() + m.m33();
    const QPointF at = m.map(p);
    const double a = (m.m11() - at.x() * m.m13()) / w, c = (m.m21() - at.x() * m.m23()) / w;
    const double b = (m.m12() - at.y() * m.m13()) / w, d = (m.m22() - at.y() * m.m23()) / w;
    return QTransform(a, b, c, d, at.x() - (a * p.x() + c * p.y()),
                      at.y() - (b * p.x() + d * p.y()));
}

// The fractional part with the sign of the dividend, as the animations want it.
double cycle(double x) {
    return std::fmod(x, 1.0);
}

} // namespace

double Antenna::angle() const {
    return 6 * std::sin(1.3 * t) + 10 * sway;
}

FaceLayers Antenna::layers() const {
    // The stack's foot (bottom centre of the stalk) is the origin; the bulb sits on the stalk.
    const double stalkH = 0.12 * size;
    const double bulb = 0.1 * size;
    FaceLayers out;
    FaceLayer stalk =
        roundedRectLayer("antenna.stalk", QRectF(-0.015 * size, -stalkH, 0.03 * size, stalkH),
                         0.015 * size, QBrush(withAlpha(Qt::white, 0.55)));
    FaceLayer head =
        ellipseLayer("antenna.bulb", QRectF(-bulb / 2, -stalkH - bulb, bulb, bulb), QBrush(color));
    head.opacity = 0.65 + 0.35 * std::sin(3 * t);
    const QTransform lean = QTransform().rotate(angle());
    out.push_back(softCopy(head, "antenna.bulbGlow", color, 4));
    out.push_back(head);
    out.push_back(stalk);
    for (FaceLayer& layer : out)
        layer.transform = layer.transform * lean;
    return out;
}

double ListeningWaves::progress(int i) const {
    return cycle(0.9 * t + i / 3.0);
}

FaceLayers ListeningWaves::layers() const {
    FaceLayers out;
    for (int i = 0; i < 3; ++i) {
        const double p = progress(i);
        const double d = (1 + 0.5 * p) * size;
        FaceLayer ring = ellipseLayer("waves.ring", QRectF(-d / 2, -d / 2, d, d), Qt::NoBrush);
        ring.stroke = QBrush(Theme::accent());
        ring.strokeWidth = 1.6;
        ring.opacity = (1 - p) * 0.7;
        out.push_back(ring);
    }
    return out;
}

double Snore::progress(int i) const {
    return cycle(0.5 * t + i / 2.0);
}

FaceLayers Snore::layers() const {
    FaceLayers out;
    for (int i = 0; i < 2; ++i) {
        const double p = progress(i);
        const double points = (0.16 + 0.08 * p) * size;
        // A bold rounded "z" drawn as a stroke, half the point size across and high.
        const double half = 0.25 * points;
        QPainterPath z;
        z.moveTo(-half, -half);
        z.lineTo(half, -half);
        z.lineTo(-half, half);
        z.lineTo(half, half);
        FaceLayer letter;
        letter.role = "snore.z";
        letter.shape = FaceLayer::Shape::path;
        letter.path = z;
        letter.stroke = QBrush(Theme::accent());
        letter.strokeWidth = 0.12 * points;
        letter.cap = Qt::RoundCap;
        letter.opacity = 1 - p;
        letter.transform = QTransform::fromTranslate(0.12 * size * p, -0.3 * size * p);
        out.push_back(letter);
    }
    return out;
}

QSizeF Paw::frame() const {
    return square ? QSizeF(0.14 * size, 0.12 * size) : QSizeF(0.17 * size, 0.13 * size);
}

FaceLayers Paw::layers() const {
    const QSizeF f = frame();
    const QRectF rect(-f.width() / 2, -f.height() / 2, f.width(), f.height());
    FaceLayers out;
    if (square) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        const QColor top =
            QColor::fromRgbF(1 - 0.25 * (1 - color.redF()), 1 - 0.25 * (1 - color.greenF()),
                             1 - 0.25 * (1 - color.blueF()));
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, color);
        FaceLayer body = roundedRectLayer("paw", rect, 0.025 * size, QBrush(gradient));
        out.push_back(softCopy(body, "paw.shadow", withAlpha(Qt::black, 0.3), 1.5, 1));
        out.push_back(body);
    } else {
        const QPointF centre(rect.left() + 0.35 * rect.width(), rect.top() + 0.3 * rect.height());
        QRadialGradient gradient(centre, 0.1 * size);
        gradient.setColorAt(0, withAlpha(Qt::white, 0.9));
        gradient.setColorAt(1, color);
        FaceLayer body = ellipseLayer("paw", rect, QBrush(gradient));
        out.push_back(softCopy(body, "paw.shadow", withAlpha(Qt::black, 0.25), 1.5, 1));
        out.push_back(body);
        out.push_back(innerBorder(body, "paw.border", withAlpha(Qt::white, 0.35), 0.6));
    }
    return out;
}

std::int64_t TypingKeyboard::beat(double t) {
    const double b = std::trunc(22 * t / pi);
    // Far beyond any real clock; keeps the conversion defined for any input.
    constexpr double limit = 4e18;
    if (!(b > -limit))
        return b < 0 ? static_cast<std::int64_t>(-limit) : 0; // -inf, or NaN
    return static_cast<std::int64_t>(std::min(b, limit));
}

int TypingKeyboard::keyNumber(std::uint64_t s) {
    std::uint64_t x = s * 2654435761u;
    x ^= x >> 13;
    return static_cast<int>(x % keyCount);
}

std::vector<int> TypingKeyboard::pressedKeys(double t) {
    const auto b = static_cast<std::uint64_t>(beat(t));
    const int first = keyNumber(2 * b);
    const int second = keyNumber(2 * b + 1);
    if (first == second)
        return {first};
    return {std::min(first, second), std::max(first, second)};
}

std::pair<double, double> TypingKeyboard::pawPresses(double t) {
    const double a = 22 * t;
    return {std::max(std::sin(a), 0.0), std::max(std::sin(a + pi), 0.0)};
}

QTransform TypingKeyboard::tilt() const {
    // Turned 28° about the horizontal axis, top edge away, seen with perspective 0.6.
    const double theta = 28 * pi / 180;
    const double distance = std::max(0.96 * size, 1e-9) / 0.6;
    return QTransform(1, 0, 0, 0, std::cos(theta), -std::sin(theta) / distance, 0, 0, 1);
}

namespace {

// The keyboard's layers that stay the same from frame to frame: the board, the keys of the beat
// and a paw, for one size and set of colours. Kept by the thread that builds the faces, so that
// a frame copies them rather than building them anew.
struct KeyboardParts {
    double size = -1;
    QColor hand, glow;
    bool squareHands = false;
    FaceLayers board;
    std::int64_t beat = 0;
    bool keysMade = false;
    FaceLayers keys;
    FaceLayers paw;
};

} // namespace

FaceLayers TypingKeyboard::layers() const {
    thread_local KeyboardParts parts;
    const QTransform plane = tilt();
    // Equal inputs make equal layers; NaN sizes never match, and are simply made each time.
    if (!(parts.size == size && parts.hand == hand && parts.glow == glow &&
          parts.squareHands == squareHands) ||
        parts.board.empty()) {
        parts = KeyboardParts{size, hand, glow, squareHands, {}, 0, false, {}, {}};
        const double w = 0.96 * size, h = 0.24 * size;
        QLinearGradient shade(0, -h / 2, 0, h / 2);
        shade.setColorAt(0, QColor::fromRgbF(0.24, 0.24, 0.24));
        shade.setColorAt(1, QColor::fromRgbF(0.12, 0.12, 0.12));
        FaceLayer base = roundedRectLayer("keyboard.base", QRectF(-w / 2, -h / 2, w, h),
                                          0.06 * size, QBrush(shade));
        parts.board.push_back(softCopy(base, "keyboard.glow", withAlpha(glow, 0.35), 0.08 * size));
        parts.board.push_back(base);
        parts.board.push_back(
            innerBorder(base, "keyboard.border", withAlpha(Qt::white, 0.18), 0.6));
        // The board is drawn from one picture kept all along, its keys from one kept for the
        // beat.
        for (FaceLayer& layer : parts.board) {
            layer.group = keyboardGroup;
            layer.transform = layer.transform * plane;
        }
        parts.paw = Paw{hand, size, squareHands}.layers();
    }
    if (!parts.keysMade || parts.beat != beat(t)) {
        parts.beat = beat(t);
        parts.keysMade = true;
        parts.keys.clear();
        const std::vector<int> lit = pressedKeys(t);
        const double keyW = 0.095 * size, keyH = 0.06 * size;
        const double rowPitch = keyH + 0.025 * size, columnPitch = keyW + 0.022 * size;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 7; ++c) {
                const QPointF centre((c - 3) * columnPitch, (r - 0.5) * rowPitch);
                const bool pressed = std::find(lit.begin(), lit.end(), 7 * r + c) != lit.end();
                FaceLayer key = roundedRectLayer(
                    pressed ? "keyboard.litKey" : "keyboard.key",
                    QRectF(centre.x() - keyW / 2, centre.y() - keyH / 2, keyW, keyH), 0.012 * size,
                    QBrush(pressed ? glow : withAlpha(Qt::white, 0.22)));
                if (pressed)
                    parts.keys.push_back(softCopy(key, "keyboard.keyGlow", glow, 0.04 * size));
                parts.keys.push_back(key);
            }
        }
        for (FaceLayer& layer : parts.keys) {
            layer.group = keysGroup;
            layer.transform = layer.transform * plane;
        }
    }

    FaceLayers out;
    out.reserve(parts.board.size() + parts.keys.size() + 2 * parts.paw.size());
    out.insert(out.end(), parts.board.begin(), parts.board.end());
    out.insert(out.end(), parts.keys.begin(), parts.keys.end());

    // The paws move every frame: each is laid into the tilted plane by the affine map that
    // matches the plane's perspective at its place.
    const auto [pA, pB] = pawPresses(t);
    const double dx = 0.15 * size + Paw{hand, size, squareHands}.frame().width() / 2;
    for (const auto& [x, press, group] :
         {std::tuple{-dx, pA, leftPawGroup}, std::tuple{dx, pB, rightPawGroup}}) {
        const QPointF place(x, -0.11 * size + 0.07 * size * press);
        const std::size_t pawStart = out.size();
        appendLayers(out, parts.paw,
                     QTransform::fromTranslate(place.x(), place.y()) * affineAt(plane, place));
        for (std::size_t i = pawStart; i < out.size(); ++i)
            out[i].group = group;
    }
    return out;
}

} // namespace pelu::orb
