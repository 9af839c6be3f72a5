#include "orb/FaceWidget.h"

#include "FaceTestSupport.h"
#include "bridge/Time.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;
using bridge::OrbMood;
using test::meanDifference;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A shown face whose inputs and clocks the test sets.
struct ShownFace {
    bridge::TimePoint date = bridge::timeFromSeconds(1'800'000'000);
    double steady = 10;
    AvatarFace inputs{OrbMood::idle, 0, {}, false, false, false, 56};
    QWidget window;
    FaceWidget* face = nullptr;

    ShownFace() {
        bridge::Clocks clocks{[this] { return date; }, [this] { return steady; }};
        face = new FaceWidget(
            56,
            [this](bridge::TimePoint at) {
                AvatarFace now = inputs;
                now.t = animationTime(at);
                return now;
            },
            std::move(clocks), &window);
        window.show();
    }

    // One tick, with the frame it draws shown and painted.
    void frame() {
        face->advance();
        face->finishFrame();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(FaceFrames, EachFrameShownIsThePictureOfItsOwnLayers) {
    // Frames are drawn over the widget's canvases in turn: the one on screen must be the picture
    // of the layers last advanced to, never an earlier frame's nor one being drawn over.
    ShownFace shown;
    QImage previous;
    for (OrbMood mood : {OrbMood::idle, OrbMood::busy, OrbMood::alert, OrbMood::happy,
                         OrbMood::busy, OrbMood::idle}) {
        SCOPED_TRACE(static_cast<int>(mood));
        shown.inputs.mood = mood;
        shown.frame();
        // Past the change of mood.
        shown.steady += 1;
        shown.date += std::chrono::seconds(1);
        shown.frame();
        const QImage onScreen =
            shown.face->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FacePainter direct;
        const QImage expected = direct.render(shown.face->frameLayers(), shown.face->width(),
                                              onScreen.devicePixelRatio());
        ASSERT_EQ(onScreen.size(), expected.size());
        EXPECT_LT(meanDifference(onScreen, expected), 1);
        if (!previous.isNull()) {
            EXPECT_GT(meanDifference(onScreen, previous), 2);
        }
        previous = expected;
    }
}

TEST(FaceFrames, AFrameWithTheSameLayersAsTheLastIsNeitherDrawnNorRepainted) {
    ShownFace shown;
    PaintCounter counter;
    shown.face->installEventFilter(&counter);
    shown.frame();
    shown.frame();
    const int painted = counter.paints;
    // The clock stands still: every layer is the same, so nothing is drawn or sent again.
    for (int i = 0; i < 5; ++i)
        shown.frame();
    EXPECT_EQ(counter.paints, painted);
    // A moment later the face has moved and is painted again.
    shown.date += std::chrono::milliseconds(33);
    shown.frame();
    EXPECT_GT(counter.paints, painted);
}

TEST(FaceFrames, TheFaceIsDrawnAsOftenAsItsMotionNeeds) {
    ShownFace shown;
    struct Step {
        const char* name;
        void (*change)(AvatarFace&);
        double seconds; // on the steady clock before the frame
        int interval;
    };
    const Step steps[] = {
        {"awake and idle", [](AvatarFace&) {}, 0, FaceWidget::restingFrameInterval},
        {"busy", [](AvatarFace& f) { f.mood = OrbMood::busy; }, 0, FaceWidget::frameInterval},
        {"busy, settled", [](AvatarFace&) {}, 1, FaceWidget::frameInterval},
        {"typing", [](AvatarFace& f) { f.typing = true; }, 1, FaceWidget::frameInterval},
        {"idle again",
         [](AvatarFace& f) {
             f.mood = OrbMood::idle;
             f.typing = false;
         },
         0, FaceWidget::frameInterval},
        {"idle, settled", [](AvatarFace&) {}, 1, FaceWidget::restingFrameInterval},
        {"falling asleep", [](AvatarFace& f) { f.asleep = true; }, 0, FaceWidget::frameInterval},
        {"asleep", [](AvatarFace&) {}, 1, FaceWidget::sleepingFrameInterval},
        {"asleep and typing", [](AvatarFace& f) { f.typing = true; }, 1,
         FaceWidget::sleepingFrameInterval},
        {"listening",
         [](AvatarFace& f) {
             f.asleep = false;
             f.listening = true;
         },
         1, FaceWidget::frameInterval},
        {"alert",
         [](AvatarFace& f) {
             f.listening = false;
             f.typing = false;
             f.mood = OrbMood::alert;
         },
         1, FaceWidget::frameInterval},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(shown.inputs);
        shown.steady += step.seconds;
        shown.frame();
        EXPECT_EQ(shown.face->currentFrameInterval(), step.interval);
        EXPECT_TRUE(shown.face->animating());
    }
    // Hidden, no frame timer runs at all.
    shown.window.hide();
    EXPECT_FALSE(shown.face->animating());
}

TEST(FaceWidget, AnimatesOnlyWhileVisible) {
    QWidget window;
    auto* face = new FaceWidget(
        56, [](bridge::TimePoint) { return AvatarFace{}; }, &window);
    EXPECT_EQ(face->size(), QSize(84, 84));
    EXPECT_FALSE(face->animating());
    window.show();
    EXPECT_TRUE(face->animating());
    window.hide();
    EXPECT_FALSE(face->animating());
    window.show();
    face->hide();
    EXPECT_FALSE(face->animating());
}

TEST(FaceWidget, AClickOnTheBallIsAClickAndAPressThatMovesIsADrag) {
    QWidget window;
    auto* face = new FaceWidget(
        56, [](bridge::TimePoint) { return AvatarFace{}; }, &window);
    window.show();
    QSignalSpy clicks(face, &FaceWidget::clicked);
    QSignalSpy drags(face, &FaceWidget::dragStarted);
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(42, 42));
    EXPECT_EQ(clicks.size(), 1);
    // The corner of the square is outside the ball: no click.
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.size(), 1);
    // The hit area is the frame's inscribed circle, 42 px from the centre.
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(42 + 40, 42));
    EXPECT_EQ(clicks.size(), 2);
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(42 + 31, 42 + 31));
    EXPECT_EQ(clicks.size(), 2);
    QTest::mousePress(face, Qt::LeftButton, {}, QPoint(42, 42));
    QTest::mouseMove(face, QPoint(70, 60));
    QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(70, 60));
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_EQ(drags.size(), 1);
}
