#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace pelu::orb {

// A caption: the text in capitals, rounded face at 10 px semibold, letter spacing 0.8 px.
struct HUDLabel {
    QString text;
    QColor color;

    // What is shown: the text upper-cased by the Unicode rules, whatever the locale.
    QString shownText() const;
    static QFont font();
    // The space the caption needs.
    QSizeF sizeHint() const;
    // Draws the caption left-aligned and vertically centred in `rect`.
    void paint(QPainter& painter, const QRectF& rect) const;

    bool operator==(const HUDLabel&) const = default;
};

} // namespace pelu::orb
