#pragma once

// One sample of the process inspector, computed off the GUI thread from values only: the rows of
// a reading become entries with a kind, an ownership, their service and a kill rule, busiest
// first, and each running emulator one entry that stands for all its processes; a history point
// sums what is ours.

#include "processes/ProcessClassification.h"
#include "processes/ProcessInspectorEntry.h"
#include "processes/ProcessTable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

namespace ProcessSampling {

struct Input {
    ProcessTable::Reading reading;
    std::int32_t appPid = 0;
    QHash<std::int32_t, QUuid> servicePids;
    QSet<QString> workingDirectories; // canonical folders of the services
    QSet<QString> harnessBinaries;
    // The current folder of a process (canonical); none when it cannot be read.
    std::function<std::optional<QString>(std::int32_t)> workingDirectoryOf;
    // The running emulators among the rows; none: devices are not looked for.
    std::function<QList<RunningDeviceProcesses>(const QList<ProcessTableRow> &)> findDevices;
    DeviceLifetimeSnapshot deviceSnapshot;
};

struct Result {
    QList<ProcessInspectorEntry> entries;
    std::optional<QString> error;
};

inline constexpr auto kReadFailure = "Failed to read process table via ps.";

Result buildSample(const Input &input);

// Busiest first: CPU in steps of 0.01 percent, then memory in steps of 0.1 MB, then the pid. The
// steps make it a strict order (near-equal values tie rather than chain), and a value that is not
// a number sorts after every number. Stable.
void sortEntries(QList<ProcessInspectorEntry> &entries);

ProcessInspectorSamplePoint historyPoint(const QList<ProcessInspectorEntry> &entries, const QDateTime &time);

// The folder of `path` with links resolved, or the cleaned path when it does not exist.
QString canonicalFolder(const QString &path);
// The path is the folder or lies inside it (not merely beginning with its name).
bool isInsideFolder(const QString &path, const QString &folder);

} // namespace ProcessSampling

} // namespace bramblet
