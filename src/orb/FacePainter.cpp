/*
 * Paints a list of face layers back to front through a QPainter, turning to kept pictures where
 * drawing would repeat itself. Both entry points lead to paintLayers, which draws single layers
 * itself, sends blurred ones to paintSoft and hands runs of equal nonzero group to paintGroup.
 * paintGroup tries an exact picture, then direct drawing for a run changing inside, then a placed
 * picture, and only then renders a new exact one. Every fallback and every picture comes back to
 * paintLayers with grouping off, which ends the recursion. The caches are members changed without
 * locking, so one instance must serve one thread at a time.
 */
#include "orb/FacePainter.h"

#include "orb/Theme.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace pelu::orb {

namespace {

// Three passes of a box blur over an 8-bit mask approximate a Gaussian of deviation sigma.
void blurMask(QImage& mask, double sigma) {
    if (sigma <= 0)
        return;
    // Three boxes of width b have a combined variance of (b² - 1) / 4, which solved for b gives
    // this root. The window used below is 2 * half + 1, so an even result widens by one: sigma 4
    // gives 8, half 4 and a window of 9.
    const int box = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1))));
    const int half = box / 2;
    const int w = mask.width(), h = mask.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    // Blurs one row or column with a running sum. The values are copied to `line` first because
    // set overwrites the pixels that later steps still have to subtract.
    auto pass = [&](int length, auto get, auto set) {
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = get(i);
        int sum = 0;
        for (int i = -half; i <= half; ++i)
            sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
        // Pixels beyond the ends count as zero but the divisor stays the full window, so the mask
        // fades towards its borders.
        const int count = 2 * half + 1;
        for (int i = 0; i < length; ++i) {
            set(i, sum / count);
            const int out = i - half, in = i + half + 1;
            if (out >= 0)
                sum -= line[static_cast<std::size_t>(out)];
            if (in < length)
                sum += line[static_cast<std::size_t>(in)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) {
            uchar* row = mask.scanLine(y);
            pass(
                w, [&](int x) { return int(row[x]); }, [&](int x, int v) { row[x] = uchar(v); });
        }
        for (int x = 0; x < w; ++x) {
            pass(
                h, [&](int y) { return int(mask.scanLine(y)[x]); },
                [&](int y, int v) { mask.scanLine(y)[x] = uchar(v); });
        }
    }
}

QPainterPath outline(const FaceLayer& layer) {
    switch (layer.shape) {
    // Only the shape's own outline, before the layer's transform; the caller has already put that
    // on the painter.
    case FaceLayer::Shape::ellipse: {
        QPainterPath p;
        p.addEllipse(layer.rect);
        return p;
    }
    case FaceLayer::Shape::roundedRect:
        return Theme::RoundedRect{layer.rect, layer.radius}.path();
    case FaceLayer::Shape::path:
        break;
    }
    return layer.path;
}

// Whether two layers are the same but for their transforms.
bool sameButPlacement(const FaceLayer& a, const FaceLayer& b) {
    // The path is compared last, so its elements are only walked when all else agrees.
    return a.role == b.role && a.shape == b.shape && a.rect == b.rect && a.radius == b.radius &&
           a.fill == b.fill && a.stroke == b.stroke && a.strokeWidth == b.strokeWidth &&
           a.cap == b.cap && a.dashes == b.dashes && a.opacity == b.opacity && a.blur == b.blur &&
           a.group == b.group && a.path == b.path;
}

bool nearlyEqual(const QTransform& a, const QTransform& b) {
    const double x[] = {a.m11(), a.m12(), a.m13(), a.m21(), a.m22(),
                        a.m23(), a.m31(), a.m32(), a.m33()};
    const double y[] = {b.m11(), b.m12(), b.m13(), b.m21(), b.m22(),
                        b.m23(), b.m31(), b.m32(), b.m33()};
    // The tolerance grows with the entry: about 1e-7 near zero, 1e-5 for a translation of 99. The
    // negated test makes a NaN count as different.
    for (int i = 0; i < 9; ++i)
        if (!(std::abs(x[i] - y[i]) <= 1e-7 * (1 + std::abs(x[i]))))
            return false;
    return true;
}

