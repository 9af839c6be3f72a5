#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <functional>

class QMouseEvent;
class QPainter;

namespace pelu::orb {

// The press look of answer rows and options: while pressed, opacity 0.75 and a scale of 0.985
// about the centre.
struct PressStyle {
    static constexpr qreal pressedOpacity = 0.75;
    static constexpr qreal pressedScale = 0.985;
    // Sets the painter's opacity and transform for a button filling `rect`.
    static void apply(QPainter& painter, const QRectF& rect, bool pressed);
};

// A clickable block: a press inside its hit shape and a release inside it call the action.
// The second click of a double-click does nothing, and neither does any other button than the
// left one. Never takes keyboard focus.
class CardButton : public QWidget {
    Q_OBJECT

public:
    explicit CardButton(std::function<void()> action, QWidget* parent = nullptr);

    bool pressed() const { return pressed_; }

protected:
    // Where a press counts, in widget coordinates; the whole widget by default.
    virtual QPainterPath hitShape() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);

    std::function<void()> action_;
    bool pressed_ = false;
};

} // namespace pelu::orb
