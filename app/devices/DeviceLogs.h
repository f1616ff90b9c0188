#pragma once

// Recent log lines of a device for the agents: one query, one answer, both platforms' shape. The
// Android side reads logcat through adb with the time window worked out on the device's own clock.

#include "devices/SimulatorError.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace bramblet {

struct DeviceLogQuery {
    int minutes = 5;                // clamped to 1...60
    std::optional<QString> process; // only this process's lines; empty counts as none
    std::optional<QString> search;  // only lines holding this text, ignoring case; empty counts as none
    bool errorsOnly = false;
    int limit = 200; // clamped to 1...2000, the newest lines kept
    bool operator==(const DeviceLogQuery &) const = default;
};

namespace SimulatorLogs {

struct Output {
    QStringList lines; // oldest first
    int total = 0;     // lines that passed the filters before the limit
    bool truncated = false;
    bool operator==(const Output &) const = default;
};

} // namespace SimulatorLogs

namespace AndroidDevices {

// The device shell script of a query.
QString recentLogsScript(const DeviceLogQuery &query);
QCoro::Task<std::variant<SimulatorLogs::Output, SimulatorError>> recentLogs(QString serial, DeviceLogQuery query);

} // namespace AndroidDevices

} // namespace bramblet
