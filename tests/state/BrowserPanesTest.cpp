// Browser panes in the state: opening and placing a session, the tab operations of a pane, and
// the saved sessions at load, against a real profile folder with recording stand-ins for the
// browser and the session store.

#include "StateHarness.h"

#include "config/FolderStorageManager.h"
#include "model/LayoutTreeBuilder.h"
#include "state/BrowserPaneStore.h"
#include "state/SelectionStore.h"

#include <QFile>

#include <random>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;
using namespace std::chrono_literals;

namespace {

// The tests give their own records numbered ids, while sessions made by the state get ids without
// a number. Printing those as "new" keeps the expected texts fixed from run to run.
QString n(const QUuid &id)
{
    const int number = tree::number(id);
    return number < 0 ? QStringLiteral("new") : QString::number(number);
}

// Records closes and server checks in the order they come. A close is passed on to the base class,
// so that its own handling still takes place; a check is only noted and nothing is contacted.
struct Sessions : SessionStorePort {
    QStringList calls;
    QSet<QUuid> running;
    void closeBrowserSession(const QUuid &id) override
    {
        calls.append("close " + n(id));
        SessionStorePort::closeBrowserSession(id);
    }
    void startServerCheck(const QUuid &id, bool) override { calls.append("check " + n(id)); }
    bool isServerCheckRunning(const QUuid &id) const override { return running.contains(id); }
};

// Stands in for the browser and remembers which sessions have a page. Creating adds to that set,
// while parking is only noted and leaves the page in place, which is how tests tell a hidden tab
// from an unloaded one.
struct PaneBrowsers : RecordingBrowsers {
    QSet<QUuid> views;
    QStringList calls;
    bool hasWebView(const QUuid &id) const override { return views.contains(id); }
    void createBrowser(const QUuid &id) override
    {
        calls.append("create " + n(id));
        views.insert(id);
    }
    void parkWebView(const QUuid &id) override { calls.append("park " + n(id)); }
};

// "H0.5(s901,b(6,7*))": splits with axis and ratio, service panes by service ("e" for an empty
// pane), browser panes by tabs with the active one starred.
QString describe(const LayoutNode &node)
{
    // Works down the tree by calling itself for both halves of a split, so one string covers
    // nesting, ratios, tab order and the shown tab.
    if (const auto *p = node.asPanel()) {
        if (const auto *tabs = p->content.asBrowser()) {
            QStringList items;
            for (const QUuid &tab : tabs->tabs) {
                items.append(n(tab) + (tab == tabs->activeTabId ? QStringLiteral("*") : QString()));
            }
            return QStringLiteral("b(") + items.join(u',') + u')';
        }
        // A service pane whose id has no test number is one the state made as a placeholder, and
        // prints as "e". A pane built with 999 keeps its number and prints as "s999", although no
        // such service exists.
        if (const auto *service = p->content.asProject()) {
            return tree::number(service->id) < 0 ? QStringLiteral("e") : u's' + n(service->id);
        }
        return QStringLiteral("?");
    }
    // Whatever is not a pane has to be a split, so the pointer is used without a test.
    const auto &s = *node.asSplit();
    // Four significant digits turn a third into "0.3333" and leave 0.5 as "0.5", so ratios can be
    // compared as text.
    return (s.axis == SplitAxis::horizontal ? QStringLiteral("H") : QStringLiteral("V")) +
        QString::number(s.ratio, 'g', 4) + u'(' + describe(s.first.node()) + u',' + describe(s.second.node()) + u')';
}

// Gives the service a numbered id, so that trees and expected texts can refer to it as 901, 902 or
// 903.
Service service(int number, const QString &name)
{
    Service s = makeService(name);
    s.id = uuid(number);
    return s;
}

// The set-up shared by the tests: a loaded state with one workspace of three services, plus
// helpers to register tabs, build views and read back what is shown and stored. The state belongs
// to the harness, and the two recorders are held here as well so that tests can look into them.
struct BrowserPanes {
    StateHarness h;
    std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
    std::shared_ptr<PaneBrowsers> browsers = std::make_shared<PaneBrowsers>();
    AppState *state = nullptr;
    Workspace w;

