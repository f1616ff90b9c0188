// What the view draws for text: cell colours, styles, wide characters, selection, the edges of the
// grid, and the glyph cache that keeps frames from shaping text again.

#include "ViewTestSupport.h"

#include <QPainter>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// Flips each channel, so (10, 20, 30) becomes (245, 235, 225). The result is opaque whatever the
// alpha of the input.
QColor inverted(const QColor &c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

// The pixel of a cell that differs most from the background: the ink of its glyph.
QColor inkOf(const QImage &image, const QRect &cell, const QColor &background)
{
    QColor best = background;
    // Starts below any real distance, so the first pixel is taken even when it equals the
    // background. A cell without ink then gives the background colour.
    int bestDistance = -1;
    for (int y = cell.top(); y <= cell.bottom(); y++)
        for (int x = cell.left(); x <= cell.right(); x++) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed edge pixels lie between background and ink, so the largest sum of channel
            // differences picks a pixel from inside a stroke.
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                std::abs(c.blue() - background.blue());
            if (d > bestDistance)
                bestDistance = d, best = c;
        }
    return best;
}

// The expected colour is a function because palette and default colours come from the view, which
// exists only once the test runs.
struct BackgroundCase {
    const char *name;
    const char *bytes;
    std::function<QColor(const TerminalView &)> expected;
};

class CellBackground : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(CellBackground, FillsTheWholeCell)
{
    // The cases print two spaces, so no glyph covers the sampled points, and column 5 is left free
    // for the check of the view's own background.
    auto view = makeView(10, 3);
    view->feed(std::string_view(GetParam().bytes));
    const QImage image = drawView(*view);
    const QColor expected = GetParam().expected(*view);
    const QRect cell = cellRect(*view, 0, 0);
    // Corners and centre: the fill covers the cell exactly.
    EXPECT_TRUE(pixelNear(image, cell.topLeft(), expected, 1));
    // QRect's bottomRight() is the last pixel inside the rectangle, so this still samples the cell
    // and not its neighbour.
    EXPECT_TRUE(pixelNear(image, cell.bottomRight(), expected, 1));
    EXPECT_TRUE(pixelNear(image, cell.center(), expected, 1));
    // Beyond the coloured cells the view's own background shows.
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 5, 0).center(), view->nativeBackgroundColor(), 1));
}

// The codes map to palette entries: 41 is entry 1, and 104 is the bright range, 104 - 100 + 8 =
// 12. Inverse video over default colours is expected to give the inverted background, not the
// default foreground, while with a palette foreground that colour becomes the fill.
INSTANTIATE_TEST_SUITE_P(
    TerminalView, CellBackground,
    ::testing::Values(
        BackgroundCase{"default", "  ", [](const TerminalView &v) { return v.nativeBackgroundColor(); }},
        BackgroundCase{"palette", "\x1b[41m  \x1b[0m", [](const TerminalView &v) { return paletteColor(v, 1); }},
        BackgroundCase{"bright", "\x1b[104m  \x1b[0m", [](const TerminalView &v) { return paletteColor(v, 12); }},
        BackgroundCase{"indexed", "\x1b[48;5;196m  \x1b[0m",
                       [](const TerminalView &v) { return paletteColor(v, 196); }},
        BackgroundCase{"trueColour", "\x1b[48;2;10;200;30m  \x1b[0m",
                       [](const TerminalView &) { return QColor(10, 200, 30); }},
        BackgroundCase{"inverseOfDefaults", "\x1b[7m  \x1b[0m",
                       [](const TerminalView &v) { return inverted(v.nativeBackgroundColor()); }},
        BackgroundCase{"inverseOfPaletteForeground", "\x1b[31;7m  \x1b[0m",
                       [](const TerminalView &v) { return paletteColor(v, 1); }}),
    caseName);

struct InkCase {
    const char *name;
    const char *bytes;
    std::function<QColor(const TerminalView &)> expected;
};

class GlyphInk : public ::testing::TestWithParam<InkCase> {};

// Looks for the strongest ink in the cell of one "M". The tolerance of 12 is wider than the 1 used
// for fills because smoothing can keep a thin stroke from reaching the full colour.
TEST_P(GlyphInk, IsTheCellsForegroundColour)
{
    auto view = makeView(10, 2, 18);
    view->feed(std::string_view(GetParam().bytes));
    const QImage image = drawView(*view);
    const QColor ink = inkOf(image, cellRect(*view, 0, 0), view->nativeBackgroundColor());
    EXPECT_TRUE(near(ink, GetParam().expected(*view), 12))
        << "ink " << ink.name().toStdString() << " expected " << GetParam().expected(*view).name().toStdString();
}

