// The agent pane with a real shell agent: typing reaches the shell and its output is drawn in the
// pane; switching views and coming back keeps the same terminal and screen; one terminal is never
// shown in two places; the context menu offers what the session allows and each item changes the
// state; the banners, covers and hints follow the session's state.

#include "AgentPaneTestSupport.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "agent_panes/AgentFileDropOverlay.h"
#include "ui/AgentMenuTarget.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using AgentPaneViewTest = AgentPaneFixture;

// Whether the rectangle holds a pixel far from the pane colour: drawn text.
bool hasInk(const QImage &image, const QRect &area, const QColor &background)
{
    // Clipping to the image keeps pixelColor inside its valid range. An area that misses the image
    // gives an empty rectangle whose bottom lies above its top, so the loops do not run and the
    // result is false.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765, and must
            // exceed 120. On a background of (30, 30, 30), a pixel of (70, 70, 70) scores exactly
            // 120 and does not count, while (71, 70, 70) scores 121 and does. This lets faint
            // shading pass as background.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                120)
                return true;
        }
    }
    return false;
}

// Follows one shell through three stages: shown in a pane, parked while another view is up, and
// shown again. Each stage sends a command with its own marker text, so the last screen can be
// searched for output from both earlier stages.
TEST_F(AgentPaneViewTest, AShellAgentTypesAndDrawsInThePaneAndComesBackIntactAfterAViewSwitch)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    const QUuid first = addView(agentPanel(panelId, session));
    // The second view holds just an empty pane, so nothing in it can claim the terminal while the
    // first view is away.
    const QUuid second =
        addView(LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()), QStringLiteral("Other"));
    showView(first);

    ASSERT_NE(pane(panelId), nullptr) << "the window's factory builds the agent pane";
    ASSERT_TRUE(waitForAttached(panelId)) << "the pane's portal takes the session's terminal";
    ManagedTerminalView *terminal = terminals().terminalView(session.id);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->parentWidget(), pane(panelId)->portal());
    // Kept purely for identity checks: the later comparisons with this pointer show whether the
    // session object was replaced on the way.
    const Gossamvex::TerminalSession *running = terminals().session(session.id);
    EXPECT_TRUE(terminals().visibleSessions().contains(session.id));

    // The process id is an optional that may still be empty once the pane is attached. The next
    // line dereferences it, so the test has to stop here if no id arrives in time.
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    const qint32 pid = *terminals().processId(session.id);
    // The shell works out the arithmetic, so the awaited text can come only from real output. The
    // echoed command line holds "$((6*7))" and never "42", and would not satisfy the wait. The
    // trailing "\r" acts as the Enter key.
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo apane-$((6*7))-seen\r")));
    ASSERT_TRUE(waitForScreen(session.id, "apane-42-seen")) << aterm1ScreenText(*terminal);

    // The output is drawn where the pane shows its terminal.
    const QImage picture = render(view.get());
    // The picture is of the whole view, so the portal's origin is mapped into view coordinates;
    // its own position would be relative to its parent.
    const QRect area(pane(panelId)->portal()->mapTo(view.get(), QPoint(0, 0)), pane(panelId)->portal()->size());
    EXPECT_TRUE(hasInk(picture, area, terminals().terminalTheme().pane()));

    // Another view: the pane goes, the terminal is parked and its shell keeps running.
    showView(second);
    // While a terminal is parked, terminalView gives null but session still gives the running
    // object. The checks below depend on that difference.
    ASSERT_TRUE(waitUntil([&] { return terminals().terminalView(session.id) == nullptr; }))
        << "the pane's terminal is parked when its view is no longer shown";
    EXPECT_FALSE(terminals().visibleSessions().contains(session.id));
    EXPECT_EQ(terminals().session(session.id), running) << "parking keeps the same terminal";
    // This output arrives while no pane shows the terminal, and it must still be on the screen
    // after the return.
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo while-$((2+3))-parked\r")));
    ASSERT_TRUE(waitForScreen(session.id, "while-5-parked"));

    showView(first);
    ASSERT_TRUE(waitForAttached(panelId));
    EXPECT_EQ(terminals().session(session.id), running) << "coming back never makes a new terminal";
    // Fetched again because terminalView was null in the meantime, so the pointer taken before the
    // switch cannot be relied on.
    terminal = terminals().terminalView(session.id);
    ASSERT_NE(terminal, nullptr);
    // The same session object could in principle hold a restarted shell, so the process id is
    // compared as well.
    EXPECT_EQ(terminals().processId(session.id), std::optional<qint32>(pid)) << "the same shell runs on";
    const std::string screen = aterm1ScreenText(*terminal);
    EXPECT_NE(screen.find("apane-42-seen"), std::string::npos) << screen;
    EXPECT_NE(screen.find("while-5-parked"), std::string::npos) << screen;
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo back-$((1+1))\r")));
    EXPECT_TRUE(waitForScreen(session.id, "back-2"));
}

