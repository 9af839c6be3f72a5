/*
 * Builds the shared fonts, gradient, smooth-cornered shapes and card surfaces of the orb views. A
 * floating card starts at hudCard(), which asks HudCard::image() for a bitmap matching the
 * painter's device and blits it offset by the shadow margins. On a cache miss the bitmap is drawn
 * back to front: each shadow is a blurred silhouette of the card, then hudSurface() paints over
 * them. The bitmaps live in one process-wide cache guarded by a mutex. Sizes stay logical until
 * image() turns them into device pixels.
 */
#include "orb/Theme.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace pelu::orb::Theme {

QLinearGradient brandGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
    gradient.setColorAt(0, brandGradientLeading());
    gradient.setColorAt(1, brandGradientTrailing());
    return gradient;
}

TextFont roundedText(qreal pixelSize, QFont::Weight weight) {
    QFont font{QString::fromLatin1(roundedFamily)};
    // The hint steers Qt's choice of a substitute when the family is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    return TextFont(font, pixelSize);
}

QFont roundedFont(int pixelSize, QFont::Weight weight) {
    // A whole size from 1 to 1000 loads at multiple 1, so the loaded font already has the size
    // asked for and can be used without a scaled painter.
    return roundedText(pixelSize, weight).loaded();
}

// ---- continuous corners

