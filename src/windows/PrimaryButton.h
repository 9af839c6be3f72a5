#pragma once

#include <QPushButton>

namespace pelu::windows {

// The prominent button: its text in dark bold on a capsule of the brand gradient, 8 px above and
// below and 14 px beside the text; the whole button fades to 0.8 while pressed. Takes the
// keyboard focus with Tab and presses with Space, showing a ring while it has the focus.
class PrimaryButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int verticalPadding = 8;
    static constexpr int horizontalPadding = 14;
    static constexpr qreal pressedOpacity = 0.8;

    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelu::windows