// The affine map that places `count` layers of `from` where those of `to` lie: every transform
// of `to` is the one of `from` followed by it, and nothing else differs. None when there is no
// such map.
std::optional<QTransform> placement(const FaceLayer* from, const FaceLayer* to, std::size_t count) {
    if (count == 0)
        return std::nullopt;
    bool invertible = false;
    const QTransform inverse = from[0].transform.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    // Qt applies the left factor first, so this undoes the first layer's old transform and then
    // applies its new one. Moving from x = 10 to x = 13 gives a translation by 3, which each layer
    // in the loop below, the first included, must then confirm.
    const QTransform map = inverse * to[0].transform;
    if (map.type() == QTransform::TxProject || !map.isInvertible())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
        if (!sameButPlacement(from[i], to[i]) ||
            !nearlyEqual(from[i].transform * map, to[i].transform))
            return std::nullopt;
    return map;
}

// Everything the layers can touch, in the face's coordinates.
QRectF reach(const FaceLayer* layers, std::size_t count) {
    QRectF out;
    for (std::size_t i = 0; i < count; ++i) {
        const FaceLayer& layer = layers[i];
        const QRectF shape =
            layer.shape == FaceLayer::Shape::path ? layer.path.boundingRect() : layer.rect;
        // Padding is added before the transform, so it scales with the layer. Blur 2 and stroke
        // width 1 give 3 * 2 + 1 + 1 = 8 units on each side, the last one leaving room for
        // antialiasing.
        const double pad = 3 * layer.blur + layer.strokeWidth + 1;
        out |= layer.transform.mapRect(shape.adjusted(-pad, -pad, pad, pad));
    }
    return out;
}

long hundredths(double v) {
    // Makes a size usable as an exact map key: 12.344 and 12.341 both become 1234. The clamp keeps
    // the result within 1e8, which fits a 32-bit long, and infinities and NaN become 0.
    return std::isfinite(v) ? std::lround(std::clamp(v, -1e6, 1e6) * 100) : 0;
}

} // namespace

void FacePainter::paint(QPainter& painter, const FaceLayers& layers, QPointF centre) {
    paintLayers(painter, layers, 0, layers.size(), centre, true);
}

QImage FacePainter::render(const FaceLayers& layers, double side, double ratio) {
    QImage image;
    render(image, layers, side, ratio);
    return image;
}

void FacePainter::render(QImage& image, const FaceLayers& layers, double side, double ratio) {
    // Rounded up so that no part of the square is cut off: side 45 at ratio 1.25 is 56.25, hence
    // 57 pixels.
    const int pixels = static_cast<int>(std::ceil(std::clamp(side * ratio, 1.0, 4096.0)));
    // An image that shares its pixels with another holder is replaced, not drawn over, so that
    // holder keeps its picture and no copy is made just to be erased.
    if (image.width() != pixels || image.height() != pixels || !image.isDetached() ||
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, which then works in logical units; the centre passed below relies
    // on that.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, layers, QPointF(side / 2, side / 2));
}

void FacePainter::paintLayers(QPainter& painter, const FaceLayers& layers, std::size_t from,
                              std::size_t to, QPointF centre, bool grouped) {
    // Each layer's transform and opacity are built from these two values, not from what the
    // previous layer left on the painter.
    const QTransform base = painter.transform();
    const double baseOpacity = painter.opacity();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t i = from; i < to; ++i) {
        const FaceLayer& layer = layers[i];
        // A group is a consecutive run: groups 0, 2, 2, 0 send indices 1 up to but not including 3
        // to paintGroup, and the loop resumes at 3. Equal groups separated by another layer form
        // two runs.
        if (grouped && layer.group != 0) {
            std::size_t end = i + 1;
            while (end < to && layers[end].group == layer.group)
                ++end;
            // paintGroup reads the painter's transform as the face's own, so what an earlier layer
            // set must be undone first.
            painter.setTransform(base);
            painter.setOpacity(baseOpacity);
            paintGroup(painter, layers, i, end, centre);
            i = end - 1;
            continue;
        }
        const double opacity =
            std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0, 1.0) : 0;
        if (opacity <= 0 || !layer.transform.isInvertible())
            continue;
        // Applied from left to right: the layer's placement about the face's centre, the move to
        // that centre, then the caller's transform.
        painter.setTransform(layer.transform * QTransform::fromTranslate(centre.x(), centre.y()) *
                             base);
        painter.setOpacity(baseOpacity * opacity);
        // A soft layer is drawn from its fill colour alone, without its stroke. Path layers ignore
        // blur and are drawn sharp.
        if (layer.blur > 0 && layer.shape != FaceLayer::Shape::path) {
            paintSoft(painter, layer);
            continue;
        }
        if (layer.stroke.style() != Qt::NoBrush && layer.strokeWidth > 0) {
            QPen pen(layer.stroke, layer.strokeWidth, Qt::SolidLine, layer.cap,
                     layer.cap == Qt::RoundCap ? Qt::RoundJoin : Qt::MiterJoin);
            if (!layer.dashes.isEmpty()) {
                QList<qreal> pattern;
                for (qreal d : layer.dashes)
                    pattern.append(d / layer.strokeWidth); // Qt counts dashes in pen widths
                pen.setDashPattern(pattern);
            }
            painter.setPen(pen);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.setBrush(layer.fill);
        painter.drawPath(outline(layer));
    }
    painter.restore();
}

