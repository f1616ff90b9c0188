/*
 * Derives kind, ancestry, service and device entry from one reading of the process table.
 * parentMap and childrenByParent turn the rows into lookup tables, which the upward walks
 * (isInAppTree, projectIdForProcess) and the downward walk (isAppLaunchedAgent) then follow. The
 * result of isInAppTree is the kind of answer classify takes as `inTree`, and sessionSubreapers
 * supplies the set that wasOrphaned checks. Nothing is kept between calls, so tables and rows
 * passed together should come from the same reading.
 */
#include "processes/ProcessClassification.h"

#include <QQueue>

#include <algorithm>

namespace bramblet::processclass {

bool isHarnessBinary(QStringView lowerExecutable, const QSet<QString> &harnessBinaries)
{
    // Without a slash lastIndexOf gives -1 and the whole text is the name; a path ending in a
    // slash leaves an empty name, which never matches. The caller lowercases the path first.
    const QString name = lowerExecutable.sliced(lowerExecutable.lastIndexOf(u'/') + 1).toString();
    return !name.isEmpty() && harnessBinaries.contains(name);
}

ProcessKind classify(QStringView command, bool inTree, const QSet<QString> &harnessBinaries)
{
    const QString lower = command.toString().toLower();
    const QList<QStringView> words = QStringView(lower).split(u' ', Qt::SkipEmptyParts);
    const QStringView executable = words.isEmpty() ? QStringView(lower) : words.first();
    // The program's own helpers, the MCP server agents start, and the web engine's helper processes,
    // in the order they are tried: a helper's command line may name another marker as an argument.
    struct Marker {
        QStringView text;
        ProcessKind kind;
    };
    static constexpr Marker markers[] = {
        {u"bramblet-device-watchdog", ProcessKind::bramblet},
        {u"bramblet-duo-helper", ProcessKind::bramblet},
        {u"bramblet-pty-launcher", ProcessKind::bramblet},
        {u"bramblet-job-keeper", ProcessKind::bramblet},
        {u"bramblet-mcp", ProcessKind::mcp},
        {u"cefclient helper", ProcessKind::cefHelper},
        {u"qtwebengineprocess", ProcessKind::cefHelper},
    };
    for (const Marker &marker : markers) {
        if (lower.contains(marker.text))
            return marker.kind;
    }
    // Executables inside an app bundle are not taken for a harness even when their file name
    // matches one; they fall through to the checks below.
    if (!executable.contains(u".app/contents/macos/") && isHarnessBinary(executable, harnessBinaries))
        return ProcessKind::agentCli;
    if (executable.contains(u"bramblet.app/contents/macos/bramblet") || executable.endsWith(u"/bramblet") ||
        executable == u"bramblet")
        return ProcessKind::bramblet;
    // Descent from the program decides only here, so an MCP server or harness keeps its kind
    // wherever it runs.
    return inTree ? ProcessKind::projectProcess : ProcessKind::other;
}

bool isInAppTree(std::int32_t pid, std::int32_t appPid, const ParentMap &parentOf)
{
    if (pid == appPid)
        return true;
    // With parents 50 to 40 and 40 to 10 and the program at 10, process 50 reaches it on the
    // second link. A missing row, a parent of 0 or below, or a repeated pid ends the walk with
    // false.
    QSet<std::int32_t> visited{pid};
    std::int32_t current = pid;
    for (int link = 0; link < 128; ++link) {
        const auto parent = parentOf.constFind(current);
        if (parent == parentOf.cend() || *parent <= 0)
            return false;
        if (*parent == appPid)
            return true;
        if (*parent == current || visited.contains(*parent))
            return false;
        visited.insert(*parent);
        current = *parent;
    }
    return false;
}

std::optional<QUuid> projectIdForProcess(std::int32_t pid, const ParentMap &parentOf,
                                         const QHash<std::int32_t, QUuid> &servicePids)
{
    // The nearest service wins: if 30 runs under service 20, which runs under service 10, the
    // answer for 30 is the service of 20.
    if (const auto own = servicePids.constFind(pid); own != servicePids.cend())
        return *own;
    QSet<std::int32_t> visited;
    std::int32_t current = pid;
    for (int step = 0; step < 96; ++step) {
        const auto parent = parentOf.constFind(current);
        if (parent == parentOf.cend() || *parent <= 0)
            return std::nullopt;
        if (const auto service = servicePids.constFind(*parent); service != servicePids.cend())
            return *service;
        if (visited.contains(*parent))
            return std::nullopt;
        visited.insert(*parent);
        current = *parent;
    }
    return std::nullopt;
}

bool isAppLaunchedAgent(std::int32_t pid, QStringView command, const ChildrenMap &childrenByParent)
{
    if (command.contains(u"--resume", Qt::CaseInsensitive))
        return true;
    QQueue<std::pair<std::int32_t, int>> queue;
    queue.enqueue({pid, 0});
    QSet<std::int32_t> visited{pid};
    while (!queue.isEmpty()) {
        const auto [current, depth] = queue.dequeue();
        // The children of processes at depths 0 to 5 are examined, so a match up to six levels
        // below the agent counts. Deeper entries are dequeued and skipped.
        if (depth > 5)
            continue;
        for (const ProcessTableRow *child : childrenByParent.value(current)) {
            if (child->command.contains(u"bramblet-mcp", Qt::CaseInsensitive))
                return true;
            if (!visited.contains(child->pid)) {
                visited.insert(child->pid);
                queue.enqueue({child->pid, depth + 1});
            }
        }
    }
    return false;
}

QString deviceKey(DevicePlatform platform, const QString &id)
{
    return (platform == DevicePlatform::android ? QStringLiteral("android:") : QStringLiteral("ios:")) + id;
}

std::uint64_t processTreeFootprintBytes(std::int32_t rootPid, const QList<ProcessTableRow> &rows)
{
    QHash<std::int32_t, QList<std::int32_t>> children;
    QHash<std::int32_t, std::int64_t> footprintKB;
    for (const ProcessTableRow &row : rows) {
        footprintKB.insert(row.pid, row.footprintKB);
        // An exited process keeps its footprint entry but is not linked to its parent, so the walk
        // reaches it only when it is the root itself.
        if (!row.isDefunct)
            children[row.ppid].append(row.pid);
    }
    QList<std::int32_t> stack{rootPid};
    QSet<std::int32_t> visited;
    std::uint64_t total = 0;
    while (!stack.isEmpty()) {
        const std::int32_t pid = stack.takeLast();
        if (visited.contains(pid))
            continue;
        visited.insert(pid);
        // A negative reading counts as 0 instead of wrapping to a huge unsigned value. A root of
        // 2048 KB with one live child of 1024 KB gives 3145728 bytes.
        total += std::uint64_t(std::max<std::int64_t>(0, footprintKB.value(pid))) * 1024;
        stack += children.value(pid);
    }
    return total;
}

std::optional<ProcessInspectorEntry> deviceEntry(const RunningDeviceProcesses &device,
                                                 const QList<ProcessTableRow> &rows,
                                                 const DeviceLifetimeSnapshot &snapshot)
{
    const auto root =
        std::find_if(rows.cbegin(), rows.cend(), [&](const ProcessTableRow &row) { return row.pid == device.rootPid; });
    if (root == rows.cend())
        return std::nullopt;
    const QString key = deviceKey(device.platform, device.id);
    ProcessInspectorEntry entry;
    entry.pid = device.rootPid;
    entry.ppid = root->ppid;
    entry.elapsed = root->elapsed;
    entry.elapsedSeconds = root->elapsedSeconds;
    entry.startTicks = root->startTicks;
    for (const ProcessTableRow &row : rows) {
        // CPU is summed over the pids the device code listed, while the memory below comes from
        // walking the parent links, so the two can cover different processes.
        if (device.pids.contains(row.pid))
            entry.cpuPercent += std::max(0.0, row.cpuPercent);
    }
    entry.rssMB = double(processTreeFootprintBytes(device.rootPid, rows)) / 1048576.0;
    entry.command = device.name + QStringLiteral(" (") + device.id + u')';
    entry.kind = ProcessKind::device;
    const auto planned = snapshot.constFind(key);
    // Being listed is enough for "started"; a listed device without a planned time simply gets an
    // empty shutsDownAt.
    entry.ownership = planned != snapshot.cend() ? ProcessOwnership::started : ProcessOwnership::external;
    entry.isKillAllowed = true;
    DeviceProcess process;
    process.platform = device.platform;
    process.id = device.id;
    process.name = device.name;
    process.deviceSet = device.deviceSet;
    process.serial = device.serial;
    process.processCount = device.pids.size();
    if (planned != snapshot.cend())
        process.shutsDownAt = *planned;
    entry.device = std::move(process);
    return entry;
}

QSet<std::int32_t> sessionSubreapers(const QList<ProcessTableRow> &rows)
{
    QSet<std::int32_t> found;
    for (const ProcessTableRow &row : rows) {
        const QList<QStringView> words = QStringView(row.command).split(u' ', Qt::SkipEmptyParts);
        // The flag must be the first argument, so a systemd process that has it only further along
        // is not counted.
        if (words.size() >= 2 && commandProgramName(words.at(0)) == u"systemd" && words.at(1) == u"--user")
            found.insert(row.pid);
    }
    return found;
}

bool wasOrphaned(const ProcessTableRow &row, const ParentMap &parentOf, const QSet<std::int32_t> &subreapers)
{
    return row.ppid <= 1 || subreapers.contains(row.ppid) || !parentOf.contains(row.ppid);
}

ParentMap parentMap(const QList<ProcessTableRow> &rows)
{
    ParentMap map;
    map.reserve(rows.size());
    for (const ProcessTableRow &row : rows)
        map.insert(row.pid, row.ppid);
    return map;
}

// The map holds pointers into `rows`, so the list must outlive the map and stay unmodified while
// it is used.
ChildrenMap childrenByParent(const QList<ProcessTableRow> &rows)
{
    ChildrenMap map;
    for (const ProcessTableRow &row : rows)
        map[row.ppid].append(&row);
    return map;
}

} // namespace bramblet::processclass
