#include "metrics/UsageMetricsRollups.h"

#include "model/Error.h"
#include "model/Json.h"

#include <QJsonValue>

#include <limits>

namespace bramblet {

namespace {

void addAt(UsageCounts &map, const QString &key, qint64 n)
{
    map[key] += n;
}

void addAt(UsageHourCounts &map, int hour, qint64 n)
{
    map[hour] += n;
}

// The totals field and bucket field of the same name that an event type counts, if any.
template<class Record>
qint64 *typeCounter(Record &record, UsageMetricEventType type)
{
    using T = UsageMetricEventType;
    switch (type) {
    case T::appLaunched:
        return &record.appLaunches;
    case T::appBecameActive:
    case T::appResignedActive:
        return nullptr;
    case T::projectStarted:
        return &record.projectStarts;
    case T::projectStopped:
        return &record.projectStops;
    case T::projectRestarted:
        return &record.projectRestarts;
    case T::workspaceStarted:
        return &record.workspaceStarts;
    case T::focusLayoutAdded:
        return &record.focusAdds;
    case T::quickActionExecuted:
        return &record.quickActions;
    case T::linkOpenedInternal:
        return &record.linkOpensInternal;
    case T::linkOpenedExternal:
        return &record.linkOpensExternal;
    case T::agentSessionStarted:
        return &record.agentSessionsStarted;
    case T::agentSessionResumed:
        return &record.agentSessionsResumed;
    case T::pomodoroFocusCompleted:
        return &record.pomodoroFocusSessions;
    case T::pomodoroBreakCompleted:
        return &record.pomodoroBreaksTaken;
    case T::pomodoroBreakSkipped:
        return &record.pomodoroBreaksSkipped;
    }
    return nullptr;
}

// An optional sign and digits only, within 64 bits.
std::optional<qint64> decimalMinutes(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'+' || c == u'-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Credits [start, end) day by day in local time; `credit` gets each day's whole seconds.
template<class Credit>
void splitByDay(const QDateTime &start, const QDateTime &end, Credit credit)
{
    QDateTime cursor = start;
    while (cursor < end) {
        const QDateTime local = cursor.toLocalTime();
        const QDateTime nextDay = local.date().addDays(1).startOfDay();
        if (!nextDay.isValid() || nextDay <= cursor)
            break;
        const QDateTime segmentEnd = std::min(end, nextDay);
        const qint64 seconds = cursor.msecsTo(segmentEnd) / 1000;
        if (seconds >= 1)
            credit(usageDayKey(local.date()), seconds);
        cursor = segmentEnd;
    }
}

QJsonObject countsJson(const UsageCounts &counts)
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject hoursJson(const UsageHourCounts &counts)
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

qint64 countValue(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        throw JsonError(QStringLiteral("expected a number"), key);
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        throw JsonError(QStringLiteral("expected a whole number"), key);
    return qint64(number);
}

QJsonObject objectAt(const QJsonObject &object, const QString &key, bool required)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            throw JsonError(QStringLiteral("missing"), key);
        return {};
    }
    if (!value.isObject())
        throw JsonError(QStringLiteral("expected an object"), key);
    return value.toObject();
}

UsageCounts readCounts(const QJsonObject &object, const QString &key, bool required)
{
    UsageCounts counts;
    const QJsonObject values = objectAt(object, key, required);
    for (auto it = values.begin(); it != values.end(); ++it)
        counts.insert(it.key(), countValue(it.value(), key + u'.' + it.key()));
    return counts;
}

UsageHourCounts readHours(const QJsonObject &object, const QString &key, bool required)
{
    UsageHourCounts counts;
    const QJsonObject values = objectAt(object, key, required);
    for (auto it = values.begin(); it != values.end(); ++it) {
        bool ok = false;
        const int hour = it.key().toInt(&ok);
        if (!ok)
            throw JsonError(QStringLiteral("hour keys are whole numbers"), key + u'.' + it.key());
        counts.insert(hour, countValue(it.value(), key + u'.' + it.key()));
    }
    return counts;
}

qint64 readCount(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    return countValue(value, key);
}

// Every integer field of the totals and the buckets, by name, so each name is spelled once.
// clang-format off
#define BRAMBLET_USAGE_COMMON_FIELDS(X) \
    X(appLaunches) \
    X(projectStarts) \
    X(projectStops) \
    X(projectRestarts) \
    X(workspaceStarts) \
    X(focusAdds) \
    X(quickActions) \
    X(linkOpensInternal) \
    X(linkOpensExternal) \
    X(agentSessionsStarted) \
    X(agentSessionsResumed) \
    X(activeSeconds) \
    X(backgroundSeconds) \
    X(pomodoroFocusSessions) \
    X(pomodoroBreaksTaken) \
    X(pomodoroBreaksSkipped) \
    X(pomodoroFocusMinutes) \
    X(pomodoroBreakMinutes)
#define BRAMBLET_USAGE_BUCKET_ONLY_FIELDS(X) \
    X(eventCount) \
    X(userServiceStarts) \
    X(peakRunningAgents) \
    X(apiAgentCalls) \
    X(apiBrowserCalls) \
    X(apiDeviceCalls) \
    X(apiJobCalls) \
    X(apiOtherCalls)
// clang-format on

QJsonObject totalsJson(const UsageMetricsTotals &totals)
{
    QJsonObject object;
#define X(field) object.insert(QStringLiteral(#field), totals.field);
    X(totalEvents)
    BRAMBLET_USAGE_COMMON_FIELDS(X)
#undef X
    return object;
}

UsageMetricsTotals readTotals(const QJsonObject &object)
{
    UsageMetricsTotals totals;
#define X(field) totals.field = readCount(object, QStringLiteral(#field));
    X(totalEvents)
    BRAMBLET_USAGE_COMMON_FIELDS(X)
#undef X
    return totals;
}

QJsonObject bucketJson(const UsageMetricsDailyBucket &bucket)
{
    QJsonObject object{{QStringLiteral("dayKey"), bucket.dayKey}};
#define X(field) object.insert(QStringLiteral(#field), bucket.field);
    BRAMBLET_USAGE_COMMON_FIELDS(X)
    BRAMBLET_USAGE_BUCKET_ONLY_FIELDS(X)
#undef X
    object.insert(QStringLiteral("hourlyActivity"), hoursJson(bucket.hourlyActivity));
#define X(field) object.insert(QStringLiteral(#field), countsJson(bucket.field));
    X(workspaceEventBreakdown)
    X(projectEventBreakdown)
    X(agentTypeEventBreakdown)
    X(workspaceActiveSecondsBreakdown)
    X(workspaceBackgroundSecondsBreakdown)
#undef X
    return object;
}

UsageMetricsDailyBucket readBucket(const QJsonObject &object)
{
    const QJsonValue key = object.value(QStringLiteral("dayKey"));
    if (!key.isString())
        throw JsonError(QStringLiteral("missing"), QStringLiteral("dayKey"));
    UsageMetricsDailyBucket bucket(key.toString());
#define X(field) bucket.field = readCount(object, QStringLiteral(#field));
    BRAMBLET_USAGE_COMMON_FIELDS(X)
    BRAMBLET_USAGE_BUCKET_ONLY_FIELDS(X)
#undef X
    bucket.hourlyActivity = readHours(object, QStringLiteral("hourlyActivity"), false);
#define X(field) bucket.field = readCounts(object, QStringLiteral(#field), false);
    X(workspaceEventBreakdown)
    X(projectEventBreakdown)
    X(agentTypeEventBreakdown)
    X(workspaceActiveSecondsBreakdown)
    X(workspaceBackgroundSecondsBreakdown)
#undef X
    return bucket;
}

std::optional<QDateTime> optionalUsageDate(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonError(QStringLiteral("expected a date"), key);
    try {
        return usageDateFromText(value.toString());
    } catch (JsonError &error) {
        throw error.inKey(key);
    }
}

QDateTime requiredUsageDate(const QJsonObject &object, const QString &key, bool required, const QDateTime &fallback)
{
    const std::optional<QDateTime> date = optionalUsageDate(object, key);
    if (!date && required)
        throw JsonError(QStringLiteral("missing"), key);
    return date.value_or(fallback);
}

} // namespace