    BrowserPanes()
    {
        {
            // The inner scope ends the seed before the state is built. The settings it writes,
            // with the start view marked as already created, are therefore in place when the state
            // loads.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        h.sessions = sessions;
        h.browsers = browsers;
        state = &h.make();
        h.load();
        StateHarness::settle();
        w = makeWorkspace(QStringLiteral("w"),
                          {service(901, QStringLiteral("Web")), service(902, QStringLiteral("Api")),
                           service(903, QStringLiteral("Docs"))});
        state->addWorkspace(w);
        // Drops whatever the set-up caused, so a test can compare the whole list of calls with its
        // own actions.
        sessions->calls.clear();
    }
    // A registered tab of a service (0: none).
    void tab(int id, int serviceNumber = 0, const QString &url = QStringLiteral("http://localhost:3000/"))
    {
        // A service number of 0 means a tab that belongs to no service.
        BrowserSession s =
            BrowserSession::makeNew(url, serviceNumber ? std::optional(uuid(serviceNumber)) : std::nullopt);
        s.id = uuid(id);
        // Put straight into the store's map: no page is created, no server check is noted and no
        // file is written. Tests that need one of these arrange it themselves.
        sessions->browserSessions.insert(s.id, s);
    }
    // Adds a view to the fixture's workspace, or to the one given, and returns its id. It also
    // becomes the selected view unless select is false; many of the operations act on the selected
    // view only.
    QUuid view(LayoutNode root, bool select = true, std::optional<QUuid> workspace = std::nullopt)
    {
        Layout layout = Layout::makeNew(workspace.value_or(w.id));
        layout.root = std::move(root);
        state->addLayout(layout);
        if (select) {
            state->selectionStore().setSelectedLayoutId(layout.id);
        }
        return layout.id;
    }
    // Looks the view up afresh on each call, so it shows the tree after the last operation. The
    // view has to exist, since the result of the lookup is used unchecked.
    std::string shapeOf(const QUuid &layoutId) const
    {
        return describe(state->layoutWithId(layoutId)->root).toStdString();
    }
    // Reads the session files through a storage manager of its own, so the answer is what is on
    // disk and not what the state holds in memory.
    QList<QUuid> storedSessions(const QUuid &workspaceId) const
    {
        QList<QUuid> ids;
        for (const BrowserSession &s :
             FolderStorageManager(state->configFolderPath()).loadBrowserSessions(workspaceId)) {
            ids.append(s.id);
        }
        return ids;
    }
};

struct BrowserPlaceCase {
    const char *name;
    // A function instead of a tree, so that the nodes are built when the case runs and not while
    // the table is set up.
    std::function<LayoutNode()> tree;
    QList<std::pair<int, int>> tabs; // session, service (0: none)
    std::optional<int> focused;
    std::optional<int> service;
    const char *expected;
    // Whether the opened session also becomes the active one.
    bool focusFollows;
};

class PlaceBrowserSession : public testing::TestWithParam<BrowserPlaceCase> {};

} // namespace

// Each case sets up its tabs and view, optionally focuses a tab, opens one address and then
// compares the shape on screen with the one in the saved configuration. The active session is set
// after the view, so the view's selection cannot change it.
TEST_P(PlaceBrowserSession, ChoosesTabPaneOrColumn)
{
    const BrowserPlaceCase &c = GetParam();
    BrowserPanes f;
    for (const auto &[session, serviceNumber] : c.tabs) {
        f.tab(session, serviceNumber);
    }
    const QUuid layoutId = f.view(c.tree());
    if (c.focused) {
        f.state->setActiveBrowserSessionId(uuid(*c.focused));
    }
    const BrowserSession opened = f.state->browserPaneStore().openBrowserPanel(
        QStringLiteral("http://localhost:4000/"), c.service ? std::optional(uuid(*c.service)) : std::nullopt);
    EXPECT_EQ(f.shapeOf(layoutId), c.expected);
    // Compares two truth values, so the cases without focus also prove that the new session did
    // not become active.
    EXPECT_EQ(f.state->activeBrowserSessionId() == opened.id, c.focusFollows);
    // Registered and alive before it was placed; its server is checked.
    EXPECT_TRUE(f.sessions->browserSessions.contains(opened.id));
    EXPECT_TRUE(f.browsers->calls.contains(QStringLiteral("create new")));
    EXPECT_TRUE(f.sessions->calls.contains(QStringLiteral("check new")));
    // What is stored is what is shown.
    const auto stored = FolderStorageManager(f.state->configFolderPath()).loadConfiguration();
    for (const Layout &l : stored.layouts) {
        if (l.id == layoutId) {
            EXPECT_EQ(describe(l.root).toStdString(), c.expected);
        }
    }
}

// A tab first looks for a pane whose shown tab has the same service, with the focused pane
// preferred when several fit; it then joins there and takes the focus. Failing that it gets a pane
// of its own and the focus stays: beside the focused browser, or in a new left column while there
// are fewer than three. From two columns the new one gets 0.3333 and the old pair shares the rest
// evenly, so all three end up equally wide. With three columns it is stacked over the left one
// instead.
INSTANTIATE_TEST_SUITE_P(
    Views, PlaceBrowserSession,
    testing::Values(
        BrowserPlaceCase{"LinkJoinsThePaneOfItsService",
                         [] { return h(1, browser(2, {6}), browser(3, {7})); },
                         {{6, 901}, {7, 902}},
                         6,
                         902,
                         "H0.5(b(6*),b(7,new*))",
                         true},
        BrowserPlaceCase{"FocusedPaneFitsFirst",
                         [] { return h(1, browser(2, {6}), browser(3, {7})); },
                         {{6, 902}, {7, 902}},
                         7,
                         902,
                         "H0.5(b(6*),b(7,new*))",
                         true},
        BrowserPlaceCase{"NoServiceFitsATabWithoutService",
                         [] { return h(1, browser(2, {6}), browser(3, {7})); },
                         {{6, 901}, {7, 0}},
                         6,
                         std::nullopt,
                         "H0.5(b(6*),b(7,new*))",
                         true},
        BrowserPlaceCase{"UnregisteredTabCountsAsWithoutService",
                         [] { return h(1, browser(2, {6}), browser(3, {8})); },
                         {{6, 901}},
                         6,
                         std::nullopt,
                         "H0.5(b(6*),b(8,new*))",
                         true},
        BrowserPlaceCase{"NoFitGoesBesideTheFocusedBrowser",
                         [] { return h(1, project(2, 901), browser(3, {6})); },
                         {{6, 901}},
                         6,
                         902,
                         "H0.5(s901,H0.5(b(6*),b(new*)))",
                         false},
        BrowserPlaceCase{"OneColumnGetsANewLeftColumn",
                         [] { return project(2, 901); },
                         {},
                         std::nullopt,
                         901,
                         "H0.5(b(new*),s901)",
                         false},
        BrowserPlaceCase{"TwoColumnsGetAThirdOnTheLeft",
                         [] { return h(1, project(2, 901), project(3, 902)); },
                         {},
                         std::nullopt,
                         901,
                         "H0.3333(b(new*),H0.5(s901,s902))",
                         false},
        BrowserPlaceCase{"ThreeColumnsStackOverTheLeftOne",
                         [] { return h(1, project(2, 901), h(4, project(3, 902), project(5, 903))); },
                         {},
                         std::nullopt,
                         901,
                         "H0.5(V0.6129(b(new*),s901),H0.5(s902,s903))",
                         false},
        BrowserPlaceCase{
            "AnEmptyPaneIsReplaced", [] { return project(2, 999); }, {}, std::nullopt, std::nullopt, "b(new*)", false}),
    [](const testing::TestParamInfo<BrowserPlaceCase> &info) { return std::string(info.param.name); });

// Tab 7 is the shown one of the two, so it is the one parked, and only after the new page exists.
TEST(PlaceBrowserSession, AddingToAPaneParksItsShownTab)
{
    BrowserPanes f;
    f.tab(6, 901);
    f.tab(7, 901);
    f.view(browser(2, {6, 7}, 7));
    f.state->browserPaneStore().openBrowserPanel(QStringLiteral("http://localhost:3000/"), uuid(901));
    EXPECT_EQ(f.browsers->calls, (QStringList{"create new", "park 7"}));
}

TEST(PlaceBrowserSession, WithoutAViewANewViewIsMadeForTheSelectedService)
{
    BrowserPanes f;
    // No view is selected, so the selected service decides what the new view is made of and
    // called.
    f.state->selectionStore().setSelectedProjectId(uuid(902));
    ASSERT_FALSE(f.state->selectionStore().selectedLayoutId());
    const BrowserSession opened =
        f.state->browserPaneStore().openBrowserPanel(QStringLiteral("http://localhost:5000/"), uuid(902));
    ASSERT_TRUE(f.state->selectionStore().selectedLayoutId());
    const Layout made = *f.state->selectedLayout();
    EXPECT_EQ(made.name, QStringLiteral("Api"));
    EXPECT_EQ(made.workspaceId, f.w.id);
    // The browser takes 0.7 of the width on the left and the service sits on the right, unlike the
    // even split used when a view already exists.
    EXPECT_EQ(describe(made.root).toStdString(), "H0.7(b(new*),s902)");
    // The session is filed under the workspace its service belongs to.
    EXPECT_EQ(f.storedSessions(f.w.id), QList<QUuid>{opened.id});
}

TEST(PlaceBrowserSession, WithoutViewOrServiceTheSessionRunsShownNowhere)
{
    BrowserPanes f;
    // Compared with a count taken beforehand, so the test does not depend on how many views the
    // load produced.
    const qsizetype views = f.state->layouts().size();
    const BrowserSession opened = f.state->browserPaneStore().openBrowserPanel(QStringLiteral("https://example.test/"));
    EXPECT_EQ(f.state->layouts().size(), views);
    // Opening does not need a place to show the page: the session is registered and its page
    // created even though no view takes it.
    EXPECT_TRUE(f.sessions->browserSessions.contains(opened.id));
    EXPECT_TRUE(f.browsers->views.contains(opened.id));
    EXPECT_TRUE(f.storedSessions(f.w.id).isEmpty()); // no workspace to store it in
    // The event and the guide's task are recorded even when nothing was placed.
    EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("browser_panel_opened")));
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::openBrowser));
}

