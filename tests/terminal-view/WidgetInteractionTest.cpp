// The input pieces inside the widget: a drag with the mouse selects and the selection is painted, a
// double click takes a word, search matches are tinted, and Ctrl+Shift+C copies what is selected.

#include "ViewTestSupport.h"

#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"

#include <QClipboard>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

TEST(TerminalViewInteraction, DraggingSelectsAndTheSelectionIsPainted)
{
    auto view = makeView(30, 4);
    view->setSelectedTextBackgroundColor(QColor(40, 90, 200));
    view->feed("hello world again");
    view->flushPendingDisplay();
    const QPoint from = cellRect(*view, 6, 0).center();
    // The end is the cell after the last one selected.
    const QPoint to = cellRect(*view, 11, 0).center();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    ASSERT_TRUE(view->selection().active());
    EXPECT_EQ(view->selection().selectedText(), std::optional<std::string>("world"));
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-selection"));
    for (int col : {6, 10})
        EXPECT_TRUE(pixelNear(image, cellRect(*view, col, 0).topLeft() + QPoint(1, 1), QColor(40, 90, 200), 1)) << col;
    for (int col : {5, 11})
        EXPECT_TRUE(
            pixelNear(image, cellRect(*view, col, 0).topLeft() + QPoint(1, 1), view->nativeBackgroundColor(), 1))
            << col;

    // Ctrl+Shift+C copies it; typing clears it.
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("world"));
}

TEST(TerminalViewInteraction, DoubleClickTakesTheWord)
{
    auto view = makeView(30, 4);
    view->feed("make build-all now");
    view->flushPendingDisplay();
    const QPoint at = cellRect(*view, 8, 0).center();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(view->selection().active());
    EXPECT_EQ(view->selection().selectedText(), std::optional<std::string>("build-all"));
}

// Presses as the window system delivers them: Qt follows a press it takes for the second of a double
// click with a double-click event of the same time; it never reports a third click.
struct ClickSeriesCase {
    const char *name;
    int thirdDelay;                      // after the second press; -1: the double-click interval plus one
    int thirdOffset;                     // pixels to the right of the first press
    std::optional<std::string> selected; // after the third press
};

class ClickSeries : public ::testing::TestWithParam<ClickSeriesCase> {};

TEST_P(ClickSeries, ThirdPressCountsByTimeAndDistance)
{
    const auto &c = GetParam();
    auto view = makeView(30, 4);
    view->feed("make build-all now\r\nnext line");
    view->flushPendingDisplay();
    const QPointF at = QPointF(cellRect(*view, 8, 0).center());
    quint64 time = 5000;
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
        QMouseEvent e(type, pos, view->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(view.get(), &e);
    };
    auto click = [&](QPointF pos, bool doubleClick) {
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        if (doubleClick)
            send(QEvent::MouseButtonDblClick, pos, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pos, Qt::NoButton);
    };
    click(at, false);
    time += 100;
    click(at, true);
    EXPECT_EQ(view->selection().selectedText(), std::optional<std::string>("build-all")) << "the double click";
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    time += quint64(c.thirdDelay < 0 ? interval + 1 : c.thirdDelay);
    click(at + QPointF(c.thirdOffset, 0), false);
    EXPECT_EQ(view->selection().active() ? view->selection().selectedText() : std::nullopt, c.selected);

    // A fourth quick press starts a new series: the selection goes.
    time += 50;
    click(at + QPointF(c.thirdOffset, 0), false);
    if (c.selected) {
        EXPECT_FALSE(view->selection().active()) << "a fourth press is a single click again";
    }
}

