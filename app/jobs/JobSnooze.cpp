/*
 * Works out snooze dates, the short date text of the log and the workspace choice of the Jobs
 * page. The functions keep no state: the current moment, and the zone where one matters, come in
 * as arguments, and calendar days are taken only after converting to that zone.
 */
#include "jobs/JobSnooze.h"

#include "jobs/JobTexts.h"
#include "model/JobInstant.h"

namespace bramblet {

EnumNames<JobItemSection> enumNames(JobItemSection)
{
    using E = JobItemSection;
    static constexpr EnumName<E> names[] = {{E::snoozed, "snoozed"}, {E::done, "done"}, {E::dismissed, "dismissed"}};
    return names;
}

namespace jobsnooze {

namespace {

// 6 × 86,400 seconds. Below this distance a past date can't fall on today's weekday, so a bare
// weekday name is never mistaken for today.
constexpr qint64 sixDays = 518400;

QDateTime morningOf(const QDate &day, const QDateTime &fallback, const QTimeZone &zone)
{
    return jobInstantOn(day, JobTime{9, 0}, zone).value_or(fallback);
}

} // namespace

QDateTime morningOfDay(const QDateTime &date, const QTimeZone &zone)
{
    // The day is read after the conversion: 23:30 UTC is already the next day in a zone two hours
    // ahead.
    return morningOf(date.toTimeZone(zone).date(), date, zone);
}

QDateTime untilDate(JobSnoozeChoice choice, const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    switch (choice) {
    case JobSnoozeChoice::inOneHour:
        return now.addSecs(3600);
    case JobSnoozeChoice::tomorrow:
        return morningOf(today.addDays(1), now, zone);
    case JobSnoozeChoice::nextWeek:
        // Starts at tomorrow, so a Monday finds the Monday seven days on, while a Wednesday stops
        // at 5. Seven days in a row contain every weekday, so the loop finds one.
        for (int days = 1; days <= 7; ++days) {
            const QDate day = today.addDays(days);
            if (day.dayOfWeek() == Qt::Monday)
                return morningOf(day, now, zone);
        }
        break;
    }
    return now;
}

} // namespace jobsnooze

QString jobLogDateText(const QDateTime &date, const QDateTime &now, const QString &locale, const QByteArray &zoneId)
{
    // The day is told in the zone the text is formatted in.
    const QTimeZone zone = jobTextZone(zoneId);
    QString skeleton;
    if (date.toTimeZone(zone).date() == now.toTimeZone(zone).date())
        skeleton = QStringLiteral("HH:mm");
    else if (date.secsTo(now) < jobsnooze::sixDays)
        skeleton = QStringLiteral("EEEE HH:mm");
    else
        skeleton = QStringLiteral("d MMM HH:mm");
    return localizedJobDateText(date, skeleton, locale, zoneId);
}

namespace jobspane {

QList<Workspace> workspacesWithJobs(const QList<Workspace> &workspaces)
{
    QList<Workspace> result;
    for (const Workspace &workspace : workspaces)
        if (!workspace.jobs.isEmpty())
            result.append(workspace);
    return result;
}

std::optional<Workspace> workspaceFilter(const std::optional<QUuid> &selected, const QList<Workspace> &workspaces)
{
    // Looks only among workspaces with jobs, so a selection whose last job was removed falls back
    // to no filter.
    const QList<Workspace> withJobs = workspacesWithJobs(workspaces);
    if (withJobs.size() < 2 || !selected)
        return std::nullopt;
    for (const Workspace &workspace : withJobs)
        if (workspace.id == *selected)
            return workspace;
    return std::nullopt;
}

} // namespace jobspane

} // namespace bramblet
