#pragma once

#include "bridge/Time.h"
#include "orb/Avatar.h"
#include "orb/FaceAnimator.h"
#include "orb/FacePainter.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace pelu::orb {

// Seconds of `date` since 2001-01-01 00:00:00 UTC: the faces' animation clock.
double animationTime(bridge::TimePoint date);

// A face that animates itself while it is on screen: on every display frame it asks for the
// face's inputs at that moment, plays the transitions between them and repaints its own
// square (1.5 × the face's size). Its frame timer runs only while the widget is visible.
//
// Frames are drawn by a task on Qt's global thread pool (see FacePainter::render): each tick
// shows the frame drawn since the last one and starts drawing the next, so a frame appears one
// tick after its inputs were taken. A tick that finds the task still busy draws nothing new, and
// a tick whose layers are exactly those of the frame last drawn draws and repaints nothing.
//
// The face is drawn as often as its motion needs (see frameIntervalFor): every display frame
// while anything on it moves quickly, fewer while it rests or sleeps.
class FaceWidget : public QWidget {
    Q_OBJECT

public:
    using Parameters = std::function<AvatarFace(bridge::TimePoint date)>;

    // Milliseconds between frames: about 60 frames a second while anything moves quickly.
    static constexpr int frameInterval = 16;
    // Awake and idle with nothing else going on, the quickest motion is the ring's dot, about
    // 20 pixels a second: 30 frames a second move it under a pixel a step.
    static constexpr int restingFrameInterval = 33;
    // Asleep, the dot is faint and the snore's letters drift about 8 pixels a second.
    static constexpr int sleepingFrameInterval = 50;

    // The interval the face at `face` needs, `transitioning` while the animator plays a change.
    static int frameIntervalFor(const AvatarFace& face, bool transitioning);

    FaceWidget(double size, Parameters parameters, QWidget* parent = nullptr);
    FaceWidget(double size, Parameters parameters, bridge::Clocks clocks,
               QWidget* parent = nullptr);

    double faceSize() const { return size_; }
    // Takes the inputs of this moment and repaints; the frame timer calls it.
    void advance();
    // The layers of the frame last advanced to.
    FaceLayers frameLayers() const;
    bool animating() const { return frames_.isActive(); }
    // The frame timer's interval in milliseconds.
    int currentFrameInterval() const { return frames_.interval(); }
    // Waits for the frame being drawn, if any, and shows it.
    void finishFrame();
    const FaceAnimator& animator() const { return animator_; }

    QSize sizeHint() const override;

signals:
    // A press and release on the face without moving the mouse.
    void clicked();
    // The mouse went down on the face and moved: the window should follow it.
    void dragStarted(QPoint globalPressPosition);
    // A right click (or the menu key) on the face.
    void menuRequested(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool onFace(QPointF position) const;
    bool sameAsDrawn() const;
    void startFrame();

    // The painter and the frames, shared with the task that draws.
    struct Renderer;

    double size_;
    Parameters parameters_;
    bridge::Clocks clocks_;
    FaceAnimator animator_;
    std::shared_ptr<Renderer> renderer_;
    FacePainter directPainter_; // for a paint before any frame is ready
    QTimer frames_;
    // The layers of the frame last advanced to; shared with the task drawing them, if any.
    std::shared_ptr<const FaceLayers> layers_;
    // The layers of the frame last handed to the painter, at this side and pixel ratio.
    std::shared_ptr<const FaceLayers> drawnLayers_;
    double drawnSide_ = 0;
    double drawnRatio_ = 0;
    QImage shown_;
    std::optional<QPoint> pressedAt_;
};

} // namespace pelu::orb
