/*
 * Builds a snapshot in a fixed order: scope filter, groups from everything in scope, then search,
 * sort and totals. Because groups form before the search, a group keeps all its members and its
 * full totals even when a single child matches. One RowOrder made from the controls sorts entries,
 * group children and top-level rows alike, and the search functions expect a query that went
 * through normalizedSearch. No state is kept between calls; selectSortColumn edits the controls
 * from which the next snapshot is built.
 */
#include "processes/ProcessListModel.h"

#include "model/Json.h"

#include <QCollator>

#include <algorithm>
#include <cmath>
#include <variant>

namespace bramblet {

EnumNames<ProcessManagerDisplayMode> enumNames(ProcessManagerDisplayMode)
{
    using M = ProcessManagerDisplayMode;
    static constexpr EnumName<ProcessManagerDisplayMode> names[] = {{M::grouped, "Grouped"}, {M::raw, "Raw"}};
    return names;
}

EnumNames<ProcessOwnershipFilter> enumNames(ProcessOwnershipFilter)
{
    using F = ProcessOwnershipFilter;
    static constexpr EnumName<ProcessOwnershipFilter> names[] = {
        {F::all, "All"}, {F::inTree, "In-Tree"}, {F::orphans, "Orphans"}};
    return names;
}

EnumNames<ProcessKindFilter> enumNames(ProcessKindFilter)
{
    using F = ProcessKindFilter;
    static constexpr EnumName<ProcessKindFilter> names[] = {
        {F::all, "All"}, {F::project, "Project"}, {F::agents, "Agents"}, {F::mcp, "MCP"}, {F::devices, "Devices"}};
    return names;
}

EnumNames<ProcessSortColumn> enumNames(ProcessSortColumn)
{
    using C = ProcessSortColumn;
    static constexpr EnumName<ProcessSortColumn> names[] = {
        {C::pid, "pid"},       {C::kind, "kind"},       {C::ownership, "ownership"}, {C::cpu, "cpu"},
        {C::memory, "memory"}, {C::elapsed, "elapsed"}, {C::project, "project"},     {C::command, "command"}};
    return names;
}

EnumNames<ProcessSortDirection> enumNames(ProcessSortDirection)
{
    using D = ProcessSortDirection;
    static constexpr EnumName<ProcessSortDirection> names[] = {{D::ascending, "ascending"},
                                                               {D::descending, "descending"}};
    return names;
}

// The prefix and the group id keep rows apart when they share a pid: pid 42 is "process:42" on its
// own, but "child:", the group's id and ":42" inside a group. A process that moves into or out of
// a group therefore changes its row id.
QString ProcessListRow::id() const
{
    switch (kind) {
    case Kind::group:
        return QStringLiteral("group:") + group.id;
    case Kind::child:
        return QStringLiteral("child:") + groupId + u':' + QString::number(entry.pid);
    case Kind::process:
        break;
    }
    return QStringLiteral("process:") + QString::number(entry.pid);
}

namespace ProcessListModel {

namespace {

// For totals only: one NaN would turn a whole sum into NaN, and a negative reading would lower it,
// so both count as 0. The entry keeps its raw value, which is what its own sort key uses.
double summable(double value)
{
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

// Lower-cases the candidate but not the query. A query with a capital letter can't match here, so
// callers pass the normalized one.
bool contains(const QString &candidate, const QString &query)
{
    return candidate.toLower().contains(query);
}

// The key of one row under one column: a number or a text.
using SortKey = std::variant<double, QString>;

// Orders entries and rows under one column and direction. Each item is reduced to a key by one of
// the two key overloads, and before compares the keys, with the pid as tie-break.
class RowOrder {
public:
    RowOrder(const ProcessListControls &controls, const ProcessListServices &services)
        : m_column(controls.sortColumn)
        , m_ascending(controls.sortDirection == ProcessSortDirection::ascending)
        , m_services(services)
    {
        // Texts that differ only in case count as equal and are then ordered by pid.
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    // The column alone decides whether the key is a number or a text, so all keys of one sort hold
    // the same alternative. A new column must keep this, since before reads the second key with
    // the type of the first.
    SortKey key(const ProcessInspectorEntry &entry) const
    {
        switch (m_column) {
        case ProcessSortColumn::pid:
            return double(entry.pid);
        case ProcessSortColumn::kind:
            // Sorts by the label the user reads, not by enum position: ascending gives Agent,
            // Chromium, Core, Device, MCP, Other, Project.
            return kindLabel(entry.kind);
        case ProcessSortColumn::ownership:
            return ownershipLabel(entry.ownership);
        case ProcessSortColumn::cpu:
            return entry.cpuPercent;
        case ProcessSortColumn::memory:
            return entry.rssMB;
        case ProcessSortColumn::elapsed:
            return double(entry.elapsedSeconds);
        case ProcessSortColumn::project:
            return projectLabel(entry, m_services);
        case ProcessSortColumn::command:
            break;
        }
        return entry.command;
    }

    // Group rows and single processes are sorted in one list, so for each column a group must
    // yield the same key type as an entry does. Numbers for CPU and memory are the sums over the
    // group; pid, elapsed time and command come from its root.
    SortKey key(const ProcessListRow &row) const
    {
        if (row.kind != ProcessListRow::Kind::group)
            return key(row.entry);
        const ProcessGroup &group = row.group;
        switch (m_column) {
        case ProcessSortColumn::pid:
            return double(group.rootEntry.pid);
        case ProcessSortColumn::kind:
            // Fixed for every group, even if its root entry has another kind such as `other`.
            return kindLabel(ProcessKind::projectProcess);
        case ProcessSortColumn::ownership:
            return ownershipLabel(ProcessOwnership::inTree);
        case ProcessSortColumn::cpu:
            return group.aggregateCPU;
        case ProcessSortColumn::memory:
            return group.aggregateRSS;
        case ProcessSortColumn::elapsed:
            return double(group.elapsedSeconds);
        case ProcessSortColumn::project:
            return group.projectName;
        case ProcessSortColumn::command:
            break;
        }
        return group.commandSummary;
    }

    // True when the first comes before the second.
    bool before(const SortKey &a, std::int32_t pidA, const SortKey &b, std::int32_t pidB) const
    {
        // Stays 0 when both keys are NaN, which sends the pair to the pid rule. Sorted by CPU
        // descending, the values 5 (pid 20), NaN, 9 and 5 (pid 10) come out as 9, 5 (pid 10), 5
        // (pid 20), NaN.
        int order = 0;
        if (const double *x = std::get_if<double>(&a)) {
            const double y = std::get<double>(b);
            const bool xNaN = std::isnan(*x);
            const bool yNaN = std::isnan(y);
            if (xNaN != yNaN)
                return yNaN; // not a number: after every number, in either direction
            if (!xNaN)
                order = *x < y ? -1 : (*x > y ? 1 : 0);
        } else {
            order = m_collator.compare(std::get<QString>(a), std::get<QString>(b));
        }
        // Decided before the direction is applied, so flipping a column doesn't reverse rows with
        // equal keys.
        if (order == 0)
            return pidA < pidB;
        return m_ascending ? order < 0 : order > 0;
    }

    // Sorts pairs of key and original index, then moves the items into place.
    template<typename T>
    void sort(QList<T> &items) const
    {
        // Keys once per item, not once per comparison.
        QList<std::pair<SortKey, qsizetype>> keyed;
        keyed.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            keyed.append({key(items[i]), i});
        // The comparison looks up pids in items through the saved index, so items must stay
        // untouched until this sort is done. Being stable, it leaves entries with equal key and
        // equal pid in input order.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
            return before(a.first, pidOf(items[a.second]), b.first, pidOf(items[b.second]));
        });
        QList<T> sorted;
        sorted.reserve(items.size());
        // Each index occurs once in keyed, so no item is moved from twice.
        for (const auto &k : keyed)
            sorted.append(std::move(items[k.second]));
        items = std::move(sorted);
    }

private:
    static std::int32_t pidOf(const ProcessInspectorEntry &entry) { return entry.pid; }
    static std::int32_t pidOf(const ProcessListRow &row) { return row.pid(); }

    ProcessSortColumn m_column;
    bool m_ascending;
    // Held by reference: the services map must outlive this object.
    const ProcessListServices &m_services;
    QCollator m_collator;
};

// Gathers the members of one service under its root process. Returns nothing when the service is
// unknown, has no pid, or its root isn't among the members, for instance because a filter removed
// it; the members then remain ordinary process rows in the grouped list.
std::optional<ProcessGroup> makeProcessGroup(const QUuid &projectId, const QList<ProcessInspectorEntry> &members,
                                             const ProcessListServices &services, const RowOrder &order)
{
    const auto service = services.constFind(projectId);
    if (service == services.cend() || !service->pid)
        return std::nullopt;
    const auto root = std::find_if(members.cbegin(), members.cend(),
                                   [&](const ProcessInspectorEntry &e) { return e.pid == *service->pid; });
    if (root == members.cend())
        return std::nullopt;
    ProcessGroup group;
    group.id = QStringLiteral("project:") + json::uuidText(projectId);
    group.projectId = projectId;
    group.projectName = service->name;
    group.rootEntry = *root;
    // The sums include the root, while the child list leaves it out, since the group row itself
    // stands for it. A root at 10 % with children at 5 % and NaN gives an aggregate of 15 %.
    for (const ProcessInspectorEntry &member : members) {
        group.aggregateCPU += summable(member.cpuPercent);
        group.aggregateRSS += summable(member.rssMB);
        if (member.pid != root->pid)
            group.childEntries.append(member);
    }
    order.sort(group.childEntries);
    group.elapsed = root->elapsed;
    group.elapsedSeconds = root->elapsedSeconds;
    group.commandSummary = root->command;
    return group;
}

// Collects in-tree entries by project and makes a group for each project whose root is present.
// The groups come back in the order in which their projects first appear in scoped, not in the
// order of the sort column.
QList<ProcessGroup> groupsOf(const QList<ProcessInspectorEntry> &scoped, const ProcessListServices &services,
                             const RowOrder &order)
{
    QHash<QUuid, QList<ProcessInspectorEntry>> byService;
    // A QHash has no dependable iteration order, so the order of first appearance is recorded
    // separately.
    QList<QUuid> serviceOrder;
    for (const ProcessInspectorEntry &entry : scoped) {
        if (entry.ownership != ProcessOwnership::inTree || !entry.projectId)
            continue;
        // Agents, MCP servers, devices and the application's own processes stay out of groups even
        // when they carry a project id, and are listed as rows of their own.
        if (entry.kind != ProcessKind::projectProcess && entry.kind != ProcessKind::cefHelper &&
            entry.kind != ProcessKind::other)
            continue;
        auto it = byService.find(*entry.projectId);
        if (it == byService.end()) {
            serviceOrder.append(*entry.projectId);
            it = byService.insert(*entry.projectId, {});
        }
        it->append(entry);
    }
    QList<ProcessGroup> groups;
    for (const QUuid &service : serviceOrder) {
        if (std::optional<ProcessGroup> group = makeProcessGroup(service, byService.value(service), services, order))
            groups.append(std::move(*group));
    }
    return groups;
}

} // namespace

QString kindLabel(ProcessKind kind)
{
    switch (kind) {
    case ProcessKind::bramblet:
        return QStringLiteral("Core");
    case ProcessKind::projectProcess:
        return QStringLiteral("Project");
    case ProcessKind::agentCli:
        return QStringLiteral("Agent");
    case ProcessKind::mcp:
        return QStringLiteral("MCP");
    case ProcessKind::cefHelper:
        return QStringLiteral("Chromium");
    case ProcessKind::device:
        return QStringLiteral("Device");
    case ProcessKind::other:
        break;
    }
    return QStringLiteral("Other");
}

QString ownershipLabel(ProcessOwnership ownership)
{
    switch (ownership) {
    case ProcessOwnership::inTree:
        return QStringLiteral("In-Tree");
    case ProcessOwnership::suspectedOrphan:
        return QStringLiteral("Orphan");
    case ProcessOwnership::started:
        return QStringLiteral("Bramblet");
    case ProcessOwnership::external:
        break;
    }
    return QStringLiteral("External");
}

// Also serves as sort key and search text, so searching for "unknown" finds entries whose project
// id isn't in the map.
QString projectLabel(const ProcessInspectorEntry &entry, const ProcessListServices &services)
{
    if (!entry.projectId)
        return QStringLiteral("\u2014");
    const auto service = services.constFind(*entry.projectId);
    return service == services.cend() ? QStringLiteral("Unknown") : service->name;
}

QString normalizedSearch(const QString &query)
{
    return query.trimmed().toLower();
}

// An entry must pass both filters: Orphans with MCP keeps only suspected orphans of kind mcp. This
// runs before grouping, so it also decides what a group can contain.
bool matchesScope(const ProcessInspectorEntry &entry, const ProcessListControls &controls)
{
    switch (controls.ownershipFilter) {
    case ProcessOwnershipFilter::all:
        break;
    case ProcessOwnershipFilter::inTree:
        if (entry.ownership != ProcessOwnership::inTree)
            return false;
        break;
    case ProcessOwnershipFilter::orphans:
        if (entry.ownership != ProcessOwnership::suspectedOrphan)
            return false;
        break;
    }
    // Core, Chromium and Other have no filter of their own and show only under `all`. Under
    // Project, a group thus loses its Chromium and Other members, and its sums shrink accordingly.
    switch (controls.kindFilter) {
    case ProcessKindFilter::all:
        return true;
    case ProcessKindFilter::project:
        return entry.kind == ProcessKind::projectProcess;
    case ProcessKindFilter::agents:
        return entry.kind == ProcessKind::agentCli;
    case ProcessKindFilter::mcp:
        return entry.kind == ProcessKind::mcp;
    case ProcessKindFilter::devices:
        return entry.kind == ProcessKind::device;
    }
    return false;
}

// Looks for the query inside each shown text. The pid is matched as digits, so "12" finds 12, 312
// and 1204; a defunct process is also found by any part of the word, such as "def".
bool entryMatchesSearch(const ProcessInspectorEntry &entry, const QString &query, const ProcessListServices &services)
{
    if (query.isEmpty())
        return true;
    return QString::number(entry.pid).contains(query) || contains(projectLabel(entry, services), query) ||
        contains(kindLabel(entry.kind), query) || contains(ownershipLabel(entry.ownership), query) ||
        (entry.isDefunct && QStringLiteral("defunct").contains(query)) || contains(entry.command, query);
}

// A group matches through its own texts or through any one child, so a matching child is never
// hidden by a group that doesn't match itself.
bool groupMatchesSearch(const ProcessGroup &group, const QString &query, const ProcessListServices &services)
{
    if (query.isEmpty())
        return true;
    // The fixed words stand for the group's kind and ownership; "intree" lets the search work
    // without the hyphen as well.
    if (QString::number(group.rootEntry.pid).contains(query) || contains(group.projectName, query) ||
        QStringLiteral("project").contains(query) || QStringLiteral("in-tree").contains(query) ||
        QStringLiteral("intree").contains(query) || contains(group.commandSummary, query) ||
        (group.rootEntry.isDefunct && QStringLiteral("defunct").contains(query)))
        return true;
    return std::any_of(group.childEntries.cbegin(), group.childEntries.cend(),
                       [&](const ProcessInspectorEntry &child) { return entryMatchesSearch(child, query, services); });
}

QList<ProcessGroup> buildProcessGroups(const QList<ProcessInspectorEntry> &scoped, const ProcessListControls &controls,
                                       const ProcessListServices &services)
{
    return groupsOf(scoped, services, RowOrder(controls, services));
}

// Returns either a flat list of processes (raw) or group rows mixed with ungrouped processes
// (grouped). In both modes the totals and visibleCount cover the rows left by the search, without
// counting child rows separately.
ProcessManagerContentSnapshot makeContentSnapshot(const QList<ProcessInspectorEntry> &entries,
                                                  const ProcessListControls &controls,
                                                  const ProcessListServices &services)
{
    const RowOrder order(controls, services);
    const QString query = normalizedSearch(controls.searchQuery);
    QList<ProcessInspectorEntry> scoped;
    for (const ProcessInspectorEntry &entry : entries)
        if (matchesScope(entry, controls))
            scoped.append(entry);

    ProcessManagerContentSnapshot snapshot;
    if (controls.displayMode == ProcessManagerDisplayMode::raw) {
        QList<ProcessInspectorEntry> listed;
        for (const ProcessInspectorEntry &entry : std::as_const(scoped))
            if (entryMatchesSearch(entry, query, services))
                listed.append(entry);
        order.sort(listed);
        // Built from scoped, not from listed, so the groups and their sums don't depend on the
        // search. Raw mode fills them in as well but emits no group rows.
        snapshot.groups = groupsOf(scoped, services, order);
        for (const ProcessInspectorEntry &entry : std::as_const(listed)) {
            snapshot.totalCPU += summable(entry.cpuPercent);
            snapshot.totalRSS += summable(entry.rssMB);
            snapshot.orphanCountVisible += entry.ownership == ProcessOwnership::suspectedOrphan ? 1 : 0;
            ProcessListRow row;
            row.entry = entry;
            snapshot.visibleRows.append(std::move(row));
        }
        snapshot.visibleCount = listed.size();
        if (!query.isEmpty()) {
            for (const ProcessGroup &group : std::as_const(snapshot.groups))
                if (std::any_of(group.childEntries.cbegin(), group.childEntries.cend(),
                                [&](const auto &child) { return entryMatchesSearch(child, query, services); }))
                    snapshot.autoExpandedGroupIds.insert(group.id);
        }
        return snapshot;
    }

    snapshot.groups = groupsOf(scoped, services, order);
    // Pids already represented by a group, taken from all groups before the search. Without this
    // set a member would appear a second time as a process row; a member of a group that the
    // search drops isn't listed on its own either.
    QSet<std::int32_t> grouped;
    for (const ProcessGroup &group : std::as_const(snapshot.groups)) {
        grouped.insert(group.rootEntry.pid);
        for (const ProcessInspectorEntry &child : group.childEntries)
            grouped.insert(child.pid);
    }
    QList<ProcessListRow> top;
    for (const ProcessGroup &group : std::as_const(snapshot.groups)) {
        if (!groupMatchesSearch(group, query, services))
            continue;
        ProcessListRow row;
        row.kind = ProcessListRow::Kind::group;
        row.group = group;
        top.append(std::move(row));
    }
    for (const ProcessInspectorEntry &entry : std::as_const(scoped)) {
        if (grouped.contains(entry.pid) || !entryMatchesSearch(entry, query, services))
            continue;
        ProcessListRow row;
        row.entry = entry;
        top.append(std::move(row));
    }
    // Only top-level rows are sorted here. Children are inserted afterwards, directly below their
    // group, so the sort can't separate them from it.
    order.sort(top);

    if (!query.isEmpty()) {
        // Only a matching child opens a group. If just the group's name or root matches, it stays
        // closed unless the user expanded it.
        for (const ProcessGroup &group : std::as_const(snapshot.groups))
            if (std::any_of(group.childEntries.cbegin(), group.childEntries.cend(),
                            [&](const auto &child) { return entryMatchesSearch(child, query, services); }))
                snapshot.autoExpandedGroupIds.insert(group.id);
    }
    for (const ProcessListRow &row : std::as_const(top)) {
        snapshot.visibleRows.append(row);
        if (row.kind == ProcessListRow::Kind::group) {
            // The aggregate already includes every child, so the child rows below add nothing to
            // the totals. Orphans are counted only in the other branch, because groups accept
            // in-tree entries alone.
            snapshot.totalCPU += summable(row.group.aggregateCPU);
            snapshot.totalRSS += summable(row.group.aggregateRSS);
            const QString &id = row.group.id;
            if (controls.expandedGroupIds.contains(id) || snapshot.autoExpandedGroupIds.contains(id)) {
                QList<ProcessInspectorEntry> children;
                if (!query.isEmpty())
                    for (const ProcessInspectorEntry &child : row.group.childEntries)
                        if (entryMatchesSearch(child, query, services))
                            children.append(child);
                // Empty either because there is no search or because only the group row itself
                // matched. An expanded group then shows all its children rather than none; with
                // some matches it shows just those.
                if (children.isEmpty())
                    children = row.group.childEntries;
                order.sort(children);
                for (const ProcessInspectorEntry &child : std::as_const(children)) {
                    ProcessListRow childRow;
                    childRow.kind = ProcessListRow::Kind::child;
                    childRow.groupId = id;
                    childRow.entry = child;
                    snapshot.visibleRows.append(std::move(childRow));
                }
            }
        } else {
            snapshot.totalCPU += summable(row.entry.cpuPercent);
            snapshot.totalRSS += summable(row.entry.rssMB);
            snapshot.orphanCountVisible += row.entry.ownership == ProcessOwnership::suspectedOrphan ? 1 : 0;
        }
    }
    // Counts a group as one however many children are open: two groups and three single processes
    // give 5.
    snapshot.visibleCount = top.size();
    return snapshot;
}

// The earlier direction of a column isn't remembered. From CPU descending, a click on CPU gives
// ascending, a click on pid gives pid ascending, and a return to CPU starts at descending again.
void selectSortColumn(ProcessListControls &controls, ProcessSortColumn column)
{
    if (controls.sortColumn == column) {
        controls.sortDirection = controls.sortDirection == ProcessSortDirection::ascending
            ? ProcessSortDirection::descending
            : ProcessSortDirection::ascending;
        return;
    }
    controls.sortColumn = column;
    const bool busiestFirst =
        column == ProcessSortColumn::cpu || column == ProcessSortColumn::memory || column == ProcessSortColumn::elapsed;
    controls.sortDirection = busiestFirst ? ProcessSortDirection::descending : ProcessSortDirection::ascending;
}

// The unit is chosen from the unrounded value, with 1024 MB to the GB: 1536 becomes "1.50 GB".
QString memoryText(double megabytes)
{
    if (megabytes >= 1024)
        return QString::asprintf("%.2f GB", megabytes / 1024.0);
    return QString::asprintf("%.1f MB", megabytes);
}

} // namespace ProcessListModel

} // namespace bramblet
