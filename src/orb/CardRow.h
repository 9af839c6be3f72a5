#pragma once

#include "orb/CardButton.h"
#include "orb/TextFont.h"

#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <functional>

class QPainter;

namespace pelu::orb {

// A row of a card's answers or options: as wide as its column and as tall as its text at that
// width, pressed in the PressStyle look, counting presses inside a 10 px continuous rounded
// rect. A lead (a badge, a mark) stands paddingX in from the left, the text gap beyond it.
class CardRow : public CardButton {
    Q_OBJECT

public:
    // Around the lead and the text, and between them.
    static constexpr int paddingX = 10;
    static constexpr int paddingY = 8;
    static constexpr int gap = 9;

    bool hasHeightForWidth() const override { return true; }
    // As wide as the row (the card's content width before it has one), and as tall as that
    // width needs.
    QSize sizeHint() const override;

protected:
    CardRow(std::function<void()> action, QWidget* parent);

    // The face of a row's title.
    static TextFont titleFont();
    // The width left for the text in a row `width` wide whose lead is `leadWidth` wide; at
    // least 1.
    static int textWidth(int width, int leadWidth);

    QPainterPath hitShape() const override;
    // Readies `painter` for the row: antialiased, and in the press look while pressed. Returns
    // the row's rect.
    QRectF beginPaint(QPainter& painter) const;
};

} // namespace pelu::orb
