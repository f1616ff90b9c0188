/*
 * Builds usage events and turns them into JSON and back, and sorts API request paths into
 * families. An event is stamped once, in make, with a UTC moment in whole seconds plus the local
 * day and hour at that moment. toJson and fromJson carry all three as separate values, so an event
 * read back later or in another time zone still counts towards the day it was recorded in. Bad
 * timestamps and metadata values that are not texts stop the reading with a JsonError.
 */
#include "metrics/UsageMetricEvent.h"

#include "model/Error.h"
#include "model/Json.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace bramblet {

// The argument's value is ignored; its type alone picks the overload. These texts are the JSON
// form of the event type, so changing one makes events written earlier unreadable.
EnumNames<UsageMetricEventType> enumNames(UsageMetricEventType)
{
    using T = UsageMetricEventType;
    // Static, so the table outlives the call and a result that refers to it stays valid.
    static constexpr EnumName<T> names[] = {
        {T::appLaunched, "app_launched"},
        {T::appBecameActive, "app_became_active"},
        {T::appResignedActive, "app_resigned_active"},
        {T::projectStarted, "project_started"},
        {T::projectStopped, "project_stopped"},
        {T::projectRestarted, "project_restarted"},
        {T::workspaceStarted, "workspace_started"},
        {T::focusLayoutAdded, "focus_layout_added"},
        {T::quickActionExecuted, "quick_action_executed"},
        {T::linkOpenedInternal, "link_opened_internal"},
        {T::linkOpenedExternal, "link_opened_external"},
        {T::agentSessionStarted, "agent_session_started"},
        {T::agentSessionResumed, "agent_session_resumed"},
        {T::pomodoroFocusCompleted, "pomodoro_focus_completed"},
        {T::pomodoroBreakCompleted, "pomodoro_break_completed"},
        {T::pomodoroBreakSkipped, "pomodoro_break_skipped"},
    };
    return names;
}

EnumNames<APIUsageFamily> enumNames(APIUsageFamily)
{
    static constexpr EnumName<APIUsageFamily> names[] = {{APIUsageFamily::agent, "agent"},
                                                         {APIUsageFamily::browser, "browser"},
                                                         {APIUsageFamily::device, "device"},
                                                         {APIUsageFamily::job, "job"},
                                                         {APIUsageFamily::other, "other"}};
    return names;
}

// Looks at the first path component alone, comparing it whole and case-sensitively: "jobs"
// followed by an id gives job, while "job" falls through to other. None, unlike other, means the
// path belongs to no family at all, as for an empty path or a health check.
std::optional<APIUsageFamily> apiUsageFamily(const QStringList &pathComponents)
{
    if (pathComponents.isEmpty() || pathComponents.first() == u"health")
        return std::nullopt;
    const QString &first = pathComponents.first();
    if (first == u"agent-sessions" || first == u"agent-idle" || first == u"agent-folder")
        return APIUsageFamily::agent;
    if (first == u"browser")
        return APIUsageFamily::browser;
    if (first == u"device" || first == u"devices" || first == u"simulator" || first == u"simulators")
        return APIUsageFamily::device;
    if (first == u"jobs")
        return APIUsageFamily::job;
    return APIUsageFamily::other;
}

// Day and hour come from one conversion, so they agree across midnight: 23:30 UTC seen at UTC+2
// gives the next day's key and hour 1.
UsageLocalTime usageLocalTime(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    return {usageDayKey(local.date()), local.time().hour()};
}

// Zero padding gives 5 March 2024 as "2024-03-05", so for four-digit years the text order of keys
// is also their date order.
QString usageDayKey(const QDate &day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Gives a null date, not an error, for a key of another length or a day that does not exist, such
// as "2024-02-30"; callers must check isValid.
QDate usageDayFromKey(const QString &dayKey)
{
    if (dayKey.size() != 10)
        return {};
    return QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
}

// Fractions of a second are dropped, which keeps the text in the one form usageDateFromText
// accepts.
QString usageDateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QDateTime usageDateFromText(const QString &text)
{
    // The pattern checks the shape only; "2024-13-01T00:00:00Z" passes here and is refused by the
    // isValid check below.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        throw JsonError(QStringLiteral("not an ISO 8601 date: \"%1\"").arg(text));
    QDateTime date = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!date.isValid())
        throw JsonError(QStringLiteral("not an ISO 8601 date: \"%1\"").arg(text));
    // Without its Z the text was parsed as local time. This relabels the same clock reading as UTC
    // without converting it: 12:00 stays 12:00 whatever the machine's zone.
    date.setTimeSpec(Qt::UTC);
    return date;
}

UsageMetricEvent UsageMetricEvent::make(UsageMetricEventType type, const QDateTime &timestamp)
{
    UsageMetricEvent event;
    event.id = QUuid::createUuid();
    event.type = type;
    // Cut to whole seconds because the JSON text holds no fractions; otherwise an event would
    // differ from itself after being written and read.
    event.timestamp = QDateTime::fromSecsSinceEpoch(timestamp.toSecsSinceEpoch(), Qt::UTC);
    const UsageLocalTime local = usageLocalTime(timestamp);
    event.dayKey = local.dayKey;
    event.hour = local.hour;
    return event;
}

QJsonObject UsageMetricEvent::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), json::uuidText(id)},
                       {QStringLiteral("type"), enumText(type)},
                       {QStringLiteral("timestamp"), usageDateText(timestamp)},
                       {QStringLiteral("dayKey"), dayKey},
                       {QStringLiteral("hour"), hour}};
    if (workspaceId)
        object.insert(QStringLiteral("workspaceId"), json::uuidText(*workspaceId));
    if (projectId)
        object.insert(QStringLiteral("projectId"), json::uuidText(*projectId));
    if (layoutId)
        object.insert(QStringLiteral("layoutId"), json::uuidText(*layoutId));
    if (agentType)
        object.insert(QStringLiteral("agentType"), *agentType);
    // Written even when empty, whereas the optional fields above are left out when unset.
    QJsonObject values;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        values.insert(it.key(), it.value());
    object.insert(QStringLiteral("metadata"), values);
    return object;
}

UsageMetricEvent UsageMetricEvent::fromJson(const QJsonObject &object)
{
    const json::Reader read(object);
    UsageMetricEvent event;
    event.id = read.uuid(QStringLiteral("id"));
    event.type = read.requiredEnum<UsageMetricEventType>(QStringLiteral("type"));
    event.timestamp = usageDateFromText(read.string(QStringLiteral("timestamp")));
    // Taken as stored and not recomputed from the timestamp, since the reader's time zone may
    // differ from the one the event was recorded in.
    event.dayKey = read.string(QStringLiteral("dayKey"));
    event.hour = int(read.requiredInteger(QStringLiteral("hour"), 0, 23));
    event.workspaceId = read.optionalUuid(QStringLiteral("workspaceId"));
    event.projectId = read.optionalUuid(QStringLiteral("projectId"));
    event.layoutId = read.optionalUuid(QStringLiteral("layoutId"));
    event.agentType = read.optionalString(QStringLiteral("agentType"));
    const QJsonObject values = read.object(QStringLiteral("metadata"));
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Checked first because toString would quietly turn a number such as 5 into an empty text.
        // The error names the offending entry by its path, "metadata." and the key.
        if (!it.value().isString())
            throw JsonError(QStringLiteral("metadata values are texts"), QStringLiteral("metadata.") + it.key());
        event.metadata.insert(it.key(), it.value().toString());
    }
    return event;
}

} // namespace bramblet
