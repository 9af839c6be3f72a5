// The orb's panel and its placement, with real (offscreen) windows and injected screens. All
// coordinates are Qt's: logical pixels, y growing downwards.
#include "orb/OrbPanelController.h"

#include "PlacementTestSupport.h"
#include "core/Pelu.h"
#include "orb/FaceWidget.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace pelu::orb;
using pelu::test::pumpUntil;

namespace {

// A 1440 x 900 main screen with a 25 px top bar: the orb starts at (1394, 71).
const Screen mainScreen{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
// A 1920 x 1080 screen right of the main one, with a 40 px dock along its bottom.
const Screen rightScreen{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)};

using pelu::test::leftBelow;
using pelu::test::rightAbove;

class OrbPanelControllerTest : public ::testing::Test {
protected:
    std::unique_ptr<OrbPanelController> makeController() {
        return std::make_unique<OrbPanelController>(pelu, [this] { return screens; });
    }

    // Moves the panel as the user's drag does, so that the orb's centre lands on `centre`
    // with the card sides of the moment.
    static void dropOrbAt(OrbPanelController& controller, QPoint centre) {
        OrbPanel& panel = controller.panel();
        const QPoint now = controller.geometry().center().toPoint();
        panel.move(panel.pos() + centre - now);
    }

    Screens screens{{mainScreen}, mainScreen};
    pelu::core::Pelu pelu;
};

TEST_F(OrbPanelControllerTest, LaunchPlacesTheOrbAtTheTopRightWithTheCardTowardsTheMiddle) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(controller->anchor(), QPointF(1394, 71));
    EXPECT_EQ(controller->geometry().cardSides(), leftBelow);
    ASSERT_NE(controller->hosting(), nullptr);
    EXPECT_EQ(controller->hosting()->parentWidget(), &panel);

    controller->resize(QSizeF(300, 200));
    EXPECT_EQ(panel.geometry(), QRect(1168, -3, 300, 200));
    EXPECT_EQ(controller->geometry().center(), QPointF(1394, 71));

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.geometry(), QRect(1168, -3, 300, 200));
    EXPECT_EQ(controller->hosting()->geometry(), QRect(0, 0, 300, 200));
    // Showing the panel where the controller put it is no move of the user's.
    QTest::qWait(20);
    EXPECT_FALSE(controller->settle().isActive());
    EXPECT_EQ(controller->anchor(), QPointF(1394, 71));
}

TEST_F(OrbPanelControllerTest, WithoutAnyScreenTheFallbackFrameHoldsTheOrbAndSidesStay) {
    screens = {};
    auto controller = makeController();
    EXPECT_EQ(controller->anchor(), QPointF(1394, 46));
    EXPECT_EQ(controller->geometry().cardSides(), leftBelow);

    controller->geometry().setCardSides(rightAbove);
    QSignalSpy left(&controller->geometry(), &OrbGeometry::cardOnLeftChanged);
    QSignalSpy below(&controller->geometry(), &OrbGeometry::cardBelowChanged);
    controller->updateCardSides();
    EXPECT_EQ(controller->geometry().cardSides(), rightAbove);
    EXPECT_EQ(left.count() + below.count(), 0);
}

TEST_F(OrbPanelControllerTest, ReportedSizesAreRoundedUpAndEmptyOnesIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        QSizeF size;
        QRect frame;
    };
    const QRect before(1168, -3, 300, 200);
    const Case cases[] = {
        {"no width", QSizeF(0, 120), before},
        {"no height", QSizeF(120, 0), before},
        {"negative", QSizeF(-10, 120), before},
        {"not a number", QSizeF(nan, 120), before},
        {"fractional: whole points up", QSizeF(230.4, 96.2), QRect(1237, -3, 231, 97)},
        {"whole", QSizeF(148, 148), QRect(1320, -3, 148, 148)},
    };
    for (const Case& c : cases) {
        auto controller = makeController();
        controller->resize(QSizeF(300, 200));
        controller->resize(c.size);
        EXPECT_EQ(controller->panel().geometry(), c.frame) << c.label;
        EXPECT_EQ(controller->geometry().center(), QPointF(1394, 71)) << c.label;
    }
}

