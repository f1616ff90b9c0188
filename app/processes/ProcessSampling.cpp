/*
 * Turns one reading of the process table into the sorted list of processes that belong to the app
 * or look left behind by it, and sums such a list into a history point. buildSample sets device
 * processes aside, decides for each other row whether it is listed, under which ownership and
 * whether it may be killed, and sorts at the end. Nothing is kept between calls; facts from
 * outside the reading arrive through Input as values and callbacks. Folders are compared as text,
 * so both sides need the form canonicalFolder gives.
 */
#include "processes/ProcessSampling.h"

#include "processes/ProcessClassification.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramblet::ProcessSampling {

namespace {

// The sort key of a value: whole steps, NaN below every number (so it comes last, busiest first).
std::int64_t stepKey(double value, double step)
{
    if (std::isnan(value))
        return std::numeric_limits<std::int64_t>::min();
    // The small addend makes up for rounding in the division: 0.3 / 0.1 comes out just under 3 and
    // would otherwise land in step 2. With a step of 0.01, 12.344 and 12.349 both give 1234 and
    // tie.
    const double steps = std::floor(value / step + 1e-9);
    // Converting a double outside the integer's range is undefined, so huge and infinite values
    // are clamped first. The lower clamp stops one above the minimum, which is reserved for NaN.
    if (steps >= 9e18)
        return std::numeric_limits<std::int64_t>::max();
    if (steps <= -9e18)
        return std::numeric_limits<std::int64_t>::min() + 1;
    return std::int64_t(steps);
}

double countable(double value)
{
    // A single NaN would turn a whole sum into NaN, and a negative reading would lower it, so both
    // count as nothing.
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

} // namespace

QString canonicalFolder(const QString &path)
{
    QString expanded = path;
    // Only the user's own home is expanded: "~/src" becomes the home path plus "/src", while
    // "~name" is left as it stands.
    if (expanded == u"~" || expanded.startsWith(u"~/"))
        expanded = QDir::homePath() + expanded.mid(1);
    const QString canonical = QFileInfo(expanded).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(expanded) : canonical;
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    // Every path starts with the empty string, so without this test an empty folder would contain
    // every absolute path.
    if (folder.isEmpty())
        return false;
    // The root already ends in the separator that the general test looks for after the folder's
    // name: for "/etc" that test would find "e" and say no.
    if (folder == u"/")
        return path.startsWith(u'/');
    // For the folder "/srv/app", "/srv/app/x" has a slash at index 8 and is inside, while
    // "/srv/app2" has a "2" there and is not. The index is valid because a path that starts with
    // the folder and differs from it is longer. The folder must not end in a slash.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

void sortEntries(QList<ProcessInspectorEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProcessInspectorEntry &a, const ProcessInspectorEntry &b) {
                         const std::int64_t cpuA = stepKey(a.cpuPercent, 0.01);
                         const std::int64_t cpuB = stepKey(b.cpuPercent, 0.01);
                         if (cpuA != cpuB)
                             return cpuA > cpuB;
                         const std::int64_t memoryA = stepKey(a.rssMB, 0.1);
                         const std::int64_t memoryB = stepKey(b.rssMB, 0.1);
                         if (memoryA != memoryB)
                             return memoryA > memoryB;
                         return a.pid < b.pid;
                     });
}

ProcessInspectorSamplePoint historyPoint(const QList<ProcessInspectorEntry> &entries, const QDateTime &time)
{
    ProcessInspectorSamplePoint point;
    point.timestamp = time;
    for (const ProcessInspectorEntry &entry : entries) {
        // Suspected orphans do count towards the totals and processCount, in addition to their own
        // counter.
        if (entry.ownership == ProcessOwnership::external)
            continue;
        point.totalCPUPercent += countable(entry.cpuPercent);
        point.totalRSSMB += countable(entry.rssMB);
        point.orphanCount += entry.ownership == ProcessOwnership::suspectedOrphan ? 1 : 0;
        ++point.processCount;
    }
    return point;
}

