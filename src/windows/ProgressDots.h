#pragma once

#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

namespace pelu::windows {

// Which page of how many is shown: a row of 6 px dots 6 px apart, the current one stretched to
// an 18 px accent capsule. A change of page is animated: the old dot shrinks while the new one
// stretches. A `current` outside 0 … count − 1 stretches no dot. Shows nothing, not even for a
// screen reader's name, while the count is 0.
class ProgressDots : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal dotSize = 6;
    static constexpr qreal currentLength = 18;
    static constexpr qreal spacing = 6;
    static constexpr int animationMilliseconds = 350;

    explicit ProgressDots(int count, int current = 0, QWidget* parent = nullptr);

    int count() const { return count_; }
    int current() const { return current_; }
    void setCurrent(int current);

    // The dots' rectangles once the animation has ended, left to right, centred in the widget.
    std::vector<QRectF> dotRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rectangles while the animation is `progress` (0 … 1) of the way from `from` to
    // `current_`.
    std::vector<QRectF> rectsAt(int from, qreal progress) const;
    void updateName();

    int count_ = 0;
    int current_ = 0;
    int previous_ = 0;
    QVariantAnimation animation_;
};

} // namespace pelu::windows
