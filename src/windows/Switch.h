#pragma once

#include <QAbstractButton>

namespace pelu::windows {

// The on/off switch of every setting: a rounded track, accent-coloured while on, with a white
// knob at the side of its state. A checkable button: a click or Space (once it has the focus,
// which Tab gives it) flips it and emits toggled(); setChecked() emits the same, so views
// that follow the model set it under a QSignalBlocker. Dimmed and inert while disabled.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;
    static constexpr int knobInset = 2;

    explicit Switch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace pelu::windows
