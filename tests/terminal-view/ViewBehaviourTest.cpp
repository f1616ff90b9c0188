// The view around the text: the caret, inline pictures, the progress bar, display updates, the debug
// trace and caret repair, window reports, and sizes and fonts.

#include "ViewTestSupport.h"
#include "support/EventLoop.h"

#include "terminal/view/CaretView.h"
#include "terminal/view/TerminalProgressBarView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QWindow>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// Records what the view tells its owner.
class RecordingDelegate : public TerminalViewDelegate {
public:
    // Bytes from successive calls are joined, so a test that looks at one reply at a time clears
    // this in between.
    std::string sent;
    // Columns and rows, one entry per call. The number of entries shows how many resizes were
    // reported, not just the final size.
    std::vector<std::pair<int, int>> sizes;
    // First and last changed row, both included: (4, 6) means three rows.
    std::vector<std::pair<int, int>> ranges;
    // Positions from 0.0 at the top of the scroll-back to 1.0 at the bottom.
    std::vector<double> scrolls;
    void sizeChanged(TerminalView &, int cols, int rows) override { sizes.emplace_back(cols, rows); }
    void setTerminalTitle(TerminalView &, const std::string &) override {}
    void hostCurrentDirectoryUpdate(TerminalView &, const std::optional<std::string> &) override {}
    void send(TerminalView &, std::span<const uint8_t> data) override { sent.append(data.begin(), data.end()); }
    void scrolled(TerminalView &, double position) override { scrolls.push_back(position); }
    void clipboardCopy(TerminalView &, std::span<const uint8_t>) override {}
    void rangeChanged(TerminalView &, int startY, int endY) override { ranges.emplace_back(startY, endY); }
    void bell(TerminalView &) override {}
};

// --- caret

struct CaretCase {
    const char *name;
    const char *style; // DECSCUSR
    // Without focus the style no longer decides the shape, which is why bar and block expect the
    // same result then.
    bool focused;
    // Which parts of the cell show the caret colour.
    bool centre, bottomEdge, leftEdge, topEdge;
};

class CaretShapes : public ::testing::TestWithParam<CaretCase> {};

// Probes four points of the caret's cell. Each probe is compared with a flag, so a part that must
// stay empty is checked as strictly as one that must be painted.
TEST_P(CaretShapes, DrawTheirShapeOverTheCursorCell)
{
    const CaretCase &c = GetParam();
    auto view = makeView(10, 3, 18);
    // A colour that neither text nor background uses, so a matching pixel can only belong to the
    // caret.
    view->setCaretColor(QColor(250, 0, 200));
    view->setHasFocus(c.focused);
    view->feed(std::string_view(c.style));
    // Leaves the cursor at column 2 on an empty cell. No character lies under the caret there that
    // could change the colour at the centre.
    view->feed("ab");
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-caret-%1").arg(QLatin1String(c.name)));
    EXPECT_EQ(view->caretFrame().topLeft(), cellRect(*view, 2, 0).topLeft());
    const QRect cell = cellRect(*view, 2, 0);
    const QColor caret(250, 0, 200);
    EXPECT_EQ(near(image.pixelColor(cell.center()), caret, 8), c.centre) << "centre";
    EXPECT_EQ(near(image.pixelColor(cell.center().x(), cell.bottom()), caret, 8), c.bottomEdge) << "bottom";
    EXPECT_EQ(near(image.pixelColor(cell.left(), cell.center().y()), caret, 8), c.leftEdge) << "left";
    EXPECT_EQ(near(image.pixelColor(cell.center().x(), cell.top()), caret, 8), c.topEdge) << "top";
}

// The focused cases use the steady styles 2, 4 and 6, so no blink phase can hide the caret while
// it is drawn. A bar, for example, sets only the left flag, and the hollow box sets the three
// edges but not the centre.
INSTANTIATE_TEST_SUITE_P(TerminalView, CaretShapes,
                         ::testing::Values(CaretCase{"steadyBlock", "\x1b[2 q", true, true, true, true, true},
                                           CaretCase{"steadyUnderline", "\x1b[4 q", true, false, true, false, false},
                                           CaretCase{"steadyBar", "\x1b[6 q", true, false, false, true, false},
                                           // Without focus every style is a hollow box.
                                           CaretCase{"unfocusedBar", "\x1b[6 q", false, false, true, true, true},
                                           CaretCase{"unfocusedBlock", "\x1b[2 q", false, false, true, true, true}),
                         caseName);