// Bold red is entry 1 + 8 = 9. Dim halves each channel: 200, 100, 40 becomes 100, 50, 20.
INSTANTIATE_TEST_SUITE_P(
    TerminalView, GlyphInk,
    ::testing::Values(
        InkCase{"default", "M", [](const TerminalView &v) { return v.nativeForegroundColor(); }},
        InkCase{"palette", "\x1b[32mM", [](const TerminalView &v) { return paletteColor(v, 2); }},
        // Bold shows palette colours 0 to 6 in their bright form.
        InkCase{"boldBright", "\x1b[1;31mM", [](const TerminalView &v) { return paletteColor(v, 9); }},
        InkCase{"trueColour", "\x1b[38;2;250;120;0mM", [](const TerminalView &) { return QColor(250, 120, 0); }},
        InkCase{"dimHalves", "\x1b[2;38;2;200;100;40mM", [](const TerminalView &) { return QColor(100, 50, 20); }}),
    caseName);

TEST(TerminalViewText, StylesChangeTheInk)
{
    auto view = makeView(20, 4, 18);
    view->feed("MMM\r\n\x1b[1mMMM\x1b[0m\r\n\x1b[3mMMM\x1b[0m\r\n\x1b[8mMMM\x1b[0m");
    const QImage image = drawView(*view);
    const QColor bg = view->nativeBackgroundColor();
    // The threshold of 80 leaves out faint edge pixels, so the count follows the weight of the
    // strokes and not their smoothing.
    const int regular = pixelsDifferentFrom(image, cellRect(*view, 0, 0, 1, 3), bg, 80);
    const int bold = pixelsDifferentFrom(image, cellRect(*view, 0, 1, 1, 3), bg, 80);
    // More than a tenth heavier: with 100 regular pixels, bold needs at least 111.
    EXPECT_GT(bold, regular * 11 / 10) << "bold strokes are heavier";
    // Italic slants: the same letters with the ink moved, not the same pixels.
    int same = 0, total = 0;
    const QRect r0 = cellRect(*view, 0, 0, 1, 3), r2 = cellRect(*view, 0, 2, 1, 3);
    for (int y = 0; y < r0.height(); y++)
        for (int x = 0; x < r0.width(); x++) {
            const bool a = !near(image.pixelColor(r0.x() + x, r0.y() + y), bg, 80);
            const bool b = !near(image.pixelColor(r2.x() + x, r2.y() + y), bg, 80);
            total += a;
            // Counts the pixels inked in both rows at the same offset, while total counts the
            // regular row's ink alone.
            same += a && b;
        }
    // With 100 inked pixels at most 79 may coincide. The comparison is strict, so it also fails if
    // the regular text left no ink at all.
    EXPECT_LT(same, total * 8 / 10);
    EXPECT_EQ(pixelsDifferentFrom(image, cellRect(*view, 0, 3, 1, 3), bg), 0) << "invisible text leaves no ink";
}

TEST(TerminalViewText, UnderlineAndStrikeThroughSpanEveryCellOfTheRun)
{
    auto view = makeView(20, 3, 18);
    view->feed("\x1b[4;32mab cd\x1b[0m\r\n\x1b[9;33mab cd\x1b[0m");
    const QImage image = drawView(*view);
    const QColor green = paletteColor(*view, 2);
    const QColor yellow = paletteColor(*view, 3);
    // Finds the first pixel row in which all five cells have the given colour and returns its
    // offset from the top of the text row, or -1. Letters cannot produce such a row, because the
    // blank between "ab" and "cd" interrupts them; only a line drawn through the space can.
    auto rowWithColour = [&](int row, const QColor &colour) {
        const QRect cells = cellRect(*view, 0, row, 1, 5);
        for (int y = cells.top(); y <= cells.bottom(); y++) {
            bool whole = true;
            for (int x = cells.left(); x <= cells.right() && whole; x++)
                whole = near(image.pixelColor(x, y), colour, 10);
            if (whole)
                return y - cells.top();
        }
        return -1;
    };
    const int underline = rowWithColour(0, green);
    ASSERT_GE(underline, 0) << "one pixel row is green across all five cells, the space included";
    EXPECT_GT(underline, cellRect(*view, 0, 0).height() / 2) << "below the middle of the cell";
    const int strike = rowWithColour(1, yellow);
    ASSERT_GE(strike, 0);
    // Both offsets count from the top of their own row, so they can be compared although the lines
    // are in different rows.
    EXPECT_LT(strike, underline) << "the strike-through runs above the underline";
}

TEST(TerminalViewText, WideCharactersTakeTwoCellsAndTheNextStartsAfterThem)
{
    auto view = makeView(12, 2, 18);
    view->feed("\xe4\xb8\xad" // 中
               "x\r\n"
               "\xf0\x9f\x98\x80" // 😀
               "x");
    const QImage image = drawView(*view, 2.0);
    saveSnapshot(image, QStringLiteral("TerminalView-wide-cells@2x"));
    const QColor bg = view->nativeBackgroundColor();
    // The CJK glyph inks both halves of its two cells; 'x' sits in the third column.
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, 0, 0, 2), bg), 5);
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, 1, 0, 2), bg), 5);
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, 2, 0, 2), bg), 5);
    // An empty fourth column shows that the wide character took two cells and not three, and that
    // 'x' did not spill over.
    EXPECT_EQ(pixelsDifferentFrom(image, cellRect(*view, 3, 0, 2), bg), 0);
    // The second cell of a wide character adds nothing to the row's text, not even a space.
    EXPECT_EQ(rowText(*view, 0), "\xe4\xb8\xadx");
    // The emoji is drawn in colour: some pixel is strongly saturated (the font's yellow face).
    bool saturated = false;
    const QRect emoji = cellRect(*view, 0, 1, 2, 2);
    for (int y = emoji.top(); y <= emoji.bottom() && !saturated; y++)
        for (int x = emoji.left(); x <= emoji.right() && !saturated; x++)
            saturated = image.pixelColor(x, y).hsvSaturation() > 150 && image.pixelColor(x, y).value() > 150;
    EXPECT_TRUE(saturated);
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, 2, 1, 2), bg), 5) << "x after the emoji";
}

