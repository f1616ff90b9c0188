// The Focus list: putting views on it, taking them off (and what is selected then), reordering its
// tabs by id, and detaching agent and browser panes into floating windows.

#include "ViewOpsFixture.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Offers five views that tests name by one letter, so that a list of ids can be written and
// compared as a string such as "A?C". The workspaces are member initializers because the
// constructor body needs their ids, and the list starts out empty.
struct FocusFixture : ViewOps {
    Workspace w = addWorkspace("w");
    Workspace other = addWorkspace("other");
    QList<Layout> views; // A, B, C, D of w; E of other

    FocusFixture()
    {
        for (const char *name : {"A", "B", "C", "D"}) {
            views.append(view(w.id, project(1, 900), name));
        }
        views.append(view(other.id, project(1, 900), "E"));
    }
    // Searches just the views made by the constructor. A view that a test adds later, such as "F",
    // is not among them and gives a null id, as does an unknown letter.
    QUuid id(char name) const
    {
        for (const Layout &l : views) {
            if (l.name == QString(QChar(name))) {
                return l.id;
            }
        }
        return {};
    }
    // Looks the ids up in the state and not in views, so views added later get their letter too.
    // An id without a view becomes "?", which keeps the position of deleted entries visible.
    QString names(const QList<QUuid> &ids) const
    {
        QString text;
        for (const QUuid &i : ids) {
            const auto layout = state->layoutWithId(i);
            text += layout ? layout->name : QStringLiteral("?");
        }
        return text;
    }
    QString listed() const { return names(state->settings().focusLayoutIds); }
    // Reads the list from the saved configuration, while listed() reads it from memory. Comparing
    // both shows that a change was stored as well as made.
    QString stored() const { return names(onDisk().settings.focusLayoutIds); }
    // The tabs as the user sees them. Deleted entries are left out here and views of Focus itself
    // are included, so this can differ from listed(): the list "A?C" is shown as "AC".
    QString shown() const
    {
        QString text;
        for (const Layout &l : state->focusLayouts()) {
            text += l.name;
        }
        return text;
    }
    // Replaces the whole list. A "?" becomes a new random id that belongs to no view, standing for
    // a deleted one, so two "?" are two different ids. Views of Focus itself have to be made after
    // this call, since it would drop them from the list.
    void setList(const QString &names)
    {
        Configuration::Settings settings = state->settings();
        settings.focusLayoutIds.clear();
        for (QChar c : names) {
            settings.focusLayoutIds.append(c == u'?' ? QUuid::createUuid() : id(c.toLatin1()));
        }
        state->updateSettings(settings);
    }
};

} // namespace

// Reading the list skips the entry without a view but does not remove it: after F joins, "A?C" is
// stored as "A?CF" and shown as "ACF".
TEST(FocusList, ShowsListedViewsThatExistThenFocusOwnViews)
{
    FocusFixture f;
    f.setList("A?C");
    const Layout own = f.view(AppState::focusWorkspaceId, project(1, 900), "F");
    EXPECT_EQ(f.shown(), "ACF");
    EXPECT_EQ(f.listed(), "A?CF") << "the view of Focus itself joined the list";
    EXPECT_EQ(f.state->colorOfLayout(own), "7C93FF");
}

// Adding B a second time changes nothing and reports nothing, hence two entries, two events and
// two metrics from three calls.
TEST(FocusList, AddingAppendsOnceWithItsEvents)
{
    FocusFixture f;
    f.state->addLayoutToFocus(f.id('B'));
    f.state->addLayoutToFocus(f.id('E'));
    f.state->addLayoutToFocus(f.id('B'));
    EXPECT_EQ(f.listed(), "BE");
    EXPECT_EQ(f.stored(), "BE");
    EXPECT_EQ(f.events("focus_layout_added").size(), 2);
    ASSERT_EQ(f.metrics->focusAdds.size(), 2);
    // The second half of the pair is the workspace the view belongs to. Index 1 is the addition of
    // E, the one view of the other workspace.
    EXPECT_EQ(f.metrics->focusAdds[1].second, std::optional(f.other.id));
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::addToFocus));

    // An id of no view is appended too and skipped where the list is read.
    const QUuid missing = QUuid::createUuid();
    f.state->addLayoutToFocus(missing);
    EXPECT_EQ(f.state->settings().focusLayoutIds.last(), missing);
    // With no view there is no workspace to report, so the metric is sent with none.
    EXPECT_EQ(f.metrics->focusAdds.last().second, std::nullopt);
    EXPECT_EQ(f.shown(), "BE");
}

