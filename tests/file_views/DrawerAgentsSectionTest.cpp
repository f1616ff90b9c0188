// The drawer's agents: which sessions get a row and what it says (name, place, working, last
// worked, order), the workspace filter with Focus, the header's counts, tooltips and elapsed
// times as tables; and the section over a real state and session store: heights for none, nine
// and folded, the two choices written to the interface state, a click opening the agent, and
// drawings in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "StateHarness.h"

#include "agent_panes/AgentRunStateDot.h"
#include "file_views/DrawerAgentsSection.h"
#include "model/BuiltInTheme.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/PaneButtonFrame.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks the agent list in two layers: first the drawer_agents functions on plain values, then
// DrawerAgentsSection over real stores. The small helpers build sessions, panes, views and
// workspaces with fresh random ids, so results are mostly compared by name. For the widget tests,
// SectionState fills the session and layout stores, builds the section and records what its hooks
// report; the tests then read the widget, the stores and the interface state. This fixed UTC
// instant serves as the present throughout, so elapsed times do not depend on the clock.
const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

AgentSession session(const QString &name, AgentType type = AgentType::claude(), const QString &folder = {})
{
    AgentSession s;
    s.id = QUuid::createUuid();
    s.agentType = std::move(type);
    // A null string leaves the name unset, while a blank one is stored. The naming test needs both
    // cases, so the check is isNull and not isEmpty.
    if (!name.isNull())
        s.name = name;
    s.workingDirectory = folder;
    // Three days before the present, so a session without a last-worked time falls back to a date
    // older than the recorded ones.
    s.createdAt = base.addDays(-3);
    return s;
}

// The pane refers to its session only by id. The session has to be put into the inputs or the
// store separately, which lets a test have one without the other.
LayoutNode agentPane(const AgentSession &s)
{
    return LayoutNode::panel(QUuid::createUuid(), PanelContent(PanelContent::Agent{s.id, std::nullopt, s.agentType}));
}

// Keeps the id that makeNew gave the layout, which the filter tests need. The workspace id may be
// the Focus id or one that belongs to no workspace.
Layout view(const QString &name, const QUuid &workspaceId, LayoutNode root)
{
    Layout layout = Layout::makeNew(workspaceId);
    layout.name = name;
    layout.root = std::move(root);
    return layout;
}

LayoutNode split(LayoutNode a, LayoutNode b)
{
    return LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, std::move(a), std::move(b));
}

Workspace workspace(const QString &name)
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    return w;
}

QStringList names(const QList<DrawerAgentRowModel> &rows)
{
    QStringList out;
    for (const DrawerAgentRowModel &row : rows)
        out.append(row.name);
    return out;
}