// Runs the menu's own close action and then checks three separate places: the layout tree, the
// session store and the terminal registry. A close that cleared only some of them would fail here.
TEST_F(AgentPaneViewTest, ClosingThePaneFromItsMenuEndsTheSessionAndItsTerminal)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // The empty second pane leaves something in the layout after the close, and the check on the
    // layout below dereferences the result of its lookup.
    const QUuid layoutId =
        addView(LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, agentPanel(panelId, session),
                                  LayoutNode::panel(other, PanelContent::emptyPane())));
    showView(layoutId);
    ASSERT_TRUE(waitForAttached(panelId));

    // The action is found by its title. If no entry had that title, nothing would run and the
    // three checks below would fail.
    for (const AgentPaneMenuItem &item : pane(panelId)->contextMenuItems()) {
        if (item.title == u"Close")
            item.action();
    }
    StateHarness::settle();
    EXPECT_FALSE(state->layoutWithId(layoutId)->root.findPanel(panelId).has_value());
    EXPECT_FALSE(sessions().agentSessions().contains(session.id));
    EXPECT_FALSE(terminals().hasTerminal(session.id)) << "closing the pane ends its terminal";
}

// Puts the same session into two panes of one layout, then into a window outside it. The terminal
// has a single view widget, so the panes must settle who holds it and must leave it alone while it
// floats.
TEST_F(AgentPaneViewTest, OneTerminalIsNeverShownInTwoPlaces)
{
    const AgentSession session = startAgent();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid layoutId = addView(LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                                     agentPanel(a, session), agentPanel(b, session)));
    showView(layoutId);
    ASSERT_NE(pane(a), nullptr);
    ASSERT_NE(pane(b), nullptr);
    // Which pane gets the view is not laid down, so the wait accepts either one.
    ASSERT_TRUE(waitUntil([&] { return pane(a)->portal()->isAttached() || pane(b)->portal()->isAttached(); }));

    // However often the panes are refreshed, one of them holds the one view and the other is empty.
    for (int round = 0; round < 4; round++) {
        // Each bump makes the panes refresh again. Only the number of holders is checked, so the
        // view may change panes between rounds but may not be lost or doubled.
        state->panelUIStore().bumpRefreshEpoch();
        StateHarness::settle();
        // The two flags are added as integers: 0 means neither pane has the view, 1 is the wanted
        // state and 2 means both claim it.
        const int holders = int(pane(a)->portal()->isAttached()) + int(pane(b)->portal()->isAttached());
        EXPECT_EQ(holders, 1) << "round " << round;
        // Counting widgets in the tree also finds an extra terminal view that neither portal
        // reports as attached.
        EXPECT_EQ(view->findChildren<ManagedTerminalView *>().size(), 1) << "round " << round;
    }

    // A floating window shows the session: no pane takes the view from it.
    QWidget floating;
    floating.resize(500, 300);
    floating.show();
    // The floating mark is set before parking, so a pane that reacts to the freed terminal already
    // finds the session marked as floating.
    terminals().setFloating(session.id, true);
    terminals().parkTerminal(session.id);
    terminals().attachTerminal(session.id, &floating, 0);
    ASSERT_EQ(terminals().terminalView(session.id)->parentWidget(), &floating);
    state->panelUIStore().bumpRefreshEpoch();
    StateHarness::settle();
    // A resize is a second trigger besides the refresh bump, and it must not make the pane take
    // the view back either.
    pane(a)->resize(pane(a)->width() - 10, pane(a)->height());
    StateHarness::settle();
    EXPECT_EQ(terminals().terminalView(session.id)->parentWidget(), &floating);
    EXPECT_FALSE(pane(a)->portal()->isAttached());
    EXPECT_FALSE(pane(b)->portal()->isAttached());
    // The view is a child of the local window at this point, and Qt deletes children along with
    // their parent widget. Parking takes it out before the window is destroyed at the end of the
    // test.
    terminals().setFloating(session.id, false);
    terminals().parkTerminal(session.id);
}