TEST(TerminalViewCaret, BlinkingFollowsTheStyleAndHidingRemovesIt)
{
    auto view = makeView(10, 3);
    // Style 1 is the blinking block and style 2 the steady one, so the shape stays the same and
    // only the blinking changes.
    view->feed("\x1b[1 q");
    EXPECT_TRUE(view->caretView()->isBlinking());
    view->feed("\x1b[2 q");
    EXPECT_FALSE(view->caretView()->isBlinking());
    EXPECT_EQ(view->caretView()->opacity(), 1.0) << "a steady caret is fully opaque";
    view->feed("\x1b[?25l");
    view->flushPendingDisplay();
    EXPECT_TRUE(view->caretView()->isHidden());
    // Three changes before one display update: only the last, visible, state may count.
    view->feed("\x1b[?25h\x1b[?25l\x1b[?25h");
    view->flushPendingDisplay();
    EXPECT_FALSE(view->caretView()->isHidden());
    // Hiding and showing must reuse the one caret widget; a second one left behind would be drawn
    // over the text.
    EXPECT_EQ(view->findChildren<CaretView *>().size(), 1);
}

// A blinking caret takes two states, drawn and not drawn, and comes to rest drawn after a run of
// steps without input; a key press shows it at once and starts the run again. An idle terminal
// therefore stops repainting.
TEST(TerminalViewCaret, BlinkTakesTwoStatesAndRestsShownWithoutInput)
{
    auto view = makeView(10, 3, 18);
    const QColor caret(250, 0, 200);
    view->setCaretColor(caret);
    view->setHasFocus(true);
    // The two letters put the caret at column 2, on an empty cell, whose centre then shows either
    // the caret colour or the background.
    view->feed("\x1b[1 qab");
    CaretView &cv = *view->caretView();
    ASSERT_TRUE(cv.isBlinking());
    const QRect cell = cellRect(*view, 2, 0);
    const auto caretDrawn = [&] { return near(drawView(*view).pixelColor(cell.center()), caret, 8); };
    EXPECT_TRUE(caretDrawn());
    // Starts from the drawn state, so odd steps hide the caret and even steps show it. The loop
    // stops one step short of the limit; with a limit of 4, steps 1 to 3 would give hidden, shown,
    // hidden, each still blinking.
    for (int step = 1; step < CaretView::blinkPhasesBeforeRest; ++step) {
        cv.advanceBlink();
        const bool shown = step % 2 == 0;
        ASSERT_EQ(cv.opacity(), shown ? 1.0 : 0.0) << "step " << step;
        // The opacity is only a number on the widget; drawing the view again proves that it
        // reaches the pixels.
        ASSERT_EQ(caretDrawn(), shown) << "step " << step;
        ASSERT_TRUE(cv.isBlinking()) << "step " << step;
    }
    // The step that reaches the limit. It ends the blink and leaves the caret drawn, whichever
    // phase came before.
    cv.advanceBlink();
    EXPECT_FALSE(cv.isBlinking()) << "no input for a while: the blink rests";
    EXPECT_EQ(cv.opacity(), 1.0);
    EXPECT_TRUE(caretDrawn());
    cv.advanceBlink();
    EXPECT_EQ(cv.opacity(), 1.0) << "a resting caret stays shown";

    // A key press while blinking shows the caret and restarts the run.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // The blink is at rest here, so focus is used to start it again before the key press is tried.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(view.get(), &focusIn);
    ASSERT_TRUE(cv.isBlinking()) << "focus starts the blink again";
    // Moves into the hidden phase first; otherwise the caret would be shown already and the key
    // press would prove nothing.
    cv.advanceBlink();
    ASSERT_EQ(cv.opacity(), 0.0);
    QApplication::sendEvent(view.get(), &press);
    EXPECT_EQ(cv.opacity(), 1.0) << "typing shows the caret at once";
    // One step was taken before the key press. If the press had not reset the count, these steps
    // would bring the total to the limit and the blink would be at rest.
    for (int step = 1; step < CaretView::blinkPhasesBeforeRest; ++step)
        cv.advanceBlink();
    EXPECT_TRUE(cv.isBlinking()) << "the key press gave a full run again";

    // Typing at a steady caret never starts a blink.
    view->feed("\x1b[2 q");
    QApplication::sendEvent(view.get(), &press);
    EXPECT_FALSE(cv.isBlinking());
}

