#include "orb/OrbGeometry.h"

#include "PlacementTestSupport.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pelu::orb;

namespace {

// A 1440 x 900 main screen with a 25 pt top bar.
const Screen mainWithTopBar{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
// A 1920 x 1080 screen left of the main one, with a 40 pt dock along its bottom.
const Screen leftWithDock{QRectF(-1920, 0, 1920, 1080), QRectF(-1920, 0, 1920, 1040)};
// A 1920 x 1080 screen above the main one, nothing reserved.
const Screen aboveMain{QRectF(0, -1080, 1920, 1080), QRectF(0, -1080, 1920, 1080)};

using pelu::test::leftAbove;
using pelu::test::leftBelow;
using pelu::test::rightAbove;
using pelu::test::rightBelow;

} // namespace

TEST(OrbPlacementTest, LaunchOnAScreenWithATopBar) {
    const QPointF anchor = startAnchor(mainWithTopBar);
    EXPECT_EQ(anchor, QPointF(1394, 71));
    const auto sides = cardSidesAt(anchor, {mainWithTopBar}, mainWithTopBar);
    ASSERT_TRUE(sides);
    EXPECT_EQ(*sides, leftBelow);
    // The orb's box pokes 3 pt above the screen: only the overlay's padding is off screen.
    EXPECT_EQ(panelFrame(anchor, QSizeF(300, 200), *sides), QRectF(1168, -3, 300, 200));
}

TEST(OrbPlacementTest, StartAnchorIsInsideTheTopRightOfTheVisibleFrame) {
    struct Case {
        const char* label;
        std::optional<Screen> main;
        QPointF anchor;
    };
    const Case cases[] = {
        {"no screen: fallback frame", std::nullopt, QPointF(1394, 46)},
        {"top bar", mainWithTopBar, QPointF(1394, 71)},
        {"dock on the right", Screen{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1370, 875)},
         QPointF(1324, 71)},
        {"dock on the left", Screen{QRectF(0, 0, 1440, 900), QRectF(70, 25, 1370, 875)},
         QPointF(1394, 71)},
        {"main screen left of the origin", leftWithDock, QPointF(-46, 46)},
        {"main screen above the origin", aboveMain, QPointF(1874, -1034)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startAnchor(c.main), c.anchor) << c.label;
    }
}

TEST(OrbPlacementTest, WithoutAnyScreenTheSidesAreLeftAlone) {
    EXPECT_FALSE(cardSidesAt(startAnchor(std::nullopt), {}, std::nullopt));
    EXPECT_FALSE(screenAt(QPointF(10, 10), {}, std::nullopt));
}

TEST(OrbPlacementTest, CardOpensTowardsTheMiddleOfTheOrbsScreen) {
    // Middles of the visible frames: main (720, 462.5), left (-960, 520), above (960, -540).
    const std::vector<Screen> screens{mainWithTopBar, leftWithDock, aboveMain};
    struct Case {
        const char* label;
        QPointF anchor;
        CardSides sides;
    };
    const Case cases[] = {
        {"main, top right", QPointF(1394, 71), leftBelow},
        {"main, lower left quarter", QPointF(300, 700), rightAbove},
        {"main, upper left", QPointF(300, 100), rightBelow},
        {"main, lower right", QPointF(1300, 800), leftAbove},
        {"main, exactly at the middle", QPointF(720, 462.5), rightAbove},
        {"main, just right of and above the middle", QPointF(720.5, 462), leftBelow},
        {"main, at the middle x, inside the top bar", QPointF(720, 10), rightBelow},
        // The dock moves the middle up: 530 is below the visible middle but above the frame's.
        {"left screen, near its bottom edge", QPointF(-1500, 530), rightAbove},
        {"left screen, top right", QPointF(-100, 100), leftBelow},
        {"left screen, exactly at the middle", QPointF(-960, 520), rightAbove},
        {"screen above, top right", QPointF(1800, -1000), leftBelow},
        {"screen above, lower left", QPointF(100, -100), rightAbove},
        {"screen above, exactly at the middle", QPointF(960, -540), rightAbove},
        // Outside every screen the main one decides.
        {"right of everything", QPointF(5000, 100), leftBelow},
        {"below everything", QPointF(-3000, 5000), rightAbove},
    };
    for (const Case& c : cases) {
        const auto sides = cardSidesAt(c.anchor, screens, mainWithTopBar);
        ASSERT_TRUE(sides) << c.label;
        EXPECT_EQ(*sides, c.sides) << c.label;
    }
}

