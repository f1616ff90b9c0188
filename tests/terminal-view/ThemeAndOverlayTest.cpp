// The view in the application's themes (colours from the theme, a showcase snapshot of everything the
// view draws), kitty pictures on lines, and the debug overlay.

#include "ViewTestSupport.h"

#include "terminal/core/KittyPlaceholder.h"
#include "terminal/view/CaretView.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalDebugView.h"
#include "terminal/view/TerminalProgressBarView.h"

using namespace Gossamvex;
using namespace bramblet;
using namespace bramblet::test;

namespace {

// One theme to run the ThemedView tests in. The name goes into the snapshot names as well, so two
// entries with the same name would ask for the same snapshot.
struct NamedTheme {
    const char *name;
    BuiltInTheme theme;
};

// Fixture for tests that run once per built-in theme. The tests hand its theme to the view and
// then compare drawn pixels with that same object, so the expected colours are not written down a
// second time.
class ThemedView : public ::testing::TestWithParam<NamedTheme> {
protected:
    // GetParam() can be used in a member initialiser because GoogleTest sets the parameter before
    // it constructs the fixture.
    Theme theme{builtInThemeColors(GetParam().theme)};
};

// Everything the view draws on one screen: palette colours, styles, wide cells, boxes and blocks, a
// progress bar, a picture and the caret.
const char *const showcase =
    "\x1b[1mBramblet\x1b[0m terminal view  \x1b[2mdim\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m "
    "\x1b[9mstrike\x1b[0m \x1b[7minverse\x1b[0m\r\n"
    "\x1b[30m\xe2\x96\x88\xe2\x96\x88\x1b[31m\xe2\x96\x88\xe2\x96\x88\x1b[32m\xe2\x96\x88\xe2\x96\x88"
    "\x1b[33m\xe2\x96\x88\xe2\x96\x88\x1b[34m\xe2\x96\x88\xe2\x96\x88\x1b[35m\xe2\x96\x88\xe2\x96\x88"
    "\x1b[36m\xe2\x96\x88\xe2\x96\x88\x1b[37m\xe2\x96\x88\xe2\x96\x88"
    "\x1b[90m\xe2\x96\x88\xe2\x96\x88\x1b[91m\xe2\x96\x88\xe2\x96\x88\x1b[92m\xe2\x96\x88\xe2\x96\x88"
    "\x1b[93m\xe2\x96\x88\xe2\x96\x88\x1b[94m\xe2\x96\x88\xe2\x96\x88\x1b[95m\xe2\x96\x88\xe2\x96\x88"
    "\x1b[96m\xe2\x96\x88\xe2\x96\x88\x1b[97m\xe2\x96\x88\xe2\x96\x88\x1b[0m  "
    "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93 \xe2\x96\x81\xe2\x96\x82\xe2\x96\x83\xe2\x96\x84\xe2\x96\x85"
    "\xe2\x96\x86\xe2\x96\x87\xe2\x96\x88\r\n"
    "\x1b[32m$\x1b[0m git log --oneline \x1b[33m(HEAD -> main)\x1b[0m \x1b[38;2;255;128;0mtrue colour\x1b[0m "
    "\x1b[48;5;24m indexed background \x1b[0m\r\n"
    "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 wide cells \xf0\x9f\x9a\x80\xf0\x9f\x8e\x89\xe2\x9c\x85 "
    "emoji\r\n"
    "\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\xac\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
    "\xe2\x94\x80\xe2\x95\xae \xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\xa6\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97 "
    "\xe2\x94\x8f\xe2\x94\x81\xe2\x94\x81\xe2\x94\xb3\xe2\x94\x81\xe2\x94\x81\xe2\x94\x93 "
    "\xe2\x94\x84\xe2\x94\x84\xe2\x94\x84 \xe2\x95\xb1\xe2\x95\xb2\xe2\x95\xb3\r\n"
    "\xe2\x94\x82name\xe2\x94\x82size\xe2\x94\x82 \xe2\x95\x91"
    "ab\xe2\x95\x91"
    "cd\xe2\x95\x91 "
    "\xe2\x94\x83"
    "ab\xe2\x94\x83"
    "cd\xe2\x94\x83 \xe2\x94\x86\r\n"
    "\xe2\x95\xb0\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\xb4\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
    "\xe2\x94\x80\xe2\x95\xaf \xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\xa9\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d "
    "\xe2\x94\x97\xe2\x94\x81\xe2\x94\x81\xe2\x94\xbb\xe2\x94\x81\xe2\x94\x81\xe2\x94\x9b\r\n"
    // A 24 x 12 sixel in two colours, then the prompt.
    "\x1bPq#1;2;90;30;30#2;2;20;60;90#1!24~-#2!24~\x1b\\"
    "\x1b]9;4;1;60\x07"
    "\x1b[32muser@host\x1b[0m:\x1b[34m~/src\x1b[0m$ ";

// Feeds the showcase once and draws it at two pixel ratios, so a colour that is right at 1x but
// lost in scaling at 2x is caught as well.
TEST_P(ThemedView, DrawsWithTheThemesTerminalColours)
{
    auto view = makeView(72, 12, 14);
    view->applyTheme(theme);
    // With focus the caret is a filled shape; without it the snapshot would show a hollow box.
    view->setHasFocus(true);
    // Style 2 is the steady block. A blinking caret could be in either phase when the image is
    // taken, and the snapshots would differ from run to run.
    view->feed("\x1b[2 q");
    view->feed(showcase);
    ASSERT_TRUE(waitUntil([&] { return !view->progressBarView()->sliding(); }));
    for (qreal dpr : {1.0, 2.0}) {
        // The pixel ratio goes to cellRect below as well: the image is in device pixels, so cell
        // rectangles must be scaled by the same factor before they index into it.
        const QImage image = drawView(*view, dpr);
        saveSnapshot(image,
                     QStringLiteral("TerminalView-showcase-%1@%2x").arg(QLatin1String(GetParam().name)).arg(dpr));
        // The background is the theme's pane colour; palette blocks show the theme's ANSI colours.
        EXPECT_TRUE(pixelNear(image, QPointF(image.width() - 4, image.height() - 4), theme.pane(), 1));
        // Row 1 of the showcase draws two full blocks per palette colour, first codes 30 to 37 and
        // then 90 to 97. Colour i therefore covers columns 2i and 2i + 1: bright red, i = 9,
        // starts at column 18. A full block fills its cell, so the centre pixel is the plain
        // foreground colour.
        for (int i = 0; i < 16; i++) {
            const QRect block = cellRect(*view, 2 * i, 1, dpr);
            EXPECT_TRUE(pixelNear(image, block.center(), Theme::colorFromHex(theme.terminal().ansi[i]), 1)) << i;
        }
    }
    EXPECT_EQ(view->nativeForegroundColor(), Theme::colorFromHex(theme.terminal().foreground));
    // No caret colour is set in this test, so the accent can only have come from applyTheme.
    EXPECT_EQ(view->caretColor(), theme.accent());
}

// The selection and the search tints in the theme's colours, where text must stay readable.
TEST_P(ThemedView, SelectionAndSearchTintsKeepTheTextReadable)
{
    auto view = makeView(40, 4, 14);
    view->applyTheme(theme);
    view->feed("error: cannot bind port 3000\r\nretrying\r\n\x1b[31merror\x1b[0m: gave up");
    // The word is in rows 0 and 2 but not in row 1, which is selected below. Search tints and
    // selection thus lie on different rows, and the check on row 1 sees the selection alone. Row 2
    // also has the word in red, which puts coloured text under a tint in the snapshot.
    ASSERT_TRUE(view->search().setQuery(QStringLiteral("error")));
    view->search().findNext();
    view->selection().selectRow(1);
    view->flushPendingDisplay();
    const QImage image = drawView(*view, 2.0);
    saveSnapshot(image, QStringLiteral("TerminalView-highlights-%1@2x").arg(QLatin1String(GetParam().name)));
    // The selected row is no longer the plain background.
    EXPECT_FALSE(pixelNear(image, cellRect(*view, 0, 1, 2.0).topLeft() + QPoint(1, 1), theme.pane(), 8));
}

// Each TEST_P of the fixture runs once per entry, so two tests and two themes make four cases. A
// new theme added here is covered by both tests without further changes.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedView,
                         ::testing::Values(NamedTheme{"graphite", BuiltInTheme::graphite},
                                           NamedTheme{"paper", BuiltInTheme::paper}),
                         caseName);

