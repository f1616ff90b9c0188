#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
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

    // One line of `ps -p PID -o pid=,ppid=,user=,lstart=,command=`, for tools and for checking the
    // /proc reading against ps. ps pads a day below 10 with a blank ("Sat Mar  7 09:15:02 2026"),
    // which reads as well as two digits. None when the pid, parent or user is missing.
    static std::optional<PortConflict> fromPsLine(QStringView line, std::optional<std::uint16_t> port);
};

} // namespace bramblet