TEST(DrawerAgentRows, RowsPlacesNamesAndOrder)
{
    const Workspace web = workspace("Web");
    const Workspace api = workspace("API");
    AgentSession shared = session("shared");
    AgentSession blank = session("   \n", AgentType::claude(), "/srv/shop");
    // The title was recorded for session "older" while the current one is "now", so it must not be
    // used. The whitespace name does not count either, which leaves the project name for this row.
    blank.sessionId = "now";
    blank.cliTitle = AgentSession::CLITitle{"older", "Old title"};
    AgentSession titled = session({}, AgentType("codex"));
    titled.sessionId = "c1";
    // Here the ids match, so the title becomes the name, with its leading spaces kept.
    titled.cliTitle = AgentSession::CLITitle{"c1", "  Fix the build"};
    // With no name, title or project, the row is named after the last folder of the path. The
    // trailing slash must not yield an empty name: "~/work/shop/" gives "shop".
    AgentSession folderOnly = session({}, AgentType::claude(), "~/work/shop/");
    AgentSession unknownToStore = session("ghost");
    AgentSession notInPane = session("unplaced");

    DrawerAgentInputs in;
    in.workspaces = {web, api};
    // shared sits in two views and must still give one row, with both places joined in layout
    // order.
    in.layouts = {view("Main", web.id, split(agentPane(shared), agentPane(blank))),
                  view("Server", api.id, split(agentPane(shared), agentPane(titled))),
                  view("Pinned", SelectionStore::focusWorkspaceId, agentPane(folderOnly)),
                  view("Orphan", QUuid::createUuid(), agentPane(unknownToStore))};
    for (const AgentSession &s : {shared, blank, titled, folderOnly, notInPane})
        in.sessions.insert(s.id, s);
    // Only shared is reported as running; the other ids get waiting.
    in.runState = [&](const QUuid &id) { return id == shared.id ? AgentRunState::running : AgentRunState::waiting; };
    in.lastWorkedAt = {{blank.id, base.addSecs(-10)}, {titled.id, base.addSecs(-5)}};
    // The blank-named session's folder is a project of the API workspace only.
    in.projectForSession = [&](const AgentSession &s, const Workspace &w) -> std::optional<Project> {
        // The session's pane is in a view of Web, yet the project is found through API, so the
        // lookup must try workspaces beyond the one that shows the pane.
        if (s.id == blank.id && w.id == api.id) {
            Project p;
            p.name = "shop-api";
            return p;
        }
        return std::nullopt;
    };

    const QList<DrawerAgentRowModel> rows = drawer_agents::rows(in);
    // Working first; then the latest work; a session only in the store or only in a pane is absent.
    EXPECT_EQ(names(rows), (QStringList{"shared", "  Fix the build", "shop-api", "shop"}));
    // shared leads because it is working, although it has no recorded time. The rest go by latest
    // work: 5 seconds ago, 10 seconds ago, then the creation date three days back.
    EXPECT_EQ(rows[0].place, QString("Web \u203A Main, API \u203A Server"));
    EXPECT_TRUE(rows[0].isWorking);
    EXPECT_FALSE(rows[1].isWorking); // another program's running session is never working
    EXPECT_EQ(rows[1].place, QString("API \u203A Server"));
    // The Focus id is not among the given workspaces, so its label cannot come from that list.
    EXPECT_EQ(rows[3].place, QString("Focus \u203A Pinned"));
    EXPECT_EQ(rows[3].lastWorkedAt, folderOnly.createdAt);
    EXPECT_EQ(rows[2].lastWorkedAt, base.addSecs(-10));

    // Equal dates sort by name, code point by code point.
    DrawerAgentInputs tie;
    // All three are paused and share one creation date, so only the name can order them. By code
    // point B is 66, a is 97 and b is 98; a sort that ignores case would put a first.
    AgentSession b = session("b"), upper = session("B"), a = session("a");
    tie.layouts = {view("V", web.id, split(agentPane(b), split(agentPane(upper), agentPane(a))))};
    for (const AgentSession &s : {b, upper, a})
        tie.sessions.insert(s.id, s);
    tie.runState = [](const QUuid &) { return AgentRunState::paused; };
    EXPECT_EQ(names(drawer_agents::rows(tie)), (QStringList{"B", "a", "b"}));

    // A layout of a removed workspace gives its name alone.
    in.filterLayoutIds = QSet<QUuid>{in.layouts[2].id};
    const QList<DrawerAgentRowModel> pinned = drawer_agents::rows(in);
    ASSERT_EQ(pinned.size(), 1);
    EXPECT_EQ(pinned[0].name, "shop");
    // An empty set is a filter that matches no view, so no rows remain. Resetting the optional
    // below removes the filter and lets all views through again.
    in.filterLayoutIds = QSet<QUuid>{};
    EXPECT_TRUE(drawer_agents::rows(in).isEmpty());
    in.layouts = {view("Lost", QUuid::createUuid(), agentPane(shared))};
    in.filterLayoutIds.reset();
    // value(0) gives a default row if the list is empty, so a regression shows up as a failed
    // comparison and not as an index out of range.
    EXPECT_EQ(drawer_agents::rows(in).value(0).place, "Lost");
}

TEST(DrawerAgentRows, WorkspaceFilter)
{
    const QUuid ws = QUuid::createUuid();
    // Both layouts carry the same workspace id, so the result can only tell which callback was
    // asked, not where a layout claims to belong.
    const Layout inFocus = Layout::makeNew(ws), inWorkspace = Layout::makeNew(ws);
    // The lists are asked for only when the filter counts, the workspace's by its id.
    QList<QUuid> asked;
    const auto focus = [&] {
        asked.append(SelectionStore::focusWorkspaceId);
        return QList<Layout>{inFocus};
    };
    const auto inWs = [&](const QUuid &id) {
        asked.append(id);
        return QList<Layout>{inWorkspace};
    };
    using drawer_agents::filterLayoutIds;
    // These check that the optional is absent. An empty set would hide all agents, while no set
    // means no filtering.
    EXPECT_FALSE(filterLayoutIds(false, ws, focus, inWs));
    EXPECT_FALSE(filterLayoutIds(true, std::nullopt, focus, inWs));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(filterLayoutIds(true, ws, focus, inWs), QSet<QUuid>{inWorkspace.id});
    // The Focus id has to go to the first callback. Sent to the second one it would log the same
    // id but return the other layout.
    EXPECT_EQ(filterLayoutIds(true, SelectionStore::focusWorkspaceId, focus, inWs), QSet<QUuid>{inFocus.id});
    EXPECT_EQ(asked, (QList<QUuid>{ws, SelectionStore::focusWorkspaceId}));
}