// Calls the content factory directly, without a shown view. A stored session gives an agent pane,
// even when its agent type is unknown, while a missing session or another kind of content gives
// null.
TEST_F(AgentPaneViewTest, TheFactoryBuildsAgentPanesOnlyForStoredSessions)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    const QUuid layoutId = addView(agentPanel(panelId, session));
    LayoutEnvironment env;
    // Declared before the owning pointers below, so it is destroyed after them. Each built pane
    // then leaves its parent first and is not deleted twice.
    QWidget parent;
    const auto known = LayoutNode::PanelNode{panelId, PanelContent::Agent{session.id, std::nullopt, session.agentType}};
    std::unique_ptr<QWidget> built(context->contentFactory(known, layoutId, *context, &env, &parent));
    ASSERT_NE(qobject_cast<AgentPaneView *>(built.get()), nullptr);
    EXPECT_EQ(qobject_cast<AgentPaneView *>(built.get())->sessionId(), session.id);

    const auto unknown = LayoutNode::PanelNode{
        QUuid::createUuid(), PanelContent::Agent{QUuid::createUuid(), std::nullopt, session.agentType}};
    EXPECT_EQ(context->contentFactory(unknown, layoutId, *context, &env, &parent), nullptr)
        << "an unknown session leaves the pane to its stand-in";
    // Null is also the answer for content that is not an agent at all, here a project panel.
    const auto service = LayoutNode::PanelNode{QUuid::createUuid(), PanelContent::project(QUuid::createUuid())};
    EXPECT_EQ(context->contentFactory(service, layoutId, *context, &env, &parent), nullptr);

    // A kind no harness describes: its name is the raw agent type, its tint the neutral grey.
    const AgentSession odd = startAgent(QStringLiteral("nonexistent-kind"));
    const auto oddPanel =
        LayoutNode::PanelNode{QUuid::createUuid(), PanelContent::Agent{odd.id, std::nullopt, odd.agentType}};
    std::unique_ptr<QWidget> oddPane(context->contentFactory(oddPanel, layoutId, *context, &env, &parent));
    auto *oddView = qobject_cast<AgentPaneView *>(oddPane.get());
    ASSERT_NE(oddView, nullptr);
    // Starting a rename fills the editor with the current display name, which makes the fallback
    // name readable through editingName.
    oddView->beginRename();
    EXPECT_EQ(oddView->editingName(), QStringLiteral("nonexistent-kind"));
    EXPECT_EQ(oddView->harnessTint(), theme->fixed(FixedColor::neutralGrey));
}

// A restart gives the session a new id while the panel keeps its own. The test therefore finds the
// pane by panel id throughout and watches for its session id to change.
TEST_F(AgentPaneViewTest, ARestartedSessionGetsAFreshPaneWithTheNewTerminal)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_TRUE(waitForAttached(panelId));

    pane(panelId)->environment()->paneActions().restartAgentSession(session.id);
    // The pane is looked up anew on every poll, since the widget may be swapped during the restart
    // and the lookup can be null for a moment.
    ASSERT_TRUE(waitUntil([&] { return pane(panelId) != nullptr && pane(panelId)->sessionId() != session.id; }));
    const QUuid replacement = pane(panelId)->sessionId();
    EXPECT_TRUE(sessions().agentSessions().contains(replacement));
    ASSERT_TRUE(waitForAttached(panelId)) << "the new session's terminal shows in the same pane";
    EXPECT_EQ(terminals().terminalView(replacement)->parentWidget(), pane(panelId)->portal());
}

// ---- The context menu.

