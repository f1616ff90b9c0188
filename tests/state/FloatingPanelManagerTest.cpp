// Floating windows of agent and browser panes: which panes open a window and at what size, what
// is parked and marked floating, reattaching and closing with the views, the browser tab a
// window shows, the size label while resizing, and dropped text typed into the agent.

#include "StateHarness.h"

#include "model/LayoutTreeBuilder.h"
#include "state/FloatingPaneManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;
using namespace std::chrono_literals;

namespace {

// Turns an id made by uuid() back into its small number, so that a recorded call for uuid(5) reads
// "park 5" and can be compared as plain text.
QString shortName(const QUuid &id)
{
    return QString::number(number(id));
}

// Calls that act on a terminal go into one list in the order they arrive, so a test that compares
// the list checks the order as well as the calls. Questions through hasTerminalView() are answered
// from views and leave no trace, and parking does not take an id out of views.
struct Terminals : AgentTerminalPort {
    QSet<QUuid> views;
    QStringList calls;
    // What sendText() reports back. The call is recorded either way, so a failed send still shows
    // up in calls.
    bool sendSucceeds = true;
    void parkTerminal(const QUuid &id) override { calls.append("park " + shortName(id)); }
    bool hasTerminalView(const QUuid &id) const override { return views.contains(id); }
    void setFloating(const QUuid &id, bool on) override { calls.append((on ? "float " : "unfloat ") + shortName(id)); }
    bool sendText(const QUuid &id, const QString &text) override
    {
        calls.append("type " + shortName(id) + " " + text);
        return sendSucceeds;
    }
};

// Uses the same wording as Terminals for parking and floating, plus "attached". It keeps its own
// list, so a call sent to the wrong port shows as a missing entry in one list and an extra one in
// the other.
struct FloatingBrowsers : RecordingBrowsers {
    QSet<QUuid> views;
    QStringList calls;
    bool hasWebView(const QUuid &id) const override { return views.contains(id); }
    void parkWebView(const QUuid &id) override { calls.append("park " + shortName(id)); }
    void setFloating(const QUuid &id, bool on) override { calls.append((on ? "float " : "unfloat ") + shortName(id)); }
    void markAttached(const QUuid &id) override { calls.append("attached " + shortName(id)); }
};

// The count tells a pane handed back to its view, which bumps the epoch, from a window closed
// because its pane or view is gone, which does not.
struct RecordingPanels : PanelPort {
    int bumps = 0;
    void bumpRefreshEpoch() override { ++bumps; }
};

// Runs the manager against doubles alone, with no AppState behind it. The doubles are shared with
// the manager, so a test can change their answers or clear their records after bind() and the
// manager sees the change.
struct FloatingPanels {
    std::shared_ptr<Terminals> terminals = std::make_shared<Terminals>();
    std::shared_ptr<FloatingBrowsers> browsers = std::make_shared<FloatingBrowsers>();
    std::shared_ptr<RecordingPanels> panels = std::make_shared<RecordingPanels>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FloatingPaneManager manager;
    FloatingPanels() { manager.bind({terminals, browsers, panels, telemetry, clock}); }
    // Opens pane windows under one fixed view id, uuid(100), 640 wide. The default height of 300
    // is the content height expected for an agent or a browser with one tab. The result says
    // whether a window opened.
    bool detach(int pane, const PanelContent &content, double height = 300)
    {
        return manager.detachPanel(uuid(pane), uuid(100), content, QStringLiteral("Title"), 640, height);
    }
    // The layout gets id uuid(100), the one detach() names; uuid(200) is its workspace. With
    // another id the windows opened by detach() would not belong to the view passed to
    // layoutsDidChange().
    static Layout view(LayoutNode root)
    {
        Layout layout = Layout::makeNew(uuid(200));
        layout.id = uuid(100);
        layout.root = std::move(root);
        return layout;
    }
};

struct DetachCase {
    const char *name;
    PanelContent content;
    // Numbers of the sessions that have a live view. The test gives them to both ports, so the
    // service pane case, with 9 live in both, shows that the kind of pane rules the window out and
    // not a missing view.
    QSet<int> liveViews;
    std::optional<double> contentHeight; // none: no window
    QStringList terminalCalls;
    QStringList browserCalls;
};

class DetachPanel : public testing::TestWithParam<DetachCase> {};

} // namespace