void FacePainter::paintGroup(QPainter& painter, const FaceLayers& layers, std::size_t from,
                             std::size_t to, QPointF centre) {
    // The picture is only reused where it lands on the same device pixels as a direct drawing
    // would: under a plain translation by the painter.
    const QTransform& base = painter.transform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (base.type() > QTransform::TxTranslate) {
        paintLayers(painter, layers, from, to, centre, false);
        return;
    }
    // Splits the centre into a whole pixel and a remainder: 30.25 at ratio 2 is 60.5, so pixel 60
    // and fraction 0.5. Moving by whole pixels keeps the fraction, and with it the picture.
    const QPointF device = base.map(centre) * ratio;
    const QPointF pixel(std::floor(device.x()), std::floor(device.y()));
    const QPointF fraction = device - pixel;
    const auto same = [&](const Group& group) {
        if (group.ratio != ratio || group.centreFraction != fraction ||
            group.layers.size() != to - from)
            return false;
        return std::equal(group.layers.begin(), group.layers.end(),
                          layers.begin() + static_cast<std::ptrdiff_t>(from));
    };
    auto found = std::find_if(groups_.begin(), groups_.end(), same);
    // Called only on a miss, because changingInside also records the run. A run that changed and
    // then holds still is drawn directly once; on its next miss it equals the recorded one and can
    // get a picture.
    if (found == groups_.end() && changingInside(layers, from, to)) {
        // The run changes inside from frame to frame (the eyes follow the mouse, say): a
        // picture of it would serve this frame only.
        paintLayers(painter, layers, from, to, centre, false);
        return;
    }
    if (found == groups_.end() && paintPlaced(painter, layers, from, to, centre, ratio))
        return;
    if (found == groups_.end()) {
        // Everything the run can touch, in device pixels around the centre's pixel.
        const QRectF reach = orb::reach(layers.data() + from, to - from);
        // Layers are laid out around (0, 0), so this is relative to the centre's whole pixel. A
        // left edge of -20.2 at ratio 2 with fraction 0.5 gives -39.9, and the floor below takes
        // it to -40.
        const QRectF area((reach.topLeft()) * ratio + fraction, reach.size() * ratio);
        const QRect pixels(QPoint(static_cast<int>(std::floor(area.left())),
                                  static_cast<int>(std::floor(area.top()))),
                           QPoint(static_cast<int>(std::ceil(area.right())),
                                  static_cast<int>(std::ceil(area.bottom()))));
        // A QRect made from two points includes both, so -40 to 40 is 81 pixels wide. Empty or
        // oversized runs are drawn directly and not kept.
        if (!reach.isValid() || !(pixels.width() >= 1 && pixels.height() >= 1 &&
                                  pixels.width() <= 4096 && pixels.height() <= 4096)) {
            paintLayers(painter, layers, from, to, centre, false);
            return;
        }
        Group group;
        group.layers.assign(layers.begin() + static_cast<std::ptrdiff_t>(from),
                            layers.begin() + static_cast<std::ptrdiff_t>(to));
        group.centreFraction = fraction;
        group.ratio = ratio;
        group.origin = pixels.topLeft();
        group.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        group.image.fill(Qt::transparent);
        group.image.setDevicePixelRatio(ratio);
        {
            // The inner block ends this painter before the group, image included, is moved into
            // the list.
            QPainter p(&group.image);
            // Puts the centre at the same fraction of a pixel as on the target: fraction 0.5,
            // origin -40 and ratio 2 give 20.25 logical units, or pixel 40.5.
            paintLayers(p, group.layers, 0, group.layers.size(),
                        (fraction - QPointF(pixels.topLeft())) / ratio, false);
        }
        ++groupsRendered_;
        // The list is ordered by use, so the back is the picture unused for longest.
        if (groups_.size() >= maxCachedGroups)
            groups_.pop_back();
        groups_.push_front(std::move(group));
        found = groups_.begin();
    } else if (found != groups_.begin()) {
        // Splicing relinks the node without copying its images.
        groups_.splice(groups_.begin(), groups_, found);
        found = groups_.begin();
    }
    // Blit at whole device pixels, exactly where the layers would have been drawn.
    painter.save();
    painter.setTransform(QTransform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage((pixel + QPointF(found->origin)) / ratio, found->image);
    painter.restore();
}

bool FacePainter::changingInside(const FaceLayers& layers, std::size_t from, std::size_t to) {
    const std::size_t count = to - from;
    // A group value not met before gets an empty entry, whose size cannot match, so a first sight
    // is never reported as changing. Differing roles likewise count as another run and not as a
    // change.
    FaceLayers& last = lastMissed_[layers[from].group];
    const bool changing =
        last.size() == count &&
        std::equal(last.begin(), last.end(), layers.begin() + static_cast<std::ptrdiff_t>(from),
                   [](const FaceLayer& a, const FaceLayer& b) { return a.role == b.role; }) &&
        !placement(last.data(), layers.data() + from, count);
    // Must follow the comparison, or the run would be compared with itself.
    last.assign(layers.begin() + static_cast<std::ptrdiff_t>(from),
                layers.begin() + static_cast<std::ptrdiff_t>(to));
    return changing;
}

bool FacePainter::paintPlaced(QPainter& painter, const FaceLayers& layers, std::size_t from,
                              std::size_t to, QPointF centre, double ratio) {
    const std::size_t count = to - from;
    for (auto group = groups_.begin(); group != groups_.end(); ++group) {
        // The centre's fraction is not compared here, since this picture is drawn with smoothing
        // at whatever position the map gives.
        if (group->ratio != ratio || group->layers.size() != count)
            continue;
        const auto map = placement(group->layers.data(), layers.data() + from, count);
        if (!map)
            continue;
        // Made once per group from the layers it was kept with, not from the current ones; later
        // frames only need a new map.
        if (group->placed.isNull()) {
            const double scale = placedOversampling * ratio;
            const QRectF area = orb::reach(group->layers.data(), count);
            const QSizeF pixels = area.size() * scale;
            // On false the caller goes on to render an exact picture of the run.
            if (!area.isValid() || !(pixels.width() >= 1 && pixels.height() >= 1 &&
                                     pixels.width() <= 4096 && pixels.height() <= 4096))
                return false;
            group->placedOrigin = area.topLeft();
            group->placed = QImage(static_cast<int>(std::ceil(pixels.width())),
                                   static_cast<int>(std::ceil(pixels.height())),
                                   QImage::Format_ARGB32_Premultiplied);
            group->placed.fill(Qt::transparent);
            group->placed.setDevicePixelRatio(scale);
            QPainter p(&group->placed);
            // Brings the area's top left to the image's corner: an area starting at (-20, -30)
            // puts the centre at (20, 30).
            paintLayers(p, group->layers, 0, count, -area.topLeft(), false);
            ++groupsRendered_;
        }
        if (group != groups_.begin())
            groups_.splice(groups_.begin(), groups_, group);
        const Group& picture = groups_.front();
        painter.save();
        // The map works in the face's coordinates, so it comes before the move to the centre and
        // the caller's transform.
        painter.setTransform(*map * QTransform::fromTranslate(centre.x(), centre.y()) *
                             painter.transform());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The size is taken from the whole pixels of the image, not from the area, so rounding up
        // does not stretch it: 40.3 units at scale 2 become 81 pixels, drawn 40.5 units wide.
        painter.drawImage(QRectF(picture.placedOrigin,
                                 QSizeF(picture.placed.size()) / (placedOversampling * ratio)),
                          picture.placed);
        painter.restore();
        return true;
    }
    return false;
}

void FacePainter::paintSoft(QPainter& painter, const FaceLayer& layer) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& image = softImage(layer, ratio);
    if (image.isNull())
        return;
    // Must equal the padding in softImage, or the picture would be stretched or shifted against
    // the layer's rectangle.
    const double pad = 3 * layer.blur;
    const QRectF target(layer.rect.left() - pad, layer.rect.top() - pad,
                        layer.rect.width() + 2 * pad, layer.rect.height() + 2 * pad);
    if (painter.transform().type() > QTransform::TxTranslate) {
        painter.drawImage(target, image);
        return;
    }
    // Only moved: the picture is blitted as it is, centred at the nearest whole device pixel. A
    // blur spreads over several pixels, so the half pixel at most that this moves it cannot be
    // seen, and a blit without scaling costs a fraction of a filtered one.
    const QPointF centre = painter.transform().map(target.center()) * ratio;
    // With the centre at 50.3 and a picture 21 pixels wide, the corner is 39.8 and rounds to 40.
    const QPointF corner(std::round(centre.x() - image.width() / 2.0),
                         std::round(centre.y() - image.height() / 2.0));
    // The caller places every layer anew: the transform is free to change.
    painter.setTransform(QTransform());
    painter.drawImage(corner / ratio, image);
}

