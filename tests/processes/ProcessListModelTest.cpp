// The Process Manager's list as one value: scope filters, the search (words, pids, the em dash of
// entries without a service), groups of running services with their workers, the search opening
// groups by itself, strict orders with the pid as tie-break and values that are not numbers last,
// totals over the top-level rows, and the header's column choice.

#include "processes/ProcessListModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Feeds fixed process entries, view controls and a map of services to
// ProcessListModel::makeContentSnapshot and checks the snapshot that comes back. Most tests change
// one field of a ProcessListControls value, ask the fixture for a new snapshot and compare the
// visible rows through their id strings, which show both the order and how a row is nested. No
// real processes are read, so the expected orders and sums follow from the numbers in the fixture
// alone. The strict-order test builds its own larger list, and the last two also call the label,
// memory text and column choice helpers directly.
const QUuid kListWeb = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid kListApi = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a2}"));
const QUuid kListGone = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a3}"));

// Builds an entry from the values the model filters, sorts and sums. An entry given no project
// stays outside the service groups.
ProcessInspectorEntry listEntry(std::int32_t pid, ProcessKind kind, ProcessOwnership ownership, double cpu, double rss,
                                const QString &command, std::optional<QUuid> project = std::nullopt)
{
    ProcessInspectorEntry e;
    e.pid = pid;
    e.kind = kind;
    e.ownership = ownership;
    e.cpuPercent = cpu;
    e.rssMB = rss;
    e.command = command;
    e.projectId = project;
    // The elapsed time is taken from the pid, so it is repeatable and differs between entries with
    // different pids.
    e.elapsedSeconds = pid;
    e.elapsed = QString::number(pid);
    return e;
}

// Two running services (web with two workers, api alone), a stopped one with a leftover process,
// an agent, an orphaned MCP server, a defunct helper and the program itself.
struct ListFixture {
    // Each service id maps to its name and the pid of its root process; that pid picks the group's
    // root entry. nullopt means the service is not running.
    ProcessListServices services{{kListWeb, {QStringLiteral("Web"), 100}},
                                 {kListApi, {QStringLiteral("Api"), 200}},
                                 {kListGone, {QStringLiteral("Gone"), std::nullopt}}};
    // The entries are deliberately not in CPU order, so the expected rows appear only if the model
    // sorts. Tests also reach into this list by index (0, 5 and 7), so add new entries at the end.
    QList<ProcessInspectorEntry> entries{
        listEntry(100, ProcessKind::projectProcess, ProcessOwnership::inTree, 5, 100, "npm run dev", kListWeb),
        listEntry(101, ProcessKind::projectProcess, ProcessOwnership::inTree, 20, 300, "node vite.js", kListWeb),
        listEntry(102, ProcessKind::other, ProcessOwnership::inTree, 1, 50, "esbuild --service", kListWeb),
        listEntry(200, ProcessKind::projectProcess, ProcessOwnership::inTree, 2, 40, "python api.py", kListApi),
        listEntry(300, ProcessKind::projectProcess, ProcessOwnership::inTree, 3, 30, "sleep 9", kListGone),
        listEntry(400, ProcessKind::agentCli, ProcessOwnership::inTree, 50, 500, "claude-like --resume"),
        listEntry(500, ProcessKind::mcp, ProcessOwnership::suspectedOrphan, 0.5, 60, "bramblet-mcp"),
        listEntry(612, ProcessKind::cefHelper, ProcessOwnership::inTree, 0, 10, "helper --type=gpu"),
        listEntry(1, ProcessKind::bramblet, ProcessOwnership::inTree, 7, 200, "bramblet"),
    };
    // Index 7 is pid 612, the helper that the search for "DEF" has to find.
    ListFixture() { entries[7].isDefunct = true; }

    ProcessManagerContentSnapshot snapshot(const ProcessListControls &controls) const
    {
        return ProcessListModel::makeContentSnapshot(entries, controls, services);
    }
};

