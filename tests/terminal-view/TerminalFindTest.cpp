// Find in a terminal through its find bar: the newest match is the current one, stepping wraps and
// scrolls the match into view, new output is searched again shortly after it is drawn, and
// closing takes the highlights away.

#include "ViewTestSupport.h"

#include "terminal/view/SearchService.h"
#include "terminal/view/TerminalFind.h"
#include "ui/FindBar.h"
#include "ui/Theme.h"

#include "support/TestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Gossamvex;
using namespace bramblet;
using namespace bramblet::test;

namespace {

bool currentRowShown(TerminalView &view)
{
    const std::optional<SearchMatch> match = view.search().current();
    const int top = view.getTerminal().displayBuffer().yDisp();
    return match && match->start.row >= top && match->start.row < top + view.getTerminal().getDims().second;
}

TEST(TerminalFind, TheNewestMatchIsCurrentAndSteppingScrollsItIntoView)
{
    auto view = makeView(40, 10);
    for (int i = 0; i < 60; ++i)
        view->feed(i == 3 || i == 55 ? "line " + std::to_string(i) + " has a needle\r\n"
                                     : "line " + std::to_string(i) + "\r\n");
    view->feed("$ ");
    view->flushPendingDisplay();
    Theme theme;
    FindBar bar(theme, QStringLiteral("Find in terminal"));
    TerminalFind find(bar);
    find.setView(view.get());

    bar.field()->setText(QStringLiteral("NEEDLE"));
    EXPECT_EQ(bar.counterText(), QStringLiteral("2 of 2"));
    EXPECT_TRUE(currentRowShown(*view));
    // The current match is tinted over the pane's background.
    const int top = view->getTerminal().displayBuffer().yDisp();
    const SearchMatch newest = *view->search().current();
    const QImage image = drawView(*view);
    EXPECT_GT(pixelsDifferentFrom(image, cellRect(*view, newest.start.col, newest.start.row - top),
                                  image.pixelColor(image.width() / 2, image.height() - 2), 4),
              0);

    // Next wraps to the first match, far up in the scroll-back: the view goes there.
    find.findNext();
    EXPECT_EQ(bar.counterText(), QStringLiteral("1 of 2"));
    EXPECT_EQ(view->search().current()->start.row, 3);
    EXPECT_TRUE(currentRowShown(*view));
    find.findPrevious();
    EXPECT_EQ(bar.counterText(), QStringLiteral("2 of 2"));
    EXPECT_TRUE(currentRowShown(*view));

    // New output with another match: counted once the screen has been drawn, the current one kept.
    view->feed("\r\nanother needle\r\n$ ");
    view->flushPendingDisplay();
    ASSERT_TRUE(waitUntil([&] { return bar.counterText() == QStringLiteral("2 of 3"); }))
        << bar.counterText().toStdString();

    // A text with nothing to find, then the bar closed: no matches, nothing tinted.
    bar.field()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(bar.counterText(), QStringLiteral("No matches"));
    bar.field()->setText(QStringLiteral("needle"));
    find.clear();
    EXPECT_TRUE(view->search().matches().empty());
    EXPECT_TRUE(view->search().query().isEmpty());
}

TEST(TerminalFind, AnotherViewIsSearchedForTheSameTextAndTheOldOneLosesItsMatches)
{
    auto first = makeView(30, 6);
    auto second = makeView(30, 6);
    first->feed("alpha beta\r\nbeta\r\n");
    second->feed("beta gamma\r\n");
    Theme theme;
    FindBar bar(theme, QStringLiteral("Find in terminal"));
    TerminalFind find(bar);
    find.setView(first.get());
    bar.field()->setText(QStringLiteral("beta"));
    EXPECT_EQ(bar.counterText(), QStringLiteral("2 of 2"));

    find.setView(second.get());
    EXPECT_EQ(bar.counterText(), QStringLiteral("1 of 1"));
    EXPECT_TRUE(first->search().matches().empty());

    // The view went (its terminal ended): the bar says nothing is found, and nothing breaks.
    second.reset();
    find.findNext();
    find.setView(nullptr);
    EXPECT_EQ(bar.counterText(), QStringLiteral("No matches"));
}

} // namespace