// The link's label becomes both the title and the last page title, so the tab has a name before
// any page has loaded. Placement is the same as for a plain address: with a single column, a new
// one on the left.
TEST(OpenBrowser, ProjectLinkCarriesItsLabelAndId)
{
    BrowserPanes f;
    const QUuid layoutId = f.view(project(2, 901));
    const ProjectLink link{uuid(50), QStringLiteral("Admin"), QStringLiteral("http://localhost:3000/admin")};
    const BrowserSession opened = f.state->browserPaneStore().openProjectLinkInBrowserPanel(link, uuid(901));
    EXPECT_EQ(opened.projectId, uuid(901));
    EXPECT_EQ(opened.linkId, uuid(50));
    EXPECT_EQ(opened.title, QStringLiteral("Admin"));
    EXPECT_EQ(opened.lastPageTitle, QStringLiteral("Admin"));
    EXPECT_EQ(opened.url, link.url);
    EXPECT_EQ(f.shapeOf(layoutId), "H0.5(b(new*),s901)");
    EXPECT_EQ(f.storedSessions(f.w.id), QList<QUuid>{opened.id});
}

TEST(OpenBrowser, CreatedSessionIsSavedButNotPlaced)
{
    BrowserPanes f;
    // Service 999 does not exist, so opening a page would replace this pane. Creating a session
    // must leave it alone.
    const QUuid layoutId = f.view(project(2, 999));
    const BrowserSession made = f.state->browserPaneStore().createBrowserSession(
        QStringLiteral("https://example.test/"), QStringLiteral("Example"), std::nullopt, f.w.id);
    EXPECT_EQ(f.shapeOf(layoutId), "s999");
    EXPECT_FALSE(made.projectId);
    EXPECT_EQ(made.title, QStringLiteral("Example"));
    // The session has no service, so the workspace passed in is what decides where its file goes.
    EXPECT_EQ(f.storedSessions(f.w.id), QList<QUuid>{made.id});
    EXPECT_EQ(f.sessions->calls, QStringList{"check new"});
}

