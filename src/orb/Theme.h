#pragma once

#include "orb/TextFont.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPainter;

// The palette and the card surfaces every orb view shares. Sizes are logical pixels.
namespace pelu::orb::Theme {

inline QColor accent() {
    return QColor::fromRgbF(0.36f, 0.85f, 1.0f);
}
inline QColor danger() {
    return QColor::fromRgbF(1.0f, 0.45f, 0.62f);
}
inline QColor success() {
    return QColor::fromRgbF(0.38f, 0.92f, 0.7f);
}
inline QColor violet() {
    return QColor::fromRgbF(0.55f, 0.49f, 1.0f);
}
inline QColor background() {
    return QColor::fromRgbF(0.067f, 0.078f, 0.122f);
}
inline QColor faceInk() {
    return QColor::fromRgbF(0.08f, 0.07f, 0.2f);
}
// White at `opacity`.
inline QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}
// `color` with its opacity scaled by `opacity`.
QColor withOpacity(QColor color, qreal opacity);
inline QColor cardFill() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.055f);
}
inline QColor hairline() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f);
}
inline QColor textSecondary() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.58f);
}
inline QColor textTertiary() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.36f);
}

// The two ends of the brand gradient: leading (left) and trailing (right) edge.
inline QColor brandGradientLeading() {
    return QColor::fromRgbF(0.42f, 0.84f, 1.0f);
}
inline QColor brandGradientTrailing() {
    return QColor::fromRgbF(0.55f, 0.55f, 1.0f);
}
// The brand gradient laid across `rect`, from its left edge to its right edge.
QLinearGradient brandGradient(const QRectF& rect);

// The family of the rounded face all orb text uses; Qt falls back when it is not installed.
inline constexpr const char* roundedFamily = "Quicksand";
// The rounded face at a pixel size and weight, for text the orb draws itself; the size may lie
// between whole pixels.
TextFont roundedText(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The rounded face at a whole pixel size, for widgets that draw their text themselves. A size
// between whole pixels needs roundedText(): a QFont would draw it at the nearest whole size.
QFont roundedFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont roundedFont(double pixelSize, QFont::Weight weight = QFont::Normal) = delete;

// A rounded rectangle with continuous (smooth) corners. The corner curve starts further along
// each edge than a circular arc would, so the straight edges blend into the corners.
struct RoundedRect {
    QRectF rect;
    qreal radius = 0;

    QPainterPath path() const;
    // The same shape moved `by` inwards on every side, radius shrunk to match.
    RoundedRect inset(qreal by) const;

    bool operator==(const RoundedRect&) const = default;
};

// Behind a box of `rect`: a 10 px continuous rounded rectangle filled with the tint at
// opacity 0.12, or with cardFill() without a tint. No border.
void cardBackground(QPainter& painter, const QRectF& rect, std::optional<QColor> tint = {});

// The floating-card surface in `shape`, back to front: the dark base, a white sheen fading out
// by the middle, with a tint a tinted wash fading out by 45 % of the height, and a 1 px
// hairline border lying wholly inside the edge.
void hudSurface(QPainter& painter, const RoundedRect& shape, std::optional<QColor> tint = {});

// The look of every floating card and bubble: hudSurface() with a 16 px continuous corner,
// over two soft black shadows (opacity 0.28, blur 18, 10 px down; opacity 0.18, blur 2, 1 px
// down). The whole background, shadows included, is rendered once per card size, tint and
// device pixel ratio and then reused from a cache; painting a frame only blits it.
namespace HudCard {
inline constexpr qreal cornerRadius = 16;
// Every card and bubble beside the orb is this wide, its content inset by the padding.
inline constexpr int width = 360;
inline constexpr int padding = 15;
inline constexpr int contentWidth = width - 2 * padding;
// How far the cached image reaches beyond the card's rect on each side (room for the shadows).
QMarginsF shadowMargins();
// The cached background of a card of `size`: the image is size + shadowMargins(), in device
// pixels of `devicePixelRatio`, with the card's top-left at (left margin, top margin).
QImage image(QSizeF size, std::optional<QColor> tint = {}, qreal devicePixelRatio = 1);
// Empties the cache (for tests and on a change of screens).
void clearCache();
} // namespace HudCard

// Paints the card background for a card occupying `rect`; the caller draws the content on top.
void hudCard(QPainter& painter, const QRectF& rect, std::optional<QColor> tint = {});

} // namespace pelu::orb::Theme