// An id is "process:" plus the pid for a lone process, "group:" plus the group id for a group, and
// "child:" plus the group id and pid for a worker in an opened group.
QStringList rowIds(const ProcessManagerContentSnapshot &snapshot)
{
    QStringList ids;
    for (const ProcessListRow &row : snapshot.visibleRows)
        ids << row.id();
    return ids;
}

// Group ids carry the uuid in upper case, although the constants above are parsed from lower case.
// The comparisons are case-sensitive, so the spelling matters.
const QString kWebGroup = QStringLiteral("project:00000000-0000-0000-0000-0000000000A1");
const QString kApiGroup = QStringLiteral("project:00000000-0000-0000-0000-0000000000A2");

TEST(ProcessListModel, GroupsGatherARunningServicesProcessesUnderItsRoot)
{
    ListFixture f;
    const ProcessManagerContentSnapshot s = f.snapshot({});
    // Busiest first; a service that is not running has no group, its process stands alone.
    EXPECT_EQ(rowIds(s),
              (QStringList{"process:400", "group:" + kWebGroup, "process:1", "process:300", "group:" + kApiGroup,
                           "process:500", "process:612"}));
    // Stops the test before the indexing below if the count is wrong. With exactly two groups, the
    // next line can find web without relying on their order.
    ASSERT_EQ(s.groups.size(), 2);
    const ProcessGroup web = s.groups[0].id == kWebGroup ? s.groups[0] : s.groups[1];
    EXPECT_EQ(web.rootEntry.pid, 100);
    EXPECT_EQ(web.childEntries.size(), 2);
    EXPECT_EQ(web.childEntries[0].pid, 101); // busiest child first
    // The root counts towards its own group: 5 + 20 + 1 = 26 for CPU and 100 + 300 + 50 = 450 for
    // memory.
    EXPECT_DOUBLE_EQ(web.aggregateCPU, 26);
    EXPECT_DOUBLE_EQ(web.aggregateRSS, 450);
    EXPECT_EQ(web.commandSummary, QStringLiteral("npm run dev"));
    // Top-level rows only: groups count once, their workers never.
    EXPECT_EQ(s.visibleCount, 7);
    EXPECT_EQ(s.orphanCountVisible, 1);
    EXPECT_DOUBLE_EQ(s.totalCPU, 50 + 26 + 7 + 3 + 2 + 0.5 + 0);
}

TEST(ProcessListModel, ExpandedGroupsListTheirWorkersAndRawModeListsEveryProcess)
{
    ListFixture f;
    ProcessListControls controls;
    // Takes the bare group id, without the "group:" prefix used in row ids.
    controls.expandedGroupIds = {kWebGroup};
    // Skips row 0, the agent at 50, and takes web with its two workers; 101 at 20 comes before 102
    // at 1.
    EXPECT_EQ(rowIds(f.snapshot(controls)).mid(1, 3),
              (QStringList{"group:" + kWebGroup, "child:" + kWebGroup + ":101", "child:" + kWebGroup + ":102"}));
    controls.displayMode = ProcessManagerDisplayMode::raw;
    const ProcessManagerContentSnapshot raw = f.snapshot(controls);
    EXPECT_EQ(raw.visibleCount, f.entries.size());
    EXPECT_EQ(raw.visibleRows.size(), f.entries.size());
    EXPECT_EQ(raw.groups.size(), 2); // still known, for the selected group's details
}

struct ListSearchCase {
    const char *name;
    const char *query;
    QStringList rows;
    QStringList autoExpanded;
};

class ProcessListSearch : public ::testing::TestWithParam<ListSearchCase> {};

TEST_P(ProcessListSearch, MatchesWordsPidsAndLabels)
{
    ListFixture f;
    ProcessListControls controls;
    // The controls expand no group themselves, so any child row in the result was opened by the
    // search.
    controls.searchQuery = QString::fromUtf8(GetParam().query);
    const ProcessManagerContentSnapshot s = f.snapshot(controls);
    EXPECT_EQ(rowIds(s), GetParam().rows);
    EXPECT_EQ(QStringList(s.autoExpandedGroupIds.cbegin(), s.autoExpandedGroupIds.cend()), GetParam().autoExpanded);
}

