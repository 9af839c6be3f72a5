/*
 * Shows a still dot beside a wrapped text whose height sets the widget's own. set() cleans the
 * text and, if text or colour differ, fixes the size anew and repaints. sizeHint() and
 * paintEvent() both go through kept(), so a recent text keeps its layout, and picture() keeps its
 * drawing for paintEvent() to copy.
 */
#include "orb/SpeechBubble.h"

#include "bridge/Text.h"
#include "orb/PulseDot.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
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
    QString shown = bridge::cleanText(text);
    if (shown == text_ && color == color_)
        return;
    text_ = std::move(shown);
    color_ = color;
    // sizeHint() lays out text_, so the new text must be stored before this.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

// Moves the shown text's entry to the front. The reference holds only until a call for another
// text rearranges the deque.
SpeechBubble::Kept& SpeechBubble::kept() const {
    if (!kept_.empty() && kept_.front().text == text_)
        return kept_.front();
    const auto found = std::find_if(kept_.begin(), kept_.end(),
                                    [this](const Kept& each) { return each.text == text_; });
    if (found != kept_.end()) {
        Kept again = std::move(*found);
        kept_.erase(found);
        kept_.push_front(std::move(again));
    } else {
        kept_.push_front({text_, layoutText(text_), QPixmap()});
        ++layoutsMade_;
        // A ninth text drops the one shown longest ago; the front entry, returned below, stays.
        if (kept_.size() > keptTexts)
            kept_.pop_back();
    }
    return kept_.front();
}

const QPixmap& SpeechBubble::picture(qreal devicePixelRatio) const {
    Kept& shown = kept();
    QPixmap& picture = shown.picture;
    // A new pixel ratio redraws the picture but keeps the layout. At ratio 2, a text of 100 by 20
    // gets 208 by 48 pixels, margins included.
    if (picture.isNull() || picture.devicePixelRatio() != devicePixelRatio) {
        const TextBlock& text = shown.layout;
        const QSizeF size(text.width() + 2 * pictureMargin, text.height() + 2 * pictureMargin);
        picture = QPixmap(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                          static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
        picture.setDevicePixelRatio(devicePixelRatio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // White whatever color_ is, so a change of colour alone can reuse the picture.
        text.paint(painter, QPointF(pictureMargin, pictureMargin), Qt::white);
    }
    return picture;
}

QSize SpeechBubble::sizeHint() const {
    const qreal content = std::max(kept().layout.height(), PulseDot::frameSize + dotTop);
    return {cardWidth, static_cast<int>(std::ceil(content + 2 * padY))};
}

void SpeechBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PulseDot{color_, false}.paint(
        painter, QRectF(padX, padY + dotTop, PulseDot::frameSize, PulseDot::frameSize), 0);
    // Shifted back by the margin inside the picture, so the text itself starts at the padding.
    painter.drawPixmap(
        QPointF(padX + PulseDot::frameSize + dotGap - pictureMargin, padY - pictureMargin),
        picture(devicePixelRatioF()));
}

} // namespace pelu::orb
