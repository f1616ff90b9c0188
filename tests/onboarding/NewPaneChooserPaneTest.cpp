// The chooser in its place: an empty pane of a real split view gets it through the window's
// factory, and a service chosen there fills that pane through the pane actions.

#include "PaneHarness.h"
#include "layout/EmptyPaneView.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "onboarding/PaneChooserFactory.h"
#include "state/AppState.h"
#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"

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
    EXPECT_NE(qobject_cast<EmptyPaneView *>(chooser->parentWidget()), nullptr) << "the chooser sits in the empty pane";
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
