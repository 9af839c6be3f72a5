/*
 * Lays out and paints one selectable answer: a drawn mark on the left and wrapped text beside it.
 * heightForWidth() and paintEvent() build the same text blocks from the same cleaned strings,
 * fonts and wrap width, so a change to one must be made in the other or the text will not fit its
 * row. Selection changes the mark and the colours, not the height.
 */
#include "orb/OptionRow.h"

#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace pelu::orb {

namespace {

// Labels and descriptions wrap to as many lines as they need, and the row grows instead of cutting
// them.
constexpr int unlimitedLines = std::numeric_limits<int>::max();
constexpr int markSize = 14;
constexpr int markTop = 1;
constexpr int optionStackGap = 2;

QFont descriptionFont() {
    return Theme::roundedFont(11);
}

void paintMark(QPainter& painter, const QRectF& box, OptionRow::Mark mark, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // In the 14 px box this leaves an outline of 11.5 px; the pen adds 0.65 px around it, which
    // still falls within the box.
    const QRectF outline = box.adjusted(1.25, 1.25, -1.25, -1.25);
    const QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
    case OptionRow::Mark::circle:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outline);
        break;
    case OptionRow::Mark::filledCircle:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outline);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The last two arguments are radii: 14 * 0.24 gives a dot of radius 3.36.
        painter.drawEllipse(box.center(), box.width() * 0.24, box.height() * 0.24);
        break;
    case OptionRow::Mark::square:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::RoundedRect{outline, 3}.path());
        break;
    case OptionRow::Mark::checkedSquare: {
        painter.fillPath(Theme::RoundedRect{box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5}.path(), color);
        QPainterPath tick;
        // Fractions of the box, so that the tick scales with it: in a 14 px box it runs from
        // (3.78, 7.28) down to (6.16, 9.66) and up to (10.36, 4.62).
        tick.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.69);
        tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.33);
        painter.strokePath(
            tick, QPen(Theme::background(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    }
    painter.restore();
}

} // namespace

OptionRow::OptionRow(int number, bridge::ClaudeQuestion::Option option, bool selected, bool multi,
                     std::function<void()> action, QWidget* parent)
    : CardRow(std::move(action), parent), number_(number), option_(std::move(option)),
      selected_(selected), multi_(multi) {}

OptionRow::Mark OptionRow::mark(bool multi, bool selected) {
    if (multi) {
        return selected ? Mark::checkedSquare : Mark::square;
    }
    return selected ? Mark::filledCircle : Mark::circle;
}

void OptionRow::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        // A repaint is enough, since heightForWidth() does not read the selection.
        update();
    }
}

// heightForWidth() and paintEvent() dereference the description only after this returns true. An
// empty description counts as none, so it adds no gap below the label.
bool OptionRow::showsDescription() const {
    return option_.description && !option_.description->empty();
}

int OptionRow::heightForWidth(int width) const {
    const int wrapWidth = textWidth(width, markSize);
    qreal text = TextBlock(bridge::cleanText(option_.label), titleFont(), wrapWidth, unlimitedLines)
                     .height();
    if (showsDescription()) {
        text += optionStackGap + TextBlock(bridge::cleanText(*option_.description),
                                           descriptionFont(), wrapWidth, unlimitedLines)
                                     .height();
    }
    // The mark needs 1 + 14 = 15 px. A label of 16 px and a description of 14 px make 16 + 2 + 14
    // = 32, so the text decides; text lower than 15 px leaves the height to the mark.
    return std::max(markTop + markSize, ceilInt(text)) + 2 * paddingY;
}

void OptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF r = beginPaint(painter);
    Theme::cardBackground(painter, r,
                          selected_ ? std::optional<QColor>(Theme::accent()) : std::nullopt);
    const QRectF box(paddingX, paddingY + markTop, markSize, markSize);
    paintMark(painter, box, mark(multi_, selected_),
              selected_ ? Theme::accent() : Theme::textTertiary());

    const int wrapWidth = textWidth(width(), markSize);
    const qreal x = box.right() + gap;
    const TextBlock label(bridge::cleanText(option_.label), titleFont(), wrapWidth, unlimitedLines);
    label.paint(painter, QPointF(x, paddingY), Qt::white);
    if (showsDescription()) {
        TextBlock(bridge::cleanText(*option_.description), descriptionFont(), wrapWidth,
                  unlimitedLines)
            .paint(painter, QPointF(x, paddingY + label.height() + optionStackGap),
                   Theme::textSecondary());
    }
}

} // namespace pelu::orb
