// The input pieces inside the widget: a drag with the mouse selects and the selection is painted, a
// double click takes a word, search matches are tinted, and Ctrl+Shift+C copies what is selected.

#include "ViewTestSupport.h"

#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"

#include <QClipboard>
#include <QGuiApplication>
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
