#include "orb/CardScrollArea.h"

#include <QPalette>
#include <QScrollBar>

namespace pelu::orb {

void styleThinScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px;"
        " min-height: 18px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

CardScrollArea::CardScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    static_assert(barWidth == 6, "the width in styleThinScrollBar");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setPalette(palette);
    styleThinScrollBar(verticalScrollBar());
    // The content is laid out by its card, at the size the card gives it.
    setWidgetResizable(false);
    setWidget(content);
    // Nothing of the area paints: the card's surface shows through (setWidget turned the
    // content's background on).
    content->setAutoFillBackground(false);
    for (QWidget* clear : {static_cast<QWidget*>(this), viewport(), content}) {
        clear->setAttribute(Qt::WA_NoSystemBackground);
    }
}

} // namespace pelu::orb