// A blink step repaints the caret's cell only, never the rest of the terminal's text.
TEST(TerminalViewCaret, BlinkRepaintsOnlyTheCaretsCell)
{
    auto view = makeView(40, 10, 18);
    view->feed("\x1b[1 qline one\r\nline two\r\n$ ");
    view->show();
    // Paint events arrive only once the window system has exposed the window, so stepping the
    // blink earlier would leave the log empty.
    ASSERT_TRUE(waitUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
    // Collects the regions the view is asked to paint, without taking part in the painting.
    struct PaintLog : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            // Returning false passes the event on, so the view still paints as usual.
            return false;
        }
    } paints;
    // Whatever showing the view painted comes first.
    runPostedEvents();
    // Installed after the pending events have run; the first full paint would otherwise be counted
    // against the blink.
    view->installEventFilter(&paints);
    CaretView &cv = *view->caretView();
    const QRect frame = view->caretFrame();
    // Four steps cover hiding and showing twice each, since both directions have to repaint the
    // same small area.
    for (int step = 0; step < 4; ++step) {
        // Emptied before each step, so the wait below cannot be satisfied by the paint of the step
        // before.
        paints.painted = QRegion();
        cv.advanceBlink();
        ASSERT_TRUE(waitUntil([&] { return !paints.painted.isEmpty(); })) << "step " << step;
        // Removes the caret's frame from the painted area; anything left over was repainted
        // without need.
        EXPECT_TRUE((paints.painted - QRegion(frame)).isEmpty())
            << "step " << step << ": painted " << paints.painted.boundingRect().width() << "x"
            << paints.painted.boundingRect().height() << " for a caret of " << frame.width() << "x" << frame.height();
    }
    view->removeEventFilter(&paints);
}

TEST(TerminalViewCaret, BlockCaretDrawsTheCharacterUnderItInTheCaretTextColour)
{
    auto view = makeView(10, 3, 20);
    view->setHasFocus(true);
    view->setCaretColor(QColor(0, 0, 255));
    view->setCaretTextColor(QColor(255, 255, 0));
    // Prints the letter and returns to column 0, which puts the caret on top of it.
    view->feed("\x1b[2 qM\r");
    const QImage image = drawView(*view);
    // A plain blue block would have no pixels far from blue, so this shows that some character is
    // drawn over it.
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, 0, 0), QColor(0, 0, 255), 60), 3);
    // Smooth glyph edges mix yellow with blue, so not every glyph pixel has the full text colour.
    // One pixel close to yellow is enough.
    bool yellow = false;
    const QRect cell = cellRect(*view, 0, 0);
    for (int y = cell.top(); y <= cell.bottom(); y++)
        for (int x = cell.left(); x <= cell.right(); x++)
            yellow = yellow || near(image.pixelColor(x, y), QColor(255, 255, 0), 30);
    EXPECT_TRUE(yellow);
}

// --- pictures

TEST(TerminalViewImages, SixelPictureIsDrawnAtTheCursorAndTheCursorMovesBelowIt)
{
    auto view = makeView(20, 6);
    view->feed("ab");
    // 12 x 12 red pixels: two bands of six rows.
    view->feed("\x1bPq#0;2;100;0;0#0!12~-#0!12~\x1b\\");
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-sixel"));
    const QPoint origin = cellRect(*view, 2, 0).topLeft();
    // Offsets 1 and 11 lie just inside opposite corners of the 12 x 12 picture. Offset 14 lies to
    // the right of it and must be background.
    EXPECT_TRUE(pixelNear(image, origin + QPoint(1, 1), QColor(255, 0, 0), 4));
    EXPECT_TRUE(pixelNear(image, origin + QPoint(11, 11), QColor(255, 0, 0), 4));
    EXPECT_TRUE(pixelNear(image, origin + QPoint(14, 5), view->nativeBackgroundColor(), 4)) << "12 pixels wide";
    const auto [x, y] = view->getTerminal().getCursorLocation();
    // Rounded up, because a picture that covers part of a row still takes the whole row: with
    // cells 17 high 12 pixels take one row, with cells 10 high they take two.
    const int rows = int(std::ceil(12 / view->cellDimension()->height()));
    EXPECT_EQ(y, rows) << "below the picture";
    EXPECT_EQ(x, 2) << "in the picture's column";
}

// --- progress bar