struct MenuCase {
    // Also becomes the suffix of the generated test name, so it must be unique among the cases and
    // use only characters GoogleTest accepts there, such as letters and digits.
    const char *name;
    const char *agentType;
    // Stops the session before its view is shown. The expected menu then has "Start" in place of
    // "Stop" and "Restart".
    bool exited;
    bool unread;
    // Gives the stored session a conversation id. The expected menus show that this adds "Fork
    // Session" for the "forker" type but not for "shell".
    bool capturedConversation;
    // When false, the fixture's own repository check stays in place; when true, every project
    // counts as a repository.
    bool repository;
    // Adds the new worktree entry in the case where the project is also a repository.
    bool worktrees;
    QStringList expected; // "-" is a divider
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenuCase. Without it, a failing case would print the struct as raw bytes.
void PrintTo(const MenuCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentPaneMenuTest : public AgentPaneFixture, public ::testing::WithParamInterface<MenuCase> {};

// Flattens a menu into one list, so a single comparison covers the titles, their order and the
// place of each divider.
QStringList menuTitles(const QList<AgentPaneMenuItem> &items)
{
    QStringList titles;
    for (const auto &item : items)
        titles << (item.isDivider() ? QStringLiteral("-") : item.title);
    return titles;
}

// Brings the session into the state the case describes, then compares the expected titles twice:
// against the pane's item list and against the QMenu built from it. A difference between the two
// would show as one of the checks failing alone.
TEST_P(AgentPaneMenuTest, OffersWhatTheSessionAllows)
{
    const MenuCase &c = GetParam();
    AgentSession session = startAgent(QString::fromLatin1(c.agentType));
    if (c.capturedConversation) {
        // This changes only the local copy, so the session is inserted again under its id for the
        // store to know about the conversation.
        session.sessionId = QStringLiteral("conv-1");
        sessions().insertAgentSession(session, false);
    }
    if (c.exited)
        sessions().stopAgentSession(session.id);
    if (c.repository)
        services->worktrees.isRepositoryProject = [](const Project &) { return true; };
    // Set in every case, unlike the repository check. Capturing the case by reference works
    // because GoogleTest keeps the parameter alive for the whole test.
    services->worktrees.isEnabled = [&c] { return c.worktrees; };
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_NE(pane(panelId), nullptr);
    // Marked after the view is shown: showing a view marks its agents seen.
    if (c.unread)
        sessions().setUnreadAgentSessionIds({session.id});
    EXPECT_EQ(menuTitles(pane(panelId)->contextMenuItems()), c.expected);

    // The built menu has the same entries, the close item marked destructive by its icon colour.
    std::unique_ptr<QMenu> menu(pane(panelId)->buildContextMenu(nullptr));
    QStringList built;
    for (QAction *action : menu->actions())
        built << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(built, c.expected);
}

// The five flags in each case are, in order, exited, unread, capturedConversation, repository and
// worktrees. Three cases together pin down forking: the right type alone is not enough, a
// conversation alone is not enough, and only both give the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentPaneMenuTest,
    ::testing::Values(MenuCase{"RunningAndRead",
                               "shell",
                               false,
                               false,
                               false,
                               false,
                               false,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "-", "Close"}},
                      MenuCase{"ExitedAndUnread",
                               "shell",
                               true,
                               true,
                               false,
                               false,
                               false,
                               {"Rename", "Mark as Read", "-", "Start", "New Session", "-", "Close"}},
                      MenuCase{"ForkableWithoutConversation",
                               "forker",
                               false,
                               false,
                               false,
                               false,
                               false,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "-", "Close"}},
                      MenuCase{"ForkableWithConversation",
                               "forker",
                               false,
                               false,
                               true,
                               false,
                               false,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "Fork Session", "-",
                                "Close"}},
                      MenuCase{"ShellWithConversationCannotFork",
                               "shell",
                               false,
                               false,
                               true,
                               false,
                               false,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "-", "Close"}},
                      MenuCase{"RepositoryWithoutWorktrees",
                               "shell",
                               false,
                               false,
                               false,
                               true,
                               false,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "-",
                                "Review Changes", "-", "Close"}},
                      MenuCase{"RepositoryWithWorktrees",
                               "shell",
                               false,
                               false,
                               false,
                               true,
                               true,
                               {"Rename", "Mark as Unread", "-", "Stop", "Restart", "New Session", "-",
                                "Review Changes", "New Worktree\u2026", "-", "Close"}}),
    [](const ::testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

// Returns a copy of the first item with this title, taken from a freshly built list. Callers look
// an item up right before using it, because titles such as "Stop" and "Start" depend on the
// current state.
AgentPaneMenuItem itemNamed(AgentPaneView &pane, const QString &title)
{
    for (const AgentPaneMenuItem &item : pane.contextMenuItems()) {
        if (item.title == title)
            return item;
    }
    // ADD_FAILURE records the failure and carries on. The fatal GoogleTest macros return without a
    // value and so cannot be used in a function that has a result.
    ADD_FAILURE() << "no item " << title.toStdString();
    return {};
}

// Runs the items one after another on the same session, so each step starts from the state the
// last one left. "Mark as Read" and "Start", for instance, can be found only because "Mark as
// Unread" and "Stop" took effect.
TEST_F(AgentPaneViewTest, MenuItemsChangeTheState)
{
    const AgentSession session = startAgent();
    // Matches by id, so only the fixture's own project counts as a repository.
    services->worktrees.isRepositoryProject = [this](const Project &p) { return p.id == repo.id; };
    services->worktrees.isEnabled = [] { return true; };
    QStringList reviewed;
    // Records each call as a folder followed by a title, so the list compared below also shows
    // that the callback ran exactly once.
    services->worktrees.openChangesReview = [&](const QString &folder, const QString &title) {
        reviewed << folder << title;
    };
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    // One reference serves for the whole test, so it relies on none of the actions below replacing
    // the pane widget.
    AgentPaneView &p = *pane(panelId);

    itemNamed(p, QStringLiteral("Rename")).action();
    EXPECT_TRUE(p.isEditing());
    EXPECT_EQ(p.editingName(), QStringLiteral("Terminal")) << "no name or title: the harness name";

    itemNamed(p, QStringLiteral("Mark as Unread")).action();
    EXPECT_TRUE(sessions().unreadAgentSessionIds().contains(session.id));
    itemNamed(p, QStringLiteral("Mark as Read")).action();
    EXPECT_FALSE(sessions().unreadAgentSessionIds().contains(session.id));

    itemNamed(p, QStringLiteral("Review Changes")).action();
    EXPECT_EQ(reviewed, (QStringList{repo.rootPath, QStringLiteral("repo")}))
        << "the session's folder under the project's name when no worktree holds it";
    itemNamed(p, QStringLiteral("New Worktree\u2026")).action();
    ASSERT_TRUE(state->panelUIStore().worktreeSheet().has_value());
    // get_if gives null if the sheet holds any other kind of request, so this checks the kind
    // before its fields are read.
    const auto *request = std::get_if<WorktreeSheet::NewWorktree>(&state->panelUIStore().worktreeSheet()->value);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->project.id, repo.id);
    EXPECT_EQ(request->startingAgent, std::optional(session.agentType));

    // The exited mark and its cover are checked with no wait in between, so both must be in place
    // when the action returns.
    itemNamed(p, QStringLiteral("Stop")).action();
    EXPECT_TRUE(sessions().exitedAgentSessions().contains(session.id));
    EXPECT_TRUE(p.covers().contains(AgentPaneCover::exited));
    itemNamed(p, QStringLiteral("Start")).action();
    EXPECT_FALSE(sessions().exitedAgentSessions().contains(session.id));
}

