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

TextFont choiceFont() {
    return Theme::roundedText(12.5, QFont::DemiBold);
}

int choiceTitleWidth(int width) {
    return std::max(width - ChoiceRow::paddingX - badgeSize - ChoiceRow::gap - ChoiceRow::paddingX,
                    1);
}

} // namespace

ChoiceRow::ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
                     QWidget* parent)
    : CardButton(std::move(action), parent), number_(number), title_(std::move(title)),
      prominent_(prominent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QString> ChoiceRow::shownTitle() const {
    return TextBlock(title_, choiceFont(), choiceTitleWidth(width()), maxTitleLines).lines();
}

int ChoiceRow::heightForWidth(int width) const {
    const qreal text =
        TextBlock(title_, choiceFont(), choiceTitleWidth(width), maxTitleLines).height();
    return std::max(badgeSize, ceilInt(text)) + 2 * ChoiceRow::paddingY;
}

QSize ChoiceRow::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, heightForWidth(w)};
}

QPainterPath ChoiceRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), 10}.path();
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    PressStyle::apply(painter, r, pressed());
    const QPainterPath shape = Theme::RoundedRect{r, 10}.path();
    if (prominent_) {
        painter.fillPath(shape, Theme::brandGradient(r));
    } else {
        painter.fillPath(shape, Theme::cardFill());
    }
    const QColor foreground = prominent_ ? Theme::background() : Theme::white(0.9);

    const QRectF badge(ChoiceRow::paddingX, (r.height() - badgeSize) / 2, badgeSize, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(prominent_ ? Theme::withOpacity(Theme::background(), 0.25)
                                : Theme::cardFill());
    painter.drawEllipse(badge);
    painter.setPen(foreground);
    badgeFont().draw(painter, badge, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(number_));

    const TextBlock title(title_, choiceFont(), choiceTitleWidth(width()), maxTitleLines);
    title.paint(painter, QPointF(badge.right() + ChoiceRow::gap, (r.height() - title.height()) / 2),
                foreground);
}

} // namespace pelu::orb