UsageMetricsRollups UsageMetricsRollups::make(const QDateTime &now)
{
    UsageMetricsRollups rollups;
    rollups.createdAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    rollups.updatedAt = rollups.createdAt;
    return rollups;
}

UsageMetricsDailyBucket &UsageMetricsRollups::bucket(const QString &dayKey)
{
    auto it = dailyBuckets.find(dayKey);
    if (it == dailyBuckets.end())
        it = dailyBuckets.insert(dayKey, UsageMetricsDailyBucket(dayKey));
    return *it;
}

void UsageMetricsRollups::apply(const UsageMetricEvent &event)
{
    updatedAt = event.timestamp;
    ++totals.totalEvents;
    if (!firstEventAt || event.timestamp < *firstEventAt)
        firstEventAt = event.timestamp;
    if (!lastEventAt || event.timestamp > *lastEventAt)
        lastEventAt = event.timestamp;
    addAt(hourlyActivity, event.hour, 1);
    UsageMetricsDailyBucket &day = bucket(event.dayKey);
    ++day.eventCount;
    addAt(day.hourlyActivity, event.hour, 1);
    if (qint64 *total = typeCounter(totals, event.type)) {
        ++*total;
        ++*typeCounter(day, event.type);
    }
    const auto minutes = [&] { return decimalMinutes(event.metadata.value(QStringLiteral("duration_minutes"))); };
    if (event.type == UsageMetricEventType::pomodoroFocusCompleted) {
        if (const auto m = minutes()) {
            totals.pomodoroFocusMinutes += *m;
            day.pomodoroFocusMinutes += *m;
        }
    } else if (event.type == UsageMetricEventType::pomodoroBreakCompleted) {
        if (const auto m = minutes()) {
            totals.pomodoroBreakMinutes += *m;
            day.pomodoroBreakMinutes += *m;
        }
    }
    if (event.workspaceId) {
        addAt(workspaceBreakdown, json::uuidText(*event.workspaceId), 1);
        addAt(day.workspaceEventBreakdown, json::uuidText(*event.workspaceId), 1);
    }
    if (event.projectId) {
        addAt(projectBreakdown, json::uuidText(*event.projectId), 1);
        addAt(day.projectEventBreakdown, json::uuidText(*event.projectId), 1);
    }
    if (event.agentType && !event.agentType->isEmpty()) {
        addAt(agentTypeBreakdown, *event.agentType, 1);
        addAt(day.agentTypeEventBreakdown, *event.agentType, 1);
    }
}