// No browser tab is focused here, so the tab shown in the view's browser pane serves as the model.
// Its address and service are copied, but not its title.
TEST(OpenBrowser, NewTabCopiesTheShownTabAndFocusesItsAddressField)
{
    BrowserPanes f;
    f.tab(6, 901, QStringLiteral("http://localhost:3000/settings"));
    const QUuid layoutId = f.view(h(1, project(2, 901), browser(3, {6})));
    // Some other pane fills the window, which would hide the new tab; opening the tab therefore
    // has to end full screen, both in the state and in the pane store behind it.
    f.state->setFullscreenPanelId(uuid(2));
    ASSERT_EQ(f.state->panelUIStore().fullscreenPanelId(), uuid(2)) << "one full-screen pane, kept by the store";
    QList<QUuid> focused;
    // Collects the requests to focus the address field, which arrive later than the call that
    // opens the tab.
    QObject::connect(&f.state->browserPaneStore(), &BrowserPaneStore::focusURLBarRequested,
                     [&](const QUuid &id) { focused.append(id); });

    f.state->browserPaneStore().openNewBrowserTab();
    EXPECT_FALSE(f.state->fullscreenPanelId());
    EXPECT_FALSE(f.state->panelUIStore().fullscreenPanelId());
    EXPECT_EQ(f.shapeOf(layoutId), "H0.5(s901,b(6,new*))");
    const QUuid added = *f.state->activeBrowserSessionId();
    const BrowserSession tab = f.sessions->browserSessions.value(added);
    EXPECT_EQ(tab.url, QStringLiteral("http://localhost:3000/settings"));
    EXPECT_EQ(tab.projectId, uuid(901));
    EXPECT_TRUE(tab.title.isEmpty());
    EXPECT_EQ(f.browsers->calls, (QStringList{"create new", "park 6"}));
    EXPECT_TRUE(focused.isEmpty());
    // The request hangs on the harness's clock, so moving it on by 150 ms triggers it without real
    // waiting. Just before, the list is still empty.
    f.h.clock->advance(150ms);
    EXPECT_EQ(focused, QList<QUuid>{added});
}

// A page's new window (or a link it opens as a tab) becomes the shown tab after the others in the
// pane of its opener, in the selected view only; the pane's shown tab is parked, not closed.
TEST(OpenBrowser, LinkBesideATabJoinsItsPaneInTheSelectedView)
{
    // The row gives the opener's number, whether its service is passed on and whether its view is
    // selected; the rest is what must come out.
    struct Case {
        const char *name;
        int opener;
        bool inherit;
        bool selected; // the opener's view is the selected one
        bool opened;
        const char *shape;
        QStringList browserCalls;
    };
    // In the first row the opener, tab 7, is in the background: the new tab still goes to the end
    // of the pane, and it is the shown tab 6 that gets parked. In the third row the opener exists
    // but its view is not selected, and in the fourth no tab 8 exists; both leave the pane
    // untouched.
    const Case cases[] = {
        {"BackgroundOpenerWithItsService", 7, true, true, true, "b(6,7,new*)", {"create new", "park 6"}},
        {"ShownOpenerWithoutItsService", 6, false, true, true, "b(6,7,new*)", {"create new", "park 6"}},
        {"OpenerInAViewNotSelected", 6, true, false, false, "b(6*,7)", {}},
        {"UnknownOpener", 8, true, true, false, "b(6*,7)", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserPanes f;
        f.tab(6, 901);
        f.tab(7, 901);
        const QUuid layoutId = f.view(browser(2, {6, 7}, 6), c.selected);
        if (!c.selected) {
            // Adding another view selects it, which takes the selection away from any view but
            // this one.
            f.view(project(3, 902));
        }
        f.sessions->calls.clear();
        // The return value tells the caller whether the link found a place, so a refusal can be
        // told apart from a tab that was opened.
        const bool opened = f.state->browserPaneStore().openLinkBesideTab(
            QUrl(QStringLiteral("http://localhost:3000/popup")), uuid(c.opener), c.inherit);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(f.shapeOf(layoutId), c.shape);
        EXPECT_EQ(f.browsers->calls, c.browserCalls);
        // A refused link must leave no trace: no server check and no event, besides the unchanged
        // shape and browser calls compared above.
        if (!c.opened) {
            EXPECT_TRUE(f.sessions->calls.isEmpty());
            EXPECT_FALSE(f.h.telemetry->events.contains(QStringLiteral("browser_panel_opened")));
            continue;
        }
        const QUuid added = *f.state->activeBrowserSessionId();
        const BrowserSession tab = f.sessions->browserSessions.value(added);
        EXPECT_EQ(tab.url, QStringLiteral("http://localhost:3000/popup"));
        // Without inheritance the tab stands alone, even though it sits in a pane whose other tabs
        // belong to service 901.
        EXPECT_EQ(tab.projectId, c.inherit ? std::optional(uuid(901)) : std::nullopt);
        EXPECT_EQ(f.sessions->calls, QStringList{"check new"});
        if (c.inherit) {
            EXPECT_TRUE(f.storedSessions(f.w.id).contains(added));
        }
        EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("browser_panel_opened")));
        EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::openBrowser));
    }
}