TEST_F(OrbPanelControllerTest, ItsOwnFrameChangesNeverMoveTheAnchorNorStartTheSettle) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(QSizeF(300, 200));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy centre(&controller->geometry(), &OrbGeometry::centerChanged);

    // Growing with the card on the left moves the panel's left edge; two changes in a row, as
    // when a card appears and is filled at once, before the window system reports either.
    controller->resize(QSizeF(500, 320));
    controller->resize(QSizeF(420, 260));
    EXPECT_EQ(panel.geometry(), QRect(1048, -3, 420, 260));
    QTest::qWait(50);
    EXPECT_EQ(panel.geometry(), QRect(1048, -3, 420, 260));
    EXPECT_EQ(controller->anchor(), QPointF(1394, 71));
    EXPECT_EQ(controller->geometry().center(), QPointF(1394, 71));
    EXPECT_FALSE(controller->settle().isActive());
    EXPECT_EQ(centre.count(), 0);
    EXPECT_FALSE(controller->isResizing());

    // The same size again changes nothing at all.
    controller->resize(QSizeF(419.5, 259.1));
    EXPECT_EQ(panel.geometry(), QRect(1048, -3, 420, 260));
    EXPECT_FALSE(controller->settle().isActive());
}

TEST_F(OrbPanelControllerTest, ADropInTheLowerLeftFlipsTheCardAfterTheDelayWhileTheOrbStays) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(QSizeF(300, 200));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    dropOrbAt(*controller, QPoint(300, 700));
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    // The orb follows at once; the card keeps its side for now.
    EXPECT_EQ(controller->geometry().center(), QPointF(300, 700));
    EXPECT_EQ(controller->anchor(), QPointF(300, 700));
    EXPECT_EQ(controller->geometry().cardSides(), leftBelow);
    EXPECT_TRUE(controller->settle().isActive());

    ASSERT_TRUE(pumpUntil([&] { return controller->geometry().cardSides() == rightAbove; },
                          std::chrono::seconds(2)));
    EXPECT_GE(sinceDrop.elapsed(), 200);
    // The panel jumped so that the orb stayed where it was dropped: its box is now the panel's
    // lower-left corner, and the panel has the overlay's size.
    const QRect frame = panel.geometry();
    EXPECT_EQ(frame.size(), controller->hosting()->sizeHint());
    EXPECT_EQ(frame.x(), 300 - 74);
    EXPECT_EQ(frame.y() + frame.height(), 700 + 74);
    EXPECT_EQ(controller->geometry().center(), QPointF(300, 700));
    EXPECT_EQ(controller->anchor(), QPointF(300, 700));
    QTest::qWait(50);
    EXPECT_FALSE(controller->settle().isActive());
}

TEST_F(OrbPanelControllerTest, SeveralMovesWithinTheDelayGiveOneUpdateAfterTheLast) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(QSizeF(300, 200));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy left(&controller->geometry(), &OrbGeometry::cardOnLeftChanged);
    QSignalSpy below(&controller->geometry(), &OrbGeometry::cardBelowChanged);

    // Each stop alone would choose other sides than the last one does.
    QElapsedTimer sinceLast;
    for (QPoint stop : {QPoint(200, 200), QPoint(1300, 800), QPoint(1300, 100), QPoint(250, 750)}) {
        dropOrbAt(*controller, stop);
        sinceLast.start();
        QTest::qWait(40);
    }
    EXPECT_EQ(left.count() + below.count(), 0);

    ASSERT_TRUE(pumpUntil([&] { return controller->geometry().cardSides() == rightAbove; },
                          std::chrono::seconds(2)));
    EXPECT_GE(sinceLast.elapsed(), 200);
    QTest::qWait(50);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(below.count(), 1);
    EXPECT_EQ(controller->geometry().center(), QPointF(250, 750));
}