void UsageMetricsRollups::addActiveDuration(const QDateTime &start, const QDateTime &end,
                                            const std::optional<QUuid> &workspace)
{
    if (end <= start)
        return;
    splitByDay(start, end, [&](const QString &dayKey, qint64 seconds) {
        totals.activeSeconds += seconds;
        UsageMetricsDailyBucket &day = bucket(dayKey);
        day.activeSeconds += seconds;
        if (workspace) {
            if (!workspaceActiveSecondsBreakdown)
                workspaceActiveSecondsBreakdown = UsageCounts{};
            addAt(*workspaceActiveSecondsBreakdown, json::uuidText(*workspace), seconds);
            addAt(day.workspaceActiveSecondsBreakdown, json::uuidText(*workspace), seconds);
        }
    });
    updatedAt = end;
}

void UsageMetricsRollups::addBackgroundDuration(const QDateTime &start, const QDateTime &end,
                                                const std::optional<QUuid> &workspace)
{
    if (end <= start)
        return;
    splitByDay(start, end, [&](const QString &dayKey, qint64 seconds) {
        totals.backgroundSeconds += seconds;
        UsageMetricsDailyBucket &day = bucket(dayKey);
        day.backgroundSeconds += seconds;
        if (workspace)
            addAt(day.workspaceBackgroundSecondsBreakdown, json::uuidText(*workspace), seconds);
    });
    updatedAt = end;
}

void UsageMetricsRollups::trimDailyBuckets(int limit)
{
    // The map is ordered by key, and day keys sort as their dates: the first keys are the oldest.
    const qsizetype keep = std::max(0, limit);
    while (dailyBuckets.size() > keep)
        dailyBuckets.erase(dailyBuckets.begin());
}

