/*
 * Keeps the orb's centre on one anchor point while the window around it changes size. A size
 * reported by the overlay becomes a frame computed from the anchor and the card sides; a move the
 * controller did not make goes the other way and rewrites the anchor from the frame. Both paths
 * refresh the centre in the geometry that the overlay shares. Once moves stop for the settle
 * interval, the sides and the height limit are chosen again and the panel is refitted.
 */
#include "orb/OrbPanelController.h"

#include "orb/FaceWidget.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace pelu::orb {

namespace {

Screen screenOf(const QScreen& screen) {
    return Screen{QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

} // namespace

// The returned function asks Qt afresh on every call, so a monitor added or removed shows up the
// next time the sides are chosen.
ScreenSource systemScreens() {
    return [] {
        Screens result;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            return result;
        }
        for (const QScreen* screen : QGuiApplication::screens()) {
            result.screens.push_back(screenOf(*screen));
        }
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            result.main = screenOf(*primary);
        }
        return result;
    };
}

OrbPanelController::OrbPanelController(core::Pelu& pelu, ScreenSource screens, QObject* parent)
    : QObject(parent), panel_(std::make_unique<OrbPanel>()), screens_(std::move(screens)) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    settle_.setTimerType(Qt::PreciseTimer);
    connect(&settle_, &QTimer::timeout, this, &OrbPanelController::settled);

    // Set before the overlay exists, because its size callback leads to `resize`, which fits the
    // frame round this point.
    anchor_ = startAnchor(screens_ ? screens_().main : std::nullopt);

    QPointer<OrbPanelController> self(this);
    hosting_ = new OrbOverlay(
        pelu, geometry_,
        [self](QSize size) {
            if (self) {
                self->resize(size);
            }
        },
        panel_.get());
    panel_->setContent(hosting_);
    connect(panel_.get(), &OrbPanel::moved, this, &OrbPanelController::windowDidMove);
    // Only the orb and its card take clicks; a drag that starts on the orb moves the panel.
    panel_->setInputRegion(hosting_->inputRegion());
    connect(hosting_, &OrbOverlay::inputRegionChanged, panel_.get(), &OrbPanel::setInputRegion);
    connect(&hosting_->face(), &FaceWidget::dragStarted, panel_.get(), &OrbPanel::startMove);
    // The panel takes the keyboard only while the user types beside the orb.
    connect(hosting_, &OrbOverlay::wantsKeyboard, panel_.get(), [panel = panel_.get()](bool on) {
        // The flag changes before activation: a window that still declines the focus may be
        // refused it.
        panel->setAcceptsFocus(on);
        if (on) {
            panel->raise();
            panel->activateWindow();
        }
    });

    updateCardSides();
}

OrbPanelController::~OrbPanelController() {
    settle_.stop();
    // The overlay inside the panel refers to the geometry: it goes first.
    disconnect(panel_.get(), nullptr, this, nullptr);
    // Members die in reverse order of declaration, so without this reset `geometry_` would go
    // before `panel_`.
    panel_.reset();
}

void OrbPanelController::updateCardSides() {
    const Screens now = screens_ ? screens_() : Screens{};
    if (const std::optional<CardSides> sides = cardSidesAt(anchor_, now.screens, now.main)) {
        geometry_.setCardSides(*sides);
    }
    // Asked after the sides are stored, since the room depends on them. Where no answer comes
    // back, the earlier value stays.
    if (const std::optional<double> room =
            panelHeightRoom(anchor_, geometry_.cardSides(), now.screens, now.main)) {
        geometry_.setPanelHeightLimit(*room);
    }
}

void OrbPanelController::resize(QSizeF size) {
    const std::optional<QRectF> frame = panelFrame(anchor_, size, geometry_.cardSides());
    if (!frame) {
        return;
    }
    const QRect target = frame->toRect();
    if (panel_->geometry() != target) {
        // Setting the frame can emit `moved` at once; the flag stops `windowDidMove` from taking
        // the rounded centre as a new anchor.
        isResizing_ = true;
        panel_->setGeometry(target);
        isResizing_ = false;
    }
    syncCenter();
}

void OrbPanelController::syncCenter() {
    geometry_.setCenter(orbCenter(QRectF(panel_->geometry()), geometry_.cardSides()));
}

void OrbPanelController::windowDidMove() {
    syncCenter();
    if (isResizing_) {
        return;
    }
    anchor_ = geometry_.center();
    // Starting a running timer restarts it: moves at 0, 100 and 200 ms give one timeout, at about
    // 450 ms.
    settle_.start();
}

void OrbPanelController::settled() {
    updateCardSides();
    // New sides need a new frame even when the overlay's size, and so its report, is unchanged.
    if (hosting_) {
        resize(hosting_->sizeHint());
    }
}

} // namespace pelu::orb
