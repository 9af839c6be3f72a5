#include "windows/ProgressDots.h"

#include <QRectF>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

using pelu::windows::ProgressDots;

TEST(ProgressDots, SizesAndPlacesTheDots) {
    struct Case {
        const char* what;
        int count, current;
        std::vector<qreal> widths;
        QString name;
    };
    const std::vector<Case> cases{
        {"first of five", 5, 0, {18, 6, 6, 6, 6}, "Page 1 of 5"},
        {"last of five", 5, 4, {6, 6, 6, 6, 18}, "Page 5 of 5"},
        {"past the end", 5, 5, {6, 6, 6, 6, 6}, ""},
        {"before the start", 3, -1, {6, 6, 6}, ""},
        {"no pages", 0, 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressDots dots(c.count, c.current);
        dots.resize(dots.sizeHint().expandedTo(QSize(60, 6)));
        const std::vector<QRectF> rects = dots.dotRects();
        std::vector<qreal> widths;
        for (size_t i = 0; i < rects.size(); ++i) {
            widths.push_back(rects[i].width());
            EXPECT_EQ(rects[i].height(), 6);
            if (i > 0) {
                EXPECT_EQ(rects[i].left() - rects[i - 1].right(), 6) << "gap before " << i;
            }
        }
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(dots.accessibleName(), c.name);
        EXPECT_EQ(dots.focusPolicy(), Qt::NoFocus);
    }
    ProgressDots none(0);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    ProgressDots five(5, 2);
    EXPECT_EQ(five.sizeHint(), QSize(5 * 6 + 4 * 6 + 12, 6));
}
