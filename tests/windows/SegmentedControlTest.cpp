#include "windows/SegmentedControl.h"

#include "windows/Switch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using pelu::windows::SegmentedControl;
using pelu::windows::Switch;

TEST(SegmentedControl, TabReachesEverySegmentAndSpacePicksIt) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* before = new Switch(&window);
    auto* picker =
        new SegmentedControl({QStringLiteral("Pelu"), QStringLiteral("Claude")}, &window);
    layout->addWidget(before);
    layout->addWidget(picker);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy changed(picker, &SegmentedControl::currentIndexChanged);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->segment(1).accessibleName(), "Claude");

    before->setFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &picker->segment(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_TRUE(picker->segment(1).isChecked());
    EXPECT_FALSE(picker->segment(0).isChecked());
    // Picking the chosen segment again changes nothing and keeps it chosen.
    QTest::mouseClick(&picker->segment(1), Qt::LeftButton);
    EXPECT_TRUE(picker->segment(1).isChecked());
    QTest::mouseClick(&picker->segment(0), Qt::LeftButton);
    EXPECT_EQ(picker->currentIndex(), 0);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    EXPECT_EQ(changed[1][0].toInt(), 0);

    picker->setCurrentIndex(5);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(changed.count(), 2);

    // None chosen: no segment is checked, and a click on either is a change.
    picker->setCurrentIndex(-1);
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_FALSE(picker->segment(0).isChecked());
    EXPECT_FALSE(picker->segment(1).isChecked());
    QTest::mouseClick(&picker->segment(0), Qt::LeftButton);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(picker->segment(0).isChecked());
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed[3][0].toInt(), 0);
}
