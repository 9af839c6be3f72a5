#pragma once

#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <optional>

namespace pelu::orb {

// What the orb says, beside it: a still dot in the mood's colour and the text verbatim, 360
// wide; the height follows the text, at most 16 lines. It stands on the card surface tinted by
// the same colour, which its parent paints (the surface's shadow reaches beyond the bubble).
class SpeechBubble : public QWidget {
    Q_OBJECT

public:
    explicit SpeechBubble(QWidget* parent = nullptr);

    static constexpr int cardWidth = Theme::HudCard::width;
    static constexpr int maxLines = 16;

    void set(const QString& text, const QColor& color);
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;

    // How many times a text has been laid out: once for each new text, whatever asks for the
    // size or paints in between.
    int layoutsMade() const { return layoutsMade_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TextBlock& layout() const;
    const QPixmap& picture(qreal devicePixelRatio) const;

    QString text_;
    QColor color_;
    // The text laid out, and drawn once into a picture at the screen's pixel ratio: a glyph of
    // the colour emoji font is decoded from PNG each time it is shaped, so it is shaped once.
    mutable std::optional<TextBlock> layout_;
    mutable QPixmap picture_;
    mutable int layoutsMade_ = 0;
};

} // namespace pelu::orb