// The selection moves just when Focus is on screen and the removed view is the selected one. It
// goes to the nearest shown tab before, else to the one after, and is cleared if the view was not
// listed or no shown tab is left to take.
TEST(FocusList, RemovingTheSelectedViewPicksAShownNeighbourOnlyWhileFocusIsShown)
{
    struct Case {
        const char *name;
        bool focusShown;
        const char *list;
        char removed;
        char selected; // the view selected before
        char expected; // '-' none
        const char *left;
    };
    // In "ABAC" both entries of A go, leaving "BC"; the first A had nothing before it, so B is
    // selected. In "A?B" the removal of B steps over the deleted entry to A. In "?B" nothing shown
    // remains, so the selection is cleared although the list still has an entry.
    const QList<Case> cases{
        {"MiddleSelectsTheOneBefore", true, "ABC", 'B', 'B', 'A', "AC"},
        {"FirstSelectsTheNext", true, "ABC", 'A', 'A', 'B', "BC"},
        {"OnlyEntryClearsTheSelection", true, "A", 'A', 'A', '-', ""},
        {"NotListedClearsTheSelection", true, "AB", 'C', 'C', '-', "AB"},
        {"AnotherSelectedViewStays", true, "ABC", 'B', 'C', 'C', "AC"},
        {"RepeatedIdGoesEverywhere", true, "ABAC", 'A', 'A', 'B', "BC"},
        // A deleted view's entry is never selected: the neighbour is a tab that is shown.
        {"DeletedEntryBeforeIsPassedOver", true, "?B", 'B', 'B', '-', "?"},
        {"DeletedEntryBetweenIsPassedOver", true, "A?B", 'B', 'B', 'A', "A?"},
        // Outside Focus the view is shown by its own workspace, which stays on screen.
        {"OutsideFocusTheSelectionStays", false, "EAB", 'A', 'A', 'A', "EB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FocusFixture f;
        // The workspace is chosen and settled before the view is selected, so that work still
        // queued from the workspace change is done by the time the selection under test is made.
        f.state->selectionStore().setSelectedWorkspaceId(c.focusShown ? AppState::focusWorkspaceId : f.w.id);
        StateHarness::settle();
        f.setList(c.list);
        f.state->selectionStore().setSelectedLayoutId(f.id(c.selected));
        f.telemetry->events.clear();
        f.state->removeLayoutFromFocus(f.id(c.removed));
        EXPECT_EQ(f.listed(), c.left);
        EXPECT_EQ(f.stored(), c.left);
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(),
                  c.expected == '-' ? std::nullopt : std::optional(f.id(c.expected)));
        EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), c.focusShown ? AppState::focusWorkspaceId : f.w.id);
        // The event is sent once per call and not per entry removed: the repeated id gives one,
        // and so does the view that was not on the list.
        EXPECT_EQ(f.events("focus_layout_removed").size(), 1);
    }
}

// The loop asks for the removal of A, B and F. The first two go with an event each; the call for
// F, which belongs to the Focus workspace, changes nothing and reports nothing.
TEST(FocusList, ViewsOfFocusItselfStayWhenTheListIsCleared)
{
    FocusFixture f;
    f.setList("AB");
    const Layout own = f.view(AppState::focusWorkspaceId, project(1, 900), "F");
    f.telemetry->events.clear();
    for (const Layout &l : f.state->focusLayouts()) {
        f.state->removeLayoutFromFocus(l.id);
    }
    EXPECT_EQ(f.shown(), "F");
    EXPECT_EQ(f.listed(), "F");
    EXPECT_EQ(f.events("focus_layout_removed").size(), 2) << "no event for the view that stays";
}

