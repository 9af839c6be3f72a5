#include "orb/OrbPanel.h"

#include "platform/X11Window.h"

#include <QMouseEvent>
#include <QMoveEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace pelu::orb {

namespace x11 = platform::x11;

namespace {

constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint |
                                       Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                                       Qt::WindowDoesNotAcceptFocus;

// A region in the window's native pixels, rounded outwards.
std::vector<QRect> nativeRects(const QRegion& region, double ratio) {
    std::vector<QRect> rects;
    for (const QRect& r : region) {
        rects.push_back(QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio)
                            .toAlignedRect());
    }
    return rects;
}

} // namespace

OrbPanel::OrbPanel(QWidget* parent) : QWidget(parent, panelFlags) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
}

void OrbPanel::setContent(QWidget* content) {
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
    }
}

void OrbPanel::setAcceptsFocus(bool accepts) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    if (flags == windowFlags()) {
        return;
    }
    if (QWindow* window = windowHandle()) {
        // Telling the existing window keeps it where it is and on screen; going through
        // setWindowFlags would hide it and may build a new native window.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

bool OrbPanel::acceptsFocus() const {
    return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void OrbPanel::setInputRegion(const QRegion& region) {
    inputRegion_ = region;
    applyShapes();
}

void OrbPanel::clearInputRegion() {
    inputRegion_.reset();
    applyShapes();
}

void OrbPanel::applyShapes() {
    if (!windowHandle() || !internalWinId()) {
        return; // no native window yet: the first show applies them
    }
    const WId id = internalWinId();
    if (inputRegion_) {
        x11::setInputShape(id, nativeRects(*inputRegion_, devicePixelRatioF()));
    } else {
        x11::clearInputShape(id);
    }
    if (composited_ == false) {
        if (inputRegion_) {
            setMask(*inputRegion_);
        } else {
            clearMask();
        }
    }
}

void OrbPanel::startMove(QPoint globalPress) {
    if (moveOffset_) {
        return;
    }
    if (QWindow* window = windowHandle(); window && window->startSystemMove()) {
        return;
    }
    // No window manager to move it (or none that offers to): follow the pointer ourselves.
    moveOffset_ = globalPress - pos();
    grabMouse();
}

void OrbPanel::endMove() {
    if (!moveOffset_) {
        return;
    }
    moveOffset_.reset();
    releaseMouse();
}

bool OrbPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
        applyShapes();
        break;
    case QEvent::Hide:
        endMove();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void OrbPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // Sent before the native window is mapped: the window manager reads these hints when it
    // manages the window. Qt adds its own states to the same property and keeps ours.
    const WId id = winId();
    x11::setFloatingHints(id);
    if (!composited_) {
        composited_ = x11::compositing(id);
    }
    applyShapes();
    // Once mapped, ask a running window manager for the same states, in case it reset them.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) {
            x11::requestFloatingState(internalWinId());
        }
    });
}

void OrbPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Qt also reports a position that did not change: the one set while hidden, once shown,
    // and the window system's echo of a move the panel made itself.
    if (event->pos() != event->oldPos()) {
        emit moved();
    }
}

void OrbPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) {
        content_->setGeometry(rect());
    }
}

void OrbPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    startMove(event->globalPosition().toPoint());
}

void OrbPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!moveOffset_) {
        event->ignore();
        return;
    }
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        endMove(); // the release went elsewhere
        return;
    }
    move(event->globalPosition().toPoint() - *moveOffset_);
}

void OrbPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!moveOffset_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    endMove();
}

} // namespace pelu::orb
