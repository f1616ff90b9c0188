// A long random sequence of view and pane operations with a fixed seed: after every step each
// tree is normalised with unique pane ids, no view disappears except through an operation that
// may delete it, and the selection names a view on screen (or none). What is on disk matches.

#include "PaneOpsFixture.h"
#include "state/SelectionStore.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// The world under test and the source of its random choices. The choices are indexes into lists,
// not ids, so a build repeats the same choices even though new panes and views get random ids.
struct Sequence {
    PaneWorld f;
    QRandomGenerator random{20261217};
    QList<Workspace> workspaces;

    Sequence()
    {
        // The number ranges keep the kinds apart: services from 90, agents from 60, tabs from 70,
        // splits from 10 and panes from 1. No pane number is used in two views.
        workspaces.append(f.addWorkspace("A", {90, 91, 92}));
        workspaces.append(f.addWorkspace("B", {93, 94}));
        f.addAgent(60);
        f.addAgent(61);
        f.addTab(70);
        f.addTab(71);
        f.addView(workspaces[0].id, h(10, project(1, 90), v(11, agent(2, 60), browser(3, {70}))), "a1");
        f.addView(workspaces[0].id, v(20, project(4, 91), v(21, project(5, 92), agent(6, 61))), "a2");
        f.addView(workspaces[1].id, h(30, project(7, 93), browser(8, {71})), "b1");
        // Service 94 belongs to workspace B, but the view itself is filed under the Focus
        // workspace.
        f.addView(AppState::focusWorkspaceId, project(9, 94), "focus");
        f.show(workspaces[0].id, f.state->layouts().first().id);
    }

    // Gives 0 to n - 1, so pick(12) == 0 holds about once in twelve calls. The callers use the
    // result as a list index, so n must be at least 1.
    int pick(int n) { return int(random.bounded(quint32(n))); }
    Layout anyView()
    {
        // Needs at least one view; step() makes one and returns early when there is none.
        const QList<Layout> &all = f.state->layouts();
        return all.at(pick(int(all.size())));
    }
    QUuid anyPanel(const Layout &view)
    {
        const QList<LayoutNode::PanelNode> panels = view.root.allPanels();
        // Now and then a pane that no view holds.
        return pick(12) == 0 ? QUuid::createUuid() : panels.at(pick(int(panels.size()))).id;
    }
    QUuid anyWorkspace()
    {
        // One time in four the Focus workspace, otherwise A or B with equal odds.
        return pick(4) == 0 ? AppState::focusWorkspaceId : workspaces.at(pick(int(workspaces.size()))).id;
    }

    // Runs one operation; returns its name and the views it may delete.
    std::pair<QString, QSet<QUuid>> step()
    {
        AppState &s = *f.state;
        if (s.layouts().isEmpty()) {
            s.createNewView(workspaces.first().id);
            return {"new view", {}};
        }
        // A copy, so its id and tree can still be read after the operation has changed or deleted
        // the view.
        const Layout view = anyView();
        const QUuid panel = anyPanel(view);
        const QList<DropZone> edges{DropZone::top, DropZone::bottom, DropZone::left, DropZone::right};
        switch (pick(16)) {
        case 0:
            // Without a pane the request is for the view as a whole. Closing may delete the view
            // in both forms, so its id is returned either way.
            s.closePanelOrLayout(pick(3) == 0 ? std::nullopt : std::optional(panel), view.id);
            return {"close", {view.id}};
        case 1:
            s.reopenClosedLayout();
            return {"reopen", {}};
        case 2:
            s.removePanel(view.id, panel);
            // Nothing may be deleted here: taking out a view's only pane leaves a new empty pane
            // in its place.
            return {"remove pane", {}};
        case 3:
            s.toggleMinimizePanel(view.id, panel);
            return {"minimize", {}};
        case 4:
            s.toggleCollapsePanel(view.id, panel);
            return {"solo", {}};
        case 5: {
            const QList<Layout> tabs = s.layoutsInWorkspace(view.workspaceId);
            // The source index ends at size - 1, but the destination may equal size, which is the
            // place after the last tab.
            s.reorderLayouts({pick(int(tabs.size()))}, pick(int(tabs.size()) + 1), view.workspaceId);
            return {"reorder", {}};
        }
        case 6: {
            const Layout target = anyView();
            // Looked up before the move, since an emptied source view is deleted by it. A pane
            // that no view holds has no source, and then no view may disappear.
            const auto source = s.layoutAndTargetsForPanel(panel);
            s.movePanelsToLayout(panel, target.id);
            return {"move into view", source ? QSet<QUuid>{source->first.id} : QSet<QUuid>{}};
        }
        case 7: {
            const auto source = s.layoutAndTargetsForPanel(panel);
            s.createLayoutFromPanel(panel, anyWorkspace());
            return {"new view from panes", source ? QSet<QUuid>{source->first.id} : QSet<QUuid>{}};
        }
        case 8: {
            const QList<LayoutNode::PanelNode> panels = view.root.allPanels();
            QSet<QUuid> chosen;
            for (const auto &p : panels) {
                // Every pane is chosen with even odds, so the selection can be empty, partial or
                // the whole view. The drop target may lie inside the moved block, which the state
                // has to refuse without harm to the tree.
                if (pick(2) == 0) {
                    chosen.insert(p.id);
                }
            }
            s.setPanelSelection(view.id, chosen);
            s.movePanelGroup(s.panelActionTargets(panel, view, true), view, anyPanel(view), edges.at(pick(4)));
            return {"move block", {}};
        }
        case 9:
        // Two of the sixteen values lead to a split, so panes are added often enough to feed the
        // operations that take them out.
        case 10:
            s.splitPanel(view.id, panel, QUuid::createUuid(), edges.at(pick(4)));
            return {"split", {}};
        case 11:
            s.setPanelMinimized(view.id, panel, pick(2) == 0);
            return {"set minimized", {}};
        case 12:
            s.minimizePanelGroup(view.id, panel);
            return {"minimize group", {}};
        case 13:
            // Views of the Focus workspace are left where they are. For the others the target can
            // be the workspace they are already in.
            if (view.workspaceId != AppState::focusWorkspaceId) {
                s.moveLayoutToWorkspace(view.id, workspaces.at(pick(int(workspaces.size()))).id);
            }
            return {"move view", {}};
        case 14:
            s.selectLayout(anyView().id, LayoutSwitchSource::click);
            // The chosen view may belong to a workspace that is not shown. Revealing it then
            // brings the selection back to the rule checked after the step, that the selected view
            // is on the shown tab bar.
            if (const auto selected = s.selectedLayout(); selected && !onScreen(*selected)) {
                s.revealLayout(*selected);
            }
            return {"select", {}};
        default:
            // The view selection is not touched here; the state has to adjust it by the time the
            // step is settled.
            s.selectionStore().setSelectedWorkspaceId(anyWorkspace());
            return {"switch workspace", {}};
        }
    }

