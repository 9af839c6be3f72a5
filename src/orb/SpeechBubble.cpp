#include "orb/SpeechBubble.h"

#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QPainter>
#include <cmath>

namespace pelu::orb {

namespace {

constexpr qreal padX = 12;
constexpr qreal padY = 9;
constexpr qreal dotGap = 7;
constexpr qreal dotTop = 2;

QFont bubbleFont() {
    return Theme::roundedFont(12.5, QFont::Medium);
}

TextBlock layoutText(const QString& text) {
    return TextBlock(text, bubbleFont(),
                     SpeechBubble::cardWidth - 2 * padX - PulseDot::frameSize - dotGap,
                     SpeechBubble::maxLines);
}

} // namespace

SpeechBubble::SpeechBubble(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpeechBubble::set(const QString& text, const QColor& color) {
    if (text == text_ && color == color_)
        return;
    text_ = text;
    color_ = color;
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

QSize SpeechBubble::sizeHint() const {
    const qreal content = std::max(layoutText(text_).height(), PulseDot::frameSize + dotTop);
    return {cardWidth, static_cast<int>(std::ceil(content + 2 * padY))};
}

void SpeechBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PulseDot{color_, false}.paint(
        painter, QRectF(padX, padY + dotTop, PulseDot::frameSize, PulseDot::frameSize), 0);
    layoutText(text_).paint(painter, QPointF(padX + PulseDot::frameSize + dotGap, padY), Qt::white);
}

} // namespace pelu::orb