// Checks that a picture keeps its own pixel size and is not stretched to the cell it starts in.
TEST(TerminalViewKitty, PicturesAreDrawnOnTheirLinesAtTheirPixelSize)
{
    auto view = makeView(20, 6, 14);
    // 4 x 4 green pixels, transmitted and shown at the cursor.
    std::string pixels;
    // Sixteen pixels of four bytes each: red 0, green 200, blue 0, alpha 255. The length 4 has to
    // be given, because the first byte is zero and the string would otherwise end before it began.
    for (int i = 0; i < 16; i++)
        pixels += std::string("\x00\xc8\x00\xff", 4);
    const QByteArray base64 = QByteArray::fromStdString(pixels).toBase64();
    // The two letters move the cursor to column 2, where the picture is placed. In the command,
    // f=32 means four bytes per pixel, and s and v give the width and height, so the data must
    // decode to 4 x 4 x 4 = 64 bytes.
    view->feed("ab\x1b_Ga=T,f=32,s=4,v=4;" + base64.toStdString() + "\x1b\\");
    const QImage image = drawView(*view);
    const QPoint origin = cellRect(*view, 2, 0).topLeft();
    // Offsets 1 and 3 lie inside the picture, 3 being its last pixel in both directions; offset 6
    // lies beyond it and must show the background.
    EXPECT_TRUE(pixelNear(image, origin + QPoint(1, 1), QColor(0, 200, 0), 2));
    EXPECT_TRUE(pixelNear(image, origin + QPoint(3, 3), QColor(0, 200, 0), 2));
    EXPECT_TRUE(pixelNear(image, origin + QPoint(6, 6), view->nativeBackgroundColor(), 2)) << "4 pixels, not the cell";
}