// ---- Banners, covers and hints.

TEST_F(AgentPaneViewTest, BannersFollowTheSessionInTheirOrderAndAFoldedPaneShowsNone)
{
    const AgentSession session = startAgent();
    MemoryGrowth growth;
    growth.subject = {MemoryGrowth::Subject::Kind::agent, session.id};
    growth.name = QStringLiteral("Terminal");
    growth.fromMB = 400;
    growth.toMB = 2100;
    std::optional<MemoryGrowth> notice = growth;
    // Reads the local notice on each call and answers only for this session. The notice is never
    // cleared in this test, so the memory banner has a reason to show from start to end.
    services->memory.notice = [&](const QUuid &id) { return id == session.id ? notice : std::nullopt; };
    // Collects calls to the memory restart. It must still be empty at the end, which shows that
    // retrying a launch does not go through the memory notice's restart.
    QList<qint64> restarted;
    services->memory.restart = [&](const MemoryGrowth &g) { restarted.append(g.toMB); };
    const QUuid panelId = QUuid::createUuid();
    // With a second pane in the vertical split, the folded pane can shrink to its header while its
    // neighbour takes up the rest.
    const QUuid layoutId =
        addView(LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5, agentPanel(panelId, session),
                                  LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane())));
    showView(layoutId);
    AgentPaneView *p = pane(panelId);
    ASSERT_NE(p, nullptr);

    AgentSessionHealthSnapshot pressure;
    pressure.status = AgentSessionHealthStatus::degraded;
    pressure.indicatorKind = AgentSessionHealthIndicatorKind::banner;
    pressure.showsWarning = true;
    terminals().panelState(session.id).setHealthSnapshot(pressure);
    StateHarness::settle();
    // The list order is also the order on screen from top to bottom, which the position checks
    // below confirm.
    const QList<AgentPaneBanner> both{AgentPaneBanner::memoryGrowth, AgentPaneBanner::performance};
    EXPECT_EQ(p->banners(), both);
    ASSERT_NE(p->bannerWidget(AgentPaneBanner::memoryGrowth), nullptr);
    ASSERT_NE(p->bannerWidget(AgentPaneBanner::performance), nullptr);
    EXPECT_LT(p->bannerWidget(AgentPaneBanner::memoryGrowth)->y(), p->bannerWidget(AgentPaneBanner::performance)->y());
    // y() is relative to each widget's own parent, so both positions are mapped into the pane
    // before they are compared.
    EXPECT_LT(p->bannerWidget(AgentPaneBanner::performance)->mapTo(p, QPoint()).y(),
              p->terminalArea()->mapTo(p, QPoint()).y())
        << "the banners sit above the terminal";

    // Minimized: the header alone, 36 pixels, no banner.
    operations->toggleMinimizePanel(layoutId, panelId);
    // Folding may replace the pane widget, so it is looked up on each poll and p is assigned again
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return pane(panelId) && pane(panelId)->isMinimized(); }));
    p = pane(panelId);
    EXPECT_TRUE(p->banners().isEmpty());
    // The height is polled because the layout can catch up later than the minimized state.
    ASSERT_TRUE(waitUntil([&] { return p->height() == AgentPaneView::kHeaderHeight; })) << "height " << p->height();

    // Exited: no memory or performance banner; the launch diagnostic still shows.
    operations->toggleMinimizePanel(layoutId, panelId);
    ASSERT_TRUE(waitUntil([&] { return pane(panelId) && !pane(panelId)->isMinimized(); }));
    p = pane(panelId);
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = session.id;
    diagnostic.agentType = session.agentType;
    diagnostic.phase = AgentLaunchPhase::preflight;
    diagnostic.commandAttempted = QStringLiteral("bash -l");
    // 127 is the status a shell reports when it cannot find a command, so the diagnostic stands
    // for a launch that never got going.
    diagnostic.termination.normalizedExitCode = 127;
    diagnostic.timestamp = QDateTime::currentDateTimeUtc();
    sessions().handleAgentExit(session.id, ProcessTermination{}, diagnostic);
    // The memory notice is still being supplied here, so its banner is missing because the session
    // exited and not for lack of data.
    EXPECT_EQ(p->banners(), QList<AgentPaneBanner>{AgentPaneBanner::launchError});
    p->copyLaunchError();
    // Comparing the whole list also shows that the report was copied once and nothing else was.
    EXPECT_EQ(copied, QStringList{diagnostic.reportText(sessions().registry())});

    // Retry on an exited session removes the banner at once and starts the session.
    p->retryLaunch();
    EXPECT_TRUE(p->banners().isEmpty() || !p->banners().contains(AgentPaneBanner::launchError));
    EXPECT_FALSE(sessions().latestAgentLaunchDiagnostics().contains(session.id));
    EXPECT_FALSE(sessions().exitedAgentSessions().contains(session.id));
    EXPECT_TRUE(restarted.isEmpty());
}

