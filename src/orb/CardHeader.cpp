/*
 * Draws a card's title line and repaints its dot on a timer that runs only between show and hide.
 * Each tick invalidates just dotRect(), while a changed count repaints the whole widget. Painting
 * places the dot first, then the count at the right edge, and gives the title what is left between
 * them.
 */
#include "orb/CardHeader.h"

#include "orb/CardFonts.h"
#include "orb/HUDLabel.h"
#include "orb/PulseDot.h"
#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pelu::orb {

namespace {

// How far the live halo reaches from the dot's centre at its largest.
constexpr qreal haloReach = PulseDot::dotSize / 2 * 2.2;

} // namespace

CardHeader::CardHeader(QString title, QColor color, int waiting, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), color_(color), waiting_(waiting) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The halo has to fit within the overhang, or the widget's edge would clip it.
    static_assert(PulseDot::frameSize / 2 + haloOverhang >= haloReach);
    // Rounded up to keep within the frame rate: 30 a second would give 34 ms, not 33.
    timer_.setInterval(static_cast<int>(std::ceil(1000.0 / PulseDot::frameRate)));
    connect(&timer_, &QTimer::timeout, this, [this] { update(dotRect()); });
}

int CardHeader::lineHeight() {
    return std::max(static_cast<int>(PulseDot::frameSize), lineHeightOf(HUDLabel::font()));
}

void CardHeader::setWaiting(int waiting) {
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    update();
}

QString CardHeader::queuedText() const {
    if (waiting_ < 1) {
        return {};
    }
    return QStringLiteral("+") + QString::number(waiting_) + QStringLiteral(" queued");
}

QRect CardHeader::dotRect() const {
    // The same centre as the dot in paintEvent(); move one and the other has to follow, or the
    // pulse leaves stale pixels.
    const QPointF c(haloOverhang + PulseDot::frameSize / 2, height() / 2.0);
    const qreal r = haloReach + 1;
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toAlignedRect() & rect();
}

QSize CardHeader::sizeHint() const {
    const qreal w = PulseDot::frameSize + 7 + HUDLabel{title_, color_}.sizeHint().width() + 7 +
                    HUDLabel{queuedText(), Theme::textTertiary()}.sizeHint().width();
    return {ceilInt(w) + 2 * haloOverhang, lineHeight() + 2 * haloOverhang};
}

void CardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF line =
        QRectF(rect()).adjusted(haloOverhang, haloOverhang, -haloOverhang, -haloOverhang);
    const QRectF dot(line.left(), line.center().y() - PulseDot::frameSize / 2, PulseDot::frameSize,
                     PulseDot::frameSize);
    PulseDot{color_, true}.paint(painter, dot, clock_());

    qreal titleRight = line.right();
    if (const QString queued = queuedText(); !queued.isEmpty()) {
        const HUDLabel label{queued, Theme::textTertiary()};
        // The count keeps its full width, so a long title gives way to it, down to a width of 0.
        const qreal w = std::ceil(label.sizeHint().width());
        label.paint(painter, QRectF(line.right() - w, line.top(), w, line.height()));
        titleRight = line.right() - w - 7;
    }
    const qreal titleLeft = dot.right() + 7;
    HUDLabel{title_, color_}.paint(
        painter,
        QRectF(titleLeft, line.top(), std::max<qreal>(titleRight - titleLeft, 0), line.height()));
}

void CardHeader::showEvent(QShowEvent*) {
    timer_.start();
}

void CardHeader::hideEvent(QHideEvent*) {
    timer_.stop();
}

} // namespace pelu::orb
