/*
 * Measures and draws a caption with the same font and the same upper-cased text, so that the
 * measured size is that of the letters drawn.
 */
#include "orb/HUDLabel.h"

#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace pelu::orb {

// Capitals can take more letters than the original, as "ß" becomes "SS", so sizeHint() measures
// this result rather than `text`.
QString HUDLabel::shownText() const {
    return text.toUpper();
}

QFont HUDLabel::font() {
    QFont f = Theme::roundedFont(10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

QSizeF HUDLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(shownText()), metrics.height()};
}

void HUDLabel::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    painter.restore();
}

} // namespace pelu::orb