TEST_F(AgentPaneViewTest, CoversHintsAndTheScrollButtonFollowThePaneState)
{
    const AgentSession session = startAgent(QStringLiteral("forker"));
    const QUuid panelId = QUuid::createUuid();
    std::optional<QUuid> screenshotTarget;
    // The pane is not told when the local variable changes, which is why each change to it below
    // is followed by an explicit refresh.
    parts->screenshotTarget = [&] { return screenshotTarget; };
    showView(addView(agentPanel(panelId, session)));
    AgentPaneView *p = pane(panelId);
    ASSERT_NE(p, nullptr);
    // Used only until the session is stopped. Stopping ends this state, so the lines after it ask
    // for the state again and do not reuse the reference.
    SessionPanelState &panelState = terminals().panelState(session.id);
    panelState.setStarting(true);
    panelState.setDetached(true);
    EXPECT_TRUE(p->covers().contains(AgentPaneCover::starting));
    EXPECT_TRUE(p->showsScrollToBottom());
    EXPECT_TRUE(p->scrollToBottomButton()->isVisible());

    // Pressing the button follows the output again; the button goes with the detached mark.
    QTest::mouseClick(p->scrollToBottomButton(), Qt::LeftButton);
    EXPECT_EQ(terminals().followMode(session.id), ScrollFollowMode::following);

    // An exited session shows neither the starting cover nor the button, but does show settling.
    // (Stopping ends the terminal and its pane state; the pane follows the session's next one.)
    sessions().stopAgentSession(session.id);
    ASSERT_TRUE(sessions().exitedAgentSessions().contains(session.id));
    // All three marks are set on the exited session, so a missing starting cover or button comes
    // from the exit and not from an unset mark.
    terminals().panelState(session.id).setStarting(true);
    terminals().panelState(session.id).setDetached(true);
    terminals().panelState(session.id).setSettling(true);
    const QList<AgentPaneCover> exitedCovers{AgentPaneCover::settling, AgentPaneCover::exited};
    EXPECT_EQ(p->covers(), exitedCovers);
    EXPECT_FALSE(p->scrollToBottomButton()->isVisible());
    ASSERT_NE(p->coverWidget(AgentPaneCover::exited), nullptr);
    EXPECT_TRUE(p->coverWidget(AgentPaneCover::exited)->isVisible());

    // Hints: a file drag wins over the screenshot target; the harness colour tints the hint.
    screenshotTarget = session.id;
    p->refresh();
    EXPECT_EQ(p->pasteHint(), std::optional<QString>(QStringLiteral("Paste the screenshot path here")));
    p->setFileDropTargeted(true);
    EXPECT_EQ(p->pasteHint(), std::optional<QString>(QStringLiteral("Drop files or images to paste paths")));
    // The cast gives null both when there is no hint and when the widget is of another type, so
    // one check covers the two.
    auto *hint = qobject_cast<AgentFileDropOverlay *>(p->pasteHintWidget());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->message(), QStringLiteral("Drop files or images to paste paths"));
    EXPECT_EQ(hint->color(), QColor(QStringLiteral("#7C3AED")));
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the hint never takes the drop";
    p->setFileDropTargeted(false);
    screenshotTarget.reset();
    p->refresh();
    // With the drag and the screenshot target both gone, the hint widget itself must be gone and
    // not merely hidden.
    EXPECT_EQ(p->pasteHintWidget(), nullptr);
}

