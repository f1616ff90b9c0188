// The navigation store: a fresh store, the announced focus fields, the one-shot pane requests, the
// list of closed views and panes with its limit, and the record of a closed pane with the tree it
// gives back.

#include "shell/NavigationStore.h"
#include "model/LayoutTreeBuilder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test::tree;

namespace {

Layout viewWith(LayoutNode root)
{
    Layout layout = Layout::makeNew(uuid(900));
    layout.root = std::move(root);
    return layout;
}

ClosedLayout closedView(int number)
{
    Layout layout = viewWith(project(1, 2));
    layout.name = QString::number(number);
    return ClosedLayout{layout, ClosedLayout::View{false}, {}, {}, {}};
}

TEST(NavigationStore, StartsEmpty)
{
    NavigationStore store;
    EXPECT_EQ(store.activeProjectId(), std::nullopt);
    EXPECT_EQ(store.activeBrowserSessionId(), std::nullopt);
    EXPECT_EQ(store.activeAgentSessionId(), std::nullopt);
    EXPECT_EQ(store.panelAwaitingFocus(), std::nullopt);
    EXPECT_EQ(store.panelOpeningBrowser(), std::nullopt);
    EXPECT_TRUE(store.closedLayouts().isEmpty());
    EXPECT_EQ(store.takeNewestClosedLayout(), std::nullopt) << "reopening with nothing closed does nothing";
}

TEST(NavigationStore, FocusFieldsAnnounceEveryAssignment)
{
    NavigationStore store;
    QSignalSpy spy(&store, &NavigationStore::activeProjectIdChanged);
    store.setActiveProjectId(uuid(1));
    store.setActiveProjectId(uuid(1));
    EXPECT_EQ(spy.count(), 2) << "an unchanged value is announced too";
}

TEST(NavigationStore, OneShotRequestsAreConsumedOnlyByTheirPane)
{
    NavigationStore store;
    store.setPanelAwaitingFocus(uuid(5));
    store.setPanelOpeningBrowser(uuid(5));
    EXPECT_FALSE(store.consumeFocusRequest(uuid(6)));
    EXPECT_FALSE(store.consumeBrowserRequest(uuid(6)));
    EXPECT_EQ(store.panelAwaitingFocus(), uuid(5)) << "another pane leaves the request alone";
    EXPECT_TRUE(store.consumeFocusRequest(uuid(5)));
    EXPECT_TRUE(store.consumeBrowserRequest(uuid(5)));
    EXPECT_EQ(store.panelAwaitingFocus(), std::nullopt);
    EXPECT_EQ(store.panelOpeningBrowser(), std::nullopt);
    EXPECT_FALSE(store.consumeFocusRequest(uuid(5))) << "one shot";
}

TEST(NavigationStore, KeepsTheLastTwentyClosed)
{
    NavigationStore store;
    for (int i = 1; i <= 21; ++i)
        store.rememberClosedLayout(closedView(i));
    ASSERT_EQ(store.closedLayouts().size(), NavigationStore::maxClosedLayouts);
    EXPECT_EQ(store.closedLayouts().first().layout.name, "2") << "the first closed can no longer come back";
    EXPECT_EQ(store.takeNewestClosedLayout()->layout.name, "21");
    EXPECT_EQ(store.takeNewestClosedLayout()->layout.name, "20");
    EXPECT_EQ(store.closedLayouts().size(), 18);
}

TEST(NavigationStore, RemovesRecordsByPredicate)
{
    NavigationStore store;
    for (int i = 1; i <= 4; ++i)
        store.rememberClosedLayout(closedView(i));
    store.removeClosedLayouts([](const ClosedLayout &r) { return r.layout.name.toInt() % 2 == 0; });
    ASSERT_EQ(store.closedLayouts().size(), 2);
    EXPECT_EQ(store.closedLayouts().at(0).layout.name, "1");
    EXPECT_EQ(store.closedLayouts().at(1).layout.name, "3");
}

TEST(ClosedLayout, RecordsTheSessionsOfTheClosedNodeInTreeOrder)
{
    const LayoutNode closed = h(10, agent(1, 21), h(11, browser(2, {31, 32}), agent(3, 22)));
    QMap<QUuid, AgentSession> agents;
    for (int id : {21, 22}) {
        AgentSession a;
        a.id = uuid(id);
        agents.insert(a.id, a);
    }
    QMap<QUuid, BrowserSession> browsers;
    BrowserSession b;
    b.id = uuid(32);
    browsers.insert(b.id, b);

    const ClosedLayout record =
        ClosedLayout::make(viewWith(closed), ClosedLayout::View{true}, closed, agents, {uuid(22)}, browsers);
    ASSERT_EQ(record.agentSessions.size(), 2);
    EXPECT_EQ(record.agentSessions.at(0).id, uuid(21));
    EXPECT_EQ(record.agentSessions.at(1).id, uuid(22));
    EXPECT_EQ(record.runningAgentSessionIds, QSet<QUuid>{uuid(21)}) << "an exited agent comes back exited";
    ASSERT_EQ(record.browserSessions.size(), 1) << "a tab the store does not hold is left out";
    EXPECT_EQ(record.browserSessions.at(0).id, uuid(32));
    EXPECT_TRUE(record.isView());
}

TEST(ClosedLayout, ReopenedPaneGoesBackWhereItWas)
{
    const LayoutNode before = h(10, project(1, 101), v(11, project(2, 102), project(3, 103), {.ratio = 0.3}));
    const LayoutNode after = *before.removingPanel(uuid(2));
    const LayoutNode::PanelNode pane = *before.findPanel(uuid(2));
    const ClosedLayout record{viewWith(before), ClosedLayout::Pane{pane, before, after}, {}, {}, {}};

    EXPECT_EQ(record.reopenedTree(after), before) << "nothing changed: the same place and ratios";

    // A pane added since: the closed pane goes beside the last pane, halving it.
    const LayoutNode changed = *after.insertingPanel(uuid(3), *project(4, 104).asPanel(), DropZone::bottom, 0.5);
    const LayoutNode reopened = record.reopenedTree(changed);
    EXPECT_EQ(reopened.panelCount(), 4);
    EXPECT_EQ(reopened.lastPanelId(), uuid(2));
    EXPECT_TRUE(reopened.findPanel(uuid(2)).has_value());

    const ClosedLayout view{viewWith(before), ClosedLayout::View{false}, {}, {}, {}};
    EXPECT_EQ(view.reopenedTree(changed), changed);
}

} // namespace