const ClickSeriesCase clickSeriesCases[] = {
    {"quickThirdSelectsTheRow", 100, 0, std::string("make build-all now")},
    {"smallShakeStillTriple", 100, 2, std::string("make build-all now")},
    {"slowThirdIsASingleClick", -1, 0, std::nullopt},
    {"farThirdIsASingleClick", 100, 40, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(TerminalViewInteraction, ClickSeries, ::testing::ValuesIn(clickSeriesCases), caseName);

// An input method reads the caret's row, the caret's place in it and the selection.
TEST(TerminalViewInteraction, InputMethodReadsTheCaretRowAndTheSelection)
{
    auto view = makeView(20, 4);
    // A wide character takes two cells but one character of the text; the caret rests in column 12.
    view->feed("older line\r\n$ \xe6\xbc\xa2 x go   ");
    view->flushPendingDisplay();
    auto query = [&](Qt::InputMethodQuery q) { return static_cast<QWidget &>(*view).inputMethodQuery(q); };
    const QString row = QString::fromUtf8("$ \xe6\xbc\xa2 x go   ");
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), row) << "blanks after the caret dropped, before it kept";
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), row.size());
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), row.size()) << "no selection: anchor at the caret";
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QString());
    EXPECT_EQ(query(Qt::ImAbsolutePosition).toInt(), 1 * 20 + 12) << "row x columns + column";

    // A selection on the caret's row: its ends as indices in the row text (cells 5..6 hold "x").
    view->selection().selectAround(5, 1);
    ASSERT_EQ(view->selection().selectedText(), std::optional<std::string>("x"));
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), 4);
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 5);
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QStringLiteral("x"));
    EXPECT_EQ(query(Qt::ImAbsolutePosition).toInt(), 1 * 20 + 6);

    // A selection elsewhere: its text, while the positions stay at the caret.
    view->selection().selectAround(1, 0);
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QStringLiteral("older"));
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), row.size());
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), row.size());
    EXPECT_EQ(query(Qt::ImAbsolutePosition).toInt(), 0 * 20 + 5);

    // Candidate windows still open at the caret.
    EXPECT_EQ(query(Qt::ImCursorRectangle).toRect(), view->caretFrame());
}

// Moves without a button are taken only while something can be hovered or the program reads all motion.
struct TrackingCase {
    const char *name;
    const char *modes;
    bool autoDetectURLs;
    bool fileLinkResolver;
    bool allowMouseReporting;
    bool tracked;
};

class PointerTracking : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(PointerTracking, FollowsLinksAndMouseModes)
{
    const auto &c = GetParam();
    auto view = makeView(20, 4);
    view->allowMouseReporting = c.allowMouseReporting;
    if (c.fileLinkResolver)
        view->fileLinkResolver = [](const std::string &) { return std::optional<std::string>(); };
    view->setAutoDetectURLs(c.autoDetectURLs);
    view->feed(c.modes);
    // The pointer entering picks up settings made without a setter.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(view->hasMouseTracking(), c.tracked);
}

