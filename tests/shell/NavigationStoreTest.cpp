// The navigation store: a fresh store, the announced focus fields and the one-shot pane requests.

#include "shell/NavigationStore.h"
#include "model/LayoutTreeBuilder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test::tree;

namespace {

TEST(NavigationStore, StartsEmpty)
{
    NavigationStore store;
    EXPECT_EQ(store.activeProjectId(), std::nullopt);
    EXPECT_EQ(store.activeBrowserSessionId(), std::nullopt);
    EXPECT_EQ(store.activeAgentSessionId(), std::nullopt);
    EXPECT_EQ(store.panelAwaitingFocus(), std::nullopt);
    EXPECT_EQ(store.panelOpeningBrowser(), std::nullopt);
}

TEST(NavigationStore, FocusFieldsAnnounceEveryAssignment)
{
    NavigationStore store;
    // Setting the same id twice gives two signals. A listener can therefore react to a repeated
    // focus on the same service, but must not take a signal to mean that the value differs.
    QSignalSpy spy(&store, &NavigationStore::activeProjectIdChanged);
    store.setActiveProjectId(uuid(1));
    store.setActiveProjectId(uuid(1));
    EXPECT_EQ(spy.count(), 2) << "an unchanged value is announced too";
}

TEST(NavigationStore, OneShotRequestsAreConsumedOnlyByTheirPane)
{
    NavigationStore store;
    // Both requests wait for pane 5 at the same time and are held apart, so consuming one leaves
    // the other pending.
    store.setPanelAwaitingFocus(uuid(5));
    store.setPanelOpeningBrowser(uuid(5));
    // A refused request must stay in place, or it would be lost whenever another pane happened to
    // ask first. Only the matching pane gets true, and that answer also clears the request.
    EXPECT_FALSE(store.consumeFocusRequest(uuid(6)));
    EXPECT_FALSE(store.consumeBrowserRequest(uuid(6)));
    EXPECT_EQ(store.panelAwaitingFocus(), uuid(5)) << "another pane leaves the request alone";
    EXPECT_TRUE(store.consumeFocusRequest(uuid(5)));
    EXPECT_TRUE(store.consumeBrowserRequest(uuid(5)));
    EXPECT_EQ(store.panelAwaitingFocus(), std::nullopt);
    EXPECT_EQ(store.panelOpeningBrowser(), std::nullopt);
    EXPECT_FALSE(store.consumeFocusRequest(uuid(5))) << "one shot";
}

} // namespace
