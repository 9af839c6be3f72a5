#include "windows/SettingToggle.h"

#include "windows/Switch.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace pelu;

TEST(SettingToggle, KeepsTheSwitchAtTheRightEdgeWhileALongDetailWraps) {
    windows::SettingToggle row(QStringLiteral("Sound"),
                               QStringLiteral("A long detail that cannot fit on one line of a "
                                              "narrow row, so it wraps onto more of them."));
    row.resize(300, row.heightForWidth(300) > 0 ? row.heightForWidth(300) : 80);
    row.show();
    QApplication::processEvents();
    EXPECT_TRUE(row.detailLabel().wordWrap());
    EXPECT_EQ(row.toggle().geometry().right(), row.width() - 1);
    EXPECT_GT(row.detailLabel().height(), row.titleLabel().height());
    EXPECT_EQ(row.toggle().accessibleName(), "Sound");
}
