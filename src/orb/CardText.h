#pragma once

#include "orb/TextFont.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

namespace pelu::orb {

// Plain text in one font and colour, wrapped to the widget's width, at most maxLines lines
// (a longer text ends in "…"). The text is never interpreted.
class CardText : public QWidget {
    Q_OBJECT

public:
    CardText(QString text, TextFont font, QColor color, int maxLines, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The lines shown at the current width.
    std::vector<QString> shownLines() const;
    // The width of the text on one line, for rows that size to it.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextFont font_;
    QColor color_;
    int maxLines_;
};

} // namespace pelu::orb