TEST(TerminalViewProgress, ReportsShowAsABarAlongTheTopEdge)
{
    auto view = makeView(40, 4);
    TerminalProgressBarView *bar = view->progressBarView();
    EXPECT_TRUE(bar->isHidden());
    // The report has the form 9;4;state;value. State 1 is normal progress, here at 40 percent.
    view->feed("\x1b]9;4;1;40\x07");
    ASSERT_FALSE(bar->isHidden());
    // The bar grows to its value in an animation, so its width can be compared only after that has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !bar->growing(); }));
    EXPECT_NEAR(bar->barRect().width(), bar->width() * 0.4, 0.5);
    QImage image = drawView(*view);
    // Samples at 30 and 60 percent of the width, on either side of the bar's end at 40, in the top
    // pixel row.
    EXPECT_TRUE(pixelNear(image, QPoint(int(bar->width() * 0.3), 0), bar->accent, 4));
    EXPECT_TRUE(pixelNear(image, QPoint(int(bar->width() * 0.6), 0), view->nativeBackgroundColor(), 4));

    // An error without a value keeps the last percentage, in red.
    view->feed("\x1b]9;4;2\x07");
    EXPECT_EQ(bar->progress(), std::optional<uint8_t>(40));
    EXPECT_EQ(bar->barColor(), QColor(0xFF, 0x3B, 0x30));
    // Indeterminate: a sliding segment over a faint track; a later error without a value still has 40.
    view->feed("\x1b]9;4;3\x07");
    // No value is shown while the bar is indeterminate, yet the view still keeps 40 for the next
    // report that comes without one.
    EXPECT_FALSE(bar->progress());
    EXPECT_TRUE(bar->trackVisible());
    EXPECT_TRUE(bar->sliding());
    view->feed("\x1b]9;4;2\x07");
    EXPECT_EQ(bar->progress(), std::optional<uint8_t>(40));
    view->feed("\x1b]9;4;0\x07");
    EXPECT_TRUE(bar->isHidden());
    // State 0 ends the progress and also forgets the value. That is why the pause that follows
    // falls back to 100 and not to 40.
    EXPECT_FALSE(view->lastProgressValue());
    // A pause with nothing known fills the width in orange.
    view->feed("\x1b]9;4;4\x07");
    EXPECT_EQ(bar->progress(), std::optional<uint8_t>(100));
    EXPECT_EQ(bar->barColor(), QColor(0xFF, 0x95, 0x00));
}

TEST(TerminalViewProgress, ABarWithoutNewReportsGoesAwayAndForgetsItsValue)
{
    auto view = makeView(40, 4);
    // Shortened before the first report, so that the wait for that report's timeout is brief.
    view->progressReportTimeoutMs = 50;
    view->feed("\x1b]9;4;1;50\x07");
    ASSERT_FALSE(view->progressBarView()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return view->progressBarView()->isHidden(); }));
    // A timeout forgets the value just as an explicit end does; otherwise the next error would
    // show a percentage from a task long gone.
    EXPECT_FALSE(view->lastProgressValue());
    // The next error without a value knows of no percentage: a sliding segment.
    view->feed("\x1b]9;4;2\x07");
    EXPECT_FALSE(view->progressBarView()->progress());
    EXPECT_TRUE(view->progressBarView()->sliding());
}

TEST(TerminalViewProgress, ResizingShowsTheNewWidthAtOnce)
{
    auto view = makeView(40, 4);
    view->feed("\x1b]9;4;1;50\x07");
    TerminalProgressBarView *bar = view->progressBarView();
    // Waits for the first animation, so that the check after the resize is about the resize alone.
    ASSERT_TRUE(waitUntil([&] { return !bar->growing(); }));
    EXPECT_NEAR(bar->barRect().width(), bar->width() * 0.5, 0.5);
    // There is no wait after this on purpose: the bar must have its new width at once. At 50
    // percent, 100 more pixels make it 50 wider.
    resizeView(*view, QSize(view->width() + 100, view->height()));
    EXPECT_NEAR(bar->barRect().width(), bar->width() * 0.5, 0.5);
}

// --- display updates