Result buildSample(const Input &input)
{
    Result result;
    if (!input.reading.isValid()) {
        result.error = QString::fromLatin1(kReadFailure);
        return result;
    }
    const QList<ProcessTableRow> &rows = input.reading.rows;
    const ParentMap parentOf = processclass::parentMap(rows);
    const ChildrenMap children = processclass::childrenByParent(rows);
    const QSet<std::int32_t> adopters = processclass::sessionSubreapers(rows);
    // A device's processes are listed only inside its entry.
    QSet<std::int32_t> devicePids;
    if (input.findDevices) {
        for (const RunningDeviceProcesses &device : input.findDevices(rows)) {
            // The pids are withheld from the loop below even when deviceEntry yields no entry for
            // the device.
            devicePids.unite(device.pids);
            if (std::optional<ProcessInspectorEntry> entry =
                    processclass::deviceEntry(device, rows, input.deviceSnapshot))
                result.entries.append(std::move(*entry));
        }
    }
    for (const ProcessTableRow &row : rows) {
        if (devicePids.contains(row.pid))
            continue;
        const bool inTree = processclass::isInAppTree(row.pid, input.appPid, parentOf);
        ProcessInspectorEntry entry;
        entry.projectId = processclass::projectIdForProcess(row.pid, parentOf, input.servicePids);
        entry.kind = processclass::classify(row.command, inTree, input.harnessBinaries);
        // Inside the app's tree every kind is listed. Outside it only three kinds can be, each
        // after proof that it is a leftover; any other row is skipped.
        if (inTree) {
            entry.ownership = ProcessOwnership::inTree;
        } else if (entry.kind == ProcessKind::mcp || entry.kind == ProcessKind::cefHelper) {
            // A leftover of ours has lost its parent; one whose parent still runs belongs to that
            // program (another instance, any other program with a web engine, a user's own agent).
            if (!processclass::wasOrphaned(row, parentOf, adopters))
                continue;
            entry.ownership = ProcessOwnership::suspectedOrphan;
        } else if (entry.kind == ProcessKind::agentCli) {
            // The folder is looked up only for rows that pass the launch test. If it cannot be
            // looked up or read, or lies in no service's folder, the process is left out rather
            // than suspected.
            if (!processclass::isAppLaunchedAgent(row.pid, row.command, children) || !input.workingDirectoryOf)
                continue;
            const std::optional<QString> folder = input.workingDirectoryOf(row.pid);
            if (!folder)
                continue;
            const bool inServiceFolder =
                std::any_of(input.workingDirectories.cbegin(), input.workingDirectories.cend(),
                            [&](const QString &serviceFolder) { return isInsideFolder(*folder, serviceFolder); });
            if (!inServiceFolder)
                continue;
            entry.ownership = ProcessOwnership::suspectedOrphan;
            entry.workingDirectory = folder;
        } else {
            continue;
        }
        // The first match supplies the reason, so the app's own row gets its specific text before
        // the general rule for its kind is tried.
        if (row.isDefunct) {
            entry.killRestrictionReason = QStringLiteral("Defunct processes cannot be terminated directly.");
        } else if (row.pid == input.appPid) {
            entry.killRestrictionReason = QStringLiteral("Bramblet is protected.");
        } else if (entry.kind == ProcessKind::bramblet) {
            entry.killRestrictionReason = QStringLiteral("Core Bramblet processes are protected.");
        }
        // Derived from the reason, so it has to follow the tests above; a new restriction only
        // needs to set a reason. Memory is converted from KB below: 1536 becomes 1.5 MB.
        entry.isKillAllowed = !entry.killRestrictionReason;
        entry.pid = row.pid;
        entry.ppid = row.ppid;
        entry.cpuPercent = row.cpuPercent;
        entry.rssMB = double(row.rssKB) / 1024.0;
        entry.elapsed = row.elapsed;
        entry.elapsedSeconds = row.elapsedSeconds;
        entry.command = row.command;
        entry.isDefunct = row.isDefunct;
        entry.startTicks = row.startTicks;
        result.entries.append(std::move(entry));
    }
    // Device entries were appended first, so sorting the whole list is what places them among the
    // others.
    sortEntries(result.entries);
    return result;
}

} // namespace bramblet::ProcessSampling