// A virtual placement draws nothing by itself. The picture appears where placeholder characters
// are printed, each showing the part of it that its marks name.
TEST(TerminalViewKitty, PlaceholderCellsShowTheirPartOfAVirtualPlacement)
{
    auto view = makeView(20, 6, 14);
    // 2 x 2 pixels: a red left column and a blue right one, image 5, placed virtually over 2 x 1 cells.
    std::string pixels;
    // One pass adds one pixel row: a red pixel, then a blue one, eight bytes in all. As above, the
    // explicit length keeps the zero bytes.
    for (int i = 0; i < 2; i++)
        pixels += std::string("\xff\x00\x00\xff\x00\x00\xff\xff", 8);
    const QByteArray base64 = QByteArray::fromStdString(pixels).toBase64();
    // U=1 makes the placement virtual, c and r give its size in cells, and q=2 asks the terminal
    // not to reply.
    view->feed("\x1b_Ga=T,U=1,i=5,f=32,s=2,v=2,c=2,r=1,q=2;" + base64.toStdString() + "\x1b\\");
    // Image 5 in the foreground colour; the first cell names row 0 and column 0, the second continues.
    view->feed("\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[0m");
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-kitty-placeholder"));
    // Two pixels are stretched over two cells, so each cell shows one pixel column. The wide
    // tolerance of 40 leaves room for the blending of red and blue that smooth scaling brings.
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 0, 0).center(), QColor(255, 0, 0), 40));
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 1, 0).center(), QColor(0, 0, 255), 40));
    // Column 2 holds no placeholder, so the picture must end at the second cell.
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 2, 0).center(), view->nativeBackgroundColor(), 2));
}

// One cell's text and colours, together with what decoding them must give. The case name is also
// used for the test name.
struct PlaceholderCase {
    const char *name;
    std::u32string text;
    // Carries the image id: palette colour 42 stands for image 42.
    Attribute::Color foreground;
    // Carries the placement id in the same way, palette colour 17 giving placement 17. Without an
    // underline colour the id is 0.
    std::optional<Attribute::Color> underline;
    // Whether a placeholder cell stands directly to the left, from which a cell without marks may
    // continue.
    bool continuesPrevious;
    // Empty when the text is not a placeholder at all, as in the case where another character
    // comes first.
    std::optional<KittyPlaceholderCell> expected;
};