TEST(TerminalViewDisplay, ManyFeedsWithinOneIntervalMakeOneUpdateOfTheChangedRows)
{
    auto view = makeView(20, 10);
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    // Turns on the rangeChanged reports that this test collects.
    view->notifyUpdateChanges = true;
    view->flushPendingDisplay();
    owner.ranges.clear();
    std::vector<int> updates;
    view->onDisplayUpdated = [&](int rows) { updates.push_back(rows); };
    // Rows in escape sequences count from 1, so this is row 4 in the ranges reported to the owner.
    view->feed("\x1b[5;1H");
    // Delivers the update for the cursor move by itself, after which both logs are emptied. Only
    // the three feeds below are then measured.
    view->flushPendingDisplay();
    owner.ranges.clear();
    updates.clear();
    view->feed("one\r\n");
    view->feed("two\r\n");
    view->feed("three");
    // The feeds have only scheduled an update; it has not run yet.
    EXPECT_TRUE(view->pendingDisplay());
    ASSERT_TRUE(waitUntil([&] { return !view->pendingDisplay(); }));
    EXPECT_EQ(updates, std::vector<int>{3}) << "rows 4 to 6";
    ASSERT_EQ(owner.ranges.size(), 1u);
    EXPECT_EQ(owner.ranges[0], std::pair(4, 6));
    // Nothing changed: the owner still hears the cursor's row.
    view->updateDisplay(true);
    // The cursor stands after "three" in row 6, so the range begins and ends there.
    EXPECT_EQ(owner.ranges.back(), std::pair(6, 6));
    view->feed("x");
    EXPECT_TRUE(view->pendingDisplay()) << "a feed after the update schedules a new one";
    // The view holds a plain pointer to the owner, which is declared later and so destroyed first.
    // Tests here clear it before the owner goes.
    view->terminalDelegate = nullptr;
}

// --- debug trace and caret repair

TEST(TerminalViewTrace, CaretVisibilityIsTracedOncePerChange)
{
    auto view = makeView(20, 5);
    std::vector<std::string> lines;
    view->flushPendingDisplay(); // "visible" is remembered without an emitter
    view->setDebugTraceEmitter([&](const std::string &line) { lines.push_back(line); });
    view->flushPendingDisplay();
    view->flushPendingDisplay();
    // Picks the caret lines out of the trace and cuts off the fields after the state. The prefix
    // is 22 characters long, so the search for a space from position 22 finds the end of the
    // state's value.
    auto caretLines = [&] {
        std::vector<std::string> out;
        for (const auto &l : lines)
            if (l.rfind("caretVisibility state=", 0) == 0)
                out.push_back(l.substr(0, l.find(' ', 22)));
        return out;
    };
    EXPECT_TRUE(caretLines().empty()) << "no replay of the state remembered before";
    view->feed("\x1b[?25l");
    view->flushPendingDisplay();
    view->feed("\x1b[?25h");
    view->flushPendingDisplay();
    // A second update without a change must not add another line.
    view->flushPendingDisplay();
    EXPECT_EQ(caretLines(),
              (std::vector<std::string>{"caretVisibility state=hidden", "caretVisibility state=visible"}));
}

TEST(TerminalViewTrace, SnapshotNamesTheStateFieldByField)
{
    auto view = makeView(80, 24);
    // Row 6 counted from 1 is y=5 in the snapshot, and also caretAbs=5, as nothing has scrolled.
    view->feed("\x1b[6;1H");
    const std::string s = view->terminalDebugSnapshot();
    // Compares the text before the focus field exactly; of what follows, only the start of the
    // host and frame fields is looked for.
    EXPECT_EQ(s.substr(0, s.find(" focus=")),
              "alt=false cols=80 rows=24 x=0 y=5 savedX=0 savedY=0 yBase=0 yDisp=0 viewport=0...23 caretAbs=5 "
              "caretVisible=true cursorHidden=false");
    EXPECT_NE(s.find(" host=nil frame="), std::string::npos);
}

TEST(TerminalViewTrace, RepairBringsTheCaretBackAtTheBottomOfTheViewport)
{
    auto view = makeView(20, 24);
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    // 99 line feeds from row 0 take the caret to row 99. With 24 rows on screen, the viewport at
    // the bottom then starts at row 76.
    for (int i = 0; i < 99; i++)
        view->feed("\r\n");
    view->flushPendingDisplay();
    EXPECT_EQ(view->caretAbsoluteRow(), 99);
    EXPECT_EQ(view->scrollPosition(), 1.0);
    // The return value tells whether the viewport was moved, so a caret already on screen gives
    // false.
    EXPECT_FALSE(view->repairCaretViewport(true)) << "already visible";
    view->scrollTo(0, true);
    EXPECT_EQ(view->scrollPosition(), 0.0);
    EXPECT_FALSE(view->isCaretInViewport());
    // The caret becomes the last visible row: 99 - 24 + 1 = 76.
    EXPECT_EQ(view->caretRepairTargetRow(), 76);
    EXPECT_TRUE(view->repairCaretViewport(true));
    EXPECT_EQ(view->getTerminal().displayBuffer().yDisp(), 76);
    // Sending with a visible cursor brings the caret back first; a hidden cursor leaves the viewport.
    view->scrollTo(10, true);
    view->send(std::string_view("a"));
    EXPECT_EQ(view->getTerminal().displayBuffer().yDisp(), 76);
    view->feed("\x1b[?25l");
    view->scrollTo(10, true);
    view->send(std::string_view("b"));
    // The bytes are sent in both cases; the hidden cursor only stops the viewport from moving away
    // from row 10.
    EXPECT_EQ(view->getTerminal().displayBuffer().yDisp(), 10);
    EXPECT_EQ(owner.sent, "ab");
    view->terminalDelegate = nullptr;
}