TEST(DrawerAgentRows, CountsTooltipsAndElapsedTimes)
{
    // State and working are set apart from each other, since a running agent need not be working,
    // and the summary and tooltip treat the two differently.
    const auto row = [](AgentRunState state, bool working) {
        DrawerAgentRowModel r;
        r.state = state;
        r.isWorking = working;
        r.place = "Web \u203A Main";
        r.lastWorkedAt = base;
        return r;
    };
    const QList<DrawerAgentRowModel> rows{row(AgentRunState::running, true),  row(AgentRunState::running, true),
                                          row(AgentRunState::running, false), row(AgentRunState::waiting, false),
                                          row(AgentRunState::paused, false),  row(AgentRunState::stopped, false)};
    const QList<DrawerAgentStateGroup> groups = drawer_agents::stateSummary(rows);
    ASSERT_EQ(groups.size(), 3); // no resumed rows; running-not-working and stopped are not counted
    EXPECT_EQ(groups[0].text, "2 working");
    EXPECT_EQ(groups[0].dotState, AgentRunState::running);
    EXPECT_EQ(groups[1].text, "1 waiting");
    EXPECT_EQ(groups[1].tooltip, "Claude Code agents waiting for your input");
    EXPECT_EQ(groups[2].text, "1 paused");
    EXPECT_TRUE(drawer_agents::stateSummary({}).isEmpty());

    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(drawer_agents::helpText(rows[0], locale), QString("Web \u203A Main\nWorking"));
    // The instant is in UTC but the tooltip shows local time, so the expected text goes through
    // the same conversion and holds in any time zone.
    EXPECT_EQ(drawer_agents::helpText(rows[2], locale),
              QString("Web \u203A Main\nRunning \u00B7 last worked ") +
                  locale.toString(base.toLocalTime(), QLocale::ShortFormat));
    EXPECT_TRUE(drawer_agents::helpText(rows[4], locale).contains("\nNot running, to save memory. Starts when shown."));

    struct Case {
        qint64 seconds;
        const char *text;
    };
    // Units are rounded down: 3599 seconds is 59 minutes and 59 seconds, shown as "59m", and one
    // second more gives "1h". Days are the largest unit, so 40 days stay "40d". A time in the
    // future, here -120 seconds, reads "now".
    for (const Case &c : {Case{0, "now"}, Case{59, "now"}, Case{61, "1m"}, Case{3599, "59m"}, Case{3600, "1h"},
                          Case{86399, "23h"}, Case{86400, "1d"}, Case{-120, "now"}, Case{86400 * 40, "40d"}})
        EXPECT_EQ(drawer_agents::relativeWorkedText(base, base.addSecs(c.seconds)), c.text) << c.seconds;
    EXPECT_EQ(drawer_agents::relativeWorkedText(QDateTime(), base), "now");
}

// ---- The section over a real state.

struct SectionState {
    // The harness provides the state that the pointer below refers to. Being the first member, it
    // is destroyed last, after the session store.
    StateHarness h;
    AppState *state = nullptr;
    SessionStore sessions{SessionStore::Options{}};
    Workspace web = workspace("Web");
    Workspace api = workspace("API");
    QList<QUuid> opened;
    // The window's active agent, as the navigation state would answer.
    std::optional<QUuid> active;