class PlaceholderDecoding : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderDecoding, ReadsRowColumnAndIds)
{
    const PlaceholderCase &c = GetParam();
    // The cell before: image 42 row 0 column 1, in palette colour 42 without an underline colour.
    const KittyPlaceholderCell before{0, 4, 42, 0, 0, 1, 0};
    // Kept in a local because decode takes a pointer; the object has to outlive the call. An empty
    // value becomes a null pointer, which means no neighbour.
    std::optional<KittyPlaceholderPrevious> previous;
    if (c.continuesPrevious)
        previous = KittyPlaceholderPrevious{before, Attribute::Color::ansi256(42), std::nullopt};
    EXPECT_EQ(KittyPlaceholderCell::decode(c.text, c.foreground, c.underline, 0, 5, previous ? &*previous : nullptr),
              c.expected);
}

// In these cases the marks U+0305, U+030D and U+030E count as 0, 1 and 2, and they give row,
// column and high id byte in that order. So highByte yields image (2 << 24) | 42 = 33554474. A
// bare cell after column 1 becomes column 2, but with another colour it starts again at column 0.
// A mark outside the list takes up no position: in foreignMarksSkipped the second mark becomes the
// row. A high byte of 256 is kept as read, while the id uses 255.
INSTANTIATE_TEST_SUITE_P(
    Kitty, PlaceholderDecoding,
    ::testing::Values(PlaceholderCase{"rowAndColumn", U"\U0010EEEE\u0305\u030D", Attribute::Color::ansi256(42),
                                      std::nullopt, false, KittyPlaceholderCell{0, 5, 42, 0, 0, 1, 0}},
                      PlaceholderCase{"bareContinues", U"\U0010EEEE", Attribute::Color::ansi256(42), std::nullopt, true,
                                      KittyPlaceholderCell{0, 5, 42, 0, 0, 2, 0}},
                      PlaceholderCase{"otherColourStartsOver", U"\U0010EEEE", Attribute::Color::ansi256(7),
                                      std::nullopt, true, KittyPlaceholderCell{0, 5, 7, 0, 0, 0, 0}},
                      PlaceholderCase{"highByte", U"\U0010EEEE\u0305\u0305\u030E", Attribute::Color::ansi256(42),
                                      std::nullopt, false, KittyPlaceholderCell{0, 5, (2u << 24) | 42, 0, 0, 0, 2}},
                      PlaceholderCase{"highByteCapped", U"\U0010EEEE\u0305\u0305\uA8E6", Attribute::Color::ansi256(1),
                                      std::nullopt, false, KittyPlaceholderCell{0, 5, (255u << 24) | 1, 0, 0, 0, 256}},
                      PlaceholderCase{"foreignMarksSkipped", U"\U0010EEEE\u0301\u030D", Attribute::Color::ansi256(3),
                                      std::nullopt, false, KittyPlaceholderCell{0, 5, 3, 0, 1, 0, 0}},
                      PlaceholderCase{"placementFromUnderline", U"\U0010EEEE\u0305\u0305", Attribute::Color::ansi256(9),
                                      Attribute::Color::ansi256(17), false, KittyPlaceholderCell{0, 5, 9, 17, 0, 0, 0}},
                      PlaceholderCase{"notFirst", U"x\U0010EEEE", Attribute::Color::ansi256(42), std::nullopt, false,
                                      std::nullopt}),
    caseName);

TEST(TerminalViewDebug, OverlayListsTheRingAndTheCursor)
{
    auto view = makeView(20, 4);
    // The constructor registers the overlay with the view, which the next check relies on; from
    // then on display updates refresh its text.
    TerminalDebugView debug(QRect(0, 0, 400, 300), view.get());
    EXPECT_EQ(view->debug, &debug);
    view->flushPendingDisplay();
    // Compared as a prefix, so whatever follows the last label is left open.
    EXPECT_TRUE(debug.statusText().startsWith(QStringLiteral("x: 0 y: 0 yDisp: 0 yBase: 0 clc: ")));
    view->feed("hello");
    view->flushPendingDisplay();
    EXPECT_TRUE(debug.statusText().startsWith(QStringLiteral("x: 5 y: 0 ")));
    const QStringList rows = debug.listing();
    // An assertion that stops the test, because rows[0] below must not be read from an empty list.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("[000:000]DBhello"))) << rows[0].toStdString();
    // The overlay is a local declared after the view and is destroyed first. Clearing the pointer
    // keeps the view from holding the address of a dead object during its own destruction.
    view->debug = nullptr;
}

} // namespace