// There is no tab to copy, so no session is made yet. An empty pane is split off on the right, and
// its id is kept both as the pane that is opening a browser and as the one awaiting focus.
TEST(OpenBrowser, NewTabWithoutBrowserSplitsTheActivePane)
{
    BrowserPanes f;
    const QUuid layoutId = f.view(project(2, 901));
    f.state->browserPaneStore().openNewBrowserTab();
    EXPECT_EQ(f.shapeOf(layoutId), "H0.5(s901,e)");
    ASSERT_TRUE(f.state->browserPaneStore().panelOpeningBrowser());
    EXPECT_EQ(f.state->browserPaneStore().panelOpeningBrowser(), f.state->panelAwaitingFocus());
    EXPECT_TRUE(f.sessions->browserSessions.isEmpty());
}

namespace {

// One close in a pane with the tabs 6, 7 and 8, of which activeBefore is shown. The focus lies on
// the closed tab or on the shown one, depending on focusedWasClosed.
struct CloseTabCase {
    const char *name;
    int closed;
    int activeBefore;
    bool focusedWasClosed;
    const char *expected;
    std::optional<int> focusedAfter;
};

class CloseBrowserTab : public testing::TestWithParam<CloseTabCase> {};

} // namespace

TEST_P(CloseBrowserTab, NextTabTakesOver)
{
    const CloseTabCase &c = GetParam();
    BrowserPanes f;
    for (int t : {6, 7, 8}) {
        f.tab(t, 901);
    }
    const QUuid layoutId = f.view(h(1, project(2, 901), browser(3, {6, 7, 8}, c.activeBefore)));
    // Zoom and device emulation are kept by session id. They are set here so that their removal
    // along with the tab can be seen.
    f.state->panelUIStore().adjustZoom(uuid(c.closed), 0.1);
    f.state->panelUIStore().setBrowserDeviceEmulation(uuid(c.closed), BrowserDeviceEmulationState{"pixel-8", false});
    f.state->setActiveBrowserSessionId(uuid(c.focusedWasClosed ? c.closed : c.activeBefore));
    f.state->browserPaneStore().closeBrowserTab(layoutId, uuid(3), uuid(c.closed));
    EXPECT_EQ(f.shapeOf(layoutId), c.expected);
    EXPECT_EQ(f.sessions->calls, QStringList{"close " + QString::number(c.closed)});
    EXPECT_FALSE(f.state->panelUIStore().panelZoomLevels().contains(uuid(c.closed)));
    EXPECT_FALSE(f.state->panelUIStore().browserDeviceEmulation(uuid(c.closed)));
    EXPECT_EQ(f.state->activeBrowserSessionId(), c.focusedAfter ? std::optional(uuid(*c.focusedAfter)) : std::nullopt);
    // Two tabs remain, so the pane itself stays and must not be reported as removed.
    EXPECT_FALSE(f.h.telemetry->events.contains(QStringLiteral("panel_removed")));
}

// Closing 7 out of 6, 7, 8 shows 8, which moves into its position. Closing 8 at the end has no
// follower and falls back to 7. Closing 6 in the background changes neither the shown tab nor the
// focus.
INSTANTIATE_TEST_SUITE_P(Tabs, CloseBrowserTab,
                         testing::Values(CloseTabCase{"ActiveInTheMiddle", 7, 7, true, "H0.5(s901,b(6,8*))", 8},
                                         CloseTabCase{"ActiveAtTheEnd", 8, 8, true, "H0.5(s901,b(6,7*))", 7},
                                         CloseTabCase{"Inactive", 6, 7, false, "H0.5(s901,b(7*,8))", 7}),
                         [](const testing::TestParamInfo<CloseTabCase> &info) { return std::string(info.param.name); });

