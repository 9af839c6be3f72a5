#pragma once

#include "orb/OrbGeometry.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelu::core {
class Pelu;
}

namespace pelu::orb {

class OrbOverlay;
class OrbPanel;

// The monitors as the panel sees them, in the system's order, and the main one.
struct Screens {
    std::vector<Screen> screens;
    std::optional<Screen> main;

    bool operator==(const Screens&) const = default;
};

using ScreenSource = std::function<Screens()>;

// The application's screens: each one's geometry and available geometry, and the primary one.
ScreenSource systemScreens();

// Owns the orb's panel and keeps the orb fixed on screen: the panel grows and shrinks away from
// the orb as the card beside it comes, goes and changes size, and the card opens towards the
// middle of the orb's screen, chosen again a moment after the user drops the orb somewhere new.
class OrbPanelController : public QObject {
    Q_OBJECT

public:
    // After the last move of a drag, the card's side is chosen again this much later.
    static constexpr int settleMilliseconds = 250;

    // Builds the panel, hidden, with the overlay in it and the orb's place at the top-right of
    // the main screen.
    explicit OrbPanelController(core::Pelu& pelu, ScreenSource screens = systemScreens(),
                                QObject* parent = nullptr);
    ~OrbPanelController() override;

    OrbPanel& panel() const { return *panel_; }
    OrbOverlay* hosting() const { return hosting_; }
    OrbGeometry& geometry() { return geometry_; }
    const OrbGeometry& geometry() const { return geometry_; }
    // Where the orb's centre should be.
    QPointF anchor() const { return anchor_; }
    // True only while the controller itself sets the panel's frame.
    bool isResizing() const { return isResizing_; }
    // The pending card-side update after a drag.
    const QTimer& settle() const { return settle_; }

    // Fits the panel to `size` around the anchor, rounded up to whole points; a size with a side
    // of 0 or less changes nothing.
    void resize(QSizeF size);
    // The panel moved: the user dragged it, or the controller set its frame.
    void windowDidMove();
    // Chooses the card's sides for the anchor's screen, and how tall the panel may grow there.
    void updateCardSides();
    // Writes the orb's centre in the panel's current frame into the geometry.
    void syncCenter();

private:
    void settled();

    std::unique_ptr<OrbPanel> panel_;
    OrbOverlay* hosting_ = nullptr; // the panel's child
    OrbGeometry geometry_;
    QPointF anchor_;
    bool isResizing_ = false;
    QTimer settle_;
    ScreenSource screens_;
};

} // namespace pelu::orb
