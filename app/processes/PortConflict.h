#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bramblet {

// The process found listening on a port a service or the HTTP API wants. `startTicks` is the
// kernel's start time of the process, which tells it apart from a later process that got the same
// PID: nothing is ever signalled on the strength of a PID alone.
struct PortConflict {
    QUuid id = QUuid::createUuid();
    std::optional<std::uint16_t> port;
    std::int32_t pid = 0;
    std::int32_t parentPid = 0;
    QString processName;
    QString user;
    std::optional<QDateTime> startedAt;
    QString fullCommand;
    std::optional<QString> workingDirectory;
    std::optional<std::uint64_t> startTicks;

    bool operator==(const PortConflict &) const = default;
};

} // namespace bramblet