TEST_P(DetachPanel, OpensWindowsOnlyForLiveAgentAndBrowserViews)
{
    const DetachCase &c = GetParam();
    FloatingPanels f;
    for (int v : c.liveViews) {
        f.terminals->views.insert(uuid(v));
        f.browsers->views.insert(uuid(v));
    }
    // The spy has to exist before detach() runs, since a QSignalSpy records just the signals sent
    // after it was made.
    QSignalSpy opened(&f.manager, &FloatingPaneManager::panelDetached);
    EXPECT_EQ(f.detach(1, c.content), c.contentHeight.has_value());
    // Parking comes first and happens even when no view is live: the agent without a terminal
    // still expects "park 5" but no "float 5". With a live view the order is park, float and, for
    // a browser, attached.
    EXPECT_EQ(f.terminals->calls, c.terminalCalls);
    EXPECT_EQ(f.browsers->calls, c.browserCalls);
    EXPECT_EQ(f.manager.isPanelDetached(uuid(1)), c.contentHeight.has_value());
    EXPECT_EQ(opened.count(), c.contentHeight ? 1 : 0);
    if (c.contentHeight) {
        const auto info = f.manager.detachedPanels().value(uuid(1));
        EXPECT_EQ(info.contentHeight, *c.contentHeight);
        // The window is 37 higher than its content, so 300 gives 337 and the taller browser's 333
        // gives 370.
        EXPECT_EQ(info.windowHeight(), *c.contentHeight + 37);
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(f.telemetry->features, QStringList{"floatingWindow/ui"});
        // A second detach of the same pane opens nothing more.
        EXPECT_FALSE(f.detach(1, c.content));
        EXPECT_EQ(opened.count(), 1);
    } else {
        EXPECT_TRUE(f.telemetry->features.isEmpty());
    }
}

// The three tab browser asks for 300 and gets 333, while one tab keeps 300. In
// BrowserActiveTabUnloaded tab 6 is live but 7 is the active one, so no window opens: the active
// tab alone counts. The last argument names the cases, and GoogleTest accepts just letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Panes, DetachPanel,
    testing::Values(
        DetachCase{"AgentWithTerminal", agentContent(5), {5}, 300, {"park 5", "float 5"}, {}},
        DetachCase{"AgentWithoutTerminal", agentContent(5), {}, std::nullopt, {"park 5"}, {}},
        DetachCase{"BrowserOneTab", tabs({7}), {7}, 300, {}, {"park 7", "float 7", "attached 7"}},
        DetachCase{"BrowserThreeTabsIsTaller", tabs({6, 7, 8}, 7), {7}, 333, {}, {"park 7", "float 7", "attached 7"}},
        DetachCase{"BrowserActiveTabUnloaded", tabs({6, 7}, 7), {6}, std::nullopt, {}, {"park 7"}},
        DetachCase{"ServicePane", PanelContent::project(uuid(9)), {9}, std::nullopt, {}, {}}),
    [](const testing::TestParamInfo<DetachCase> &info) { return std::string(info.param.name); });

// Going back to the pane reverses the opening: the view stops floating before it is parked, then
// the pane hosts are told to refresh. Repeating the call must not bump the epoch again, which is
// why one bump is expected after two calls.
TEST(FloatingPanels, ReattachParksTheViewAndRefreshesPaneHosts)
{
    FloatingPanels f;
    f.terminals->views.insert(uuid(5));
    f.browsers->views.insert(uuid(7));
    ASSERT_TRUE(f.detach(1, agentContent(5)));
    ASSERT_TRUE(f.detach(2, tabs({7})));
    // Opening the windows recorded calls too. They are dropped here so that the lists below hold
    // nothing but what reattaching causes.
    f.terminals->calls.clear();
    f.browsers->calls.clear();
    f.manager.reattachPanel(uuid(1));
    f.manager.reattachPanel(uuid(1)); // not detached any more: nothing
    EXPECT_EQ(f.terminals->calls, (QStringList{"unfloat 5", "park 5"}));
    EXPECT_EQ(f.panels->bumps, 1);
    // Just the browser window is still open at this point, so closing all of them gives one
    // unfloat, one park and one more bump, from 1 to 2.
    f.manager.closeAllPanels();
    EXPECT_EQ(f.browsers->calls, (QStringList{"unfloat 7", "park 7"}));
    EXPECT_TRUE(f.manager.detachedPanels().isEmpty());
    EXPECT_EQ(f.panels->bumps, 2);
}