QJsonObject UsageMetricsRollups::toJson() const
{
    QJsonObject buckets;
    for (auto it = dailyBuckets.cbegin(); it != dailyBuckets.cend(); ++it)
        buckets.insert(it.key(), bucketJson(*it));
    QJsonObject object{{QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("createdAt"), usageDateText(createdAt)},
                       {QStringLiteral("updatedAt"), usageDateText(updatedAt)},
                       {QStringLiteral("totals"), totalsJson(totals)},
                       {QStringLiteral("dailyBuckets"), buckets},
                       {QStringLiteral("hourlyActivity"), hoursJson(hourlyActivity)},
                       {QStringLiteral("agentTypeBreakdown"), countsJson(agentTypeBreakdown)},
                       {QStringLiteral("workspaceBreakdown"), countsJson(workspaceBreakdown)},
                       {QStringLiteral("projectBreakdown"), countsJson(projectBreakdown)}};
    if (workspaceActiveSecondsBreakdown)
        object.insert(QStringLiteral("workspaceActiveSecondsBreakdown"), countsJson(*workspaceActiveSecondsBreakdown));
    if (firstEventAt)
        object.insert(QStringLiteral("firstEventAt"), usageDateText(*firstEventAt));
    if (lastEventAt)
        object.insert(QStringLiteral("lastEventAt"), usageDateText(*lastEventAt));
    return object;
}

UsageMetricsRollups UsageMetricsRollups::fromJson(const QJsonObject &object)
{
    const QJsonValue version = object.value(QStringLiteral("schemaVersion"));
    if (!version.isDouble() || version.toDouble() != double(int(version.toDouble())))
        throw JsonError(QStringLiteral("missing or not a whole number"), QStringLiteral("schemaVersion"));
    UsageMetricsRollups rollups;
    rollups.schemaVersion = int(version.toDouble());
    if (rollups.schemaVersion > kSchemaVersion)
        throw JsonError(QStringLiteral("written by a newer version (%1)").arg(rollups.schemaVersion),
                        QStringLiteral("schemaVersion"));
    // Version 5 has every key; an older file is read with what it has, the rest as empty.
    const bool current = rollups.schemaVersion == kSchemaVersion;
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    rollups.createdAt = requiredUsageDate(object, QStringLiteral("createdAt"), current, epoch);
    rollups.updatedAt = requiredUsageDate(object, QStringLiteral("updatedAt"), current, rollups.createdAt);
    rollups.totals = readTotals(objectAt(object, QStringLiteral("totals"), current));
    const QJsonObject buckets = objectAt(object, QStringLiteral("dailyBuckets"), current);
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        if (!it.value().isObject())
            throw JsonError(QStringLiteral("expected an object"), QStringLiteral("dailyBuckets.") + it.key());
        try {
            UsageMetricsDailyBucket bucket = readBucket(it.value().toObject());
            rollups.dailyBuckets.insert(it.key(), std::move(bucket));
        } catch (JsonError &error) {
            throw error.inKey(it.key()).inKey(QStringLiteral("dailyBuckets"));
        }
    }
    rollups.hourlyActivity = readHours(object, QStringLiteral("hourlyActivity"), current);
    rollups.agentTypeBreakdown = readCounts(object, QStringLiteral("agentTypeBreakdown"), current);
    rollups.workspaceBreakdown = readCounts(object, QStringLiteral("workspaceBreakdown"), current);
    rollups.projectBreakdown = readCounts(object, QStringLiteral("projectBreakdown"), current);
    const QJsonValue active = object.value(QStringLiteral("workspaceActiveSecondsBreakdown"));
    if (!active.isUndefined() && !active.isNull())
        rollups.workspaceActiveSecondsBreakdown =
            readCounts(object, QStringLiteral("workspaceActiveSecondsBreakdown"), true);
    rollups.firstEventAt = optionalUsageDate(object, QStringLiteral("firstEventAt"));
    rollups.lastEventAt = optionalUsageDate(object, QStringLiteral("lastEventAt"));
    return rollups;
}

} // namespace bramblet
