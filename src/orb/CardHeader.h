#pragma once

#include "bridge/Time.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace pelu::orb {

// The card's title line: a pulsing dot and the title in the card's colour, and on the right
// "+N QUEUED" when further asks wait. Only the dot repaints while the line is on screen, at
// most PulseDot::frameRate times a second.
class CardHeader : public QWidget {
    Q_OBJECT

public:
    CardHeader(QString title, QColor color, int waiting, QWidget* parent = nullptr);

    // The pulse's halo grows beyond the dot's frame and the line's height: the widget reaches
    // this far beyond the line on every side, so the caller places it with frame().
    static constexpr int haloOverhang = 3;
    // The widget's geometry for a line occupying `line`.
    static QRect frame(const QRect& line) {
        return line.adjusted(-haloOverhang, -haloOverhang, haloOverhang, haloOverhang);
    }
    // The height of the line itself.
    static int lineHeight();

    // The queued count as shown ("+2 queued"), or empty when nothing waits.
    QString queuedText() const;
    // More or fewer asks wait behind this one.
    void setWaiting(int waiting);
    const QString& title() const { return title_; }
    // The part of the widget the pulse repaints.
    QRect dotRect() const;
    bool pulsing() const { return timer_.isActive(); }
    int frameInterval() const { return timer_.interval(); }
    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString title_;
    QColor color_;
    int waiting_;
    bridge::SteadyClock clock_ = bridge::steadySeconds;
    QTimer timer_;
};

} // namespace pelu::orb
