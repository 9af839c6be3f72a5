// The floor for the orb's CPU share: a bare frameless translucent window the size of the orb's
// box (148 × 148), showing one fixed picture that it repaints 60 times a second, with the same
// window flags and the same way of sending pictures to the X server as the orb's panel. Nothing
// is drawn anew: each frame only copies the picture into the window and sends it.
//
// Run it under bench/cpu-share (bench/orb-cpu-share does): it quits on SIGTERM, or after
// --seconds N (30 by default).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int side = 148;         // the orb's box, as the panel shows it with no card open
constexpr int frameInterval = 16; // milliseconds, as the orb's frame timer

// A picture about the orb's: a shaded ball on a transparent square.
QImage picture(double ratio) {
    const int pixels = static_cast<int>(side * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(side / 2.0 - 10, side / 2.0 - 12), 40);
    shade.setColorAt(0, QColor(200, 220, 255));
    shade.setColorAt(1, QColor(40, 90, 200));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), 28, 28);
    return image;
}

class BareWindow : public QWidget {
public:
    BareWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(side, side);
        frames_.setTimerType(Qt::PreciseTimer);
        frames_.setInterval(frameInterval);
        connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        frames_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double ratio = devicePixelRatioF();
        if (image_.isNull() || image_.devicePixelRatio() != ratio)
            image_ = picture(ratio);
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), image_);
    }

private:
    QTimer frames_;
    QImage image_;
};

} // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--seconds")
            seconds = std::atoi(argv[i + 1]);
    QApplication app(argc, argv);
    BareWindow window;
    window.move(100, 100);
    window.show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