// A browser pane without tabs may not remain, so the pane goes with its last tab and the split
// collapses into the service pane that is left.
TEST(CloseBrowserTab, TheOnlyTabClosesThePane)
{
    BrowserPanes f;
    f.tab(6, 901);
    const QUuid layoutId = f.view(h(1, project(2, 901), browser(3, {6})));
    f.state->browserPaneStore().closeBrowserTab(layoutId, uuid(3), uuid(6));
    EXPECT_EQ(f.shapeOf(layoutId), "s901");
    EXPECT_EQ(f.sessions->calls, QStringList{"close 6"});
    EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("panel_removed")));
    // A tab that is not in the pane changes nothing.
    f.state->browserPaneStore().closeBrowserTab(layoutId, uuid(2), uuid(6));
    // Still one close in total: the second call names a pane that does not hold the tab, and it
    // ends without effect.
    EXPECT_EQ(f.sessions->calls.size(), 1);
}

TEST(CloseBrowserPanel, ClosesEveryTabAndKeepsAnEmptyPaneInAnEmptiedView)
{
    BrowserPanes f;
    f.tab(6, 901);
    f.tab(7, 0);
    const QUuid layoutId = f.view(browser(3, {6, 7}));
    f.state->panelUIStore().setFullscreenPanelId(uuid(3));
    // Names only tab 6, yet the pane's other tab is closed too, in tab order.
    f.state->browserPaneStore().closeBrowserPanel(layoutId, uuid(3), uuid(6));
    // A view cannot be without a pane, so closing its last one leaves an empty pane behind.
    EXPECT_EQ(f.shapeOf(layoutId), "e");
    EXPECT_EQ(f.sessions->calls, (QStringList{"close 6", "close 7"}));
    // Pane 3 filled the window and is gone, so full screen must end with it.
    EXPECT_FALSE(f.state->panelUIStore().fullscreenPanelId());

    // The pane is gone already: the one session given is still closed and forgotten.
    f.tab(8, 0);
    f.state->panelUIStore().adjustZoom(uuid(8), -0.1);
    // Pane 40 does not exist, so the session passed in is the only hint left. It is closed and its
    // zoom level dropped, so that nothing of it stays behind.
    f.state->browserPaneStore().closeBrowserPanel(layoutId, uuid(40), uuid(8));
    EXPECT_EQ(f.sessions->calls.last(), "close 8");
    EXPECT_FALSE(f.state->panelUIStore().panelZoomLevels().contains(uuid(8)));
}

TEST(ActivateBrowserTab, ShowsTheTabRecreatingAnUnloadedPage)
{
    BrowserPanes f;
    f.tab(6, 901);
    f.tab(7, 901);
    const QUuid layoutId = f.view(browser(3, {6, 7}, 6));
    // Tab 6 has a page and tab 7 has none, so only showing 7 has to create one.
    f.browsers->views.insert(uuid(6));
    f.state->setActiveBrowserSessionId(std::nullopt);
    f.state->browserPaneStore().activateBrowserTab(layoutId, uuid(3), uuid(6)); // already shown: nothing at all
    // Activating the tab already shown does not even move the focus to it.
    EXPECT_FALSE(f.state->activeBrowserSessionId());
    EXPECT_TRUE(f.browsers->calls.isEmpty());

    f.state->browserPaneStore().activateBrowserTab(layoutId, uuid(3), uuid(7));
    // The old page is parked before the new one is created. A tab that still had its page would
    // need no create.
    EXPECT_EQ(f.browsers->calls, (QStringList{"park 6", "create 7"}));
    EXPECT_EQ(f.shapeOf(layoutId), "b(6,7*)");
    EXPECT_EQ(f.state->activeBrowserSessionId(), uuid(7));
}

// The tab moves to a new pane on the right half and keeps the focus, while its old pane shows the
// remaining tab 6. The session itself stays the same: it is parked, not closed and opened again.
TEST(BreakOutBrowserTab, MovesTheTabIntoAPaneOnTheRight)
{
    BrowserPanes f;
    f.tab(6, 901);
    f.tab(7, 901);
    const QUuid layoutId = f.view(browser(3, {6, 7}, 7));
    f.state->browserPaneStore().breakOutBrowserTab(layoutId, uuid(3), uuid(7));
    EXPECT_EQ(f.shapeOf(layoutId), "H0.5(b(6*),b(7*))");
    EXPECT_EQ(f.browsers->calls, QStringList{"park 7"});
    EXPECT_EQ(f.state->activeBrowserSessionId(), uuid(7));
    // The only tab of a pane stays where it is.
    f.state->browserPaneStore().breakOutBrowserTab(layoutId, uuid(3), uuid(6));
    // Breaking out an only tab would just leave an empty pane behind, so the shape must not
    // change.
    EXPECT_EQ(f.shapeOf(layoutId), "H0.5(b(6*),b(7*))");
}

