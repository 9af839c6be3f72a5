#pragma once

#include "orb/CardButton.h"

#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

namespace pelu::orb {

// The capsule button look: 13 px bold label, dark on the brand gradient with an accent glow
// when prominent, else light on a faint capsule with a thin border. Pressed: opacity 0.75 and
// scale 0.97.
struct HUDButtonStyle {
    bool prominent = false;

    static constexpr qreal pressedOpacity = 0.75;
    static constexpr qreal pressedScale = 0.97;
    static constexpr qreal verticalPadding = 8;
    static QFont font();
    // Room around the capsule for the prominent glow.
    QMarginsF glowMargins() const;
    void paint(QPainter& painter, const QRectF& capsule, const QString& label, bool pressed) const;

    bool operator==(const HUDButtonStyle&) const = default;
};

// A capsule button in HUDButtonStyle with its label centred in a given width.
class HUDButton : public CardButton {
    Q_OBJECT

public:
    HUDButton(QString label, bool prominent, int labelWidth, std::function<void()> action,
              QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    // The capsule within the widget (the rest is room for the glow).
    QRectF capsule() const;
    QSize sizeHint() const override;

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    HUDButtonStyle style_;
    int labelWidth_;
};

} // namespace pelu::orb
