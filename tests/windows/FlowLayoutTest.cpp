// The flow of example chips: where items go for a width, and the layout under real widgets.
#include "windows/FlowLayout.h"

#include "windows/ExampleChip.h"

#include <QWidget>
#include <gtest/gtest.h>

using pelu::windows::ExampleChip;
using pelu::windows::FlowLayout;

namespace {

// One row of the table below: item sizes and a width go in, one rectangle per item and the total
// height come out. The rectangles are those for bounds whose corner is at 0, 0.
struct PlaceCase {
    const char* what;
    std::vector<QSize> sizes;
    int width;
    std::vector<QRect> placed;
    int height;
};

// GoogleTest finds this through the argument's namespace and prints the sentence in `what` for a
// failed case, instead of the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.what;
}

class FlowLayoutPlace : public ::testing::TestWithParam<PlaceCase> {};

// The numbers in the table are worked out for this gap, across and down: after a 30 wide item the
// next starts at 36, and under a 10 high row the next starts at 16.
constexpr int gap = 6;

} // namespace

TEST_P(FlowLayoutPlace, PlacesItemsAndMeasuresTheHeight) {
    const PlaceCase& c = GetParam();
    // The bounds have no height, yet every row must be placed: only the width limits the flow.
    EXPECT_EQ(FlowLayout::place(c.sizes, QRect(0, 0, c.width, 0), gap), c.placed);
    EXPECT_EQ(FlowLayout::fit(c.sizes, c.width, gap), QSize(c.width, c.height));
    // Inside other bounds the same places move with the bounds' corner.
    std::vector<QRect> moved;
    for (const QRect& rect : c.placed)
        moved.push_back(rect.translated(10, 20));
    EXPECT_EQ(FlowLayout::place(c.sizes, QRect(10, 20, c.width, 5), gap), moved);
}

// The edge cases differ by one pixel: 50 + 6 + 44 = 100 fits, 50 + 6 + 45 = 101 wraps. Heights add
// up the rows and the gaps between them, with none after the last: 10 + 6 + 12 + 6 + 8 = 42 at
// zero width.
INSTANTIATE_TEST_SUITE_P(
    , FlowLayoutPlace,
    ::testing::Values(
        PlaceCase{"no items need the width and no height", {}, 100, {}, 0},
        PlaceCase{"items that fit share a row",
                  {{30, 10}, {40, 10}},
                  100,
                  {{0, 0, 30, 10}, {36, 0, 40, 10}},
                  10},
        PlaceCase{"an item ending exactly on the edge stays in the row",
                  {{50, 10}, {44, 10}},
                  100,
                  {{0, 0, 50, 10}, {56, 0, 44, 10}},
                  10},
        PlaceCase{"one more pixel wraps it",
                  {{50, 10}, {45, 10}},
                  100,
                  {{0, 0, 50, 10}, {0, 16, 45, 10}},
                  26},
        PlaceCase{"a zero width puts every item on a row of its own",
                  {{30, 10}, {20, 12}, {10, 8}},
                  0,
                  {{0, 0, 30, 10}, {0, 16, 20, 12}, {0, 34, 10, 8}},
                  42},
        PlaceCase{"an item wider than the row stands alone and the next starts a new row",
                  {{20, 10}, {150, 10}, {20, 10}},
                  100,
                  {{0, 0, 20, 10}, {0, 16, 150, 10}, {0, 32, 20, 10}},
                  42},
        PlaceCase{"a hidden item takes no room and no gap",
                  {{30, 10}, {0, 0}, {40, 10}},
                  100,
                  {{0, 0, 30, 10}, {36, 0, 0, 0}, {36, 0, 40, 10}},
                  10},
        PlaceCase{"a row is as tall as its tallest item, shorter ones stay at its top",
                  {{20, 10}, {20, 30}, {20, 5}, {90, 10}},
                  100,
                  {{0, 0, 20, 10}, {26, 0, 20, 30}, {52, 0, 20, 5}, {0, 36, 90, 10}},
                  46}));

TEST(FlowLayout, LaysOutRealChipsAtTheirOwnSizeAndReportsItsHeightForAWidth) {
    QWidget host;
    auto* flow = new FlowLayout(gap, &host);
    std::vector<QSize> sizes;
    std::vector<ExampleChip*> chips;
    for (const QString& phrase : ExampleChip::phrases()) {
        auto* chip = new ExampleChip(phrase, &host);
        flow->addWidget(chip);
        chips.push_back(chip);
        // Kept in the order of adding, so that index i means the same chip in `sizes`, `chips` and
        // the expected places.
        sizes.push_back(chip->sizeHint());
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->sizeHint(), FlowLayout::fit(sizes, FlowLayout::defaultWidth, gap));
    const int width = 300;
    EXPECT_EQ(flow->heightForWidth(width), FlowLayout::fit(sizes, width, gap).height());
    // Nine chips need more than one row at this width.
    EXPECT_GT(flow->heightForWidth(width), chips.front()->sizeHint().height() * 2);

    host.resize(width, flow->heightForWidth(width));
    // The host is never shown, so the test hands the layout its rectangle directly instead of
    // waiting for Qt to do it.
    flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width)));
    const std::vector<QRect> expected = FlowLayout::place(sizes, QRect(0, 0, width, 0), gap);
    for (size_t i = 0; i < chips.size(); ++i)
        EXPECT_EQ(chips[i]->geometry(), expected[i]) << chips[i]->phrase().toStdString();
}
