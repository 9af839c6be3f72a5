#include "orb/FaceWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWaitCondition>
#include <array>
#include <chrono>
#include <cmath>

namespace pelu::orb {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double referenceDate = 978307200;

} // namespace

struct FaceWidget::Renderer {
    FacePainter painter; // used by one frame task at a time
    QMutex mutex;
    QWaitCondition done;
    bool busy = false;
    QImage finished; // the last frame drawn and not yet taken
    // Pictures to draw into: one is on screen, one may wait to be taken, one is drawn.
    std::array<QImage, 3> canvases;
};

double animationTime(bridge::TimePoint date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - referenceDate;
}

FaceWidget::FaceWidget(double size, Parameters parameters, QWidget* parent)
    : FaceWidget(size, std::move(parameters), bridge::Clocks{}, parent) {}

FaceWidget::FaceWidget(double size, Parameters parameters, bridge::Clocks clocks, QWidget* parent)
    : QWidget(parent), size_(size), parameters_(std::move(parameters)), clocks_(std::move(clocks)),
      renderer_(std::make_shared<Renderer>()) {
    if (!clocks_.wall)
        clocks_.wall = bridge::wallNow;
    if (!clocks_.steady)
        clocks_.steady = bridge::steadySeconds;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(sizeHint());
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(frameInterval);
    connect(&frames_, &QTimer::timeout, this, &FaceWidget::advance);
    advance();
}

QSize FaceWidget::sizeHint() const {
    const int side = static_cast<int>(std::ceil(1.5 * size_));
    return {side, side};
}

void FaceWidget::advance() {
    const bridge::TimePoint date = clocks_.wall();
    const double now = clocks_.steady();
    AvatarFace face = parameters_(date);
    face.size = size_;
    animator_.setTarget(face, now);
    layers_ = std::make_shared<const FaceLayers>(animator_.layers(animationTime(date), now));
    const int interval = frameIntervalFor(face, animator_.animating(now));
    if (frames_.interval() != interval)
        frames_.setInterval(interval);
    if (!isVisible()) {
        update();
        return;
    }
    // Show the frame the last task drew, and have the next one drawn. A frame is shown one tick
    // after its inputs were taken; the pool thread never has to wake this one.
    bool busy = false;
    {
        QMutexLocker lock(&renderer_->mutex);
        if (!renderer_->finished.isNull()) {
            shown_ = std::move(renderer_->finished);
            renderer_->finished = QImage();
            update();
        }
        busy = renderer_->busy;
        if (!busy && sameAsDrawn())
            return; // the frame on screen already shows these layers
        renderer_->busy = true;
    }
    if (!busy)
        startFrame();
}

bool FaceWidget::sameAsDrawn() const {
    return drawnLayers_ && drawnSide_ == width() && drawnRatio_ == devicePixelRatioF() &&
           *drawnLayers_ == *layers_;
}

int FaceWidget::frameIntervalFor(const AvatarFace& face, bool transitioning) {
    if (transitioning || face.listening || (face.typing && !face.asleep))
        return frameInterval;
    if (face.asleep)
        return sleepingFrameInterval;
    return face.mood == bridge::OrbMood::idle ? restingFrameInterval : frameInterval;
}

FaceLayers FaceWidget::frameLayers() const {
    return layers_ ? *layers_ : FaceLayers();
}

void FaceWidget::startFrame() {
    const double ratio = devicePixelRatioF();
    const double side = width();
    drawnLayers_ = layers_;
    drawnSide_ = side;
    drawnRatio_ = ratio;
    QThreadPool::globalInstance()->start(
        [renderer = renderer_, layers = drawnLayers_, side, ratio] {
            // A canvas held by no one else: neither on screen nor waiting to be shown. Its pixels
            // are drawn over in place. The widget lets go of its frames under the lock.
            QImage* canvas = &renderer->canvases.front();
            {
                QMutexLocker lock(&renderer->mutex);
                for (QImage& each : renderer->canvases)
                    if (each.isNull() || each.isDetached()) {
                        canvas = &each;
                        break;
                    }
            }
            renderer->painter.render(*canvas, *layers, side, ratio);
            QMutexLocker lock(&renderer->mutex);
            renderer->finished = *canvas;
            renderer->busy = false;
            renderer->done.wakeAll();
        });
}

void FaceWidget::finishFrame() {
    QMutexLocker lock(&renderer_->mutex);
    while (renderer_->busy)
        renderer_->done.wait(&renderer_->mutex);
    if (!renderer_->finished.isNull()) {
        shown_ = std::move(renderer_->finished);
        renderer_->finished = QImage();
        update();
    }
}

void FaceWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    if (!shown_.isNull() && shown_.devicePixelRatio() == ratio &&
        shown_.size() == (QSizeF(size()) * ratio).toSize()) {
        painter.drawImage(QPointF(0, 0), shown_);
        return;
    }
    // Nothing drawn yet at this size: draw the latest frame here and now.
    if (layers_)
        directPainter_.paint(painter, *layers_, QRectF(rect()).center());
}

void FaceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    advance();
    frames_.start();
}

void FaceWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

bool FaceWidget::onFace(QPointF position) const {
    // The circle inscribed in the face's square frame: the ball with its antenna and glow.
    const QRectF frame(rect());
    const QPointF offset = position - frame.center();
    return std::hypot(offset.x(), offset.y()) <= std::min(frame.width(), frame.height()) / 2;
}

void FaceWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onFace(event->position())) {
        event->ignore();
        return;
    }
    pressedAt_ = event->globalPosition().toPoint();
    event->accept();
}

void FaceWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) {
        event->ignore();
        return;
    }
    if ((event->globalPosition().toPoint() - *pressedAt_).manhattanLength() >=
        QApplication::startDragDistance()) {
        const QPoint start = *pressedAt_;
        pressedAt_.reset();
        emit dragStarted(start);
    }
}

void FaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressedAt_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedAt_.reset();
    if (onFace(event->position()))
        emit clicked();
}

void FaceWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse && !onFace(event->pos())) {
        event->ignore();
        return;
    }
    emit menuRequested(event->globalPos());
}

} // namespace pelu::orb
