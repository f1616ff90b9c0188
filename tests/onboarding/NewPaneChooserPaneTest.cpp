// The chooser in its place: an empty pane of a real split view gets it through the window's
// factory, and a service chosen there fills that pane through the pane actions.

#include "PaneHarness.h"
#include "Snapshot.h"
#include "layout/EmptyPaneView.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "onboarding/PaneChooserFactory.h"
#include "state/AppState.h"
#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

TEST(NewPaneChooserInPane, AnEmptyPaneShowsTheChooserAndTakesTheChosenService)
{
    PaneHarness h;
    h.context->chooserFactory = makePaneChooserFactory();
    const Service api = makeService(QStringLiteral("api"));
    const QUuid panelId = QUuid::createUuid();
    const QUuid layoutId = h.showView({api}, LayoutNode::panel(panelId, PanelContent::emptyPane()));
    LayoutEmptyStateView *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = h.view->findChild<LayoutEmptyStateView *>();
        return chooser != nullptr && chooser->isVisible();
    }));
    const QWidget *pane = chooser->parentWidget();
    while (pane != nullptr && qobject_cast<const EmptyPaneView *>(pane) == nullptr)
        pane = pane->parentWidget();
    EXPECT_NE(pane, nullptr) << "the chooser sits in the empty pane";
    chooser->go(LayoutEmptyStateView::Step{LayoutEmptyStateView::Step::Kind::service, {}});
    const QList<EmptyPanelChoice> rows = chooser->choices();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const EmptyPanelChoice &c) {
        return c.id == QStringLiteral("service-") + api.id.toString(QUuid::WithoutBraces).toUpper();
    });
    ASSERT_NE(row, rows.end());
    row->action();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<LayoutNode::PanelNode> panel = h.tree(layoutId).findPanel(panelId);
        return panel && panel->content == PanelContent::project(api.id);
    }));
    EXPECT_EQ(h.state->layoutWithId(layoutId)->name, QStringLiteral("Main")) << "a named view keeps its name";
    EXPECT_TRUE(waitUntil([&] { return h.view->findChild<LayoutEmptyStateView *>() == nullptr; }))
        << "the service's pane replaces the chooser";
}

// In a pane shorter than its rows the chooser scrolls, with its scroll bar shown, and the keys
// bring the row they select into sight; a tall pane needs no scrolling.
TEST(NewPaneChooserInPane, AShortPaneScrollsTheChooserToTheSelectedRow)
{
    PaneHarness h;
    h.context->chooserFactory = makePaneChooserFactory();
    const Service api = makeService(QStringLiteral("api"));
    h.showView({api}, LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()), QSize(700, 220));
    LayoutEmptyStateView *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = h.view->findChild<LayoutEmptyStateView *>();
        return chooser != nullptr && chooser->isVisible();
    }));
    auto *area = h.view->findChild<QScrollArea *>(QStringLiteral("pane.chooser.scroll"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->isVisible(); }));
    EXPECT_GT(chooser->height(), area->viewport()->height()) << "the rows keep their height";
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    const int rows = int(chooser->choices().size());
    ASSERT_GE(rows, 4);
    for (int i = 0; i < rows; ++i)
        QTest::keyClick(chooser, Qt::Key_Down);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the last row is brought into sight";
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        h.theme.setColors(builtInThemeColors(builtIn));
        saveSnapshot(h.view.get(), QStringLiteral("PaneChooser-short-") + builtInThemeId(builtIn));
    }

    h.view->resize(700, 900);
    ASSERT_TRUE(waitUntil([&] { return !area->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(chooser->height(), area->viewport()->height()) << "a tall pane fills with the chooser";
}

// A new browser tab asked for in a view without a browser pane: the split's new pane opens its
// chooser on the address entry, takes the keys as the split's new pane, and both requests are used
// once, so the next chooser there starts on the kinds.
TEST(NewPaneChooserInPane, ThePaneOpenedForABrowserStartsOnTheAddress)
{
    PaneHarness h;
    h.context->chooserFactory = makePaneChooserFactory();
    const Service api = makeService(QStringLiteral("api"));
    const QUuid layoutId = h.showView({api}, panelOf(QUuid::createUuid(), api.id));
    h.state->revealLayout(*h.state->layoutWithId(layoutId));
    h.state->browserPaneStore().openNewBrowserTab();
    const std::optional<QUuid> opened = h.state->browserPaneStore().panelOpeningBrowser();
    ASSERT_TRUE(opened.has_value()) << "no browser pane to take a tab: a new pane is split off";
    LayoutEmptyStateView *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = h.view->findChild<LayoutEmptyStateView *>();
        return chooser != nullptr && chooser->isVisible();
    }));
    EXPECT_EQ(chooser->step().kind, LayoutEmptyStateView::Step::Kind::browser);
    EXPECT_FALSE(h.state->browserPaneStore().panelOpeningBrowser().has_value());
    EXPECT_FALSE(h.state->layoutStore().panelAwaitingFocus().has_value());
}
