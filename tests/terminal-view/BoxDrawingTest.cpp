// Box-drawing and block characters drawn as shapes: the pixel geometry of lines, dashes and blocks,
// and frames whose lines meet without gaps at several font sizes and device pixel ratios.

#include "ViewTestSupport.h"

#include "terminal/view/BoxDrawing.h"

#include <QPainter>

#include <set>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// The covered pixels of a cell as a grid of booleans.
struct Mask {
    int w, h;
    std::vector<bool> on;
    Mask(int w, int h, const std::vector<PixelRect> &rects)
        : w(w)
        , h(h)
        , on(size_t(w * h))
    {
        for (const PixelRect &r : rects)
            for (int y = r.y0; y < r.y1; y++)
                for (int x = r.x0; x < r.x1; x++)
                    on[size_t(y * w + x)] = true;
    }
    bool at(int x, int y) const { return on[size_t(y * w + x)]; }
    std::set<int> rowsAtColumn(int x) const
    {
        std::set<int> out;
        for (int y = 0; y < h; y++)
            if (at(x, y))
                out.insert(y);
        return out;
    }
    std::set<int> columnsAtRow(int y) const
    {
        std::set<int> out;
        for (int x = 0; x < w; x++)
            if (at(x, y))
                out.insert(x);
        return out;
    }
};

std::set<int> span(int a, int b)
{
    std::set<int> out;
    for (int i = a; i < b; i++)
        out.insert(i);
    return out;
}

TEST(BoxDrawingGeometry, LinesOfATwoTimesCell)
{
    // 9 x 18 points at scale 2 with a 1-point underline: 18 x 36 pixels, light lines 3 pixels.
    EXPECT_EQ(boxLightThickness(1.0, 2.0), 3);
    const Mask light(18, 36, boxLineRects(boxLineCode(0x2500), 18, 36, 3, 2));
    EXPECT_EQ(light.rowsAtColumn(0), span(16, 19));
    EXPECT_EQ(light.rowsAtColumn(17), span(16, 19));
    const Mask heavy(18, 36, boxLineRects(boxLineCode(0x2501), 18, 36, 3, 2));
    EXPECT_EQ(heavy.rowsAtColumn(9), span(15, 21));
    const Mask twin(18, 36, boxLineRects(boxLineCode(0x2550), 18, 36, 3, 2));
    std::set<int> expected = span(13, 16);
    expected.merge(span(19, 22));
    EXPECT_EQ(twin.rowsAtColumn(5), expected);
}

TEST(BoxDrawingGeometry, DoubleCornersMeetAsFrames)
{
    // U+2554 (double down and right): the outer lines meet at the outer corner, the inner at the inner.
    const int w = 18, h = 36, L = 3;
    const Mask m(w, h, boxLineRects(boxLineCode(0x2554), w, h, L, 2));
    const int xL0 = (w - L) / 2, xD0 = xL0 - L, xL1 = xL0 + L;
    const int yL0 = (h - L) / 2, yD0 = yL0 - L, yL1 = yL0 + L;
    EXPECT_TRUE(m.at(xD0, yD0));
    EXPECT_FALSE(m.at(xD0 - 1, yD0));
    EXPECT_FALSE(m.at(xD0, yD0 - 1));
    EXPECT_TRUE(m.at(xL1, yL1));
    EXPECT_FALSE(m.at(xL1 - 1, yL1 - 1)) << "the gap between the lines stays open";
    EXPECT_FALSE(m.at(0, 0));
}

