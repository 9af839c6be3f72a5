/*
 * Turns successive face inputs into layers to draw, blending two states while a transition plays.
 * setTarget stores what is being left and when; layers and animating derive the rest from those
 * start times and `now`, so no state advances per frame and all times must come from one clock.
 * The blends nest: the keyboard slide is worked out first, two such results are mixed for a mood
 * or sleep change, and two of those are scaled and faded for a change of character. The lerp
 * overloads feed tweenLayers, and an empty optional from one tells it to cross-fade.
 */
#include "orb/FaceAnimator.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace pelu::orb {

namespace {

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

QPointF lerp(QPointF a, QPointF b, double f) {
    return a + (b - a) * f;
}

QRectF lerp(const QRectF& a, const QRectF& b, double f) {
    return {lerp(a.topLeft(), b.topLeft(), f),
            QSizeF(lerp(a.width(), b.width(), f), lerp(a.height(), b.height(), f))};
}

QTransform lerp(const QTransform& a, const QTransform& b, double f) {
    return {lerp(a.m11(), b.m11(), f), lerp(a.m12(), b.m12(), f), lerp(a.m13(), b.m13(), f),
            lerp(a.m21(), b.m21(), f), lerp(a.m22(), b.m22(), f), lerp(a.m23(), b.m23(), f),
            lerp(a.m31(), b.m31(), f), lerp(a.m32(), b.m32(), f), lerp(a.m33(), b.m33(), f)};
}

QColor lerp(const QColor& a, const QColor& b, double f) {
    // Both ends are converted to RGB first, so colours given in another model such as HSV are
    // mixed by the same channels.
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor::fromRgbF(static_cast<float>(lerp(x.redF(), y.redF(), f)),
                            static_cast<float>(lerp(x.greenF(), y.greenF(), f)),
                            static_cast<float>(lerp(x.blueF(), y.blueF(), f)),
                            static_cast<float>(lerp(x.alphaF(), y.alphaF(), f)));
}

// The two outlines blended point by point, or none when they are not built alike.
std::optional<QPainterPath> lerp(const QPainterPath& a, const QPainterPath& b, double f) {
    // The count is checked first so that one index is valid in both paths. A curve's control
    // points are elements too, so they move along with its end points.
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
        return std::nullopt;
    QPainterPath out = a;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element& x = a.elementAt(i);
        const QPainterPath::Element& y = b.elementAt(i);
        if (x.type != y.type)
            return std::nullopt;
        out.setElementPositionAt(i, lerp(x.x, y.x, f), lerp(x.y, y.y, f));
    }
    return out;
}

// The gradient's stops blended, or none when the two differ in kind or in number of stops.
std::optional<QGradientStops> lerp(const QGradientStops& a, const QGradientStops& b, double f) {
    if (a.size() != b.size())
        return std::nullopt;
    QGradientStops out;
    for (qsizetype i = 0; i < a.size(); ++i)
        out.append({lerp(a[i].first, b[i].first, f), lerp(a[i].second, b[i].second, f)});
    return out;
}