// Offsets and target count the tabs shown, not the entries stored, and the target is a gap counted
// before anything is taken out. Moving {0} to 3 in "ABC" therefore puts A behind C, and 3 is a
// valid target for three tabs while 4 is not.
TEST(FocusList, ReorderMovesTabsById)
{
    struct Case {
        const char *name;
        const char *list;
        QSet<int> offsets;
        int target;
        bool accepted;
        const char *expected;
    };
    // For "A?BC" the tabs are A, B and C. Offset 2 is C and target 1 is the gap before B, so C
    // lands right before B in the stored list and the deleted entry keeps its place after A:
    // "A?CB". With {0, 2} to 4 in "ABCD", A and C go to the end in their old order. Moving a tab
    // onto itself counts as accepted.
    const QList<Case> cases{
        {"FirstToTheEnd", "ABC", {0}, 3, true, "BCA"},
        {"LastToTheFront", "ABC", {2}, 0, true, "CAB"},
        {"TwoKeepTheirOrder", "ABCD", {0, 2}, 4, true, "BDAC"},
        {"OntoItselfChangesNothing", "ABC", {1}, 1, true, "ABC"},
        // A deleted view at the front used to shift every offset by one.
        {"DeletedEntriesDoNotShiftTheMove", "?ABC", {0}, 3, true, "?BCA"},
        {"DeletedEntryBeforeTheTarget", "A?BC", {2}, 1, true, "A?CB"},
        {"OffsetPastTheTabsIsRefused", "ABC", {3}, 0, false, "ABC"},
        {"TargetPastTheEndIsRefused", "ABC", {0}, 4, false, "ABC"},
        {"NothingToMoveIsRefused", "ABC", {}, 0, false, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FocusFixture f;
        f.setList(c.list);
        // Kept as ids because the letters cannot tell one deleted entry from another. A refused
        // move must leave the very same ids.
        const QList<QUuid> before = f.state->settings().focusLayoutIds;
        EXPECT_EQ(f.state->moveFocusLayouts(c.offsets, c.target), c.accepted);
        // Deleted entries show as "?"; where they went is checked by position.
        QString listed;
        for (const QUuid &i : f.state->settings().focusLayoutIds) {
            const auto layout = f.state->layoutWithId(i);
            listed += layout ? layout->name : QStringLiteral("?");
        }
        EXPECT_EQ(listed, c.expected);
        EXPECT_EQ(f.onDisk().settings.focusLayoutIds, f.state->settings().focusLayoutIds);
        if (!c.accepted) {
            EXPECT_EQ(f.state->settings().focusLayoutIds, before);
        }
    }
}

// F is shown as the third tab but has no entry to move, so offset 2 is refused. As a target its
// place still counts: gap 3 lies behind F, past the two stored entries, and A simply goes to the
// end of the list, giving "BA". F is not added to the list by the move.
TEST(FocusList, AViewOfFocusItselfNotOnTheListCannotBeMoved)
{
    FocusFixture f;
    f.setList("AB");
    const Layout own = f.view(AppState::focusWorkspaceId, project(1, 900), "F");
    // Taken off the stored list behind the store's back: shown as a tab after the listed ones.
    Configuration::Settings settings = f.state->settings();
    settings.focusLayoutIds.removeAll(own.id);
    f.state->updateSettings(settings);
    ASSERT_EQ(f.shown(), "ABF");
    EXPECT_FALSE(f.state->moveFocusLayouts({2}, 0));
    EXPECT_TRUE(f.state->moveFocusLayouts({0}, 3));
    EXPECT_EQ(f.listed(), "BA");
}

// ---- Detaching panes ----------------------------------------------------------------------------

TEST(DetachPanel, TitleAndSizeComeFromTheSessionAndItsHost)
{
    struct Case {
        const char *name;
        LayoutNode root;
        int panel;
        // Runs after the view exists and before the pane is detached, and adds the sessions or
        // host sizes the case needs.
        std::function<void(ViewOps &)> given;
        // Null when the title depends on a default name. The test then checks just that it starts
        // with "Agent — " and is not the fallback for an unknown session.
        const char *title;
        QSizeF size;
    };
    // An agent window falls back to 700 by 500 and a browser window to 900 by 600; a size known
    // for the session's host replaces that. In TitledTab the pane has tabs 71 and 72 with 72
    // active, and the title comes from 72.
    const QList<Case> cases{
        {"NamedAgent", agent(1, 51), 1, [](ViewOps &f) { f.addAgent(51, "Reviewer"); }, "Agent — Reviewer",
         QSizeF(700, 500)},
        {"UnnamedAgentGetsItsHarnessName", agent(1, 51), 1, [](ViewOps &f) { f.addAgent(51); }, nullptr,
         QSizeF(700, 500)},
        {"UnknownAgent", agent(1, 51), 1, [](ViewOps &) {}, "Agent — Agent", QSizeF(700, 500)},
        // A plain terminal is not called an agent.
        {"UnnamedTerminal", agent(1, 51), 1, [](ViewOps &f) { f.addShell(51); }, "Terminal", QSizeF(700, 500)},
        {"NamedTerminal", agent(1, 51), 1, [](ViewOps &f) { f.addShell(51, QStringLiteral("logs")); },
         "Terminal — logs", QSizeF(700, 500)},
        {"AgentHostSize", agent(1, 51), 1,
         [](ViewOps &f) {
             f.addAgent(51, "a");
             f.terminals->hostSizes.insert(uuid(51), QSizeF(640, 410));
         },
         "Agent — a", QSizeF(640, 410)},
        {"TitledTab", browser(1, {71, 72}, 72), 1, [](ViewOps &f) { f.addTab(72, "Docs"); }, "Browser — Docs",
         QSizeF(900, 600)},
        {"UntitledTabShowsItsAddress", browser(1, {71}), 1,
         [](ViewOps &f) { f.addTab(71, QString(), "http://localhost:5173/"); }, "Browser — http://localhost:5173/",
         QSizeF(900, 600)},
        {"UnknownTab", browser(1, {71}), 1, [](ViewOps &) {}, "Browser — Browser", QSizeF(900, 600)},
        {"TabHostSize", browser(1, {71}), 1,
         [](ViewOps &f) {
             f.addTab(71, "t");
             f.browsers->hostSizes.insert(uuid(71), QSizeF(1200, 800));
         },
         "Browser — t", QSizeF(1200, 800)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewOps f;
        const Workspace w = f.addWorkspace("w");
        // The pane sits beside a service pane in a split, so the shape "H9(1,8)" at the end proves
        // that detaching does not take it out of its view.
        const Layout l = f.view(w.id, h(9, c.root, project(8, 900)));
        c.given(f);
        f.state->detachPanel(l.id, uuid(c.panel));
        ASSERT_EQ(f.panels->detached.size(), 1);
        const auto &d = f.panels->detached.first();
        EXPECT_EQ(d.panelId, uuid(c.panel));
        EXPECT_EQ(d.layoutId, l.id);
        if (c.title != nullptr) {
            EXPECT_EQ(d.title, c.title);
        } else {
            EXPECT_TRUE(d.title.startsWith(QStringLiteral("Agent — "))) << d.title.toStdString();
            EXPECT_NE(d.title, "Agent — Agent");
        }
        EXPECT_EQ(QSizeF(d.width, d.height), c.size);
        EXPECT_EQ(f.shapeOf(l), "H9(1,8)") << "the pane stays in its view";
    }
}

// The third argument of agent() starts the pane minimized. Detaching has to undo both that and
// full screen, and the changed layout must be saved, which is why the stored root is compared with
// the current one.
TEST(DetachPanel, LeavesFullScreenShowsAMinimizedPaneAndOpensOneWindow)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, v(9, agent(1, 51, true), project(2, 900)));
    f.addAgent(51, "a");
    f.state->setFullscreenPanelId(uuid(1));
    f.state->detachPanel(l.id, uuid(1));
    EXPECT_FALSE(f.state->fullscreenPanelId());
    EXPECT_EQ(f.shapeOf(l), "V9(1,2)");
    EXPECT_EQ(f.storedLayout(l.id)->root, f.current(l).root);
    // The first window is still recorded as open, so a second request for the same pane must not
    // reach the panel port again.
    f.state->detachPanel(l.id, uuid(1));
    EXPECT_EQ(f.panels->detached.size(), 1) << "already detached";
}

// Three ways to be turned down: a service pane, a pane id the view does not have, and a view that
// does not exist. Full screen ends in the first case even though no window follows.
TEST(DetachPanel, ServicePanesMissingViewsAndPanesAreNotDetached)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, h(9, project(1, 900), agent(2, 51)));
    f.state->setFullscreenPanelId(uuid(1));
    f.state->detachPanel(l.id, uuid(1));
    EXPECT_FALSE(f.state->fullscreenPanelId()) << "full screen is left before the kind is looked at";
    f.state->detachPanel(l.id, uuid(77));
    // Pane 2 is an agent pane that could be detached, so the unknown view id is the one thing that
    // stops this call.
    f.state->detachPanel(QUuid::createUuid(), uuid(2));
    EXPECT_TRUE(f.panels->detached.isEmpty());
}