namespace {

// One corner of a continuous rounded rectangle, in units of the radius: u runs back along the
// edge that comes into the corner, v along the edge that leaves it. The curve reaches 1.5287
// radii along each edge, and its middle follows a circular arc of the radius.
constexpr qreal cornerReach = 1.52866483;

struct CornerFrame {
    QPointF corner;
    QPointF back; // unit vector back along the incoming edge
    QPointF out;  // unit vector along the outgoing edge
    qreal r;
    QPointF at(qreal u, qreal v) const { return corner + back * (u * r) + out * (v * r); }
};

// Continues `path` through one corner: a straight edge up to the curve's start, then three cubics
// joined by two short lines. The points mirror each other with u and v swapped, which makes the
// corner symmetric. The path needs a current point beforehand.
void addCorner(QPainterPath& path, const CornerFrame& c) {
    path.lineTo(c.at(cornerReach, 0));
    path.cubicTo(c.at(1.08849323, 0), c.at(0.86840689, 0), c.at(0.66993427, 0.06549600));
    path.lineTo(c.at(0.63149399, 0.07491100));
    path.cubicTo(c.at(0.37282392, 0.16905899), c.at(0.16906013, 0.37282401),
                 c.at(0.07491100, 0.63149399));
    path.lineTo(c.at(0.06549600, 0.66993427));
    path.cubicTo(c.at(0, 0.86840689), c.at(0, 1.08849323), c.at(0, cornerReach));
}

// NaN compares false with everything, so a test for width <= 0 alone would let it through.
bool finiteRect(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

QPainterPath RoundedRect::path() const {
    QPainterPath path;
    if (!finiteRect(rect) || rect.width() <= 0 || rect.height() <= 0) {
        return path;
    }
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::isfinite(radius) ? std::max<qreal>(radius, 0) : 0;
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Smooth corners need 1.5287 radii of each half side, or neighbouring curves would overlap.
    // Radius 16 needs about 24.46, so a card 40 px high (half 20) gets circular corners of radius
    // 16 instead.
    if (r * cornerReach > half) {
        // Too small for smooth corners: fall back to circular ones, at most a capsule.
        const qreal circular = std::min(r, half);
        path.addRoundedRect(rect, circular, circular);
        return path;
    }
    const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
    // Runs clockwise from the end of the top left curve. Each corner's outgoing direction is the
    // reverse of the next one's incoming direction, and the last corner ends at this starting
    // point.
    path.moveTo(rect.left() + r * cornerReach, rect.top());
    addCorner(path, {rect.topRight(), left, down, r});
    addCorner(path, {rect.bottomRight(), up, left, r});
    addCorner(path, {rect.bottomLeft(), right, up, r});
    addCorner(path, {rect.topLeft(), down, right, r});
    path.closeSubpath();
    return path;
}

RoundedRect RoundedRect::inset(qreal by) const {
    // An inset larger than half a side leaves a rectangle of negative size, for which path()
    // returns an empty path.
    return {rect.adjusted(by, by, -by, -by), std::max<qreal>(radius - by, 0)};
}

// ---- surfaces

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

namespace {

QColor clearOf(QColor color) {
    color.setAlphaF(0);
    return color;
}

} // namespace

void cardBackground(QPainter& painter, const QRectF& rect, std::optional<QColor> tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(RoundedRect{rect, 10}.path(), tint ? withOpacity(*tint, 0.12) : cardFill());
    painter.restore();
}

void hudSurface(QPainter& painter, const RoundedRect& shape, std::optional<QColor> tint) {
    const QPainterPath path = shape.path();
    if (path.isEmpty()) {
        return;
    }
    const QRectF& r = shape.rect;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillPath(path, background());

    // The gradient ends at half the height; below that its last, fully clear stop continues, so
    // the fill of the whole path adds nothing there.
    QLinearGradient sheen(r.center().x(), r.top(), r.center().x(), r.top() + r.height() * 0.5);
    const QColor white = QColor::fromRgbF(1, 1, 1, 0.05f);
    sheen.setColorAt(0, white);
    sheen.setColorAt(1, clearOf(white));
    painter.fillPath(path, sheen);

    if (tint) {
        QLinearGradient wash(r.center().x(), r.top(), r.center().x(), r.top() + r.height() * 0.45);
        // withOpacity() multiplies, so a tint that is itself half transparent starts the wash at
        // 0.08.
        const QColor top = withOpacity(*tint, 0.16);
        wash.setColorAt(0, top);
        wash.setColorAt(1, clearOf(top));
        painter.fillPath(path, wash);
    }

    // A stroke is centred on its path: inset by half the pen's width, it covers exactly the
    // outermost pixel inside the edge.
    QPen pen(hairline(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape.inset(0.5).path(), pen);
    painter.restore();
}

// ---- the floating card and its cached shadows

namespace {

struct Shadow {
    qreal opacity;
    qreal blur; // blur radius; the Gaussian's sigma is half of it
    qreal dy;
};
constexpr Shadow shadows[] = {{0.28, 18, 10}, {0.18, 2, 1}};

// Beyond this many device pixels a side, no card is drawn (and nothing is allocated).
constexpr qreal maxImageSide = 8192;
// Reaching this count empties the whole cache before the next image is stored.
constexpr std::size_t maxCachedImages = 48;

// Box sizes whose three passes approximate a Gaussian of `sigma`.
std::vector<int> boxesForGauss(double sigma) {
    // Picks two neighbouring odd widths, since only an odd box has a centre pixel, and mixes them
    // to come close to the wanted variance. For sigma 9 the ideal is 18.03, so lower becomes 17
    // and upper 19; m is 1.5 rounded to 2, giving 17, 17, 19.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 9) /
                                (-4.0 * lower - 4));
    std::vector<int> sizes;
    for (int i = 0; i < 3; ++i) {
        sizes.push_back(i < m ? lower : upper);
    }
    return sizes;
}

// One box pass of width 2*radius+1 along rows (stride 1) or columns, with zero outside.
void boxPass(std::vector<float>& data, std::vector<float>& scratch, int width, int height,
             int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const std::size_t step = horizontal ? 1 : static_cast<std::size_t>(width);
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const std::size_t base =
            horizontal ? static_cast<std::size_t>(line) * width : static_cast<std::size_t>(line);
        auto value = [&](int i) {
            return (i < 0 || i >= length) ? 0.0f : data[base + static_cast<std::size_t>(i) * step];
        };
        // A running sum keeps the cost per pixel independent of the radius. Results go to
        // `scratch` first because the value leaving the window must still be the unblurred one;
        // `scratch` must hold at least one full line.
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            sum += value(i);
        }
        for (int i = 0; i < length; ++i) {
            scratch[static_cast<std::size_t>(i)] = sum * scale;
            sum += value(i + radius + 1) - value(i - radius);
        }
        for (int i = 0; i < length; ++i) {
            data[base + static_cast<std::size_t>(i) * step] = scratch[static_cast<std::size_t>(i)];
        }
    }
}

void gaussianBlur(std::vector<float>& alpha, int width, int height, double sigma) {
    // A blur this narrow is skipped and the mask stays as drawn.
    if (sigma < 0.3) {
        return;
    }
    std::vector<float> scratch(static_cast<std::size_t>(std::max(width, height)));
    // A Gaussian is separable, so each box runs along the rows and then along the columns. A box
    // of 17 has radius 8.
    for (int box : boxesForGauss(sigma)) {
        const int radius = (box - 1) / 2;
        boxPass(alpha, scratch, width, height, radius, true);
        boxPass(alpha, scratch, width, height, radius, false);
    }
}

// The card's silhouette moved down by `shadow.dy`, blurred, in black at the shadow's opacity.
void paintShadow(QImage& target, const QPainterPath& shape, const Shadow& shadow, qreal dpr) {
    // The mask has the target's pixel size and a ratio of 1, so the scale is applied by hand and
    // both images line up pixel for pixel.
    QImage mask(target.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(0, shadow.dy);
        p.fillPath(shape, Qt::black);
    }
    const int w = mask.width();
    const int h = mask.height();
    std::vector<float> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[static_cast<std::size_t>(y) * w + x] = static_cast<float>(qAlpha(line[x]));
        }
    }
    // The blur works on device pixels, hence the factor: blur 18 gives sigma 9 at ratio 1 and 18
    // at ratio 2.
    gaussianBlur(alpha, w, h, shadow.blur / 2 * dpr);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a =
                alpha[static_cast<std::size_t>(y) * w + x] * static_cast<float>(shadow.opacity);
            // Black has zero colour channels at every alpha, so the pixel is valid premultiplied
            // as it stands. Full coverage of 255 at opacity 0.28 becomes 71.
            line[x] = qRgba(0, 0, 0, std::clamp(static_cast<int>(std::lround(a)), 0, 255));
        }
    }
    QPainter p(&target);
    p.drawImage(0, 0, mask);
}

