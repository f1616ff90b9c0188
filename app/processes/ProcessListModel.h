#pragma once

// What the Process Manager lists, as one value computed from the inspector's entries and the
// window's controls: which processes are in scope (ownership and kind filters), which match the
// search, how the processes of one running service gather under a group row, which groups a search
// opens by itself, the order of the rows under the chosen column and direction, and the totals over
// the top-level rows. The window keeps the last snapshot and rebuilds it when an input changes, so
// drawing never filters, groups or sorts.
//
// The orders are strict: equal keys fall back to the smaller pid in either direction, and a value
// that is not a number sorts after every number, so a sort never meets an inconsistent comparison.

#include "model/EnumText.h"
#include "processes/ProcessInspectorEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class ProcessManagerDisplayMode { grouped, raw };
EnumNames<ProcessManagerDisplayMode> enumNames(ProcessManagerDisplayMode);

enum class ProcessOwnershipFilter { all, inTree, orphans };
EnumNames<ProcessOwnershipFilter> enumNames(ProcessOwnershipFilter);

enum class ProcessKindFilter { all, project, agents, mcp, devices };
EnumNames<ProcessKindFilter> enumNames(ProcessKindFilter);

enum class ProcessSortColumn { pid, kind, ownership, cpu, memory, elapsed, project, command };
EnumNames<ProcessSortColumn> enumNames(ProcessSortColumn);

enum class ProcessSortDirection { ascending, descending };
EnumNames<ProcessSortDirection> enumNames(ProcessSortDirection);

// What the list needs of a service: its name and the pid of its running root process.
struct ProcessListService {
    QString name;
    std::optional<std::int32_t> pid;
};
using ProcessListServices = QHash<QUuid, ProcessListService>;

struct ProcessGroup {
    QString id; // "project:" + the service's id in upper case
    QUuid projectId;
    QString projectName;
    ProcessInspectorEntry rootEntry;
    QList<ProcessInspectorEntry> childEntries;
    double aggregateCPU = 0;
    double aggregateRSS = 0;
    QString elapsed;
    std::int64_t elapsedSeconds = 0;
    QString commandSummary;
    bool operator==(const ProcessGroup &) const = default;
};

struct ProcessListRow {
    enum class Kind { group, child, process };
    Kind kind = Kind::process;
    ProcessGroup group;          // `group`
    QString groupId;             // `child`: the owning group
    ProcessInspectorEntry entry; // `child` and `process`

    QString id() const;
    // The pid a sort falls back on (a group's root).
    std::int32_t pid() const { return kind == Kind::group ? group.rootEntry.pid : entry.pid; }
    bool operator==(const ProcessListRow &) const = default;
};

struct ProcessManagerContentSnapshot {
    QList<ProcessGroup> groups;
    QList<ProcessListRow> visibleRows;
    QSet<QString> autoExpandedGroupIds;
    double totalCPU = 0;
    double totalRSS = 0;
    qint64 visibleCount = 0;
    qint64 orphanCountVisible = 0;
};

// The window's controls that shape the list.
struct ProcessListControls {
    ProcessSortColumn sortColumn = ProcessSortColumn::cpu;
    ProcessSortDirection sortDirection = ProcessSortDirection::descending;
    ProcessManagerDisplayMode displayMode = ProcessManagerDisplayMode::grouped;
    ProcessOwnershipFilter ownershipFilter = ProcessOwnershipFilter::all;
    ProcessKindFilter kindFilter = ProcessKindFilter::all;
    QString searchQuery;
    QSet<QString> expandedGroupIds;
};

namespace ProcessListModel {

QString kindLabel(ProcessKind kind);
QString ownershipLabel(ProcessOwnership ownership);
// "—" without a service, the service's name, or "Unknown" when the service is not known.
QString projectLabel(const ProcessInspectorEntry &entry, const ProcessListServices &services);
// The search text trimmed and lower-cased; empty means no search.
QString normalizedSearch(const QString &query);

bool matchesScope(const ProcessInspectorEntry &entry, const ProcessListControls &controls);
bool entryMatchesSearch(const ProcessInspectorEntry &entry, const QString &query, const ProcessListServices &services);
bool groupMatchesSearch(const ProcessGroup &group, const QString &query, const ProcessListServices &services);

QList<ProcessGroup> buildProcessGroups(const QList<ProcessInspectorEntry> &scoped, const ProcessListControls &controls,
                                       const ProcessListServices &services);

ProcessManagerContentSnapshot makeContentSnapshot(const QList<ProcessInspectorEntry> &entries,
                                                  const ProcessListControls &controls,
                                                  const ProcessListServices &services);

// A header click: the active column flips its direction; another column becomes active with its
// own first direction (descending for CPU, memory and elapsed time, else ascending).
void selectSortColumn(ProcessListControls &controls, ProcessSortColumn column);

// Megabytes as "512.0 MB", or from 1024 up as "1.00 GB".
QString memoryText(double megabytes);

} // namespace ProcessListModel

} // namespace bramblet
