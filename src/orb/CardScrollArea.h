#pragma once

#include <QScrollArea>

class QScrollBar;
class QWidget;

namespace pelu::orb {

// Gives a vertical scroll bar the cards' look: a thin light handle on nothing, without arrows.
void styleThinScrollBar(QScrollBar* bar);

// The part of a card that scrolls when the card would be taller than the screen: no frame and
// no background of its own, the wheel scrolls it, and only a thin bar (styleThinScrollBar) shows
// while there is more to see. The content keeps its own width; make the area barRoom wider than
// the content, so that the bar sits in the card's padding beside it rather than over it.
class CardScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit CardScrollArea(QWidget* content, QWidget* parent = nullptr);

    static constexpr int barWidth = 6;
    // The bar's width and the gap between it and the content.
    static constexpr int barRoom = barWidth + 3;
};

} // namespace pelu::orb