TEST(TerminalViewText, LastRunReachesTheRightEdgeAndTheStripBelowIsBackground)
{
    auto view = makeView(8, 2);
    // A few pixels more than the grid: a strip below the last row.
    resizeView(*view, QSize(view->width(), view->height() + 5));
    view->flushPendingDisplay();
    // Eight blue blanks fill the first row to its last column; two green ones end early in the
    // second. That gives one run that must reach the edge and one that must not.
    view->feed("\x1b[44m        \x1b[0m\r\n\x1b[42m  ");
    const QImage image = drawView(*view);
    const QColor blue = paletteColor(*view, 4);
    // Under the scroller's strip too, since the run ends in the last column.
    EXPECT_TRUE(pixelNear(image, QPoint(image.width() - 2, 2), blue, 1));
    // A run that ends earlier stops at its cells.
    EXPECT_TRUE(pixelNear(image, QPoint(image.width() - 2, int(cellRect(*view, 0, 1).center().y())),
                          view->nativeBackgroundColor(), 1));
    // Two pixels from the bottom is inside the five-pixel strip, and x = 3 is below the green
    // cells, so a fill that ran on downwards would show here.
    EXPECT_TRUE(pixelNear(image, QPoint(3, image.height() - 2), view->nativeBackgroundColor(), 1));
}

TEST(TerminalViewText, SelectionHighlightsTheSelectedColumns)
{
    auto view = makeView(12, 2);
    view->feed("hello world");
    view->setSelectedTextBackgroundColor(QColor(200, 30, 160));
    // Stands in for a real selection. The pair is half open: {3, 7} highlights columns 3 to 6,
    // which the checks below test on both sides of each border. Rows without a selection return
    // nothing.
    view->selectedColumnsProvider = [](int row, int) -> std::optional<std::pair<int, int>> {
        if (row == 0)
            return std::pair{3, 7};
        return std::nullopt;
    };
    const QImage image = drawView(*view);
    // Corners are sampled because the letters' strokes lie further inside the cell and would hide
    // the highlight.
    for (int col : {3, 6})
        EXPECT_TRUE(pixelNear(image, cellRect(*view, col, 0).topLeft(), QColor(200, 30, 160), 1)) << col;
    for (int col : {2, 7})
        EXPECT_TRUE(
            pixelNear(image, cellRect(*view, col, 0).topLeft() + QPoint(1, 0), view->nativeBackgroundColor(), 1))
            << col;
}

TEST(TerminalViewText, FramesReuseShapedGlyphs)
{
    auto view = makeView(40, 6);
    view->feed("\x1b[31mred \x1b[1mbold \x1b[3mitalic\x1b[0m plain \xe4\xb8\xad\xe6\x96\x87\r\n");
    drawView(*view);
    // Taken after the first frame, which has to shape each style and the two wide characters once.
    // Later frames are held against this number.
    const int shaped = view->glyphShapeCount();
    EXPECT_GT(shaped, 0);
    // The same text again, elsewhere and in other colours: nothing new to shape.
    view->feed("\x1b[32mred \x1b[1mbold \x1b[3mitalic\x1b[0m plain \xe4\xb8\xad\xe6\x96\x87\r\n");
    drawView(*view);
    drawView(*view, 2.0);
    // Colour, row and the drawing scale all changed while text and styles stayed the same. If one
    // of those became part of the cache key, glyphs would be shaped again and the count would
    // rise.
    EXPECT_EQ(view->glyphShapeCount(), shaped);
}

TEST(TerminalViewText, CustomBlockGlyphsCanBeLeftToTheFont)
{
    auto view = makeView(6, 2, 18);
    // The colour is left on and only one cell is written, so the cell holds nothing but the full
    // block.
    view->feed("\x1b[32m\xe2\x96\x88"); // █
    const QColor green = paletteColor(*view, 2);
    QImage image = drawView(*view);
    const QRect cell = cellRect(*view, 0, 0);
    EXPECT_EQ(pixelsDifferentFrom(image, cell, green, 4), 0) << "drawn as a shape, the block fills the cell exactly";
    // No new output is fed: the setting alone must change how the cell already on the screen is
    // drawn.
    view->setCustomBlockGlyphs(false);
    image = drawView(*view);
    EXPECT_GT(pixelsDifferentFrom(image, cell, green, 4), 0) << "the font's block leaves part of the cell";
}

} // namespace