// Sends three successive sets of layouts to the manager: another active tab, a view without the
// agent pane, and no views at all. None of them may bump the refresh epoch, as the last check
// shows.
TEST(FloatingPanels, FollowTheViewsTheirPanesLiveIn)
{
    FloatingPanels f;
    for (int s : {5, 6, 7}) {
        f.browsers->views.insert(uuid(s));
    }
    f.terminals->views.insert(uuid(9));
    ASSERT_TRUE(f.detach(1, tabs({6, 7}, 6)));
    ASSERT_TRUE(f.detach(2, agentContent(9)));
    QSignalSpy shown(&f.manager, &FloatingPaneManager::webViewShown);
    f.browsers->calls.clear();

    // Another tab chosen in the window's tab strip: the window swaps its web view.
    Layout layout = FloatingPanels::view(h(10, browser(1, {6, 7}, 7), agent(2, 9)));
    // Pane 1 was detached with tab 6 and the layout now has 7 active. The old web view is
    // unfloated and parked before the new one is floated, so two tabs are not marked floating for
    // one window.
    f.manager.layoutsDidChange({layout});
    EXPECT_EQ(f.browsers->calls, (QStringList{"unfloat 6", "park 6", "float 7", "attached 7"}));
    EXPECT_EQ(f.manager.floatingBrowserTab(uuid(1)), uuid(7));
    ASSERT_EQ(shown.count(), 1);
    // The second argument of webViewShown is the tab now in the window.
    EXPECT_EQ(shown.at(0).at(1).value<QUuid>(), uuid(7));

    // The agent pane went from the view: its window closes, with no pane host to refresh.
    layout.root = browser(1, {6, 7}, 7);
    f.manager.layoutsDidChange({layout});
    EXPECT_FALSE(f.manager.isPanelDetached(uuid(2)));
    EXPECT_TRUE(f.manager.isPanelDetached(uuid(1)));
    // The view closed: the browser window goes too, its web view parked, page alive.
    f.browsers->calls.clear();
    // An empty list means that view 100 no longer exists. Tab 7 is the one parked, because the
    // window had swapped to it above.
    f.manager.layoutsDidChange({});
    EXPECT_TRUE(f.manager.detachedPanels().isEmpty());
    EXPECT_EQ(f.browsers->calls, (QStringList{"unfloat 7", "park 7"}));
    EXPECT_EQ(f.panels->bumps, 0);
}

// A web view can be replaced while its window is open. The manager then announces the tab again
// through webViewShown, but just if some window shows it: tab 8 gives no signal, tab 7 gives one.
TEST(FloatingPanels, RehostsARebuiltWebView)
{
    FloatingPanels f;
    f.browsers->views.insert(uuid(7));
    ASSERT_TRUE(f.detach(1, tabs({7})));
    QSignalSpy shown(&f.manager, &FloatingPaneManager::webViewShown);
    f.manager.rehostWebView(uuid(8)); // shown in no window
    EXPECT_EQ(shown.count(), 0);
    f.manager.rehostWebView(uuid(7));
    EXPECT_EQ(shown.count(), 1);
}