TEST(SendBrowserTab, LastTabLeavesItsPaneAndJoinsTheTarget)
{
    BrowserPanes f;
    f.tab(6, 901);
    const QUuid source = f.view(h(1, project(2, 901), browser(3, {6})));
    // Not selected, so the tab is sent to a view that is out of sight.
    const QUuid target = f.view(project(4, 902), false);
    f.state->browserPaneStore().sendBrowserTab(uuid(6), source, uuid(3), source); // its own view: nothing
    EXPECT_EQ(f.shapeOf(source), "H0.5(s901,b(6*))");
    f.state->setActiveBrowserSessionId(uuid(6));
    f.state->browserPaneStore().sendBrowserTab(uuid(6), source, uuid(3), target);
    EXPECT_EQ(f.shapeOf(source), "s901");
    // The target follows the same placing rules as opening a page: a single column gets a new one
    // on the left.
    EXPECT_EQ(f.shapeOf(target), "H0.5(b(6*),s902)");
    EXPECT_TRUE(f.sessions->calls.isEmpty()); // the session stays open
    EXPECT_TRUE(f.sessions->browserSessions.contains(uuid(6)));
    EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("panel_removed")));
    // The tab that had the focus is now in an unselected view and the source has no browser left,
    // so no session is active.
    EXPECT_FALSE(f.state->activeBrowserSessionId());
}

// Sends one tab without a service and one with a service to a view in another workspace. Only the
// first may take its file along, because the other belongs with its service.
TEST(SendBrowserTab, ATabWithoutServiceMovesItsFileToTheTargetsWorkspace)
{
    BrowserPanes f;
    const Workspace other = makeWorkspace(QStringLiteral("other"));
    f.state->addWorkspace(other);
    f.tab(6, 0);
    f.tab(7, 901);
    f.tab(8, 901);
    const QUuid source = f.view(browser(3, {6, 7, 8}, 6));
    const QUuid target = f.view(project(4, 999), false, other.id);
    // The fixture's tabs are not saved by themselves, so both files are written to the first
    // workspace here; otherwise there would be nothing to move.
    for (int t : {6, 7}) {
        f.state->configManager().saveBrowserSession(f.sessions->browserSessions.value(uuid(t)), f.w.id);
    }
    f.state->setActiveBrowserSessionId(uuid(6));
    f.state->browserPaneStore().sendBrowserTab(uuid(6), source, uuid(3), target);
    f.state->browserPaneStore().sendBrowserTab(uuid(7), source, uuid(3), target);
    // Both tabs have left and tab 8 took over as the shown one. In the target the first tab
    // replaced the pane of the unknown service 999.
    EXPECT_EQ(f.shapeOf(source), "b(8*)");
    // The second tab belongs to a service the first does not: it gets a pane of its own.
    EXPECT_EQ(f.shapeOf(target), "H0.5(b(6*),b(7*))");
    EXPECT_EQ(f.state->activeBrowserSessionId(), uuid(8)); // followed the source pane, not the unselected target
    EXPECT_EQ(f.storedSessions(other.id), QList<QUuid>{uuid(6)});
    EXPECT_EQ(f.storedSessions(f.w.id), QList<QUuid>{uuid(7)}); // a service's tab stays with its service
}

