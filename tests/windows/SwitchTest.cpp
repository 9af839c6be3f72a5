#include "windows/Switch.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using pelu::windows::Switch;

TEST(Switch, AClickOrSpaceFlipsItAndADisabledSwitchStaysPut) {
    Switch toggle;
    QSignalSpy toggled(&toggle, &Switch::toggled);
    EXPECT_EQ(toggle.focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);
}