// --- reports to the program

TEST(TerminalViewReports, PixelSizesAreAnsweredFromTheCellSize)
{
    auto view = makeView(20, 5);
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    const QSizeF cell = *view->cellDimension();
    // Asks for the text area in pixels. The answer starts with 4 and names the height before the
    // width.
    view->feed("\x1b[14t");
    // Rounds the whole area, not the single cell. With cells 8.4 wide, 20 columns give 168; the
    // cell report below would say 8, because it drops the fraction.
    EXPECT_EQ(owner.sent,
              "\x1b[4;" + std::to_string(std::lround(5 * cell.height())) + ";" +
                  std::to_string(std::lround(20 * cell.width())) + "t");
    owner.sent.clear();
    view->feed("\x1b[16t");
    EXPECT_EQ(owner.sent,
              "\x1b[6;" + std::to_string(int(cell.height())) + ";" + std::to_string(int(cell.width())) + "t");
    owner.sent.clear();
    // Asks to move the window to 10, 10 and to resize the grid to 50 rows and 100 columns. Neither
    // gets a reply and the grid keeps its size.
    view->feed("\x1b[3;10;10t\x1b[8;50;100t");
    EXPECT_EQ(owner.sent, "") << "moves and program-requested sizes leave the window alone";
    EXPECT_EQ(view->getTerminal().getDims(), std::pair(20, 5));
    view->terminalDelegate = nullptr;
}

// --- sizes and fonts

TEST(TerminalViewSizes, TheScrollerStripIsNotPartOfTheTextArea)
{
    auto view = makeView(30, 8);
    const QSizeF cell = *view->cellDimension();
    EXPECT_EQ(view->getTerminal().getDims(), std::pair(30, 8));
    EXPECT_EQ(view->getOptimalFrameSize().width(), int(30 * cell.width()) + view->scroller()->width());
    // One pixel less than the scroller needs loses a column.
    resizeView(*view, QSize(view->width() - 1, view->height()));
    // 30 columns and the scroller fill the old width, so with one pixel gone only 29 whole columns
    // fit. The rows are untouched.
    EXPECT_EQ(view->getTerminal().getDims(), std::pair(29, 8));
    // The return value tells whether the grid changed, which lets a caller skip work for a resize
    // that alters no column or row.
    EXPECT_FALSE(view->processSizeChange(view->size())) << "the same grid again";
    // This width is used up by the scroller strip alone. A grid of zero columns is refused and the
    // old one stays.
    EXPECT_FALSE(view->processSizeChange(QSize(view->scroller()->width(), 100))) << "no column";
}

TEST(TerminalViewSizes, DebouncedAndFrozenSizesApplyTheLastOne)
{
    auto view = makeView(30, 8);
    const QSizeF cell = *view->cellDimension();
    const int strip = view->scroller()->width();
    // Turns a grid size into the widget size for it. The strip has to be added, or the scroller
    // would take its width from the columns.
    auto sizeFor = [&](int cols, int rows) {
        return QSize(int(cols * cell.width()) + strip, int(rows * cell.height()));
    };
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    view->resizeDebounceInterval = 0.05;
    view->scheduleProcessSizeChange(sizeFor(40, 10));
    view->scheduleProcessSizeChange(sizeFor(41, 11));
    view->scheduleProcessSizeChange(sizeFor(42, 12));
    // Scheduling alone must not touch the grid.
    EXPECT_EQ(view->getTerminal().getDims(), std::pair(30, 8));
    ASSERT_TRUE(waitUntil([&] { return !owner.sizes.empty(); }));
    EXPECT_EQ(owner.sizes, (std::vector<std::pair<int, int>>{{42, 12}})) << "one resize, to the last size";

    owner.sizes.clear();
    // While frozen, sizes are held back and only the latest is kept.
    view->setFreezeSizeUpdates(true);
    view->scheduleProcessSizeChange(sizeFor(50, 9));
    view->scheduleProcessSizeChange(sizeFor(51, 9));
    // Freezing again while frozen must neither apply the held size nor drop it.
    view->setFreezeSizeUpdates(true);
    EXPECT_TRUE(owner.sizes.empty());
    // Applies the held size before returning, so the next line checks it without waiting.
    view->setFreezeSizeUpdates(false);
    EXPECT_EQ(owner.sizes, (std::vector<std::pair<int, int>>{{51, 9}}));
    view->terminalDelegate = nullptr;
}

