// The flow layout's arrangement: where items break onto a new row, what an item wider than the
// row gets, how unequal heights sit on a row, and the size reported to the layout above, which a
// narrowing column turns into more rows.

#include "ui/FlowLayout.h"

#include "UiTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bramblet::test {
namespace {

// A fixed-size item of the arrangement.
class FlowBox : public QWidget {
public:
    // Stored once and returned by both hints below, so a box has one size whichever of the two the
    // layout reads.
    explicit FlowBox(QSize size)
        : m_size(size)
    {}
    QSize sizeHint() const override { return m_size; }
    // A minimum size hint, unlike minimumSize(), does not stop setGeometry() from going smaller,
    // so the 120 pixel wide item can still be given a row's 100.
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

struct FlowCase {
    const char *name;
    std::vector<QSize> items;
    int spacing;
    int width;
    // Expected rectangles in item order, measured from the arrangement's own top left corner,
    // before any offset.
    std::vector<QRect> frames;
    // The room the rows really take, not the width offered: two items of 30 and 40 with 8 between
    // them report 78 in a width of 200.
    QSize size;
};

// The edge cases differ by one pixel: 30 + 8 + 42 = 80 fits in 80, while 30 + 8 + 43 = 81 breaks,
// giving a height of 20 + 8 + 20 = 48. In the last case the first row is 30 high, so the 10 high
// box sits at (30 - 10) / 2 = 10 and the next row starts at 30 + 5 = 35.
const FlowCase flowCases[] = {
    {"emptyTakesNoRoom", {}, 8, 100, {}, {0, 0}},
    {"oneRowWhenEverythingFits", {{30, 20}, {40, 20}}, 8, 200, {{0, 0, 30, 20}, {38, 0, 40, 20}}, {78, 20}},
    {"anItemEndingExactlyAtTheEdgeStays", {{30, 20}, {42, 20}}, 8, 80, {{0, 0, 30, 20}, {38, 0, 42, 20}}, {80, 20}},
    {"oneMorePixelBreaksTheRow", {{30, 20}, {43, 20}}, 8, 80, {{0, 0, 30, 20}, {0, 28, 43, 20}}, {43, 48}},
    {"threeRowsInANarrowColumn",
     {{50, 20}, {50, 20}, {50, 20}},
     6,
     60,
     {{0, 0, 50, 20}, {0, 26, 50, 20}, {0, 52, 50, 20}},
     {50, 72}},
    {"anItemWiderThanTheRowGetsTheRowsWidth",
     {{120, 20}, {20, 20}},
     4,
     100,
     {{0, 0, 100, 20}, {0, 24, 20, 20}},
     {100, 44}},
    {"unequalHeightsAreCentredOnTheirRow",
     {{20, 10}, {20, 30}, {20, 20}},
     5,
     50,
     {{0, 10, 20, 10}, {25, 0, 20, 30}, {0, 35, 20, 20}},
     {45, 55}},
};

class FlowLayoutArrangement : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowLayoutArrangement, PlacesItemsLikeWordsOfAParagraph)
{
    const FlowCase &c = GetParam();
    QWidget host;
    auto *flow = new FlowLayout(&host, c.spacing);
    std::vector<QWidget *> boxes;
    for (const QSize &size : c.items) {
        boxes.push_back(new FlowBox(size));
        // Adding a widget to the layout makes host its parent, and host deletes it; boxes keeps
        // plain pointers only.
        flow->addWidget(boxes.back());
    }
    const FlowLayout::Arrangement arrangement = flow->arrange(c.width);
    EXPECT_EQ(arrangement.size, c.size);
    EXPECT_EQ(flow->heightForWidth(c.width), c.size.height());
    // Stops the test here on a wrong count, because the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(arrangement.frames.size(), qsizetype(c.frames.size()));
    for (size_t i = 0; i < c.frames.size(); ++i)
        EXPECT_EQ(arrangement.frames[qsizetype(i)], c.frames[i]) << "item " << i;

    // Placed at an offset, the widgets take exactly those frames.
    flow->setGeometry(QRect(QPoint(7, 9), QSize(c.width, c.size.height())));
    for (size_t i = 0; i < c.frames.size(); ++i)
        EXPECT_EQ(boxes[i]->geometry(), c.frames[i].translated(7, 9)) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowLayoutArrangement, ::testing::ValuesIn(flowCases), caseName);

TEST(FlowLayoutSize, IdealIsOneRowAndAHostGrowsTallerAsItNarrows)
{
    QWidget host;
    auto *flow = new FlowLayout(&host, 8);
    flow->setContentsMargins(4, 3, 4, 3);
    for (int i = 0; i < 4; ++i)
        flow->addWidget(new FlowBox({60, 22}));
    auto *hidden = new FlowBox({500, 500});
    flow->addWidget(hidden);
    // Hidden explicitly, unlike the other four, which are merely not shown yet and still count.
    hidden->hide();
    // Width 240 + 24 + 8 = 272 and height 22 + 6 = 28: the margins are part of the hint.
    EXPECT_EQ(flow->sizeHint(), QSize(4 * 60 + 3 * 8 + 8, 22 + 6)) << "hidden items take no room";
    EXPECT_EQ(flow->minimumSize().width(), 60 + 8) << "never narrower than its widest item";
    EXPECT_TRUE(host.hasHeightForWidth());
    int previous = 0;
    // Less 8 for the margins, the rows have 292, 132 and 62 to fill. They hold four, two and one
    // of the 60 wide boxes, so the heights are 28, 58 and 118.
    for (int width : {300, 140, 70}) {
        const int height = host.heightForWidth(width);
        EXPECT_GT(height, previous) << "at " << width;
        previous = height;
    }
    EXPECT_EQ(host.heightForWidth(70), 4 * 22 + 3 * 8 + 6);
}

} // namespace
} // namespace bramblet::test
