#pragma once

#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <optional>

namespace pelu::orb {

// The orb's own window: frameless, transparent, without shadow, above ordinary windows on every
// desktop, out of the task bar and the pager, and never taking the focus when it appears. It is
// exactly as large as its one content widget (the overlay), which fills it; the panel controller
// sets its frame. The user drags it by its background: presses that its content leaves alone
// start a move.
class OrbPanel : public QWidget {
    Q_OBJECT

public:
    explicit OrbPanel(QWidget* parent = nullptr);

    // The widget that fills the panel; the panel takes it as its child.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Whether the panel takes the keyboard focus; off by default, on while the user types in a
    // card.
    void setAcceptsFocus(bool accepts);
    bool acceptsFocus() const;

    // Where the panel takes clicks, in its own coordinates: clicks elsewhere reach the window
    // below. Without a compositing manager translucency shows black, so the panel is then also
    // cut to this region. By default (and after `clearInputRegion`) the whole window takes them.
    void setInputRegion(const QRegion& region);
    void clearInputRegion();
    std::optional<QRegion> inputRegion() const { return inputRegion_; }

    // Starts moving the window with the mouse whose left button went down at `globalPress`: the
    // window manager's own move when it offers one, else the panel follows the pointer until the
    // button is released. The content calls it when a drag starts on one of its own parts.
    void startMove(QPoint globalPress);
    bool moving() const { return moveOffset_.has_value(); }

signals:
    // The panel's position changed, whoever moved it. Its geometry is already the new one.
    void moved();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyShapes();
    void endMove();

    QWidget* content_ = nullptr;
    std::optional<QRegion> inputRegion_;
    // Whether translucent pixels are blended; checked once, when the panel is first shown.
    std::optional<bool> composited_;
    // While the panel follows the pointer by itself: the pointer's offset from the top-left.
    std::optional<QPoint> moveOffset_;
};

} // namespace pelu::orb