TEST(TerminalViewSizes, AFontChangeResizesWithoutResettingTheProgram)
{
    auto view = makeView(40, 12, 14);
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    // What a full-screen program sets up: cursor keys, insert mode, a scroll region, bold red text.
    view->feed("\x1b[?1h\x1b[4h\x1b[2;6r\x1b[1;31m");
    // The widget keeps its size, so larger cells mean fewer columns and rows. The grid has to be
    // resized, but the terminal's state must survive.
    view->setTerminalFont(testFont(20));
    const QSizeF cell = *view->cellDimension();
    const auto [cols, rows] = view->getTerminal().getDims();
    EXPECT_EQ(cols, int((view->width() - view->scroller()->width()) / cell.width()))
        << "the scroller's strip is left out";
    EXPECT_EQ(rows, int(view->height() / cell.height()));
    // Stops the test here if no resize was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(owner.sizes.empty());
    EXPECT_EQ(owner.sizes.back(), std::pair(cols, rows));
    const auto modes = view->getTerminal().modes();
    EXPECT_TRUE(modes.applicationCursor);
    EXPECT_TRUE(modes.insert);
    // Writes a letter at the top left without setting a style again, so bold and red can only come
    // from the state before the font change.
    view->feed("\x1b[HX");
    const auto cellData = view->getTerminal().getCharData(0, 0);
    ASSERT_TRUE(cellData);
    EXPECT_TRUE(cellData->attribute.style.contains(CharacterStyle::bold)) << "attributes stay";
    EXPECT_EQ(cellData->attribute.fg, Attribute::Color::ansi256(1));
    view->terminalDelegate = nullptr;
}

} // namespace

namespace {

// --- scrolling and the scroller

TEST(TerminalViewScroller, ShowsWhileScrollingAndHidesWhenNothingCanScroll)
{
    // Follows the scroller from an empty view through a filled scroll-back to the alternate
    // screen, where it has to vanish again.
    auto view = makeView(20, 10);
    RecordingDelegate owner;
    view->terminalDelegate = &owner;
    EXPECT_FALSE(view->canScroll());
    view->flashScroller();
    EXPECT_FALSE(view->scrollerVisible()) << "nothing to scroll: no flash";
    for (int i = 0; i < 60; i++)
        view->feed("line " + std::to_string(i) + "\r\n");
    view->flushPendingDisplay();
    ASSERT_TRUE(view->canScroll());
    EXPECT_EQ(view->scrollPosition(), 1.0);
    // Sixty lines and the empty row after the last line feed make 61 rows, of which 10 are
    // visible.
    EXPECT_NEAR(view->scrollThumbsize(), 10.0 / 61, 1e-9);

    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    // An angle of 120 is one notch of a wheel, turned up. It moves the view three lines, from row
    // 51 to row 48.
    QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &wheel);
    EXPECT_TRUE(view->scrollerVisible());
    EXPECT_LT(view->scrollPosition(), 1.0);
    ASSERT_FALSE(owner.scrolls.empty());
    // The owner is told the position after the move, not the one before it.
    EXPECT_EQ(owner.scrolls.back(), view->scrollPosition());
    EXPECT_EQ(rowText(*view, 0), "line 48") << "three lines back";

    // Takes a position from 0.0 to 1.0 and not a row number, so 0 is the oldest line.
    view->scroll(0);
    EXPECT_EQ(view->scrollPosition(), 0.0);
    EXPECT_EQ(rowText(*view, 0), "line 0");

    // The alternate screen keeps no scroll-back: the scroller goes at once.
    view->feed("\x1b[?1049h");
    EXPECT_FALSE(view->canScroll());
    // Checked without a display update in between: feeding the switch is enough to hide the
    // scroller.
    EXPECT_FALSE(view->scrollerVisible());
    view->terminalDelegate = nullptr;
}

