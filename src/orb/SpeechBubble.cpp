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
// Room around the text's picture for glyphs that reach past their line.
constexpr qreal pictureMargin = 2;

TextFont bubbleFont() {
    return Theme::roundedText(12.5, QFont::Medium);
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
    if (text != text_) {
        layout_.reset();
        picture_ = QPixmap();
    }
    text_ = text;
    color_ = color;
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

const TextBlock& SpeechBubble::layout() const {
    if (!layout_) {
        layout_.emplace(layoutText(text_));
        ++layoutsMade_;
    }
    return *layout_;
}

const QPixmap& SpeechBubble::picture(qreal devicePixelRatio) const {
    if (picture_.isNull() || picture_.devicePixelRatio() != devicePixelRatio) {
        const TextBlock& text = layout();
        const QSizeF size(text.width() + 2 * pictureMargin, text.height() + 2 * pictureMargin);
        picture_ = QPixmap(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                           static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
        picture_.setDevicePixelRatio(devicePixelRatio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        painter.setRenderHint(QPainter::Antialiasing);
        text.paint(painter, QPointF(pictureMargin, pictureMargin), Qt::white);
    }
    return picture_;
}

QSize SpeechBubble::sizeHint() const {
    const qreal content = std::max(layout().height(), PulseDot::frameSize + dotTop);
    return {cardWidth, static_cast<int>(std::ceil(content + 2 * padY))};
}

void SpeechBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PulseDot{color_, false}.paint(
        painter, QRectF(padX, padY + dotTop, PulseDot::frameSize, PulseDot::frameSize), 0);
    painter.drawPixmap(
        QPointF(padX + PulseDot::frameSize + dotGap - pictureMargin, padY - pictureMargin),
        picture(devicePixelRatioF()));
}

} // namespace pelu::orb