// Blank text, even with a line break, filters nothing. "DEF" shows that case is ignored, and "12"
// that part of a pid is enough, since only 612 contains it. The dash leaves out pid 300, whose
// stopped service still gives it a label. For "esbuild", worker 102 is listed but its sibling 101
// is not.
INSTANTIATE_TEST_SUITE_P(
    Queries, ProcessListSearch,
    ::testing::Values(
        ListSearchCase{"blank",
                       " \n ",
                       {"process:400", "group:" + kWebGroup, "process:1", "process:300", "group:" + kApiGroup,
                        "process:500", "process:612"},
                       {}},
        ListSearchCase{"defunct", "DEF", {"process:612"}, {}}, ListSearchCase{"pidDigits", "12", {"process:612"}, {}},
        ListSearchCase{"chromium", "chrom", {"process:612"}, {}}, ListSearchCase{"orphan", "orph", {"process:500"}, {}},
        ListSearchCase{"noService", "\u2014", {"process:400", "process:1", "process:500", "process:612"}, {}},
        // Only groups answer to "intree"; an entry's label is "In-Tree".
        ListSearchCase{"everyGroup", "intree", {"group:" + kWebGroup, "group:" + kApiGroup}, {}},
        // A matching worker opens its group and only it is listed below.
        ListSearchCase{"worker", "esbuild", {"group:" + kWebGroup, "child:" + kWebGroup + ":102"}, {kWebGroup}}),
    caseName);

TEST(ProcessListModel, ScopeFiltersKeepTheirOwnKindsAndOwnerships)
{
    ListFixture f;
    ProcessListControls controls;
    controls.ownershipFilter = ProcessOwnershipFilter::orphans;
    EXPECT_EQ(rowIds(f.snapshot(controls)), QStringList{"process:500"});
    // Ownership goes back to all so that the next checks measure the kind filter alone.
    controls.ownershipFilter = ProcessOwnershipFilter::all;
    controls.kindFilter = ProcessKindFilter::project;
    // The esbuild worker (kind other) is out of scope, so web's group has one worker less.
    const ProcessManagerContentSnapshot s = f.snapshot(controls);
    // Without esbuild web still uses 5 + 20 = 25, so it stays ahead of 300 at 3 and api at 2.
    EXPECT_EQ(rowIds(s), (QStringList{"group:" + kWebGroup, "process:300", "group:" + kApiGroup}));
    controls.kindFilter = ProcessKindFilter::agents;
    EXPECT_EQ(rowIds(f.snapshot(controls)), QStringList{"process:400"});
}

// Pids fall as i rises, so equal values arrive in the reverse of the expected order. For example,
// i = 3 and i = 6 both have CPU 0 as pids 997 and 994, and 994 must come first; keeping the input
// order would fail.
TEST(ProcessListModel, OrdersAreStrictWithPidTieBreakAndNotANumberLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<ProcessInspectorEntry> entries;
    // Many near-equal and equal values, some not numbers: a sort over an order that is not strict
    // would read past the list (ASan) or scramble it.
    for (int i = 0; i < 200; ++i)
        entries << listEntry(1000 - i, ProcessKind::other, ProcessOwnership::external,
                             i % 7 == 0 ? nan : (i % 3) * 0.001, i % 5 == 0 ? -1 : i, QStringLiteral("x"));
    // Reversing the direction must flip the numbers only: ties still go by rising pid and NaN
    // still comes last.
    for (ProcessSortDirection direction : {ProcessSortDirection::descending, ProcessSortDirection::ascending}) {
        ProcessListControls controls;
        controls.sortDirection = direction;
        const ProcessManagerContentSnapshot s = ProcessListModel::makeContentSnapshot(entries, controls, {});
        ASSERT_EQ(s.visibleRows.size(), entries.size());
        bool seenNaN = false;
        for (qsizetype i = 1; i < s.visibleRows.size(); ++i) {
            const ProcessInspectorEntry &a = s.visibleRows[i - 1].entry;
            const ProcessInspectorEntry &b = s.visibleRows[i].entry;
            // Once set this stays set, so a number anywhere after the first NaN fails, not just
            // one right behind it.
            seenNaN = seenNaN || std::isnan(a.cpuPercent);
            EXPECT_FALSE(seenNaN && !std::isnan(b.cpuPercent)) << "a number after one that is not";
            // NaN never equals itself, so two NaN rows need their own test to count as a tie.
            if (a.cpuPercent == b.cpuPercent || (std::isnan(a.cpuPercent) && std::isnan(b.cpuPercent))) {
                EXPECT_LT(a.pid, b.pid);
            } else if (!std::isnan(b.cpuPercent)) {
                EXPECT_EQ(a.cpuPercent > b.cpuPercent, direction == ProcessSortDirection::descending);
            }
        }
        // Negative and not-a-number values add nothing.
        double expected = 0;
        // One NaN let into the sum would turn the whole total into NaN, which no comparison
        // accepts as equal.
        for (const ProcessInspectorEntry &e : entries)
            expected += std::isnan(e.cpuPercent) || e.cpuPercent < 0 ? 0 : e.cpuPercent;
        EXPECT_DOUBLE_EQ(s.totalCPU, expected);
    }
}

