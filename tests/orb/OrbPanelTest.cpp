#include "orb/OrbPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelu::orb;

TEST(OrbPanelTest, TakingFocusCanBeSwitchedWhileShownWithoutHidingOrMovingIt) {
    OrbPanel panel;
    EXPECT_FALSE(panel.acceptsFocus());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.setGeometry(QRect(300, 200, 148, 148));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy moved(&panel, &OrbPanel::moved);

    panel.setAcceptsFocus(true);
    EXPECT_TRUE(panel.acceptsFocus());
    EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.isVisible());
    panel.setAcceptsFocus(false);
    EXPECT_FALSE(panel.acceptsFocus());
    EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.isVisible());
    QTest::qWait(20);
    EXPECT_EQ(panel.geometry(), QRect(300, 200, 148, 148));
    EXPECT_EQ(moved.count(), 0);
    // The rest of its kind is untouched.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
}