    bool onScreen(const Layout &layout) const
    {
        const AppState &s = *f.state;
        // With Focus selected, membership in focusLayouts() decides; otherwise the view's own
        // workspace must be the selected one.
        if (s.isFocusWorkspaceSelected()) {
            const QList<Layout> focus = s.focusLayouts();
            return std::any_of(focus.cbegin(), focus.cend(), [&](const Layout &l) { return l.id == layout.id; });
        }
        return s.selectionStore().selectedWorkspaceId() == layout.workspaceId;
    }
};

} // namespace

TEST(PaneOpsSequence, KeepsTreesViewsAndSelectionSound)
{
    Sequence q;
    AppState &s = *q.f.state;
    for (int i = 0; i < 400; ++i) {
        QSet<QUuid> before;
        for (const Layout &l : s.layouts()) {
            before.insert(l.id);
        }
        const auto [name, mayDelete] = q.step();
        // The checks below must see the state after its follow-up work, so settling comes before
        // them.
        StateHarness::settle();
        SCOPED_TRACE(QStringLiteral("step %1: %2").arg(i).arg(name).toStdString());

        QSet<QUuid> after;
        for (const Layout &l : s.layouts()) {
            ASSERT_FALSE(after.contains(l.id)) << "a view twice";
            after.insert(l.id);
            // Normalising a tree again must change nothing; a leftover from an operation would
            // show as a difference.
            ASSERT_EQ(l.root, l.root.normalized()) << shape(l.root);
            // Started anew for each view, so the ids are checked for repeats within a view and not
            // across views.
            QSet<QUuid> ids;
            for (const auto &p : l.root.allPanels()) {
                ASSERT_FALSE(ids.contains(p.id)) << "a pane twice in " << shape(l.root);
                ids.insert(p.id);
            }
        }
        // Views that were there before and are not now. If the step began with a and b and ended
        // with a and c, b must be in mayDelete, while the new c needs no permission.
        for (const QUuid &id : before - after) {
            ASSERT_TRUE(mayDelete.contains(id)) << "a view was lost";
        }
        if (const auto selected = s.selectionStore().selectedLayoutId()) {
            const auto layout = s.layoutWithId(*selected);
            ASSERT_TRUE(layout) << "the selection names a missing view";
            ASSERT_TRUE(q.onScreen(*layout)) << "the selected view is not on the shown tab bar";
        }
    }
    // What is on disk is what is in memory.
    const Configuration disk = q.f.onDisk();
    // Equal counts plus a stored match for each view in memory also rule out leftover views in the
    // folder.
    ASSERT_EQ(disk.layouts.size(), s.layouts().size());
    for (const Layout &l : s.layouts()) {
        const auto stored = q.f.storedLayout(l.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->root, l.root);
        EXPECT_EQ(stored->workspaceId, l.workspaceId);
    }
}
