#include "orb/TextBlock.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace pelu::orb {

TextBlock::TextBlock(QString text, TextFont font, qreal width, int maxLines)
    : font_(std::move(font)), width_(width) {
    lineHeight_ = std::ceil(font_.lineSpacing());
    // No line holds more characters than it is pixels wide, so the lines shown never need more
    // of the text than that: the rest is never laid out, however long the text.
    const qint64 room = static_cast<qint64>(maxLines) * static_cast<qint64>(std::ceil(width_)) + 1;
    const bool cut = room < text.size();
    if (cut) {
        qsizetype end = static_cast<qsizetype>(room);
        if (text.at(end - 1).isHighSurrogate())
            --end;
        text.truncate(end);
    }
    // Hard line breaks stay line breaks; QTextLayout wants them as U+2028.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    // Laid out in the font as loaded, at its scale.
    QTextLayout layout(text, font_.loaded());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width_ * font_.scale());
        if (static_cast<int>(lines_.size()) == maxLines) {
            truncated_ = true;
            break;
        }
        lastStart = line.textStart();
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
            shown.chop(1);
        lines_.push_back(shown);
    }
    layout.endLayout();
    truncated_ = truncated_ || cut;
    if (truncated_ && !lines_.empty()) {
        // The last line runs on into the rest of the text, cut to the width with "…".
        const QChar ellipsis(0x2026);
        QString& last = lines_.back();
        QString rest = text.mid(lastStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString elided = font_.elidedText(rest, Qt::ElideRight, width_);
        if (elided.endsWith(ellipsis))
            last = elided;
        else // the cut falls on a hard line break
            last = font_.elidedText(last + ellipsis, Qt::ElideRight, width_);
    }
    height_ = lineHeight_ * static_cast<qreal>(lines_.size());
}

void TextBlock::paint(QPainter& painter, QPointF topLeft, const QColor& color) const {
    painter.save();
    painter.setPen(color);
    qreal y = topLeft.y() + font_.ascent();
    for (const QString& line : lines_) {
        font_.draw(painter, QPointF(topLeft.x(), y), line);
        y += lineHeight_;
    }
    painter.restore();
}

} // namespace pelu::orb