std::optional<QBrush> lerp(const QBrush& a, const QBrush& b, double f) {
    // Equal styles also guarantee the same gradient class on both sides, which the static_casts on
    // `y` below rely on. A brush fading to Qt::NoBrush fails here, so its layer is cross-faded.
    if (a.style() != b.style())
        return std::nullopt;
    switch (a.style()) {
    case Qt::NoBrush:
        return a;
    case Qt::SolidPattern:
        return QBrush(lerp(a.color(), b.color(), f));
    case Qt::LinearGradientPattern:
    case Qt::RadialGradientPattern:
    case Qt::ConicalGradientPattern:
        break;
    default:
        return std::nullopt;
    }
    // gradient() is non-null only for the three gradient styles, so the switch has to return for
    // all others before this.
    const QGradient& x = *a.gradient();
    const QGradient& y = *b.gradient();
    const auto stops = lerp(x.stops(), y.stops(), f);
    if (!stops || x.coordinateMode() != y.coordinateMode() || x.spread() != y.spread())
        return std::nullopt;
    // QBrush copies the gradient, so stops, coordinate mode and spread must be set before the
    // brush is built. The brush's own transform is separate from the gradient and is blended here
    // as well.
    auto finish = [&](QGradient& g) {
        g.setStops(*stops);
        g.setCoordinateMode(x.coordinateMode());
        g.setSpread(x.spread());
        QBrush brush(g);
        brush.setTransform(lerp(a.transform(), b.transform(), f));
        return brush;
    };
    if (x.type() == QGradient::LinearGradient) {
        const auto& p = static_cast<const QLinearGradient&>(x);
        const auto& q = static_cast<const QLinearGradient&>(y);
        QLinearGradient g(lerp(p.start(), q.start(), f), lerp(p.finalStop(), q.finalStop(), f));
        return finish(g);
    }
    if (x.type() == QGradient::RadialGradient) {
        const auto& p = static_cast<const QRadialGradient&>(x);
        const auto& q = static_cast<const QRadialGradient&>(y);
        QRadialGradient g(
            lerp(p.center(), q.center(), f), lerp(p.centerRadius(), q.centerRadius(), f),
            lerp(p.focalPoint(), q.focalPoint(), f), lerp(p.focalRadius(), q.focalRadius(), f));
        return finish(g);
    }
    const auto& p = static_cast<const QConicalGradient&>(x);
    const auto& q = static_cast<const QConicalGradient&>(y);
    QConicalGradient g(lerp(p.center(), q.center(), f), lerp(p.angle(), q.angle(), f));
    return finish(g);
}

// The pair blended, or none when it can only be cross-faded.
std::optional<FaceLayer> lerp(const FaceLayer& a, const FaceLayer& b, double f) {
    // Differing shapes share no common geometry to blend, and one blurred side is enough to refuse
    // the pair.
    if (a.shape != b.shape || a.blur > 0 || b.blur > 0)
        return std::nullopt;
    // Starting from `b` means that role, cap, dashes and group take their new values at once; only
    // the members assigned below move gradually.
    FaceLayer out = b;
    if (a.shape == FaceLayer::Shape::path) {
        auto path = lerp(a.path, b.path, f);
        if (!path)
            return std::nullopt;
        out.path = std::move(*path);
    } else {
        out.rect = lerp(a.rect, b.rect, f);
        out.radius = lerp(a.radius, b.radius, f);
    }
    auto fill = lerp(a.fill, b.fill, f);
    auto stroke = lerp(a.stroke, b.stroke, f);
    if (!fill || !stroke)
        return std::nullopt;
    out.fill = std::move(*fill);
    out.stroke = std::move(*stroke);
    out.transform = lerp(a.transform, b.transform, f);
    out.strokeWidth = lerp(a.strokeWidth, b.strokeWidth, f);
    out.opacity = lerp(a.opacity, b.opacity, f);
    return out;
}

// Multiplying keeps the layer's own translucency: a layer at 0.8 faded by 0.25 ends at 0.2.
FaceLayer faded(FaceLayer layer, double opacity) {
    layer.opacity *= opacity;
    return layer;
}

// Each layer's key: its role and how many layers of that role came before it.
std::vector<std::pair<std::string, int>> keys(const FaceLayers& layers) {
    // A missing role starts at 0, so eye, eye, mouth gives (eye, 0), (eye, 1), (mouth, 0). The
    // resulting keys are unique within one list.
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, int>> out;
    out.reserve(layers.size());
    for (const FaceLayer& layer : layers)
        out.emplace_back(layer.role, seen[layer.role]++);
    return out;
}

// The upright box around the mapped shape; stroke width and blur are not counted.
QRectF bounds(const FaceLayer& layer) {
    return layer.transform.mapRect(layer.shape == FaceLayer::Shape::path ? layer.path.boundingRect()
                                                                         : layer.rect);
}

double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

double easeInOut(double x) {
    x = clamp01(x);
    // Solve bx(s) = x for the curve's parameter s by bisection (the curve is monotonic in x),
    // then return by(s).
    auto bezier = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0;
    double hi = 1;
    // Each step halves the interval, so 40 of them pin s down to about 1e-12. With x = 0.5 the
    // search settles at s = 0.5, and the result is 0.5.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(0.42, 0.58, mid) < x ? lo : hi) = mid;
    }
    return bezier(0, 1, (lo + hi) / 2);
}