// The program's parts: while an open menu's "Send Screenshot to <agent>" entry is highlighted, that
// agent's pane says where the path will go, and the hint goes when the menu closes.
TEST_F(AgentPaneViewTest, AHighlightedScreenshotEntryMarksItsAgentsPane)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    const std::shared_ptr<AgentPaneParts> program = makeAgentPaneParts();
    // The program's callbacks replace the fixture's before the view is shown, so the pane is built
    // with them already in place.
    parts->screenshotTarget = program->screenshotTarget;
    parts->onScreenshotTargetChanged = program->onScreenshotTargetChanged;
    showView(addView(agentPanel(panelId, session)));
    AgentPaneView *p = pane(panelId);
    ASSERT_NE(p, nullptr);
    // Tolerates a missing widget, so it can be polled at any time. It asks for the exact message,
    // because a file drop hint uses the same overlay type.
    const auto hinted = [&] {
        auto *hint = qobject_cast<AgentFileDropOverlay *>(p->pasteHintWidget());
        return hint != nullptr && hint->isVisible() && hint->message() == u"Paste the screenshot path here";
    };
    EXPECT_FALSE(hinted());

    QMenu menu;
    QAction *reload = menu.addAction(QStringLiteral("Reload"));
    QAction *entry = menu.addAction(QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Claude"));
    // The tag ties the entry to the session by id. The agent name in the entry's text does not
    // decide which pane is marked.
    AgentMenuTarget::tag(entry, session.id);
    // popup returns at once, whereas exec would block until the menu closed and the pointer could
    // not be moved by the test.
    menu.popup(QPoint(40, 40));
    // The pointer moves below need a menu that is really on screen, with its entries laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseMove(&menu, menu.actionGeometry(entry).center());
    EXPECT_TRUE(waitUntil(hinted));
    // Moving to an entry without a tag must clear the hint while the menu is still open. The next
    // move then shows that it can come back.
    QTest::mouseMove(&menu, menu.actionGeometry(reload).center());
    EXPECT_TRUE(waitUntil([&] { return p->pasteHintWidget() == nullptr; }));
    QTest::mouseMove(&menu, menu.actionGeometry(entry).center());
    EXPECT_TRUE(waitUntil(hinted));
    menu.close();
    // Checked without waiting, so closing the menu must clear the hint before close returns.
    EXPECT_EQ(p->pasteHintWidget(), nullptr);
}

