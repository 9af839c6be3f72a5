/*
 * Backs a fractional text size with a font loaded at a whole multiple of it. The sizing
 * constructor picks that multiple once, and the measuring and drawing methods then convert between
 * the two scales: lengths going to Qt are multiplied by it, measures coming back are divided by
 * it. Callers therefore work in shown pixels throughout.
 */
#include "orb/TextFont.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelu::orb {

namespace {

// The largest multiple tried: a size that no smaller multiple makes whole is kept to the
// nearest quarter pixel.
constexpr int largestScale = 4;

} // namespace

TextFont::TextFont(QFont font) : loaded_(std::move(font)) {}

TextFont::TextFont(QFont font, qreal pixelSize) : loaded_(std::move(font)) {
    const qreal px = std::isfinite(pixelSize) ? std::clamp<qreal>(pixelSize, 1, 1000) : 1;
    // Stops at the first multiple that makes the size whole: 12.5 gives 25 at 2. For 12.3 none of
    // 1, 2 and 3 does, so the loop ends at 4 and 49.2 is rounded to 49, shown as 12.25.
    for (scale_ = 1; scale_ < largestScale; ++scale_) {
        const qreal scaled = px * scale_;
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            break;
    }
    loaded_.setPixelSize(static_cast<int>(std::lround(px * scale_)));
}

qreal TextFont::pixelSize() const {
    // QFont reports -1 for a font sized in points, so the resolved size is asked for instead.
    const int loadedSize =
        loaded_.pixelSize() > 0 ? loaded_.pixelSize() : QFontInfo(loaded_).pixelSize();
    return static_cast<qreal>(loadedSize) / scale_;
}

qreal TextFont::ascent() const {
    return QFontMetricsF(loaded_).ascent() / scale_;
}

qreal TextFont::height() const {
    return QFontMetricsF(loaded_).height() / scale_;
}

qreal TextFont::lineSpacing() const {
    return QFontMetricsF(loaded_).lineSpacing() / scale_;
}

qreal TextFont::advance(const QString& text) const {
    return QFontMetricsF(loaded_).horizontalAdvance(text) / scale_;
}

QString TextFont::elidedText(const QString& text, Qt::TextElideMode mode, qreal width) const {
    return QFontMetricsF(loaded_).elidedText(text, mode, width * scale_);
}

void TextFont::draw(QPainter& painter, QPointF baselineLeft, const QString& text) const {
    painter.save();
    painter.setFont(loaded_);
    if (scale_ != 1) {
        painter.scale(1.0 / scale_, 1.0 / scale_);
        // The painter's scale shrinks positions too, so the baseline is enlarged first to land
        // where the caller asked.
        baselineLeft *= scale_;
    }
    painter.drawText(baselineLeft, text);
    painter.restore();
}

void TextFont::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) const {
    painter.save();
    painter.setFont(loaded_);
    QRectF area = rect;
    if (scale_ != 1) {
        painter.scale(1.0 / scale_, 1.0 / scale_);
        area = QRectF(rect.topLeft() * scale_, rect.size() * scale_);
    }
    painter.drawText(area, flags, text);
    painter.restore();
}

} // namespace pelu::orb
