#pragma once

// One moment of use worth counting (the program launched, a service started, an agent session
// began, a focus phase ended, ...), as the usage tracker records it: appended to events.jsonl and
// folded into the rollups. The local day and hour are fixed when the event is made, from one
// conversion to local time, so a moment at 23:59:59 stays on its day whenever it is written.

#include "model/EnumText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class UsageMetricEventType {
    appLaunched,
    appBecameActive,
    appResignedActive,
    projectStarted,
    projectStopped,
    projectRestarted,
    workspaceStarted,
    focusLayoutAdded,
    quickActionExecuted,
    linkOpenedInternal,
    linkOpenedExternal,
    agentSessionStarted,
    agentSessionResumed,
    pomodoroFocusCompleted,
    pomodoroBreakCompleted,
    pomodoroBreakSkipped,
};
EnumNames<UsageMetricEventType> enumNames(UsageMetricEventType);

// The group an HTTP API request is counted in.
enum class APIUsageFamily { agent, browser, device, job, other };
EnumNames<APIUsageFamily> enumNames(APIUsageFamily);

// The family of a request by the first component of its path; none for a request not counted.
std::optional<APIUsageFamily> apiUsageFamily(const QStringList &pathComponents);

// A moment's local day ("2025-03-07") and hour (0-23), from one local-time conversion.
struct UsageLocalTime {
    QString dayKey;
    int hour = 0;
};
UsageLocalTime usageLocalTime(const QDateTime &moment);
// The local date of a day key; invalid for a text that is not one.
QDate usageDayFromKey(const QString &dayKey);
QString usageDayKey(const QDate &day);

struct UsageMetricEvent {
    QUuid id;
    UsageMetricEventType type = UsageMetricEventType::appLaunched;
    QDateTime timestamp;
    QString dayKey;
    int hour = 0;
    std::optional<QUuid> workspaceId;
    std::optional<QUuid> projectId;
    std::optional<QUuid> layoutId;
    std::optional<QString> agentType;
    QMap<QString, QString> metadata;

    bool operator==(const UsageMetricEvent &) const = default;

    // A new event with a fresh id; the timestamp is kept to whole seconds, as it is stored.
    static UsageMetricEvent make(UsageMetricEventType type, const QDateTime &timestamp);

    QJsonObject toJson() const;
    // Throws JsonError for a line that is not a whole event.
    static UsageMetricEvent fromJson(const QJsonObject &object);
};

// ISO 8601 in UTC with whole seconds and "Z"; the form of every date of the usage files.
QString usageDateText(const QDateTime &date);
// Throws JsonError for a text not in that form.
QDateTime usageDateFromText(const QString &text);

} // namespace bramblet
