#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace pelu::orb {

// Everything here is in Qt's global screen coordinates: logical pixels, y growing downwards.

// One monitor as the panel sees it: its whole frame and the part left free of panels and docks.
struct Screen {
    QRectF frame;
    QRectF visibleFrame;

    bool operator==(const Screen&) const = default;
};

// The sides of the orb on which the card column opens.
struct CardSides {
    bool onLeft = true;
    bool below = true;

    bool operator==(const CardSides&) const = default;
};

// The orb's 148 pt box sits at the panel's corner away from the card; the orb's centre is 74 pt
// in from both of that corner's edges.
inline constexpr double orbBoxSide = 148;
inline constexpr double orbBoxHalf = orbBoxSide / 2;
// At launch the orb's centre sits this far in from the top-right corner of the main screen's
// visible frame.
inline constexpr double startInset = 46;
// Qt's largest window side; larger sizes are laid out at this size.
inline constexpr double maxPanelSide = 16777215;

// The visible frame used when there is no screen at all.
QRectF fallbackVisibleFrame();

// Where the orb's centre goes at launch: `startInset` in from the top-right corner of the main
// screen's visible frame, or of the fallback frame without a main screen.
QPointF startAnchor(const std::optional<Screen>& mainScreen);

// The screen the orb belongs to: the first in `screens` whose frame holds `point` (left and top
// edges inclusive, right and bottom exclusive), else the main screen, else none.
std::optional<Screen> screenAt(QPointF point, const std::vector<Screen>& screens,
                               const std::optional<Screen>& mainScreen);

// The sides that face the middle of the visible frame of the orb's screen: left when the anchor
// is right of the middle, below when it is above the middle. Exactly at the middle the card
// opens to the right and above. None when there is no screen at all.
std::optional<CardSides> cardSidesAt(QPointF anchor, const std::vector<Screen>& screens,
                                     const std::optional<Screen>& mainScreen);

// The tallest the panel may be with the orb at `anchor` and the card on `sides`: from the orb's
// edge of the panel to the far edge of the visible frame of the orb's screen, and never taller
// than that frame (nor shorter than the orb's box). None when there is no screen at all.
std::optional<double> panelHeightRoom(QPointF anchor, CardSides sides,
                                      const std::vector<Screen>& screens,
                                      const std::optional<Screen>& mainScreen);

// The panel's frame for a content size so that the orb's box stays centred on `anchor`, with
// the rest of the panel on the card's sides. Both sides are rounded up to whole points. None
// when either side is 0 or less or not a finite number.
std::optional<QRectF> panelFrame(QPointF anchor, QSizeF size, CardSides sides);

// The orb's centre within a panel frame laid out for `sides`.
QPointF orbCenter(const QRectF& panelFrame, CardSides sides);

// The orb's place and card sides, written by the panel and read by the overlay. Each setter
// notifies only when the value really changes.
class OrbGeometry : public QObject {
    Q_OBJECT

public:
    explicit OrbGeometry(QObject* parent = nullptr);

    QPointF center() const { return center_; }
    bool cardOnLeft() const { return sides_.onLeft; }
    bool cardBelow() const { return sides_.below; }
    CardSides cardSides() const { return sides_; }
    // The tallest the panel may be (panelHeightRoom); maxPanelSide until the panel knows.
    double panelHeightLimit() const { return heightLimit_; }

    void setCenter(QPointF center);
    void setCardOnLeft(bool onLeft);
    void setCardBelow(bool below);
    void setCardSides(CardSides sides);
    void setPanelHeightLimit(double limit);

signals:
    void centerChanged(QPointF center);
    void cardOnLeftChanged(bool onLeft);
    void cardBelowChanged(bool below);
    void panelHeightLimitChanged(double limit);

private:
    QPointF center_{0, 0};
    CardSides sides_;
    double heightLimit_ = maxPanelSide;
};

} // namespace pelu::orb
