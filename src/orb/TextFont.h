#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace pelu::orb {

// A font at a pixel size that may lie between whole pixels, such as 12.5 px.
//
// Qt loads a font only at whole pixel sizes (a QFont asked for 12.5 px draws at 13), so a size
// between two is loaded at a whole multiple of itself (25 px for 12.5 px) and drawn under a
// painter scaled down by that multiple; its measures are the loaded font's, scaled down alike.
// A whole size is loaded as it is, and measures and draws exactly as the plain QFont.
class TextFont {
public:
    TextFont() = default;
    // `font` at its own size. Implicit: a QFont at a whole size goes wherever a TextFont does.
    TextFont(QFont font);
    // `font` at `pixelSize`, kept to a quarter pixel; clamped to 1 … 1000, 1 when not a number.
    TextFont(QFont font, qreal pixelSize);

    // The size shown, in logical pixels.
    qreal pixelSize() const;
    // How many times larger than the size shown the font is loaded: 1 for a whole size.
    int scale() const { return scale_; }
    // The font Qt loads, at scale() × pixelSize(). Only a whole size's can be handed to a
    // widget that draws with it itself.
    const QFont& loaded() const { return loaded_; }

    // Measures at the size shown, in logical pixels (as QFontMetricsF's).
    qreal ascent() const;
    qreal height() const;
    qreal lineSpacing() const;
    qreal advance(const QString& text) const;
    // `text` cut to `width` with "…" (as QFontMetricsF::elidedText).
    QString elidedText(const QString& text, Qt::TextElideMode mode, qreal width) const;

    // Draws `text` in the painter's pen, its baseline starting at `baselineLeft`.
    void draw(QPainter& painter, QPointF baselineLeft, const QString& text) const;
    // Draws `text` placed in `rect` by the alignment and text `flags` of QPainter::drawText.
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) const;

    bool operator==(const TextFont&) const = default;

private:
    QFont loaded_;
    int scale_ = 1;
};

} // namespace pelu::orb
