/*
 * Draws a row of dots whose rectangles are computed anew at each paint. setCurrent() records the
 * old and new page and restarts the animation, whose ticks ask for repaints. paintEvent() then
 * takes the running animation's value to rectsAt(), or uses dotRects() when nothing moves.
 */
#include "windows/ProgressDots.h"

#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>

namespace pelu::windows {

ProgressDots::ProgressDots(int count, int current, QWidget* parent)
    : QWidget(parent), count_(std::max(0, count)), current_(current), previous_(current) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(animationMilliseconds);
    // OutBack runs past 1 before it settles, so the new dot briefly grows beyond its final length.
    animation_.setEasingCurve(QEasingCurve::OutBack);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    updateName();
}

void ProgressDots::setCurrent(int current) {
    if (current == current_)
        return;
    // Saved before current_ is overwritten, as rectsAt() shrinks this dot. A change in
    // mid-animation starts with the last target at full length.
    previous_ = current_;
    current_ = current;
    updateName();
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    animation_.stop();
    animation_.start();
    update();
}

void ProgressDots::updateName() {
    setAccessibleName(count_ > 0 && current_ >= 0 && current_ < count_
                          ? tr("Page %1 of %2").arg(current_ + 1).arg(count_)
                          : QString());
}

std::vector<QRectF> ProgressDots::rectsAt(int from, qreal progress) const {
    std::vector<qreal> lengths;
    qreal total = 0;
    for (int i = 0; i < count_; ++i) {
        const qreal target = i == current_ ? currentLength : dotSize;
        const qreal start = i == from ? currentLength : dotSize;
        // The floor matters on the overshoot: at progress 1.1 the old dot would be 18 − 12 × 1.1 =
        // 4.8 px long and is held at 6.
        lengths.push_back(std::max(dotSize, start + (target - start) * progress));
        total += lengths.back() + (i > 0 ? spacing : 0);
    }
    std::vector<QRectF> rects;
    qreal x = (width() - total) / 2;
    const qreal y = (height() - dotSize) / 2;
    for (const qreal length : lengths) {
        rects.emplace_back(x, y, length, dotSize);
        x += length + spacing;
    }
    return rects;
}

std::vector<QRectF> ProgressDots::dotRects() const {
    return rectsAt(current_, 1);
}

QSize ProgressDots::sizeHint() const {
    if (count_ == 0)
        return {0, 0};
    // Four dots take 4 × 6 + 3 × 6 + 12 = 54 px. Room for one stretched dot is counted even when
    // current_ is out of range, so the size does not depend on the page.
    const qreal width = count_ * dotSize + (count_ - 1) * spacing + (currentLength - dotSize);
    return {qCeil(width), qCeil(dotSize)};
}

void ProgressDots::paintEvent(QPaintEvent*) {
    const bool moving = animation_.state() == QAbstractAnimation::Running;
    const std::vector<QRectF> rects =
        moving ? rectsAt(previous_, animation_.currentValue().toReal()) : dotRects();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < int(rects.size()); ++i) {
        painter.setBrush(i == current_ ? orb::Theme::accent() : QColor::fromRgbF(1, 1, 1, 0.15));
        painter.drawRoundedRect(rects[i], dotSize / 2, dotSize / 2);
    }
}

} // namespace pelu::windows