TEST_F(OrbPanelControllerTest, TheCardSidesComeFromTheScreenUnderTheOrb) {
    screens = {{mainScreen, rightScreen}, mainScreen};
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(controller->hosting()->sizeHint());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // Lower left of the right screen's middle (2400, 520), but right of the main one's.
    dropOrbAt(*controller, QPoint(1600, 900));
    ASSERT_TRUE(pumpUntil([&] { return controller->geometry().cardSides() == rightAbove; },
                          std::chrono::seconds(2)));
    EXPECT_EQ(controller->geometry().center(), QPointF(1600, 900));

    // Below the main screen, on no screen at all: the main screen's middle decides.
    dropOrbAt(*controller, QPoint(1000, 1000));
    const CardSides leftAbove{.onLeft = true, .below = false};
    ASSERT_TRUE(pumpUntil([&] { return controller->geometry().cardSides() == leftAbove; },
                          std::chrono::seconds(2)));
    EXPECT_EQ(controller->geometry().center(), QPointF(1000, 1000));
}

TEST_F(OrbPanelControllerTest, DraggingTheBackgroundMovesThePanelAndTheOrbWithIt) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(QSizeF(300, 200));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // The top-left corner of the padding is background: no part of the overlay takes it. There
    // is no window manager offscreen, so the panel follows the pointer by itself.
    const QPoint grip = panel.pos() + QPoint(4, 4);
    const auto local = [&](QPoint global) { return global - panel.pos(); };
    QTest::mousePress(&panel, Qt::LeftButton, {}, local(grip));
    EXPECT_TRUE(panel.moving());
    QTest::mouseMove(&panel, local(grip + QPoint(-100, 50)));
    EXPECT_EQ(panel.pos(), QPoint(1068, 47));
    QTest::mouseMove(&panel, local(grip + QPoint(-400, 300)));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, local(grip + QPoint(-400, 300)));
    EXPECT_FALSE(panel.moving());
    EXPECT_EQ(panel.pos(), QPoint(768, 297));
    EXPECT_EQ(controller->geometry().center(), QPointF(994, 371));
    EXPECT_EQ(controller->anchor(), QPointF(994, 371));
    EXPECT_TRUE(controller->settle().isActive());

    // Other buttons leave it where it is.
    QTest::mousePress(&panel, Qt::RightButton, {}, local(grip));
    EXPECT_FALSE(panel.moving());
    QTest::mouseMove(&panel, local(grip + QPoint(50, 50)));
    QTest::mouseRelease(&panel, Qt::RightButton, {}, local(grip + QPoint(50, 50)));
    EXPECT_EQ(panel.pos(), QPoint(768, 297));
}

} // namespace

TEST_F(OrbPanelControllerTest, ADragThatStartsOnTheOrbMovesThePanelAndAClickDoesNot) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    controller->resize(controller->hosting()->sizeHint());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    FaceWidget& face = controller->hosting()->face();
    const QPoint ball = face.rect().center();
    const QPointF orb = controller->geometry().center();

    // A click on the ball opens the sessions card: the panel grows beside the orb, which stays.
    QTest::mouseClick(&face, Qt::LeftButton, {}, ball);
    EXPECT_TRUE(controller->hosting()->showSessions());
    EXPECT_GT(panel.width(), 148);
    EXPECT_EQ(controller->geometry().center(), orb);
    const QPoint start = panel.pos();

    QTest::mousePress(&face, Qt::LeftButton, {}, ball);
    QTest::mouseMove(&face, ball + QPoint(-30, 20));
    EXPECT_TRUE(panel.moving());
    QTest::mouseMove(&face, ball + QPoint(-300, 200));
    QTest::mouseRelease(&face, Qt::LeftButton, {}, ball + QPoint(-300, 200));
    EXPECT_FALSE(panel.moving());
    EXPECT_EQ(panel.pos(), start + QPoint(-300, 200));
    EXPECT_EQ(controller->geometry().center(), orb + QPointF(-300, 200));
    EXPECT_EQ(controller->anchor(), controller->geometry().center());
}

TEST_F(OrbPanelControllerTest, NoFrameTimerRunsWhileThePanelIsHidden) {
    auto controller = makeController();
    OrbPanel& panel = controller->panel();
    FaceWidget& face = controller->hosting()->face();
    EXPECT_FALSE(face.animating());
    controller->resize(controller->hosting()->sizeHint());
    panel.show();
    EXPECT_TRUE(face.animating());
    panel.hide();
    EXPECT_FALSE(face.animating());
    panel.show();
    EXPECT_TRUE(face.animating());
}
