// The chooser in its place: an empty pane of a real split view gets it through the window's
// factory, and a service chosen there fills that pane through the pane actions.

#include "PaneHarness.h"
#include "layout/EmptyPaneView.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "onboarding/PaneChooserFactory.h"
#include "state/AppState.h"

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