    SectionState()
    {
        state = &h.make();
        h.load();
        workspaceStoreOf(*state).setWorkspaces({web, api});
    }
    // `count` agents in one view of `web`, and one in a view of `api`.
    void place(int count)
    {
        // Sorted by random id, not by the order of creation, so tests that need a certain agent
        // look it up by name.
        QMap<QUuid, AgentSession> map;
        // Stays empty when count is 0, as a layout tree needs at least one pane. The Main view is
        // then left out below, and the root is not read.
        std::optional<LayoutNode> root;
        for (int i = 0; i < count; ++i) {
            AgentSession s = session(QStringLiteral("agent %1").arg(i));
            map.insert(s.id, s);
            // Each further agent wraps the tree so far in a new split: three agents give
            // split(split(0, 1), 2).
            root = root ? split(*root, agentPane(s)) : agentPane(s);
        }
        AgentSession other = session("elsewhere", AgentType("codex"));
        map.insert(other.id, other);
        QList<Layout> layouts{view("Server", api.id, agentPane(other))};
        if (count > 0)
            layouts.prepend(view("Main", web.id, *root));
        // Both calls hand over complete collections, so a second call to place takes the earlier
        // agents away instead of adding to them.
        sessions.setAgentSessions(map);
        layoutStoreOf(*state).setLayouts(layouts);
    }
    std::unique_ptr<DrawerAgentsSection> make(Theme &theme)
    {
        // The hooks capture this object and the theme by reference, so both must outlive the
        // section; the tests declare them before it.
        DrawerAgentsSection::Hooks hooks;
        hooks.open = [this](const QUuid &id) { opened.append(id); };
        hooks.stateDot = [&theme](AgentRunState s, QWidget *parent) { return new AgentRunStateDot(theme, s, parent); };
        hooks.now = [] { return base; };
        // Read at each call, so a test can change active and then call refreshActive to have the
        // section ask again.
        hooks.activeAgentSessionId = [this] { return active; };
        auto section = std::make_unique<DrawerAgentsSection>(theme, *state, &sessions, panelUIStoreOf(*state), hooks);
        // Sets only the width. The height is the section's own, computed from its rows, and the
        // tests check it.
        section->resize(320, section->height());
        return section;
    }
};

TEST(DrawerAgentsSection, HeightsChoicesAndClicks)
{
    SectionState s;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    s.place(9);
    auto section = s.make(theme);
    PanelUIStore &ui = panelUIStoreOf(*s.state);
    // Nine rows scroll inside eight rows' height.
    ASSERT_EQ(section->rowWidgets().size(), 10);
    // Eight rows of 26 pixels make 208. All ten rows would need 260, so the list stops growing and
    // scrolls.
    EXPECT_EQ(section->list()->height(), 208);
    // One pixel for the hairline, 36 for the header, then the list.
    EXPECT_EQ(section->height(), 1 + 36 + 208);
    EXPECT_EQ(section->countTexts(), QStringList{"10 paused"}); // never started since launch
    section->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    EXPECT_GT(section->list()->verticalScrollBar()->maximum(), 0);

    // The filter keeps the selected workspace's views; the choice goes to the interface state.
    selectionStoreOf(*s.state).setSelectedWorkspaceId(s.api.id);
    section->filterButton()->click();
    EXPECT_TRUE(ui.interface().showsDrawerAgentsInSelectedWorkspaceOnly);
    EXPECT_TRUE(section->filterButton()->isOn());
    EXPECT_EQ(section->filterButton()->toolTip(), "Show Agents in All Workspaces");
    // Only the agent placed in API's view is left, so the list shrinks to a single row of 26
    // pixels.
    ASSERT_EQ(section->rowWidgets().size(), 1);
    EXPECT_EQ(section->height(), 1 + 36 + 26);

    // A click on a row opens its agent.
    static_cast<QAbstractButton *>(section->rowWidgets().first())->click();
    ASSERT_EQ(s.opened.size(), 1);
    // Ids are random, so the reported one is looked up in the store to see whose row was clicked.
    EXPECT_EQ(s.sessions.agentSessions().value(s.opened.first()).name, "elsewhere");

    // A tap on the header folds the list: the hairline and the header remain.
    // (On the title: a label passes the click on to the header's hit area.)
    QWidget *title = section->header()->childAt(QPoint(30, 18));
    ASSERT_NE(title, nullptr);
    // The point is given in the header's coordinates, while mouseClick expects those of the widget
    // it is sent to, hence the mapping.
    QTest::mouseClick(title, Qt::LeftButton, {}, title->mapFrom(section->header(), QPoint(30, 18)));
    EXPECT_TRUE(ui.interface().isDrawerAgentsCollapsed);
    EXPECT_TRUE(section->list()->isHidden());
    EXPECT_EQ(section->height(), 37);
    section->toggleCollapsed();
    EXPECT_FALSE(ui.interface().isDrawerAgentsCollapsed);

    // No agent of the selected workspace in a view.
    selectionStoreOf(*s.state).setSelectedWorkspaceId(s.web.id);
    s.place(0);
    // The section is not refreshed by hand here; it picks up the store's change later, so the test
    // has to wait.
    ASSERT_TRUE(waitUntil([&] { return !section->emptyText().isEmpty(); }));
    EXPECT_EQ(section->emptyText(), "No agents in this workspace");
    // The message takes the height of one row, so the section does not shrink to its bare header.
    EXPECT_EQ(section->height(), 1 + 36 + 26);
    section->toggleWorkspaceFilter();
    // With the filter off, the agent in API's view is listed again, though Web is still selected.
    EXPECT_EQ(section->rowWidgets().size(), 1);
    EXPECT_FALSE(section->filterButton()->isOn());
    EXPECT_EQ(section->filterButton()->toolTip(), "Show Only Agents in This Workspace");
}