TEST(OrbPlacementTest, ScreenEdgesBelongToOneScreen) {
    // The left screen comes first, so the shared edge x = 0 is decided by the edge rule alone.
    const std::vector<Screen> sideBySide{leftWithDock, mainWithTopBar};
    EXPECT_EQ(screenAt(QPointF(0, 500), sideBySide, mainWithTopBar), mainWithTopBar);
    EXPECT_EQ(screenAt(QPointF(-0.5, 500), sideBySide, mainWithTopBar), leftWithDock);
    const std::vector<Screen> stacked{aboveMain, mainWithTopBar};
    EXPECT_EQ(screenAt(QPointF(100, 0), stacked, leftWithDock), mainWithTopBar);
    EXPECT_EQ(screenAt(QPointF(100, -0.5), stacked, leftWithDock), aboveMain);
    // Beyond the main screen's right and bottom edges nothing holds the point.
    EXPECT_EQ(screenAt(QPointF(1440, 500), stacked, leftWithDock), leftWithDock);
    EXPECT_EQ(screenAt(QPointF(100, 900), stacked, leftWithDock), leftWithDock);
}

TEST(OrbPlacementTest, OverlappingScreensGoByScreenOrder) {
    const Screen mirror{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900)};
    EXPECT_EQ(screenAt(QPointF(700, 440), {mirror, mainWithTopBar}, std::nullopt), mirror);
    EXPECT_EQ(screenAt(QPointF(700, 440), {mainWithTopBar, mirror}, std::nullopt), mainWithTopBar);
    // The mirror's middle is at y 450, the main screen's visible middle at 462.5.
    EXPECT_EQ(cardSidesAt(QPointF(700, 455), {mirror, mainWithTopBar}, std::nullopt), rightAbove);
    EXPECT_EQ(cardSidesAt(QPointF(700, 455), {mainWithTopBar, mirror}, std::nullopt), rightBelow);
}

TEST(OrbPlacementTest, PanelGrowsAwayFromTheOrb) {
    const QPointF anchor(1000, 500);
    struct Case {
        const char* label;
        CardSides sides;
        QRectF frame;
    };
    // The orb box is the panel's right end when the card is on the left, its top end when the
    // card is below.
    const Case cases[] = {
        {"left, below", leftBelow, QRectF(774, 426, 300, 200)},
        {"left, above", leftAbove, QRectF(774, 374, 300, 200)},
        {"right, below", rightBelow, QRectF(926, 426, 300, 200)},
        {"right, above", rightAbove, QRectF(926, 374, 300, 200)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panelFrame(anchor, QSizeF(300, 200), c.sides), c.frame) << c.label;
    }
    // The bare orb: the panel is exactly the orb's box, whatever the sides.
    for (const CardSides sides : {leftBelow, leftAbove, rightBelow, rightAbove}) {
        EXPECT_EQ(panelFrame(anchor, QSizeF(148, 148), sides), QRectF(926, 426, 148, 148));
    }
}

TEST(OrbPlacementTest, SizesAreRoundedUpToWholePoints) {
    struct Case {
        QSizeF size;
        QSizeF laidOut;
    };
    const Case cases[] = {
        {QSizeF(230.4, 96.2), QSizeF(231, 97)},         {QSizeF(300, 200), QSizeF(300, 200)},
        {QSizeF(300.0001, 199.9999), QSizeF(301, 200)}, {QSizeF(0.2, 0.7), QSizeF(1, 1)},
        {QSizeF(1e12, 5), QSizeF(maxPanelSide, 5)},
    };
    const QPointF anchor(1394, 71);
    for (const Case& c : cases) {
        const auto frame = panelFrame(anchor, c.size, leftBelow);
        ASSERT_TRUE(frame) << c.size.width() << " x " << c.size.height();
        EXPECT_EQ(frame->size(), c.laidOut) << c.size.width() << " x " << c.size.height();
        // The rounding lands on the card's side: the orb's box stays on the anchor.
        EXPECT_EQ(frame->topRight(), QPointF(1468, -3));
    }
    EXPECT_EQ(panelFrame(anchor, QSizeF(230.4, 96.2), leftBelow), QRectF(1237, -3, 231, 97));
}

