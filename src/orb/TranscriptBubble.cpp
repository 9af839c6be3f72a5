#include "orb/TranscriptBubble.h"

#include "orb/HUDLabel.h"
#include "orb/PulseDot.h"
#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelu::orb {

namespace {

constexpr int bodyWidth = TranscriptBubble::cardWidth - 2 * TranscriptBubble::paddingX;

// How far a live halo reaches from the dot's centre at its largest, plus a pixel of antialiasing.
constexpr qreal dotReach = PulseDot::dotSize / 2 * 2.2 + 1;

TextBlock layoutBody(const TranscriptBubble& bubble) {
    const QFont font =
        bubble.showsHint() ? Theme::roundedFont(13) : Theme::roundedFont(13, QFont::Medium);
    return TextBlock(bubble.body(), font, bodyWidth, TranscriptBubble::maxLines);
}

} // namespace

TranscriptBubble::TranscriptBubble(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(static_cast<int>(std::ceil(1000.0 / PulseDot::frameRate)));
    connect(&timer_, &QTimer::timeout, this, [this] { update(dotRect()); });
    setFixedSize(sizeHint());
}

void TranscriptBubble::setText(const QString& text) {
    if (text == text_)
        return;
    const int before = sizeHint().height();
    text_ = text;
    const QSize size = sizeHint();
    setFixedSize(size);
    updateGeometry();
    update();
    if (size.height() != before)
        emit heightChanged(size.height());
}

QString TranscriptBubble::body() const {
    if (showsHint())
        return hint();
    return QStringLiteral("\u201C") + text_ + QStringLiteral("\u201D");
}

std::vector<QString> TranscriptBubble::shownLines() const {
    return layoutBody(*this).lines();
}

int TranscriptBubble::headerHeight() const {
    return static_cast<int>(
        std::ceil(std::max(PulseDot::frameSize, QFontMetricsF(HUDLabel::font()).height())));
}

QRect TranscriptBubble::dotRect() const {
    const QPointF c(paddingX + PulseDot::frameSize / 2, paddingY + headerHeight() / 2.0);
    return QRectF(c.x() - dotReach, c.y() - dotReach, 2 * dotReach, 2 * dotReach).toAlignedRect() &
           rect();
}

QSize TranscriptBubble::sizeHint() const {
    const qreal content = headerHeight() + spacing + layoutBody(*this).height();
    return {cardWidth, static_cast<int>(std::ceil(content + 2 * paddingY))};
}

void TranscriptBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal header = headerHeight();
    const qreal cy = paddingY + header / 2;
    PulseDot{Theme::accent(), true}.paint(
        painter,
        QRectF(paddingX, cy - PulseDot::frameSize / 2, PulseDot::frameSize, PulseDot::frameSize),
        clock_());
    const qreal labelLeft = paddingX + PulseDot::frameSize + headerSpacing;
    HUDLabel{title(), Theme::accent()}.paint(
        painter, QRectF(labelLeft, paddingY, cardWidth - paddingX - labelLeft, header));
    layoutBody(*this).paint(painter, QPointF(paddingX, paddingY + header + spacing),
                            showsHint() ? Theme::textSecondary() : QColor(Qt::white));
}

void TranscriptBubble::showEvent(QShowEvent*) {
    timer_.start();
}

void TranscriptBubble::hideEvent(QHideEvent*) {
    timer_.stop();
}

} // namespace pelu::orb