TEST(DrawerAgentsSection, FollowsTheSessionStore)
{
    SectionState s;
    Theme theme{builtInThemeColors(BuiltInTheme::paper)};
    s.place(2);
    auto section = s.make(theme);
    // The smallest random id, so this may be any of the three agents. That does not matter, as
    // each of them has a row.
    const QUuid first = s.sessions.agentSessions().firstKey();
    // No refresh is called after this: the new name has to reach the row through the section's own
    // link to the store.
    s.sessions.renameAgentSession(first, QStringLiteral("renamed"));
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *row : section->rowWidgets())
            if (row->accessibleName() == "renamed")
                return true;
        return false;
    }));
}

// The active agent's row is drawn marked; a change of the active agent marks another row without
// building the rows again.
TEST(DrawerAgentsSection, MarksTheActiveAgentsRow)
{
    SectionState s;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    s.place(3);
    auto section = s.make(theme);
    section->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    // Kept for the whole test. Comparing these pointers with the current ones later shows whether
    // the rows were rebuilt.
    const QList<QWidget *> rows = section->rowWidgets();
    ASSERT_EQ(rows.size(), 4);
    const auto marked = [&] {
        QList<int> indexes;
        for (int i = 0; i < rows.size(); ++i) {
            // Samples a pixel near the row's corner. The grabbed image is in device pixels, so the
            // position is scaled: at a ratio of 2, logical (2, 2) is pixel (4, 4). The color drawn
            // must agree with isRowActive for each row, marked or not.
            const QImage image = rows.at(i)->grab().toImage();
            const QColor drawn = image.pixelColor(int(2 * image.devicePixelRatio()), int(2 * image.devicePixelRatio()));
            EXPECT_EQ(section->isRowActive(i), drawn == theme.sidebarMarked()) << i;
            if (section->isRowActive(i))
                indexes.append(i);
        }
        return indexes;
    };
    EXPECT_TRUE(marked().isEmpty());
    // Moves the mark from the third row to the first. Expecting exactly one index also proves that
    // the previous mark was removed.
    for (int want : {2, 0}) {
        s.active = std::nullopt;
        // Rows expose a name but no id, so the wanted row's agent is found by its name, which is
        // unique within this test.
        for (const QUuid &id : s.sessions.agentSessions().keys())
            if (s.sessions.agentSessions().value(id).name == rows.at(want)->accessibleName())
                s.active = id;
        ASSERT_TRUE(s.active);
        section->refreshActive();
        EXPECT_EQ(marked(), QList<int>{want});
        EXPECT_EQ(section->rowWidgets(), rows) << "marked in place";
    }
    s.active.reset();
    section->refreshActive();
    EXPECT_TRUE(marked().isEmpty());
}

TEST(DrawerAgentsSection, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        SectionState s;
        Theme theme{builtInThemeColors(which)};
        s.place(3);
        const QUuid unseen = s.sessions.agentSessions().keys().value(1);
        s.sessions.setAgentIdleUnseenSessionIds({unseen});
        QMap<QUuid, QDateTime> worked;
        int minutes = 0;
        // minutes grows before it is used, so the four sessions get 7, 14, 21 and 28 minutes
        // before the present, in id order, and no two rows tie.
        for (const QUuid &id : s.sessions.agentSessions().keys())
            worked.insert(id, base.addSecs(-60 * (minutes += 7)));
        s.sessions.setAgentLastWorkedAt(worked);
        s.active = s.sessions.agentSessions().firstKey();
        auto section = s.make(theme);
        section->refresh();
        const QString name = QStringLiteral("DrawerAgentsSection-%1").arg(theme.isLight() ? "paper" : "graphite");
        saveSnapshot(section.get(), name);
        section->setCollapsed(true);
        saveSnapshot(section.get(), name + "-collapsed");
        // Unfolded again before the agents are removed, so that the last drawing includes the list
        // area and not just the header.
        section->setCollapsed(false);
        s.place(0);
        section->toggleWorkspaceFilter();
        saveSnapshot(section.get(), name + "-empty");
    }
}

} // namespace