TEST(OrbPlacementTest, UnusableSizesAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QSizeF sizes[] = {QSizeF(0, 120),    QSizeF(120, 0),   QSizeF(-5, 120),
                            QSizeF(120, -0.1), QSizeF(nan, 120), QSizeF(120, nan),
                            QSizeF(inf, 120),  QSizeF(120, -inf)};
    for (const QSizeF& size : sizes) {
        for (const CardSides sides : {leftBelow, rightAbove}) {
            EXPECT_FALSE(panelFrame(QPointF(1394, 71), size, sides))
                << size.width() << " x " << size.height();
        }
    }
}

TEST(OrbPlacementTest, CentreIsReadBackFromTheFrame) {
    // A panel dragged to (500, 300): the orb is in the corner away from the card.
    const QRectF dragged(500, 300, 300, 200);
    EXPECT_EQ(orbCenter(dragged, leftBelow), QPointF(726, 374));
    EXPECT_EQ(orbCenter(dragged, leftAbove), QPointF(726, 426));
    EXPECT_EQ(orbCenter(dragged, rightBelow), QPointF(574, 374));
    EXPECT_EQ(orbCenter(dragged, rightAbove), QPointF(574, 426));
    // Negative origins on a screen left of or above the main one.
    EXPECT_EQ(orbCenter(QRectF(-1800, -900, 231, 97), rightAbove), QPointF(-1726, -877));
}

TEST(OrbPlacementTest, ResizingKeepsTheOrbOnTheAnchor) {
    const QPointF anchors[] = {QPointF(1394, 71), QPointF(-46, 46), QPointF(1874.5, -1034.25)};
    const QSizeF sizes[] = {QSizeF(148, 148), QSizeF(300, 200), QSizeF(230.4, 96.2)};
    for (const QPointF& anchor : anchors) {
        for (const QSizeF& size : sizes) {
            for (const CardSides sides : {leftBelow, leftAbove, rightBelow, rightAbove}) {
                const auto frame = panelFrame(anchor, size, sides);
                ASSERT_TRUE(frame);
                EXPECT_EQ(orbCenter(*frame, sides), anchor)
                    << anchor.x() << "," << anchor.y() << " " << size.width() << " x "
                    << size.height() << " left " << sides.onLeft << " below " << sides.below;
            }
        }
    }
}

TEST(OrbPlacementTest, DropInTheLowerLeftFlipsTheCardAndTheOrbStaysPut) {
    const std::vector<Screen> screens{mainWithTopBar};
    const QSizeF content(300, 200);
    const CardSides before = *cardSidesAt(startAnchor(mainWithTopBar), screens, mainWithTopBar);
    ASSERT_EQ(before, leftBelow);
    // The user drags the panel into the lower-left quarter; the card keeps its side meanwhile.
    const QRectF dropped(100, 600, 300, 200);
    const QPointF anchor = orbCenter(dropped, before);
    EXPECT_EQ(anchor, QPointF(326, 674));
    // Once settled the card faces the middle again and the panel jumps around the orb.
    const CardSides after = *cardSidesAt(anchor, screens, mainWithTopBar);
    EXPECT_EQ(after, rightAbove);
    const auto frame = panelFrame(anchor, content, after);
    EXPECT_EQ(frame, QRectF(252, 548, 300, 200));
    EXPECT_EQ(orbCenter(*frame, after), anchor);
}

TEST(OrbPlacementTest, DragOntoASecondScreenTakesItsSides) {
    const std::vector<Screen> screens{mainWithTopBar, leftWithDock};
    const QRectF dropped(-1900, 900, 300, 200);
    const QPointF anchor = orbCenter(dropped, leftBelow);
    EXPECT_EQ(anchor, QPointF(-1674, 974));
    EXPECT_EQ(cardSidesAt(anchor, screens, mainWithTopBar), rightAbove);
    // Where the two screens' middles disagree, the orb's own screen decides.
    const QPointF nearRightEdge(-100, 600);
    EXPECT_EQ(cardSidesAt(nearRightEdge, screens, mainWithTopBar), leftAbove);
    EXPECT_EQ(cardSidesAt(nearRightEdge, {mainWithTopBar}, mainWithTopBar), rightAbove);
}