// The label stays for one second after the end of a resize, and a new resize cancels the pending
// hiding. Time comes from ManualClock, so the edges at 999 and 1000 ms are tested exactly and
// without waiting.
TEST(FloatingPanels, SizeLabelLingersAfterTheLastResize)
{
    FloatingPanels f;
    f.terminals->views.insert(uuid(5));
    ASSERT_TRUE(f.detach(1, agentContent(5)));
    // A resize for a pane without a window is ignored, and asking for its label gives one that is
    // not shown.
    f.manager.panelDidResize(uuid(2), 10, 10); // no such window
    EXPECT_FALSE(f.manager.resizeLabel(uuid(2)).isShown);

    // Sizes are cut to whole numbers, not rounded: 480.6 is shown as 480.
    f.manager.panelDidResize(uuid(1), 640, 480.6);
    EXPECT_EQ(f.manager.resizeLabel(uuid(1)), (FloatingPaneManager::ResizeLabel{QString::fromUtf8("640 × 480"), true}));
    f.manager.panelDidEndResize(uuid(1));
    f.clock->advance(900ms);
    f.manager.panelDidResize(uuid(1), 700, 500); // a new resize within the second keeps it
    // The first resize ended at 0 ms and the second began at 900, so it is now 1400. Had the first
    // countdown gone on, the label would have disappeared at 1000.
    f.clock->advance(500ms);
    EXPECT_TRUE(f.manager.resizeLabel(uuid(1)).isShown);
    f.manager.panelDidEndResize(uuid(1));
    f.clock->advance(999ms);
    EXPECT_TRUE(f.manager.resizeLabel(uuid(1)).isShown);
    f.clock->advance(1ms);
    EXPECT_FALSE(f.manager.resizeLabel(uuid(1)).isShown);
    // Hiding changes isShown alone; the last text stays in the label.
    EXPECT_EQ(f.manager.resizeLabel(uuid(1)).text, QString::fromUtf8("700 × 500"));
}

// The recorded text must equal the dropped text to the last character, so an added line break
// would fail the final comparison. Focus is asked for after a successful send and not after a
// refused one.
TEST(FloatingPanels, DroppedTextIsTypedWithoutReturn)
{
    FloatingPanels f;
    QSignalSpy focus(&f.manager, &FloatingPaneManager::terminalFocusRequested);
    // Empty text is turned down before it reaches the terminal: the final list has two calls for
    // three drops.
    EXPECT_FALSE(f.manager.pasteDroppedText(uuid(5), QString()));
    f.terminals->sendSucceeds = false;
    EXPECT_FALSE(f.manager.pasteDroppedText(uuid(5), QStringLiteral("'/tmp/a b.txt'")));
    EXPECT_EQ(focus.count(), 0);
    f.terminals->sendSucceeds = true;
    EXPECT_TRUE(f.manager.pasteDroppedText(uuid(5), QStringLiteral("https://example.test/x")));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(f.terminals->calls, (QStringList{"type 5 '/tmp/a b.txt'", "type 5 https://example.test/x"}));
}

// Here a real AppState drives the manager, so what is tested is that theme changes and layout
// edits reach it without the test calling layoutsDidChange() itself.
TEST(FloatingPanels, TheStateKeepsWindowsInStepWithItsViewsAndTheme)
{
    StateHarness h;
    auto terminals = std::make_shared<Terminals>();
    // Without a live view for 5 the detach below would be refused, as in the AgentWithoutTerminal
    // case. The double is set on the harness before make() so that the state is built with it.
    terminals->views.insert(uuid(5));
    h.terminals = terminals;
    AppState &state = h.make();
    h.load();
    const Workspace w = makeWorkspace(QStringLiteral("w"));
    state.addWorkspace(w);
    Layout layout = Layout::makeNew(w.id);
    layout.root = agent(1, 5);
    state.addLayout(layout);
    FloatingPaneManager &manager = state.floatingPanelManager();
    ASSERT_TRUE(manager.detachPanel(uuid(1), layout.id, agentContent(5), QStringLiteral("Agent"), 500, 400));

    QSignalSpy themed(&manager, &FloatingPaneManager::themeApplied);
    state.applyTheme(ThemeSource{QStringLiteral("midnight"), {}, {}, AccentID::themeDefault});
    EXPECT_EQ(themed.count(), 1);
    ASSERT_TRUE(manager.theme().has_value());
    EXPECT_EQ(*manager.theme(), state.theme());

    // An edit that keeps the pane keeps the window; removing the view closes it.
    state.persistLayout(*state.layoutWithId(layout.id));
    EXPECT_TRUE(manager.isPanelDetached(uuid(1)));
    state.removeLayout(*state.layoutWithId(layout.id));
    EXPECT_FALSE(manager.isPanelDetached(uuid(1)));
}