TEST(ProcessListModel, KindsSortByTheirLabelsAndHeaderClicksPickDirections)
{
    ListFixture f;
    ProcessListControls controls;
    ProcessListModel::selectSortColumn(controls, ProcessSortColumn::kind);
    EXPECT_EQ(controls.sortDirection, ProcessSortDirection::ascending);
    // Raw mode is needed for the "Other" label: its only process is a web worker, hidden while the
    // group is closed.
    controls.displayMode = ProcessManagerDisplayMode::raw;
    QStringList labels;
    // The loop binds to a data member of the temporary snapshot, which keeps the whole snapshot
    // alive until the loop ends.
    for (const ProcessListRow &row : f.snapshot(controls).visibleRows)
        if (!labels.contains(ProcessListModel::kindLabel(row.entry.kind)))
            labels << ProcessListModel::kindLabel(row.entry.kind);
    EXPECT_EQ(labels, (QStringList{"Agent", "Chromium", "Core", "MCP", "Other", "Project"}));
    // Choosing the current column again flips its direction.
    ProcessListModel::selectSortColumn(controls, ProcessSortColumn::kind);
    EXPECT_EQ(controls.sortDirection, ProcessSortDirection::descending);
    ProcessListModel::selectSortColumn(controls, ProcessSortColumn::memory);
    EXPECT_EQ(controls.sortDirection, ProcessSortDirection::descending);
    // A newly chosen column starts with its own direction: command begins ascending although the
    // previous one was descending.
    ProcessListModel::selectSortColumn(controls, ProcessSortColumn::command);
    EXPECT_EQ(controls.sortDirection, ProcessSortDirection::ascending);
}

TEST(ProcessListModel, LabelsAndMemoryTexts)
{
    ListFixture f;
    EXPECT_EQ(ProcessListModel::projectLabel(f.entries[5], f.services), QStringLiteral("\u2014"));
    EXPECT_EQ(ProcessListModel::projectLabel(f.entries[0], f.services), QStringLiteral("Web"));
    ProcessInspectorEntry unknown = f.entries[0];
    // A fresh random id is not in the services map, which is a different case from having no
    // project at all.
    unknown.projectId = QUuid::createUuid();
    EXPECT_EQ(ProcessListModel::projectLabel(unknown, f.services), QStringLiteral("Unknown"));
    EXPECT_EQ(ProcessListModel::memoryText(512), QStringLiteral("512.0 MB"));
    // The unit is chosen before rounding: 1023.96 is below 1024, so it stays in MB even though one
    // decimal rounds it up to 1024.0.
    EXPECT_EQ(ProcessListModel::memoryText(1023.96), QStringLiteral("1024.0 MB"));
    EXPECT_EQ(ProcessListModel::memoryText(1024), QStringLiteral("1.00 GB"));
    EXPECT_EQ(ProcessListModel::memoryText(2560), QStringLiteral("2.50 GB"));
}

} // namespace
