#pragma once

#include <QColor>
#include <QWidget>

namespace pelu::orb {

// What the orb says, beside it: a still dot in the mood's colour and the text verbatim, 360
// wide; the height follows the text, at most 16 lines. It stands on the card surface tinted by
// the same colour, which its parent paints (the surface's shadow reaches beyond the bubble).
class SpeechBubble : public QWidget {
    Q_OBJECT

public:
    explicit SpeechBubble(QWidget* parent = nullptr);

    static constexpr int cardWidth = 360;
    static constexpr int maxLines = 16;

    void set(const QString& text, const QColor& color);
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

} // namespace pelu::orb