TEST(OrbGeometryTest, StartsAtTheOriginWithTheCardLeftAndBelow) {
    OrbGeometry geometry;
    EXPECT_EQ(geometry.center(), QPointF(0, 0));
    EXPECT_TRUE(geometry.cardOnLeft());
    EXPECT_TRUE(geometry.cardBelow());
    EXPECT_EQ(geometry.cardSides(), leftBelow);
}

TEST(OrbGeometryTest, NotifiesOnlyRealChanges) {
    OrbGeometry geometry;
    QSignalSpy centers(&geometry, &OrbGeometry::centerChanged);
    QSignalSpy lefts(&geometry, &OrbGeometry::cardOnLeftChanged);
    QSignalSpy belows(&geometry, &OrbGeometry::cardBelowChanged);

    geometry.setCenter(QPointF(0, 0));
    geometry.setCardSides(leftBelow);
    EXPECT_EQ(centers.count(), 0);
    EXPECT_EQ(lefts.count(), 0);
    EXPECT_EQ(belows.count(), 0);

    geometry.setCenter(QPointF(1394, 71));
    geometry.setCenter(QPointF(1394, 71));
    ASSERT_EQ(centers.count(), 1);
    EXPECT_EQ(centers.at(0).at(0).toPointF(), QPointF(1394, 71));

    // A change of a tiny fraction still counts.
    geometry.setCenter(QPointF(1394, 71 + 1e-13));
    EXPECT_EQ(centers.count(), 2);

    geometry.setCardSides(rightBelow);
    geometry.setCardSides(rightBelow);
    EXPECT_EQ(lefts.count(), 1);
    EXPECT_EQ(belows.count(), 0);
    geometry.setCardBelow(false);
    EXPECT_EQ(belows.count(), 1);
    EXPECT_EQ(geometry.cardSides(), rightAbove);
    ASSERT_EQ(lefts.count(), 1);
    EXPECT_FALSE(lefts.at(0).at(0).toBool());
}

TEST(OrbPlacementTest, ThePanelMayGrowToTheFarEdgeOfTheOrbsScreen) {
    const std::vector<Screen> screens{mainWithTopBar, leftWithDock};
    struct Case {
        const char* what;
        QPointF anchor;
        CardSides sides;
        double room;
    } cases[] = {
        // The orb's box starts 74 above its centre; the card hangs down to the visible bottom.
        {"launch place: never taller than the visible frame", startAnchor(mainWithTopBar),
         leftBelow, 875},
        {"hanging below from the upper half", QPointF(700, 300), rightBelow, 900 - (300 - 74)},
        {"rising above from the lower half", QPointF(700, 700), leftAbove, 700 + 74 - 25},
        {"on the screen with a dock", QPointF(-1000, 200), rightBelow, 1040 - (200 - 74)},
        {"never shorter than the orb's box", QPointF(700, 890), rightBelow, orbBoxSide},
    };
    for (const Case& c : cases) {
        const auto room = panelHeightRoom(c.anchor, c.sides, screens, mainWithTopBar);
        ASSERT_TRUE(room) << c.what;
        EXPECT_DOUBLE_EQ(*room, c.room) << c.what;
        // A panel of that height around the anchor ends on the visible frame's far edge.
        const auto frame = panelFrame(c.anchor, QSizeF(300, *room), c.sides);
        const QRectF visible = screenAt(c.anchor, screens, mainWithTopBar)->visibleFrame;
        if (*room > orbBoxSide && *room < visible.height()) {
            EXPECT_DOUBLE_EQ(c.sides.below ? frame->bottom() : frame->top(),
                             c.sides.below ? visible.bottom() : visible.top())
                << c.what;
        }
    }
    EXPECT_FALSE(panelHeightRoom(QPointF(0, 0), leftBelow, {}, std::nullopt)) << "no screen";
}

TEST(OrbPlacementTest, TheHeightLimitNotifiesOnlyWhenItChanges) {
    OrbGeometry geometry;
    EXPECT_EQ(geometry.panelHeightLimit(), maxPanelSide) << "no limit until the panel knows";
    QSignalSpy changes(&geometry, &OrbGeometry::panelHeightLimitChanged);
    geometry.setPanelHeightLimit(800);
    geometry.setPanelHeightLimit(800);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(geometry.panelHeightLimit(), 800);
}