// Calls handleHover directly, so the result does not depend on real pointer events. The two
// blocking conditions are tried one at a time and each is undone before the next, so every refusal
// has a single cause.
TEST_F(AgentPaneViewTest, HoverMakesTheSessionActiveOnlyInAnActiveViewWithoutADividerDrag)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    AgentPaneView *p = pane(panelId);
    ASSERT_NE(p, nullptr);
    // Wherever the pointer is, the pane starts unhovered and no agent is active.
    p->handleHover(false);
    state->setActiveAgentSessionId(std::nullopt);

    environment->setSplitDragging(true);
    p->handleHover(true);
    EXPECT_FALSE(p->isHovered());
    EXPECT_EQ(state->activeAgentSessionId(), std::nullopt);
    environment->setSplitDragging(false);

    environment->setLayoutActive(false);
    p->handleHover(true);
    EXPECT_FALSE(p->isHovered());
    EXPECT_EQ(state->activeAgentSessionId(), std::nullopt);
    environment->setLayoutActive(true);

    p->handleHover(true);
    EXPECT_TRUE(p->isHovered());
    EXPECT_EQ(state->activeAgentSessionId(), std::optional(session.id));
    p->handleHover(false);
    EXPECT_FALSE(p->isHovered());
    EXPECT_EQ(state->activeAgentSessionId(), std::optional(session.id)) << "leaving changes nothing else";
}

// During a pane drag the terminal is hidden in place and not parked: it keeps its portal as
// parent, so it can reappear without being attached afresh.
TEST_F(AgentPaneViewTest, APaneDragCoversTheTerminalWithThePlaceholder)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_TRUE(waitForAttached(panelId));
    AgentPaneView *p = pane(panelId);

    state->panelUIStore().beginPanelDrag(panelId);
    // Waits for the placeholder first; the checks after it describe the finished switch and do not
    // poll.
    ASSERT_TRUE(waitUntil([&] { return p->dragPlaceholder()->isVisible(); }));
    EXPECT_FALSE(p->showsFileDropLayer());
    // Qt reports a child as not visible while an ancestor is hidden, so hiding the container hides
    // the terminal without touching its own state.
    EXPECT_FALSE(p->portal()->isVisible()) << "the container hides with the terminal in it";
    EXPECT_EQ(terminals().terminalView(session.id)->parentWidget(), p->portal());
    // Only the terminal area is rendered, so the sampled point (4, 4) lies just inside that area's
    // top left corner.
    const QImage picture = render(p->terminalArea());
    EXPECT_TRUE(pixelIs(picture, QPoint(4, 4), theme->pane())) << "the placeholder covers the terminal";

    state->panelUIStore().endPanelDrag();
    ASSERT_TRUE(waitUntil([&] { return !p->dragPlaceholder()->isVisible(); }));
    EXPECT_TRUE(waitForAttached(panelId));
}

} // namespace
} // namespace bramblet::test
