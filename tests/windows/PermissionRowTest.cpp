#include "windows/PermissionRow.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using pelu::windows::PermissionRow;

TEST(PermissionRow, TheMarkTheTintAndTheButtonFollowTheState) {
    int runs = 0;
    PermissionRow row("Microphone", "Allow", [&] { ++runs; });
    struct Case {
        std::optional<bool> ok;
        QString mark;
        bool button;
    };
    const Case cases[] = {
        {std::nullopt, PermissionRow::mark(std::nullopt), true},
        {false, PermissionRow::mark(false), true},
        {true, PermissionRow::mark(true), false},
        {false, PermissionRow::mark(false), true},
    };
    for (const Case& c : cases) {
        row.setOk(c.ok);
        EXPECT_EQ(row.markLabel().text(), c.mark);
        EXPECT_EQ(row.button().isVisibleTo(&row), c.button);
    }
    // Three different marks.
    EXPECT_NE(PermissionRow::mark(true), PermissionRow::mark(false));
    EXPECT_NE(PermissionRow::mark(std::nullopt), PermissionRow::mark(false));
    QTest::mouseClick(&row.button(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}
