#pragma once

#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <cstddef>
#include <deque>

namespace pelu::orb {

// What the orb says, beside it: a still dot in the mood's colour and the text, 360 wide; the
// height follows the text, at most 16 lines. It stands on the card surface tinted by the same
// colour, which its parent paints (the surface's shadow reaches beyond the bubble). The text's
// control and format characters are left out, as the cards leave them out of agents' text: a
// project is named by its folder, whose name could otherwise turn the sentence round.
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

    // How many texts have been laid out: once for each text not among the last few shown,
    // whatever asks for the size or paints in between.
    int layoutsMade() const { return layoutsMade_; }

    // How many of the last texts shown are kept laid out and drawn: the same few notices come
    // back all day, one session after another.
    static constexpr std::size_t keptTexts = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A text laid out, and drawn once into a picture at the screen's pixel ratio: a glyph of
    // the colour emoji font is decoded from PNG each time it is shaped, so it is shaped once.
    struct Kept {
        QString text;
        TextBlock layout;
        QPixmap picture;
    };

    Kept& kept() const; // the shown text's, made or brought to the front
    const QPixmap& picture(qreal devicePixelRatio) const;

    QString text_;
    QColor color_;
    mutable std::deque<Kept> kept_; // the latest first, at most keptTexts
    mutable int layoutsMade_ = 0;
};

} // namespace pelu::orb
