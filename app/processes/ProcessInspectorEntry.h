#pragma once

// The values in which the process inspector hands what it found to the Process Manager window and
// the status bar's metrics: one entry per process shown, one point per sample of the history, the
// device part of an entry that stands for a running emulator, and the two enumerations that say
// what a process is and whose it is. Plain values, compared field by field.

#include "model/DevicePlatform.h"
#include "model/EnumText.h"
#include "model/HexColor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bramblet {

enum class ProcessKind { bramblet, projectProcess, agentCli, mcp, cefHelper, device, other };
EnumNames<ProcessKind> enumNames(ProcessKind);

enum class ProcessOwnership { inTree, suspectedOrphan, started, external };
EnumNames<ProcessOwnership> enumNames(ProcessOwnership);

// The badge colour of a kind; `other` has none and the badge picks its own.
std::optional<HexColor> processKindBadgeColor(ProcessKind kind);

struct DeviceProcess {
    DevicePlatform platform = DevicePlatform::android;
    QString id;
    QString name;
    std::optional<QString> deviceSet;
    std::optional<QString> serial;
    std::int64_t processCount = 0;
    std::optional<QDateTime> shutsDownAt;

    bool operator==(const DeviceProcess &) const = default;

    // "Shuts down in N min" when the idle shut-down is at most ten minutes away (N from 1 to 10).
    std::optional<QString> shutdownText(const QDateTime &now) const;
};

struct ProcessInspectorEntry {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    double cpuPercent = 0;
    double rssMB = 0;
    QString elapsed;
    std::int64_t elapsedSeconds = 0;
    QString command;
    bool isDefunct = false;
    ProcessKind kind = ProcessKind::other;
    ProcessOwnership ownership = ProcessOwnership::external;
    std::optional<QUuid> projectId;
    std::optional<QString> workingDirectory;
    bool isKillAllowed = false;
    std::optional<QString> killRestrictionReason;
    std::optional<DeviceProcess> device;
    // The process's start time as the sample saw it: a later process that got the same pid is
    // never signalled in its place.
    std::uint64_t startTicks = 0;

    std::int32_t id() const { return pid; }
    bool operator==(const ProcessInspectorEntry &) const = default;
};

struct ProcessInspectorSamplePoint {
    QDateTime timestamp;
    double totalCPUPercent = 0;
    double totalRSSMB = 0;
    std::int64_t orphanCount = 0;
    std::int64_t processCount = 0;

    QDateTime id() const { return timestamp; }
    bool operator==(const ProcessInspectorSamplePoint &) const = default;
};

} // namespace bramblet