// The output follows the order of `to`, with layers known only to `from` slotted in between. From
// [A, B, C] to [A, C, D] gives A blended, B fading out, C blended, D fading in. One-sided layers
// stay in the list even when `fraction` brings their opacity to 0.
FaceLayers tweenLayers(const FaceLayers& from, const FaceLayers& to, double fraction) {
    const double f = clamp01(fraction);
    const auto fromKeys = keys(from);
    const auto toKeys = keys(to);
    std::map<std::pair<std::string, int>, std::size_t> fromIndex;
    for (std::size_t i = 0; i < from.size(); ++i)
        fromIndex.emplace(fromKeys[i], i);

    FaceLayers out;
    out.reserve(from.size() + to.size());
    std::vector<bool> used(from.size(), false);
    std::size_t nextFrom = 0; // layers of `from` before this one are placed already
    auto flushFrom = [&](std::size_t upTo) {
        for (; nextFrom < upTo; ++nextFrom)
            if (!used[nextFrom])
                out.push_back(faded(from[nextFrom], 1 - f));
    };
    for (std::size_t i = 0; i < to.size(); ++i) {
        const auto match = fromIndex.find(toKeys[i]);
        if (match == fromIndex.end()) {
            out.push_back(faded(to[i], f));
            continue;
        }
        const std::size_t j = match->second;
        used[j] = true;
        // Layers that only `from` has keep their place before their next matched neighbour.
        if (j >= nextFrom)
            flushFrom(j);
        if (auto blended = lerp(from[j], to[i], f)) {
            out.push_back(std::move(*blended));
        } else {
            // At f = 0.25 the old layer is drawn at 0.75 of its opacity, with the new one over it
            // at 0.25.
            out.push_back(faded(from[j], 1 - f));
            out.push_back(faded(to[i], f));
        }
    }
    flushFrom(from.size());
    return out;
}

// The dot matters: "paw" is matched whole and "paw." as a prefix, so "paw.shadow" counts but a
// longer word starting with "paw" does not.
bool isKeyboardLayer(const FaceLayer& layer) {
    return layer.role.starts_with("keyboard.") || layer.role == "paw" ||
           layer.role.starts_with("paw.");
}

void FaceAnimator::setTarget(const AvatarFace& face, double now) {
    if (!target_) {
        target_ = face;
        keyboardFrom_ = face.typing && !face.asleep ? 1 : 0;
        // Dating the start one full slide back makes the slide already over, so the first face
        // appears with its keyboard settled.
        keyboardStart_ = now - keyboardSeconds;
        return;
    }
    const AvatarFace old = *target_;
    if (face.avatar != old.avatar) {
        // The face being left is the latest target, and the spring starts again from `now`, even
        // if an earlier switch was still playing.
        oldAvatar_ = old.avatar;
        avatarStart_ = now;
    }
    if (Look{face.mood, face.asleep} != Look{old.mood, old.asleep}) {
        // A change during a change starts from whichever end is showing more.
        const bool pastHalf = !oldLook_ || now - lookStart_ >= moodSeconds / 2;
        if (pastHalf)
            oldLook_ = Look{old.mood, old.asleep};
        lookStart_ = now;
    }
    const bool wasShown = old.typing && !old.asleep;
    const bool shown = face.typing && !face.asleep;
    if (shown != wasShown) {
        // This must run before keyboardStart_ and target_ are overwritten, as keyboardShown reads
        // both. Typing that stops 0.175 s into the slide up gives 0.5, so the keyboard goes down
        // from there without a jump.
        keyboardFrom_ = keyboardShown(now);
        keyboardStart_ = now;
    }
    target_ = face;
}

double FaceAnimator::keyboardShown(double now) const {
    if (!target_)
        return 0;
    const double to = target_->typing && !target_->asleep ? 1 : 0;
    // Once the slide's time is over the eased factor is 1, so this stays at `to` without any flag
    // being reset.
    return lerp(keyboardFrom_, to, easeInOut((now - keyboardStart_) / keyboardSeconds));
}

