// A long random sequence of the view operations (fixed seed) against one state: after every step
// each pane tree is normalised, no view is lost, the selection names a view, and at the end what
// is on disk is what is in memory.

#include "ViewOpsFixture.h"
#include "state/SelectionStore.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

template<typename T>
const T &pick(QRandomGenerator &random, const QList<T> &items)
{
    return items.at(random.bounded(int(items.size())));
}

void collectIds(const LayoutNode &node, QList<QUuid> &ids)
{
    ids.append(node.id());
    if (const auto *s = node.asSplit()) {
        collectIds(s->first.node(), ids);
        collectIds(s->second.node(), ids);
    }
}

QList<QUuid> splitIds(const LayoutNode &node)
{
    QList<QUuid> ids;
    if (const auto *s = node.asSplit()) {
        ids.append(s->id);
        ids.append(splitIds(s->first.node()));
        ids.append(splitIds(s->second.node()));
    }
    return ids;
}

} // namespace

TEST(ViewOperationsSequence, KeepsEveryInvariant)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w", {makeService("web"), makeService("db")});
    const Workspace other = f.addWorkspace("other");
    f.addAgent(51);
    f.addAgent(52);
    f.addTab(71, "docs");
    QList<QUuid> views{
        f.view(w.id, h(1, project(2, 900), v(3, agent(4, 51), browser(5, {71, 72})))).id,
        f.view(w.id, h(1, h(6, device(2, 900), project(3, 900), {.unit = true}), project(4, 901))).id,
        f.view(other.id, v(1, project(2, 902), h(3, project(4, 903), agent(5, 52)))).id,
        f.view(AppState::focusWorkspaceId, project(1, 904)).id,
    };
    const QList<DropZone> zones{DropZone::top, DropZone::bottom, DropZone::left, DropZone::right, DropZone::center};

    QRandomGenerator random(20260317);
    for (int step = 0; step < 400; ++step) {
        const QUuid layoutId = pick(random, views);
        const Layout layout = *f.state->layoutWithId(layoutId);
        QList<QUuid> panels;
        for (const auto &p : layout.root.allPanels()) {
            panels.append(p.id);
        }
        const QList<QUuid> splits = splitIds(layout.root);
        const QUuid panel = pick(random, panels);
        const QUuid otherPanel = pick(random, panels);
        const int op = random.bounded(14);
        SCOPED_TRACE(QStringLiteral("step %1 op %2 on %3").arg(step).arg(op).arg(shapeText(layout.root)).toStdString());
        switch (op) {
        case 0:
            f.state->movePanel(layoutId, panel, otherPanel, pick(random, zones));
            break;
        case 1:
            f.state->swapPanels(layoutId, panel, otherPanel);
            break;
        case 2:
            if (!splits.isEmpty()) {
                f.state->updateLayoutRatio(layoutId, pick(random, splits), random.bounded(1.0));
            }
            break;
        case 3:
            if (!splits.isEmpty()) {
                f.state->collapseGroup(layoutId, pick(random, splits),
                                       random.bounded(2) ? CollapseTarget::second : CollapseTarget::first);
            }
            break;
        case 4:
            f.state->expandPanel(layoutId, panel);
            break;
        case 5:
            if (layout.root.panelCount() < 7) {
                f.state->splitPanel(layoutId, panel, QUuid::createUuid(), pick(random, zones));
            }
            break;
        case 6:
            f.state->setDeviceUnitAxis(layoutId, panel,
                                       random.bounded(2) ? SplitAxis::vertical : SplitAxis::horizontal);
            break;
        case 7:
            f.state->selectLayout(layoutId,
                                  random.bounded(2) ? LayoutSwitchSource::click : LayoutSwitchSource::shortcut);
            break;
        case 8:
            f.state->addLayoutToFocus(layoutId);
            break;
        case 9:
            f.state->removeLayoutFromFocus(layoutId);
            break;
        case 10: {
            const qsizetype tabs = f.state->focusLayouts().size();
            f.state->moveFocusLayouts({random.bounded(int(tabs) + 1)}, random.bounded(int(tabs) + 2));
            break;
        }
        case 11:
            f.panels->selection = {panel, otherPanel};
            f.panels->selectionLayout = layoutId;
            f.state->movePanel(layoutId, panel, pick(random, panels), pick(random, zones));
            break;
        case 12:
            f.state->detachPanel(layoutId, panel);
            break;
        default:
            f.state->selectionStore().setSelectedWorkspaceId(random.bounded(2) ? w.id : AppState::focusWorkspaceId);
            StateHarness::settle();
            break;
        }

        ASSERT_EQ(f.state->layouts().size(), views.size()) << "no view lost";
        for (const QUuid &id : views) {
            const auto current = f.state->layoutWithId(id);
            ASSERT_TRUE(current) << "view lost";
            ASSERT_EQ(current->root, current->root.normalized()) << shapeText(current->root).toStdString();
            ASSERT_EQ(current->root, current->root.normalizingMinimized(false));
            ASSERT_GE(current->root.panelCount(), 1);
            QList<QUuid> ids;
            collectIds(current->root, ids);
            ASSERT_EQ(QSet<QUuid>(ids.cbegin(), ids.cend()).size(), ids.size()) << "no node id twice";
        }
        if (const auto selected = f.state->selectionStore().selectedLayoutId()) {
            ASSERT_TRUE(f.state->layoutWithId(*selected)) << "the selection names a view";
        }
        const QList<QUuid> focus = f.state->settings().focusLayoutIds;
        ASSERT_EQ(QSet<QUuid>(focus.cbegin(), focus.cend()).size(), focus.size()) << "no id listed twice";
    }
    for (const QUuid &id : views) {
        EXPECT_EQ(f.storedLayout(id)->root, f.state->layoutWithId(id)->root);
    }
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, f.state->settings().focusLayoutIds);
}