// Any window of the application becoming active restarts a blinking caret; the application going
// to the back stops it, fully opaque. A steady caret never starts blinking.
TEST(TerminalViewCaret, BlinkFollowsTheApplicationState)
{
    auto view = makeView(10, 3);
    view->feed("\x1b[1 q");
    ASSERT_TRUE(view->caretView()->isBlinking());
    // The signal is emitted by hand, so the test does not depend on the window system activating
    // or deactivating anything.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(view->caretView()->isBlinking());
    EXPECT_EQ(view->caretView()->opacity(), 1.0);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(view->caretView()->isBlinking());
    // Switches to a steady caret while the application is active. The round trip that follows
    // would start the blink again if the style were ignored.
    view->feed("\x1b[2 q");
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(view->caretView()->isBlinking());
    EXPECT_EQ(view->caretView()->opacity(), 1.0);
}

std::unique_ptr<TerminalView> scrolledView()
{
    auto view = makeView(20, 10);
    for (int i = 0; i < 60; i++)
        view->feed("line " + std::to_string(i) + "\r\n");
    view->flushPendingDisplay();
    return view;
}

TEST(TerminalViewScroller, FadesOutAfterItsTimeOnScreen)
{
    auto view = scrolledView();
    view->flashScroller();
    EXPECT_TRUE(view->scrollerVisible());
    EXPECT_EQ(view->scrollerOpacity(), 1.0);
    // Fading: still shown, partly transparent; then hidden.
    ASSERT_TRUE(waitUntil([&] { return view->scrollerVisible() && view->scrollerOpacity() < 1.0; }));
    // Reached only after a partly transparent scroller was seen, so one that vanished without
    // fading would already have failed.
    ASSERT_TRUE(waitUntil([&] { return !view->scrollerVisible(); }));
    // A new flash during or after a fade shows it fully again.
    view->flashScroller();
    EXPECT_TRUE(view->scrollerVisible());
    EXPECT_EQ(view->scrollerOpacity(), 1.0);
}

// One action on the scroller with its two visible effects, the printed text and the row the view
// ends up at.
struct ScrollerClickCase {
    const char *name;
    QAbstractSlider::SliderAction action;
    std::string printed;  // on standard output
    std::string firstRow; // after the click, from the bottom of the scroll-back
};

class ScrollerClicks : public ::testing::TestWithParam<ScrollerClickCase> {};

// Triggers the slider's actions directly, which gives the same result on each platform style,
// without having to find the arrows with the mouse.
TEST_P(ScrollerClicks, PrintOrScrollByThePartHit)
{
    const auto &c = GetParam();
    auto view = scrolledView();
    view->flashScroller();
    // The expected rows of the cases count from here; from another start they would mean nothing.
    ASSERT_EQ(rowText(*view, 0), "line 51");
    // Starts after the view is set up, so the comparison covers only what the action prints.
    testing::internal::CaptureStdout();
    view->scroller()->triggerAction(c.action);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(rowText(*view, 0), c.firstRow);
    // Matters most for the line actions: the slider moves its own position by a step, but the text
    // stays, so the bar has to be put back to row 51.
    EXPECT_EQ(view->scroller()->value(), view->getTerminal().displayBuffer().yDisp())
        << "the bar shows where the view is";
    EXPECT_TRUE(view->scrollerVisible());
}

// From row 51 a page of 10 rows leads to row 41 and the minimum to row 0. The two line actions
// print their message and leave the view alone.
const ScrollerClickCase scrollerClickCases[] = {
    {"lineUpPrintsOnly", QAbstractSlider::SliderSingleStepSub, "Scroller .decrementLine clicked\n", "line 51"},
    {"lineDownPrintsOnly", QAbstractSlider::SliderSingleStepAdd, "Scroller .incrementLine clicked\n", "line 51"},
    {"pageUpScrollsAPage", QAbstractSlider::SliderPageStepSub, "", "line 41"},
    {"toTopIsANewValue", QAbstractSlider::SliderToMinimum, "Scroller: New value introduced\n", "line 0"},
};
// ValuesIn reads the array during static initialisation, so the array must stay above this line in
// the same file.
INSTANTIATE_TEST_SUITE_P(TerminalViewScroller, ScrollerClicks, ::testing::ValuesIn(scrollerClickCases), caseName);

} // namespace