FaceLayers FaceAnimator::withKeyboard(AvatarFace face, double now) const {
    // The amount comes from target_, not from `face`, so both ends of a mood blend have the
    // keyboard at the same height.
    const double shown = keyboardShown(now);
    if (shown >= 1 || shown <= 0) {
        face.typing = shown >= 1 && face.typing;
        return face.layers();
    }
    // Mid-slide: the face without the keyboard blended into the face with it, the keyboard
    // lowered by what is still missing of its way up from the square's bottom edge.
    face.typing = false;
    const FaceLayers without = face.layers();
    face.typing = true;
    FaceLayers with = face.layers();
    // Starting at the bottom edge leaves the shift at 0 when no keyboard layer reaches above it.
    // For size 56 the edge is 42; with the highest layer at 20 and shown = 0.25, the keyboard is
    // lowered by 0.75 * 22 = 16.5.
    double top = 0.75 * face.size;
    for (const FaceLayer& layer : with)
        if (isKeyboardLayer(layer))
            top = std::min(top, bounds(layer).top());
    const QTransform lowered = QTransform::fromTranslate(0, (1 - shown) * (0.75 * face.size - top));
    for (FaceLayer& layer : with)
        if (isKeyboardLayer(layer))
            layer.transform = layer.transform * lowered;
    // `shown` is already eased, so it is used as the fraction directly.
    return tweenLayers(without, with, shown);
}

FaceLayers FaceAnimator::characterLayers(Avatar avatar, double t, double now) const {
    // Needs a target; layers() returns early when there is none.
    AvatarFace face = *target_;
    face.avatar = avatar;
    face.t = t;
    const double progress = (now - lookStart_) / moodSeconds;
    if (!oldLook_ || progress >= 1)
        return withKeyboard(face, now);
    // Only mood and sleep differ between the two ends: avatar, clock and size are shared, so both
    // are in the same phase of their own animation.
    AvatarFace before = face;
    before.mood = oldLook_->mood;
    before.asleep = oldLook_->asleep;
    return tweenLayers(withKeyboard(before, now), withKeyboard(face, now), easeInOut(progress));
}

FaceLayers FaceAnimator::layers(double t, double now) const {
    if (!target_)
        return {};
    const double elapsed = now - avatarStart_;
    if (!oldAvatar_ || *oldAvatar_ == target_->avatar || elapsed >= avatarSpring.settlingSeconds())
        return characterLayers(target_->avatar, t, now);
    const double x = avatarSpring.value(elapsed);
    FaceLayers out;
    // The spring can overshoot 1, hence the clamps. At x = 1.05 the old face has scale 0.37 and
    // opacity 0, while the new one is briefly at 1.03 of its size with opacity held at 1.
    appendLayers(out, characterLayers(*oldAvatar_, t, now),
                 QTransform::fromScale(std::max(1 - 0.6 * x, 0.0), std::max(1 - 0.6 * x, 0.0)),
                 clamp01(1 - x));
    appendLayers(out, characterLayers(target_->avatar, t, now),
                 QTransform::fromScale(0.4 + 0.6 * x, 0.4 + 0.6 * x), clamp01(x));
    return out;
}

// oldAvatar_ and oldLook_ are never cleared, so it is the elapsed time that ends each transition.
// These tests must match those in layers() and characterLayers(), or frames could stop being
// requested mid-change.
bool FaceAnimator::animating(double now) const {
    if (!target_)
        return false;
    if (oldAvatar_ && *oldAvatar_ != target_->avatar &&
        now - avatarStart_ < avatarSpring.settlingSeconds())
        return true;
    if (oldLook_ && now - lookStart_ < moodSeconds)
        return true;
    const double to = target_->typing && !target_->asleep ? 1 : 0;
    // A slide that starts where it should end has nothing to move, as after the first setTarget,
    // so it does not count as playing.
    return keyboardFrom_ != to && now - keyboardStart_ < keyboardSeconds;
}

} // namespace pelu::orb