const TrackingCase trackingCases[] = {
    {"automaticLinksWithMouseModeOff", "", true, false, true, true},
    {"nothingToHover", "", false, false, true, false},
    {"programReadsClicks", "\x1b[?1000h", true, false, true, false},
    {"programReadsAllMotion", "\x1b[?1003h", false, false, true, true},
    {"allMotionButReportingNotAllowed", "\x1b[?1003h", false, false, false, false},
    {"fileLinksWhateverTheMode", "\x1b[?1000h", false, true, true, true},
    {"modeBackToOff", "\x1b[?1000h\x1b[?1000l", true, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(TerminalViewInteraction, PointerTracking, ::testing::ValuesIn(trackingCases), caseName);

TEST(TerminalViewInteraction, PointerShapeFollowsWhatIsUnderIt)
{
    auto view = makeView(40, 4);
    view->setAutoDetectURLs(true);
    view->feed("see https://example.org/x now");
    view->flushPendingDisplay();
    auto moveTo = [&](int col) {
        const QPointF at = QPointF(cellRect(*view, col, 0).center());
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
    };
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor) << "before any move";
    moveTo(8);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    moveTo(1);
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
    moveTo(10);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    // The program starts reading the mouse: no link is offered, at once and on the next move.
    view->feed("\x1b[?1000h");
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
    moveTo(10);
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
}

// Ctrl pressed and let go while the pointer rests over a path, without moving it: the path is
// underlined in the link colour and offers the pointing hand only while Ctrl is down.
TEST(TerminalViewInteraction, CtrlOverARestingPointerUnderlinesTheFilePath)
{
    auto view = makeView(40, 4);
    view->fileLinkResolver = [](const std::string &candidate) -> std::optional<std::string> {
        if (candidate == "src/main.rs")
            return "/project/src/main.rs";
        return std::nullopt;
    };
    view->feed("error: --> src/main.rs:10:5");
    // The pointer goes back where it was, whatever the outcome.
    struct SavedPointer {
        QPoint at = QCursor::pos();
        ~SavedPointer() { QCursor::setPos(at); }
    } savedPointer;
    auto restPointerAt = [&](QPoint local) { QCursor::setPos(view->mapToGlobal(local)); };
    auto controlKey = [&](QEvent::Type type) {
        // Qt may report the flags of the moment before the key changed; both must work.
        QKeyEvent key(type, Qt::Key_Control, type == QEvent::KeyPress ? Qt::NoModifier : Qt::ControlModifier);
        QCoreApplication::sendEvent(view.get(), &key);
    };
    // Pixels of the path's cells (columns 11 to 21) and of the cells before it that changed.
    auto changedCells = [&](const QImage &a, const QImage &b, int fromCol, int toCol) {
        int changed = 0;
        const QRect area = cellRect(*view, fromCol, 0, 1.0, toCol - fromCol + 1);
        for (int y = area.top(); y <= area.bottom(); y++)
            for (int x = area.left(); x <= area.right(); x++)
                if (!near(a.pixelColor(x, y), b.pixelColor(x, y), 8))
                    changed++;
        return changed;
    };
    const QImage plain = drawView(*view);

    restPointerAt(cellRect(*view, 14, 0).center());
    controlKey(QEvent::KeyPress);
    ASSERT_TRUE(view->mouse().hoveredFileLink().has_value());
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    const QImage held = drawView(*view);
    saveSnapshot(held, QStringLiteral("TerminalView-fileLinkHeld"));
    EXPECT_GT(changedCells(plain, held, 11, 21), 0) << "the path is underlined";
    EXPECT_EQ(changedCells(plain, held, 0, 9), 0) << "nothing else changes";
    bool underlineInLinkColour = false;
    const QRect path = cellRect(*view, 11, 0, 1.0, 11);
    for (int y = path.top(); y <= path.bottom(); y++)
        underlineInLinkColour =
            underlineInLinkColour || pixelNear(held, QPoint(path.center().x(), y), QColor(65, 156, 255), 8);
    EXPECT_TRUE(underlineInLinkColour);

    controlKey(QEvent::KeyRelease);
    EXPECT_FALSE(view->mouse().hoveredFileLink().has_value());
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(changedCells(plain, drawView(*view), 0, 39), 0) << "the underline is gone";

    // Resting outside the view, or over plain text, Ctrl hovers nothing.
    restPointerAt(QPoint(-20, -20));
    controlKey(QEvent::KeyPress);
    EXPECT_FALSE(view->mouse().hoveredFileLink().has_value());
    controlKey(QEvent::KeyRelease);
    restPointerAt(cellRect(*view, 2, 0).center());
    controlKey(QEvent::KeyPress);
    EXPECT_FALSE(view->mouse().hoveredFileLink().has_value());
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
    controlKey(QEvent::KeyRelease);
}

TEST(TerminalViewInteraction, SearchMatchesAreTinted)
{
    auto view = makeView(30, 4);
    view->setSelectedTextBackgroundColor(QColor(250, 200, 0));
    view->feed("error one\r\nfine\r\nerror two");
    ASSERT_TRUE(view->search().setQuery(QStringLiteral("error")));
    ASSERT_EQ(view->search().matches().size(), 2u);
    view->search().findNext();
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-search"));
    const QColor bg = view->nativeBackgroundColor();
    const QColor a = image.pixelColor(cellRect(*view, 1, 0).topLeft() + QPoint(1, 1));
    const QColor b = image.pixelColor(cellRect(*view, 1, 2).topLeft() + QPoint(1, 1));
    EXPECT_FALSE(near(a, bg, 10)) << "first match tinted";
    EXPECT_FALSE(near(b, bg, 10)) << "second match tinted";
    EXPECT_FALSE(near(a, b, 10)) << "the current match stands out from the other";
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 1, 1).topLeft() + QPoint(1, 1), bg, 1))
        << "no match on the middle row";
}

} // namespace
