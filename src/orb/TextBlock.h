#pragma once

#include "orb/TextFont.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

class QPainter;

namespace pelu::orb {

// Plain text wrapped to a width, at most `maxLines` lines; a longer text is cut at the end of
// the last line with "…". Text is never interpreted: no markup, no links.
//
// An emoji standing alone costs no more than a letter: it is laid out as a stand-in of its width
// and drawn from its glyphs as found once per font and size (see TextBlock.cpp).
class TextBlock {
public:
    TextBlock(QString text, TextFont font, qreal width, int maxLines);

    // The lines as shown, the last one ending in "…" when the text was cut.
    const std::vector<QString>& lines() const { return lines_; }
    bool truncated() const { return truncated_; }
    // The height of the shown lines.
    qreal height() const { return height_; }
    qreal width() const { return width_; }

    void paint(QPainter& painter, QPointF topLeft, const QColor& color) const;

private:
    // A piece of a line as drawn: text, or one emoji drawn from its kept glyphs.
    struct Run {
        qreal x = 0; // from the line's start
        QString text;
        bool emoji = false;
    };

    TextFont font_;
    qreal width_ = 0;
    qreal lineHeight_ = 0;
    qreal height_ = 0;
    std::vector<QString> lines_;
    std::vector<std::vector<Run>> runs_; // one list per line
    bool truncated_ = false;
};

} // namespace pelu::orb