namespace {

struct LinkCase {
    const char *name;
    const char *address;
    std::optional<int> link; // index among the links below
};

// Looks addresses up among links whose ids are the numbers 60 to 65, so the expected value of a
// case is an id number.
class ProjectLinkForURL : public testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(ProjectLinkForURL, MatchesHostAndPort)
{
    BrowserPanes f;
    // The links are added to a copy of the workspace, which touchWorkspace() then puts into the
    // state.
    Workspace w = f.w;
    w.projects[0].links = {{uuid(60), "file", "file:///tmp/index.html"},
                           {uuid(61), "bad", "http://[not an address"},
                           {uuid(62), "https loopback", "https://127.0.0.1/"}};
    // Link 63 uses port 443 on another loopback address and link 65 repeats link 62 under a later
    // service. Both could answer for https on localhost, so the cases also show which candidate
    // wins.
    w.projects[1].links = {{uuid(63), "ipv6", "http://[::1]:443/x"}, {uuid(64), "dev", "http://localhost/"}};
    w.projects[2].links = {{uuid(65), "same again", "https://127.0.0.1/"}};
    f.state->touchWorkspace(w);
    const auto found =
        f.state->browserPaneStore().projectLinkForURL(QUrl(QString::fromLatin1(GetParam().address)), f.w.id);
    if (!GetParam().link) {
        EXPECT_FALSE(found.has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second.id, uuid(*GetParam().link));
    // The service returned has to be the owner of the link: 902 for link 64, and 901 for link 62,
    // the only other link that the cases expect.
    EXPECT_EQ(found->first.id, *GetParam().link == 64 ? uuid(902) : uuid(901));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ProjectLinkForURL,
                         testing::Values(LinkCase{"HttpsLocalhostUpperCase", "https://LOCALHOST/app", 62},
                                         LinkCase{"HttpLocalhostDefaultPort", "http://localhost/", 64},
                                         LinkCase{"OtherPort", "http://localhost:8080/", std::nullopt},
                                         LinkCase{"FileAddress", "file:///tmp/index.html", std::nullopt},
                                         LinkCase{"OtherHost", "https://example.test/", std::nullopt}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// The workspace holds no links either, but the point here is the id: an unknown one gives no match
// instead of failing.
TEST(ProjectLinkForURL, UnknownWorkspaceMatchesNothing)
{
    BrowserPanes f;
    EXPECT_FALSE(f.state->browserPaneStore().projectLinkForURL(QUrl("http://localhost/"), uuid(777)).has_value());
}

// Runs 200 random operations on two views and checks after each that the trees are in normal form,
// that each browser pane has a valid shown tab, and that the tabs on screen are exactly the
// sessions still open.
TEST(BrowserPanesSequence, RandomOperationsKeepTabsShownOnceAndViewsWhole)
{
    BrowserPanes f;
    // The first view is selected and the second is not. From then on one of the two stays
    // selected, so opening a page has no cause to make a new view.
    const QList<QUuid> views{f.view(project(2, 901)), f.view(h(3, project(4, 902), project(5, 903)), false)};
    const qsizetype viewCount = f.state->layouts().size();
    // A fixed seed gives the same sequence on each run, so a failing step can be repeated.
    std::mt19937 random(7);
    // Gives an index from 0 to size - 1. The size must not be 0, as it is the divisor.
    const auto pick = [&](qsizetype size) { return qsizetype(random() % quint32(size)); };
    // Every browser pane of the views, as (view, pane, tabs).
    const auto browserPanes = [&] {
        // The tab lists are copied out, so they stay valid while an operation changes the tree
        // they came from.
        QList<std::tuple<QUuid, QUuid, BrowserTabsState>> panes;
        for (const QUuid &v : views) {
            for (const auto &panel : f.state->layoutWithId(v)->root.allPanels()) {
                if (const auto *tabs = panel.content.asBrowser()) {
                    panes.append({v, panel.id, *tabs});
                }
            }
        }
        return panes;
    };
    const QList<std::optional<QUuid>> services{std::nullopt, uuid(901), uuid(902)};
    for (int step = 0; step < 200; ++step) {
        const auto panes = browserPanes();
        // The actions from 3 up need a browser pane to work on, so only 0 to 2 are drawn while
        // there is none.
        const int action = panes.isEmpty() ? int(pick(3)) : int(pick(9));
        SCOPED_TRACE(testing::Message() << "step " << step << " action " << action);
        if (action == 0) {
            f.state->selectionStore().setSelectedLayoutId(views[pick(2)]);
        } else if (action == 1) {
            f.state->browserPaneStore().openBrowserPanel(QStringLiteral("http://localhost:3000/"), services[pick(3)]);
        } else if (action == 2) {
            f.state->browserPaneStore().openNewBrowserTab();
            // Without a browser pane in the view, a new tab only leaves an empty pane waiting for
            // its browser. The mark is cleared so that the next step does not start in the middle
            // of that.
            f.state->browserPaneStore().setPanelOpeningBrowser(std::nullopt);
        } else {
            const auto &[v, pane, tabs] = panes[pick(panes.size())];
            // Picking by list size is possible because each pane was found to have at least one
            // tab after the step before.
            const QUuid tab = tabs.tabs[pick(tabs.tabs.size())];
            switch (action) {
            case 3:
                f.state->browserPaneStore().closeBrowserTab(v, pane, tab);
                break;
            case 4:
                f.state->browserPaneStore().activateBrowserTab(v, pane, tab);
                break;
            case 5:
                f.state->browserPaneStore().breakOutBrowserTab(v, pane, tab);
                break;
            case 6:
            // Shares its code with 6, which makes sending twice as likely as each of the other tab
            // operations. The target may be the tab's own view, in which case nothing should
            // happen.
            case 7:
                f.state->browserPaneStore().sendBrowserTab(tab, v, pane, views[pick(2)]);
                break;
            default:
                f.state->browserPaneStore().closeBrowserPanel(v, pane, tab);
                break;
            }
        }
        ASSERT_EQ(f.state->layouts().size(), viewCount);
        QSet<QUuid> shown;
        for (const QUuid &v : views) {
            const LayoutNode root = f.state->layoutWithId(v)->root;
            // Normalising the tree again must change nothing, which proves that the operation
            // itself left no redundant or half-removed nodes.
            ASSERT_EQ(root, root.normalizingMinimized(false).normalized());
        }
        // Collected afresh, as the list from the start of the step describes the panes before the
        // operation.
        for (const auto &[v, pane, tabs] : browserPanes()) {
            ASSERT_FALSE(tabs.tabs.isEmpty());
            ASSERT_TRUE(tabs.tabs.contains(tabs.activeTabId));
            for (const QUuid &tab : tabs.tabs) {
                // The set spans both views, so a tab that was sent but not removed from its source
                // is caught here.
                ASSERT_FALSE(shown.contains(tab)) << "a tab shown twice";
                shown.insert(tab);
            }
        }
        // Nothing open is lost from sight, and nothing shown is closed.
        const auto &open = f.sessions->browserSessions;
        // Equal sets cover both directions: a session left open without a tab, and a tab left
        // behind for a closed session. Empty panes hold no session and so do not disturb the
        // comparison.
        ASSERT_EQ(shown, QSet<QUuid>(open.keyBegin(), open.keyEnd()));
    }
}