TEST(BoxDrawingGeometry, DashesAndTheirNarrowFallback)
{
    const Mask triple(18, 36, boxDashRects(0x2504, 18, 36, 3));
    std::set<int> dashes = span(1, 4);
    dashes.merge(span(7, 10));
    dashes.merge(span(13, 16));
    EXPECT_EQ(triple.columnsAtRow(17), dashes) << "gap 3, dashes of 3, the first half a gap in";
    const Mask narrow(5, 36, boxDashRects(0x2504, 5, 36, 3));
    EXPECT_EQ(narrow.columnsAtRow(17), span(0, 5)) << "too narrow for dashes: one solid line";
    const Mask vertical(18, 36, boxDashRects(0x2506, 18, 36, 3));
    std::set<int> vdashes = span(0, 8);
    vdashes.merge(span(12, 20));
    vdashes.merge(span(24, 32));
    EXPECT_EQ(vertical.rowsAtColumn(8), vdashes);
}

// Every line character, in cells of several sizes: an arm that reaches an edge covers exactly the band
// its weight has there, so any two neighbours whose arms face each other join without a step or gap.
struct CellSize {
    const char *name;
    int w, h, L, scale;
};

class BoxLineJoins : public ::testing::TestWithParam<CellSize> {};

TEST_P(BoxLineJoins, EveryArmMeetsTheEdgeOnItsWeightsBand)
{
    const auto [name, w, h, L, scale] = GetParam();
    // The bands of one weight, as the plain lines draw them.
    auto bands = [&](int weight, bool horizontal) {
        const uint32_t probe[4][2] = {{0, 0}, {0x2502, 0x2500}, {0x2503, 0x2501}, {0x2551, 0x2550}};
        const Mask m(w, h, boxLineRects(boxLineCode(probe[weight][horizontal ? 1 : 0]), w, h, L, scale));
        return horizontal ? m.rowsAtColumn(0) : m.columnsAtRow(0);
    };
    int checked = 0;
    for (uint32_t cp = 0x2500; cp <= 0x257F; cp++) {
        const BoxLineCode code = boxLineCode(cp);
        if (!code)
            continue;
        const Mask m(w, h, boxLineRects(code, w, h, L, scale));
        const int up = code & 0xFF, right = (code >> 8) & 0xFF, down = (code >> 16) & 0xFF, left = code >> 24;
        EXPECT_EQ(m.columnsAtRow(0), up ? bands(up, false) : std::set<int>{}) << std::hex << cp << " up";
        EXPECT_EQ(m.columnsAtRow(h - 1), down ? bands(down, false) : std::set<int>{}) << std::hex << cp << " down";
        EXPECT_EQ(m.rowsAtColumn(0), left ? bands(left, true) : std::set<int>{}) << std::hex << cp << " left";
        EXPECT_EQ(m.rowsAtColumn(w - 1), right ? bands(right, true) : std::set<int>{}) << std::hex << cp << " right";
        checked++;
    }
    EXPECT_EQ(checked, 109) << "every plain line character has a line code";
}

INSTANTIATE_TEST_SUITE_P(Cells, BoxLineJoins,
                         ::testing::Values(CellSize{"small1x", 7, 15, 1, 1}, CellSize{"medium1x", 9, 18, 1, 1},
                                           CellSize{"odd1x", 10, 21, 2, 1}, CellSize{"medium2x", 18, 36, 3, 2},
                                           CellSize{"large2x", 22, 46, 4, 2}),
                         caseName);

TEST(BlockElements, ShadesScaleTheTextAlphaAndQuadrantsFillTheirQuarters)
{
    QImage image(16, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QColor colour(255, 255, 255);
        colour.setAlphaF(0.8f);
        drawBlockElement(p, 0x2591, colour, QRect(0, 0, 16, 32), 1.0, false);
    }
    EXPECT_NEAR(image.pixelColor(8, 16).alphaF(), 0.2, 0.01) << "light shade of a text colour at alpha 0.8";

    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        drawBlockElement(p, 0x2599, Qt::red, QRect(0, 0, 16, 32), 1.0, false); // ▙
    }
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::red)) << "upper left";
    EXPECT_EQ(image.pixelColor(12, 3).alpha(), 0) << "upper right stays empty";
    EXPECT_EQ(image.pixelColor(3, 28), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(12, 28), QColor(Qt::red));
    EXPECT_EQ(blockElementRects(0x2580).size(), 1u);
    EXPECT_TRUE(blockElementRects(0x25A0).empty()) << "outside the block";
}

