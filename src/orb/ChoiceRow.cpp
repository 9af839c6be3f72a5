/*
 * Measures and paints a numbered answer row. The height, the lines reported and the painted title
 * each come from a new TextBlock built from the same text, font, badge width and line limit.
 * Because of that, the height promised to the layout fits what paintEvent draws at that width.
 */
#include "orb/ChoiceRow.h"

#include "orb/CardFonts.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

namespace {

constexpr int badgeSize = 18;

TextFont badgeFont() {
    return Theme::roundedText(10.5, QFont::Bold);
}

} // namespace

ChoiceRow::ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
                     QWidget* parent)
    : CardRow(std::move(action), parent), number_(number), title_(std::move(title)),
      prominent_(prominent) {}

std::vector<QString> ChoiceRow::shownTitle() const {
    return TextBlock(title_, titleFont(), textWidth(width(), badgeSize), maxTitleLines).lines();
}

int ChoiceRow::heightForWidth(int width) const {
    const qreal text =
        TextBlock(title_, titleFont(), textWidth(width, badgeSize), maxTitleLines).height();
    // The badge sets the least height: a title shorter than 18 pixels would otherwise leave the
    // circle cut off by the row's edge.
    return std::max(badgeSize, ceilInt(text)) + 2 * paddingY;
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF r = beginPaint(painter);
    const QPainterPath shape = Theme::RoundedRect{r, 10}.path();
    if (prominent_) {
        painter.fillPath(shape, Theme::brandGradient(r));
    } else {
        painter.fillPath(shape, Theme::cardFill());
    }
    const QColor foreground = prominent_ ? Theme::background() : Theme::white(0.9);

    // The badge and the title are centred separately on the row's height; in a row 40 high the
    // badge starts at (40 - 18) / 2 = 11.
    const QRectF badge(paddingX, (r.height() - badgeSize) / 2, badgeSize, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(prominent_ ? Theme::withOpacity(Theme::background(), 0.25)
                                : Theme::cardFill());
    painter.drawEllipse(badge);
    painter.setPen(foreground);
    badgeFont().draw(painter, badge, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(number_));

    const TextBlock title(title_, titleFont(), textWidth(width(), badgeSize), maxTitleLines);
    title.paint(painter, QPointF(badge.right() + gap, (r.height() - title.height()) / 2),
                foreground);
}

} // namespace pelu::orb