// The reference points into cache_ and lasts only until a later call clears it, so use it before
// asking for another image.
const QImage& FacePainter::softImage(const FaceLayer& layer, double ratio) {
    static const QImage none;
    const QColor color = layer.fill.color();
    // The position is left out on purpose of reuse: the shape is drawn relative to its own
    // rectangle, so a layer that only moves keeps its key.
    const Key key{static_cast<int>(layer.shape),
                  hundredths(layer.rect.width()),
                  hundredths(layer.rect.height()),
                  hundredths(layer.radius),
                  color.rgba(),
                  hundredths(layer.blur),
                  hundredths(ratio)};
    if (auto found = cache_.find(key); found != cache_.end())
        return found->second;

    const double pad = 3 * layer.blur;
    const double w = (layer.rect.width() + 2 * pad) * ratio;
    const double h = (layer.rect.height() + 2 * pad) * ratio;
    // Nothing sensible to draw for empty, absurd or invalid sizes.
    if (!(w >= 1 && h >= 1 && w <= 4096 && h <= 4096))
        return none;
    // The whole cache is dropped when full, and the images still needed are rendered again on
    // demand.
    if (cache_.size() >= maxCachedImages)
        cache_.clear();

    QImage mask(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)),
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        // Set after the scale but applied before it, so it is in logical units: with pad 6 and
        // ratio 2 the shape's left edge lands on pixel 12.
        p.translate(pad - layer.rect.left(), pad - layer.rect.top());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(outline(layer));
    }
    // The mask is in device pixels, so the deviation is scaled to match.
    blurMask(mask, layer.blur * ratio);

    QImage image(mask.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(image.rect(), color);
        // Keeps the flat colour only in proportion to the mask's alpha, which turns the blurred
        // mask into a tinted picture.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    // Set only now, because the fill and the mask above are placed in raw pixels.
    image.setDevicePixelRatio(ratio);
    return cache_.emplace(key, std::move(image)).first->second;
}

} // namespace pelu::orb