// A frame of light, heavy and double lines drawn by the view: along each line every device pixel
// between the first and the last cell is the line's colour.
struct FrameCase {
    const char *name;
    int pixelSize;
    double dpr;
};

class BoxFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BoxFrames, LinesRunWithoutGaps)
{
    const auto [name, pixelSize, dpr] = GetParam();
    auto view = makeView(12, 6, pixelSize);
    view->feed("\x1b[32m"
               "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\xac\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90\r\n" // ┌──┬──┐
               "\xe2\x94\x82  \xe2\x94\x82  \xe2\x94\x82\r\n" // │  │  │
               "\xe2\x94\x9d\xe2\x94\x81\xe2\x94\x81\xe2\x94\xbf\xe2\x94\x81\xe2\x94\x81\xe2\x94\xa5\r\n" // ┝━━┿━━┥
               "\xe2\x95\x9e\xe2\x95\x90\xe2\x95\x90\xe2\x95\xaa\xe2\x95\x90\xe2\x95\x90\xe2\x95\xa1\r\n" // ╞══╪══╡
               "\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80\xe2\x94\xb4\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98" // └──┴──┘
               "\x1b[0m");
    const QImage image = drawView(*view, dpr);
    saveSnapshot(image, QStringLiteral("TerminalView-box-%1").arg(QLatin1String(name)));
    const QColor green = paletteColor(*view, 2);

    // For each horizontal line row: the pixel rows where the middle cell is green must be green from the
    // centre of the first cell to the centre of the last.
    for (int row : {0, 2, 3, 4}) {
        const QRect first = cellRect(*view, 0, row, dpr), middle = cellRect(*view, 1, row, dpr),
                    last = cellRect(*view, 6, row, dpr);
        int lines = 0;
        for (int y = middle.top(); y <= middle.bottom(); y++) {
            if (!near(image.pixelColor(middle.center().x(), y), green, 2))
                continue;
            lines++;
            // From the end of the first cell (a corner's arm starts at its centre) to the last's centre.
            for (int x = first.right() + 1; x <= last.center().x(); x++) {
                ASSERT_TRUE(near(image.pixelColor(x, y), green, 2))
                    << "gap at x=" << x << " y=" << y << " in row " << row;
            }
        }
        EXPECT_GT(lines, 0) << "row " << row << " has a line";
    }
    // The vertical lines of columns 0, 3 and 6 run from the first row to the last.
    for (int col : {0, 3, 6}) {
        const QRect top = cellRect(*view, col, 1, dpr), bottom = cellRect(*view, col, 3, dpr);
        int lines = 0;
        for (int x = top.left(); x <= top.right(); x++) {
            if (!near(image.pixelColor(x, top.center().y()), green, 2))
                continue;
            lines++;
            for (int y = top.top(); y <= bottom.bottom(); y++)
                ASSERT_TRUE(near(image.pixelColor(x, y), green, 2)) << "gap at x=" << x << " y=" << y;
        }
        EXPECT_GT(lines, 0) << "column " << col << " has a line";
    }
}

INSTANTIATE_TEST_SUITE_P(TerminalView, BoxFrames,
                         ::testing::Values(FrameCase{"px11_at1x", 11, 1.0}, FrameCase{"px14_at1x", 14, 1.0},
                                           FrameCase{"px17_at1x", 17, 1.0}, FrameCase{"px23_at1x", 23, 1.0},
                                           FrameCase{"px11_at2x", 11, 2.0}, FrameCase{"px14_at2x", 14, 2.0},
                                           FrameCase{"px17_at2x", 17, 2.0}, FrameCase{"px14_at1_5x", 14, 1.5}),
                         caseName);

} // namespace
