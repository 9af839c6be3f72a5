/*
 * Wraps and paints a text through a TextBlock built anew for each call, so measuring, listing the
 * lines and painting follow the same wrapping rules and no layout is cached that a resize could
 * make stale.
 */
#include "orb/CardText.h"

#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/TextBlock.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

CardText::CardText(QString text, TextFont font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color),
      maxLines_(std::max(1, maxLines)) {
    // Clicks pass through to the widget beneath, so text on a row does not block its press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QString> CardText::shownLines() const {
    return TextBlock(text_, font_, width(), maxLines_).lines();
}

int CardText::naturalWidth() const {
    return ceilInt(font_.advance(bridge::oneLine(text_)));
}

int CardText::heightForWidth(int width) const {
    return ceilInt(TextBlock(text_, font_, std::max(width, 1), maxLines_).height());
}

QSize CardText::sizeHint() const {
    // Without a width yet, the text asks for the room it needs on one line.
    const int w = width() > 0 ? width() : naturalWidth();
    return {w, heightForWidth(w)};
}

void CardText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextBlock(text_, font_, std::max(width(), 1), maxLines_).paint(painter, QPointF(0, 0), color_);
}

} // namespace pelu::orb