using CacheKey = std::tuple<int, int, qreal, bool, QRgb>;

struct Cache {
    std::mutex mutex;
    std::map<CacheKey, QImage> images;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

} // namespace

namespace HudCard {

QMarginsF shadowMargins() {
    qreal left = 0, top = 0, bottom = 0;
    for (const Shadow& s : shadows) {
        // Three sigmas hold nearly all of a Gaussian, and one pixel is spare. The large shadow
        // reaches 27 + 1 = 28; shifted down by 10, it needs 18 above and 38 below, which also
        // covers the small shadow.
        const qreal reach = std::ceil(s.blur / 2 * 3) + 1;
        left = std::max(left, reach);
        top = std::max(top, reach - s.dy);
        bottom = std::max(bottom, reach + s.dy);
    }
    return {left, top, left, bottom};
}

QImage image(QSizeF size, std::optional<QColor> tint, qreal devicePixelRatio) {
    const qreal dpr = std::isfinite(devicePixelRatio) && devicePixelRatio > 0
                          ? std::min<qreal>(devicePixelRatio, 8)
                          : 1;
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 ||
        size.height() <= 0) {
        return {};
    }
    const QMarginsF m = shadowMargins();
    const QSizeF full = size.grownBy(m);
    // Checked with the margins included, and before the sizes are rounded to int, so huge values
    // never reach that conversion.
    if (full.width() * dpr > maxImageSide || full.height() * dpr > maxImageSide) {
        return {};
    }
    // Sizes are keyed to the device pixel, so sub-pixel jitter of a layout does not re-render.
    const int keyW = static_cast<int>(std::lround(size.width() * dpr));
    const int keyH = static_cast<int>(std::lround(size.height() * dpr));
    // The flag tells a card without a tint from one tinted fully transparent black, whose colour
    // value is also 0.
    const CacheKey key{keyW, keyH, dpr, tint.has_value(), tint ? tint->rgba() : 0};

    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.images.find(key); it != c.images.end()) {
            return it->second;
        }
    }

    // The card is rendered at the rounded size, not the requested one, so the image depends on the
    // key alone: at ratio 1, widths 100.3 and 99.8 both give 100.
    const QSizeF cardSize(keyW / dpr, keyH / dpr);
    const QSize pixels(
        static_cast<int>(std::ceil((cardSize.width() + m.left() + m.right()) * dpr)),
        static_cast<int>(std::ceil((cardSize.height() + m.top() + m.bottom()) * dpr)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return {};
    }
    result.fill(Qt::transparent);
    const RoundedRect shape{QRectF(QPointF(m.left(), m.top()), cardSize), cornerRadius};
    const QPainterPath path = shape.path();
    for (const Shadow& s : shadows) {
        paintShadow(result, path, s, dpr);
    }
    {
        QPainter p(&result);
        p.scale(dpr, dpr);
        hudSurface(p, shape, tint);
    }
    // Set only after painting: the painters above scale by the ratio themselves, and an image
    // already carrying it would be scaled twice.
    result.setDevicePixelRatio(dpr);

    // The lock is not held while rendering, so two threads may render the same card. emplace()
    // then keeps the first image, and each caller still returns a complete one.
    std::lock_guard lock(c.mutex);
    if (c.images.size() >= maxCachedImages) {
        c.images.clear();
    }
    c.images.emplace(key, result);
    return result;
}

void clearCache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Images already handed out stay valid, as QImage shares its pixels by reference count.
    c.images.clear();
}

} // namespace HudCard

void hudCard(QPainter& painter, const QRectF& rect, std::optional<QColor> tint) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QImage image = HudCard::image(rect.size(), tint, dpr);
    if (image.isNull()) {
        return;
    }
    const QMarginsF m = HudCard::shadowMargins();
    // The image carries its ratio, so it is drawn at its logical size; moving it back by the
    // margins puts the card itself on `rect` and lets the shadows spill outside.
    painter.drawImage(QPointF(rect.left() - m.left(), rect.top() - m.top()), image);
}

} // namespace pelu::orb::Theme
