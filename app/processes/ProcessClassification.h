#pragma once

// What a process is and whose it is, from the rows of one reading: its kind from its command
// line, whether it descends from the program, which service's tree it runs in, whether an agent
// program outside the tree was started by us (it resumes a session, or runs our MCP server below
// it), and the one entry that stands for a running emulator. Pure functions over values; every
// walk is bounded, so a corrupt or cyclic parent map cannot stall a sample.

#include "processes/ProcessInspectorEntry.h"
#include "processes/ProcessTableRow.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bramblet {

using ParentMap = QHash<std::int32_t, std::int32_t>;
using ChildrenMap = QHash<std::int32_t, QList<const ProcessTableRow *>>;

// A running emulator as the device code found it among the rows: its main process and every
// process below it.
struct RunningDeviceProcesses {
    DevicePlatform platform = DevicePlatform::android;
    QString id;
    QString name;
    std::int32_t rootPid = 0;
    QSet<std::int32_t> pids; // the root included
    std::optional<QString> deviceSet;
    std::optional<QString> serial;
    bool operator==(const RunningDeviceProcesses &) const = default;
};

// The devices the program started, by device key, each with the time its idle shut-down is due
// (none: not planned).
using DeviceLifetimeSnapshot = QHash<QString, std::optional<QDateTime>>;

namespace processclass {

// `harnessBinaries`: the program file names of the agent harnesses, compared as stored.
ProcessKind classify(QStringView command, bool inTree, const QSet<QString> &harnessBinaries);
bool isHarnessBinary(QStringView lowerExecutable, const QSet<QString> &harnessBinaries);

// The pid is the program's, or the program is found within 128 parent links.
bool isInAppTree(std::int32_t pid, std::int32_t appPid, const ParentMap &parentOf);
// The service whose process is the pid or one of its ancestors within 96 links.
std::optional<QUuid> projectIdForProcess(std::int32_t pid, const ParentMap &parentOf,
                                         const QHash<std::int32_t, QUuid> &servicePids);
bool isAppLaunchedAgent(std::int32_t pid, QStringView command, const ChildrenMap &childrenByParent);

// "android:" or "ios:" and the device's id.
QString deviceKey(DevicePlatform platform, const QString &id);
// The memory of the root and every process below it that has not exited, each counted once; the
// children of an exited process are not followed. A process without a row counts 0.
std::uint64_t processTreeFootprintBytes(std::int32_t rootPid, const QList<ProcessTableRow> &rows);
// The entry of a running device: its root's row, the CPU of all its processes, the memory of its
// tree; "started" while the program's lifetime lists it. None when the root has no row.
std::optional<ProcessInspectorEntry> deviceEntry(const RunningDeviceProcesses &device,
                                                 const QList<ProcessTableRow> &rows,
                                                 const DeviceLifetimeSnapshot &snapshot);

// The session's subreapers (systemd --user), which adopt orphans as init does.
QSet<std::int32_t> sessionSubreapers(const QList<ProcessTableRow> &rows);
// The process's parent is gone: init or a subreaper took it over, or no row has its parent.
bool wasOrphaned(const ProcessTableRow &row, const ParentMap &parentOf, const QSet<std::int32_t> &subreapers);

ParentMap parentMap(const QList<ProcessTableRow> &rows);
ChildrenMap childrenByParent(const QList<ProcessTableRow> &rows);

} // namespace processclass

} // namespace bramblet
