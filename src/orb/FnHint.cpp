/*
 * Measures and paints a one-line hint beside a small framed key, the pair centred in the widget.
 * Sizing and painting go through the same helpers for the key cap and the fonts, so both reckon
 * with the same letters. The text is flattened to one line in both, and painting shortens it with
 * an ellipsis when the width is too small.
 */
#include "orb/FnHint.h"

#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

namespace {

TextFont keyCapFont() {
    return monoText(9.5, QFont::Bold);
}

QFont hintFont() {
    return Theme::roundedFont(11);
}

constexpr qreal capPadX = 5;
constexpr qreal capPadY = 1;
constexpr qreal hintGap = 5;

// The padding counts on both sides: a key 12 wide and 11 high gets a cap of 22 by 13.
QSizeF keyCapSize(const QString& key) {
    const TextFont font = keyCapFont();
    return {font.advance(key) + 2 * capPadX, font.height() + 2 * capPadY};
}

} // namespace

FnHint::FnHint(QString text, QWidget* parent, QString key)
    : QWidget(parent), text_(std::move(text)), key_(std::move(key)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize FnHint::sizeHint() const {
    const QSizeF cap = keyCapSize(key_);
    const QFontMetricsF metrics(hintFont());
    const int w =
        width() > 0
            ? width()
            : ceilInt(cap.width() + hintGap + metrics.horizontalAdvance(bridge::oneLine(text_)));
    return {w, ceilInt(std::max(cap.height(), metrics.height()))};
}

void FnHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF cap = keyCapSize(key_);
    const QFontMetricsF metrics(hintFont());
    // At width 200 with a cap of 22, the text may take 173; if it needs 100, the total is 127 and
    // the cap starts at 36.5. The floors at 0 keep a narrow widget from a negative room or a start
    // left of its edge.
    const qreal room = std::max<qreal>(width() - cap.width() - hintGap, 0);
    const QString shown = metrics.elidedText(bridge::oneLine(text_), Qt::ElideRight, room);
    const qreal total = cap.width() + hintGap + metrics.horizontalAdvance(shown);
    const qreal x = std::max<qreal>((width() - total) / 2, 0);
    const qreal mid = height() / 2.0;

    const QRectF capRect(x, mid - cap.height() / 2, cap.width(), cap.height());
    // The half-pixel inset keeps the 1 px stroke inside capRect.
    painter.strokePath(Theme::RoundedRect{capRect.adjusted(0.5, 0.5, -0.5, -0.5), 3.5}.path(),
                       QPen(Theme::textTertiary(), 1));
    painter.setPen(Theme::textSecondary());
    keyCapFont().draw(painter, capRect, Qt::AlignCenter | Qt::TextSingleLine, key_);

    painter.setFont(hintFont());
    painter.setPen(Theme::textTertiary());
    painter.drawText(QRectF(capRect.right() + hintGap, 0, room, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace pelu::orb
