// Reordering a workspace's view tabs and moving a view, with the services it shows, to another
// workspace; against a real profile folder.

#include "PaneOpsFixture.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

struct ReorderCase {
    const char *name;
    QList<int> sources;
    int destination;
    std::string expected; // names of W's views in tab order
};

class Reorder : public ::testing::TestWithParam<ReorderCase> {};

std::string names(const QList<Layout> &views)
{
    std::string text;
    for (const Layout &l : views) {
        text += l.name.toStdString();
    }
    return text;
}

} // namespace

TEST_P(Reorder, MovesWithListSemanticsAndRenumbersEveryView)
{
    const ReorderCase &c = GetParam();
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Workspace other = f.addWorkspace("Other");
    // W's views interleaved with another workspace's in the array; W's orders have gaps.
    QList<Layout> seeded;
    const QList<std::pair<QString, qint64>> mine{{"a", 0}, {"b", 5}, {"c", 7}, {"d", 9}};
    for (qsizetype i = 0; i < mine.size(); ++i) {
        seeded.append(makeLayout(mine[i].first, w.id, {}, mine[i].second));
        seeded.append(makeLayout(QStringLiteral("x%1").arg(i), other.id, {}, i));
    }
    for (const Layout &l : seeded) {
        f.state->addLayout(l);
    }
    QList<Layout> stored = f.state->layouts();
    for (qsizetype i = 0; i < mine.size(); ++i) {
        stored[2 * i].order = mine[i].second; // the gaps as a load would leave them
    }
    f.state->setLayouts(stored);
    const QDateTime before = QDateTime::currentDateTimeUtc();

    f.state->reorderLayouts(c.sources, c.destination, w.id);
    const QList<Layout> tabs = f.state->layoutsInWorkspace(w.id);
    EXPECT_EQ(names(tabs), c.expected);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i].order, i);
        EXPECT_GE(tabs[i].updatedAt, before);
        EXPECT_EQ(f.storedLayout(tabs[i].id)->order, i);
    }
    // The other workspace's views keep their places in the array.
    for (qsizetype i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(f.state->layouts()[2 * i + 1].name, QStringLiteral("x%1").arg(i));
        EXPECT_EQ(f.state->layouts()[2 * i].workspaceId, w.id);
    }
    EXPECT_TRUE(f.h.telemetry->events.filter("layout").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Moves, Reorder,
                         ::testing::Values(ReorderCase{"FirstToTheEnd", {0}, 4, "bcda"},
                                           ReorderCase{"LastToTheFront", {3}, 0, "dabc"},
                                           ReorderCase{"TwoKeepTheirRelativeOrder", {2, 0}, 2, "bacd"},
                                           ReorderCase{"DestinationCountsBeforeTheMove", {1}, 3, "acbd"},
                                           ReorderCase{"OntoItselfOnlyRenumbers", {1}, 1, "abcd"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MoveView, TakesTheServicesTheTargetLacksAndShowsTheViewThere)
{
    PaneWorld f;
    const Workspace from = f.addWorkspace("From", {90, 91});
    const Workspace to = f.addWorkspace("To", {92});
    for (qint64 order : {0, 1, 4}) {
        f.state->addLayout(makeLayout("there", to.id, {}, order));
    }
    QList<Layout> all = f.state->layouts();
    all[2].order = 4;
    f.state->setLayouts(all);
    const Layout stays = f.addView(from.id, project(5, 91), "stays");
    const Layout moved = f.addView(from.id, h(10, project(1, 90), project(2, 92)), "moved");
    f.show(from.id, moved.id);
    const qsizetype position = f.state->layouts().indexOf(*f.state->layoutWithId(moved.id));

    f.state->moveLayoutToWorkspace(moved.id, to.id);
    StateHarness::settle();
    const Layout now = f.view(moved.id);
    EXPECT_EQ(now.workspaceId, to.id);
    EXPECT_EQ(now.order, 5);
    EXPECT_EQ(f.state->layouts().indexOf(now), position) << "same place in the array";
    EXPECT_EQ(f.state->workspaceContainingService(uuid(90)), to.id) << "service 90 came along";
    EXPECT_EQ(f.state->workspaceContainingService(uuid(91)), from.id) << "not shown: stays";
    EXPECT_EQ(f.state->workspaceContainingService(uuid(92)), to.id);
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), to.id);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), moved.id);
    EXPECT_EQ(f.h.telemetry->events.count("layout_moved"), 1);

    const Configuration disk = f.onDisk();
    const auto stored = f.storedLayout(moved.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->workspaceId, to.id);
    for (const Workspace &w : disk.workspaces) {
        const bool has90 =
            std::any_of(w.projects.cbegin(), w.projects.cend(), [](const Service &s) { return s.id == uuid(90); });
        EXPECT_EQ(has90, w.id == to.id) << w.name.toStdString();
    }
    EXPECT_EQ(f.state->configManager().transientState().lastLayoutPerWorkspace.value(to.id), moved.id);
    EXPECT_EQ(f.shapeOf(stays.id), "5");
}

TEST(MoveView, IntoAnEmptyWorkspaceGetsOrderZeroAndNoOpsChangeNothing)
{
    PaneWorld f;
    const Workspace from = f.addWorkspace("From", {90});
    const Workspace empty = f.addWorkspace("Empty");
    f.addView(from.id, project(2, 90), "first");
    const Layout view = f.addView(from.id, project(1, 90), "second");
    ASSERT_EQ(view.order, 1);

    f.state->moveLayoutToWorkspace(view.id, from.id);              // its own workspace
    f.state->moveLayoutToWorkspace(QUuid::createUuid(), empty.id); // no such view
    EXPECT_TRUE(f.h.telemetry->events.filter("moved").isEmpty());
    EXPECT_EQ(f.view(view.id).workspaceId, from.id);

    f.state->moveLayoutToWorkspace(view.id, empty.id);
    EXPECT_EQ(f.view(view.id).order, 0);
    EXPECT_EQ(f.state->workspaceContainingService(uuid(90)), empty.id);
}
