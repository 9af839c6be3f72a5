/*
 * Places the panel around the orb's centre and shares the outcome with the overlay. The free
 * functions keep no state: the anchor picks a screen, that screen's visible frame decides the
 * card's sides and the height available, and the panel's frame is then built outwards from the
 * orb's box. OrbGeometry holds the current centre, sides and height limit, and its signals drive
 * whoever lays out by them.
 */
#include "orb/OrbGeometry.h"

#include <algorithm>
#include <cmath>

namespace pelu::orb {

namespace {

// Half-open, unlike QRectF::contains, so a point on the border of two adjoining monitors belongs
// to one: with frames 0–1920 and 1920–3840, x = 1920 is on the second.
bool holds(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

// A usable panel side: a positive finite number, rounded up and kept within what a window
// can be.
std::optional<double> side(double value) {
    // NaN would pass the `<= 0` test, hence the separate finiteness check.
    if (!std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return std::min(std::ceil(value), maxPanelSide);
}

} // namespace

QRectF fallbackVisibleFrame() {
    return QRectF(0, 0, 1440, 900);
}

QPointF startAnchor(const std::optional<Screen>& mainScreen) {
    const QRectF visible = mainScreen ? mainScreen->visibleFrame : fallbackVisibleFrame();
    return QPointF(visible.right() - startInset, visible.top() + startInset);
}

std::optional<Screen> screenAt(QPointF point, const std::vector<Screen>& screens,
                               const std::optional<Screen>& mainScreen) {
    // Matched on the whole frame, so an orb lying over a dock still finds its monitor.
    const auto found = std::find_if(screens.begin(), screens.end(),
                                    [&](const Screen& s) { return holds(s.frame, point); });
    if (found != screens.end()) {
        return *found;
    }
    return mainScreen;
}

std::optional<CardSides> cardSidesAt(QPointF anchor, const std::vector<Screen>& screens,
                                     const std::optional<Screen>& mainScreen) {
    const std::optional<Screen> screen = screenAt(anchor, screens, mainScreen);
    if (!screen) {
        return std::nullopt;
    }
    const QPointF middle = screen->visibleFrame.center();
    return CardSides{.onLeft = middle.x() < anchor.x(), .below = anchor.y() < middle.y()};
}

std::optional<double> panelHeightRoom(QPointF anchor, CardSides sides,
                                      const std::vector<Screen>& screens,
                                      const std::optional<Screen>& mainScreen) {
    const std::optional<Screen> screen = screenAt(anchor, screens, mainScreen);
    if (!screen) {
        return std::nullopt;
    }
    const QRectF& visible = screen->visibleFrame;
    // The panel's edge at the orb: the top of its box when the card hangs below, else the
    // bottom.
    const double room = sides.below ? visible.bottom() - (anchor.y() - orbBoxHalf)
                                    : anchor.y() + orbBoxHalf - visible.top();
    if (!std::isfinite(room)) {
        return std::nullopt;
    }
    // An orb near the edge has its box partly outside the visible frame: at y = 46, card below,
    // frame 0–900, the room is 900 - (46 - 74) = 928, cut to 900. The lower bound is applied last
    // and wins over a shorter frame.
    return std::max(std::min(room, visible.height()), orbBoxSide);
}

std::optional<QRectF> panelFrame(QPointF anchor, QSizeF size, CardSides sides) {
    const std::optional<double> width = side(size.width());
    const std::optional<double> height = side(size.height());
    if (!width || !height) {
        return std::nullopt;
    }
    // With the anchor at 1394 and a width of 400, a card on the left gives x = 1394 + 74 - 400 =
    // 1068.
    const double x = sides.onLeft ? anchor.x() + orbBoxHalf - *width : anchor.x() - orbBoxHalf;
    const double y = sides.below ? anchor.y() - orbBoxHalf : anchor.y() + orbBoxHalf - *height;
    return QRectF(x, y, *width, *height);
}

// Undoes panelFrame, provided `sides` are the ones the frame was laid out for.
QPointF orbCenter(const QRectF& frame, CardSides sides) {
    return QPointF(sides.onLeft ? frame.right() - orbBoxHalf : frame.left() + orbBoxHalf,
                   sides.below ? frame.top() + orbBoxHalf : frame.bottom() - orbBoxHalf);
}

OrbGeometry::OrbGeometry(QObject* parent) : QObject(parent) {}

void OrbGeometry::setCenter(QPointF center) {
    // Exact comparison: QPointF's own equality is fuzzy and would drop small moves.
    if (center.x() == center_.x() && center.y() == center_.y()) {
        return;
    }
    // Stored before the signal, so a slot that reads center() gets the new value.
    center_ = center;
    emit centerChanged(center_);
}

void OrbGeometry::setCardOnLeft(bool onLeft) {
    if (onLeft == sides_.onLeft) {
        return;
    }
    sides_.onLeft = onLeft;
    emit cardOnLeftChanged(onLeft);
}

void OrbGeometry::setCardBelow(bool below) {
    if (below == sides_.below) {
        return;
    }
    sides_.below = below;
    emit cardBelowChanged(below);
}

void OrbGeometry::setPanelHeightLimit(double limit) {
    if (limit == heightLimit_) {
        return;
    }
    heightLimit_ = limit;
    emit panelHeightLimitChanged(limit);
}

// When both sides flip, the first signal goes out while `below` still has its old value.
void OrbGeometry::setCardSides(CardSides sides) {
    setCardOnLeft(sides.onLeft);
    setCardBelow(sides.below);
}

} // namespace pelu::orb
