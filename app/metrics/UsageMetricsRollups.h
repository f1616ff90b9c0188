#pragma once

// All usage ever recorded in a profile, folded: all-time totals, one bucket per local day, activity
// by hour, and counts per agent type, workspace and service. Events are folded in once and only
// their counts remain; active and background time is credited day by day, a span across midnight
// to both days. Stored as rollups.json (UsageMetricsStore).

#include "metrics/UsageMetricEvent.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

using UsageCounts = QMap<QString, qint64>; // keyed by upper-case UUID text or agent name
using UsageHourCounts = QMap<int, qint64>; // keyed by hour, 0-23

struct UsageMetricsTotals {
    qint64 totalEvents = 0;
    qint64 appLaunches = 0;
    qint64 projectStarts = 0;
    qint64 projectStops = 0;
    qint64 projectRestarts = 0;
    qint64 workspaceStarts = 0;
    qint64 focusAdds = 0;
    qint64 quickActions = 0;
    qint64 linkOpensInternal = 0;
    qint64 linkOpensExternal = 0;
    qint64 agentSessionsStarted = 0;
    qint64 agentSessionsResumed = 0;
    qint64 activeSeconds = 0;
    qint64 backgroundSeconds = 0;
    qint64 pomodoroFocusSessions = 0;
    qint64 pomodoroBreaksTaken = 0;
    qint64 pomodoroBreaksSkipped = 0;
    qint64 pomodoroFocusMinutes = 0;
    qint64 pomodoroBreakMinutes = 0;

    bool operator==(const UsageMetricsTotals &) const = default;
};

struct UsageMetricsDailyBucket {
    QString dayKey;
    qint64 eventCount = 0;
    qint64 appLaunches = 0;
    qint64 projectStarts = 0;
    qint64 projectStops = 0;
    qint64 projectRestarts = 0;
    qint64 workspaceStarts = 0;
    qint64 focusAdds = 0;
    qint64 quickActions = 0;
    qint64 linkOpensInternal = 0;
    qint64 linkOpensExternal = 0;
    qint64 agentSessionsStarted = 0;
    qint64 agentSessionsResumed = 0;
    qint64 activeSeconds = 0;
    qint64 backgroundSeconds = 0;
    qint64 pomodoroFocusSessions = 0;
    qint64 pomodoroBreaksTaken = 0;
    qint64 pomodoroBreaksSkipped = 0;
    qint64 pomodoroFocusMinutes = 0;
    qint64 pomodoroBreakMinutes = 0;
    qint64 userServiceStarts = 0;
    qint64 peakRunningAgents = 0;
    qint64 apiAgentCalls = 0;
    qint64 apiBrowserCalls = 0;
    qint64 apiDeviceCalls = 0;
    qint64 apiJobCalls = 0;
    qint64 apiOtherCalls = 0;
    UsageHourCounts hourlyActivity;
    UsageCounts workspaceEventBreakdown;
    UsageCounts projectEventBreakdown;
    UsageCounts agentTypeEventBreakdown;
    UsageCounts workspaceActiveSecondsBreakdown;
    UsageCounts workspaceBackgroundSecondsBreakdown;

    UsageMetricsDailyBucket() = default;
    explicit UsageMetricsDailyBucket(QString key)
        : dayKey(std::move(key))
    {}
    bool operator==(const UsageMetricsDailyBucket &) const = default;
};

struct UsageMetricsRollups {
    static constexpr int kSchemaVersion = 5;
    // Days kept at load: the buckets with the greatest day keys, not a span of calendar days.
    static constexpr int kKeptDays = 365;

    int schemaVersion = kSchemaVersion;
    QDateTime createdAt;
    QDateTime updatedAt;
    UsageMetricsTotals totals;
    QMap<QString, UsageMetricsDailyBucket> dailyBuckets;
    UsageHourCounts hourlyActivity;
    UsageCounts agentTypeBreakdown;
    UsageCounts workspaceBreakdown;
    std::optional<UsageCounts> workspaceActiveSecondsBreakdown;
    UsageCounts projectBreakdown;
    std::optional<QDateTime> firstEventAt;
    std::optional<QDateTime> lastEventAt;

    bool operator==(const UsageMetricsRollups &) const = default;

    // Empty rollups made at `now` (whole seconds).
    static UsageMetricsRollups make(const QDateTime &now);

    void apply(const UsageMetricEvent &event);
    void addActiveDuration(const QDateTime &start, const QDateTime &end, const std::optional<QUuid> &workspace);
    void addBackgroundDuration(const QDateTime &start, const QDateTime &end, const std::optional<QUuid> &workspace);
    // Keeps the `limit` buckets with the greatest day keys; totals and all-time maps stay.
    void trimDailyBuckets(int limit = kKeptDays);
    // The bucket of a day, made when missing.
    UsageMetricsDailyBucket &bucket(const QString &dayKey);

    QJsonObject toJson() const;
    // Throws JsonError. The keys required depend on the stored schema version; a version newer
    // than this program knows is refused rather than read partly (and then overwritten).
    static UsageMetricsRollups fromJson(const QJsonObject &object);
};

} // namespace bramblet
