#pragma once

// The dates an item is snoozed until, the short date text of the jobs log and of the jobs pages'
// banners, and which workspaces the Jobs page may be narrowed to. Calendar arithmetic runs in the
// zone passed in (the user's current zone, taken afresh by the caller at every call).

#include "model/EnumText.h"
#include "model/Workspace.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobSnoozeChoice { inOneHour, tomorrow, nextWeek };

// The sections of a job page's earlier items, in the order shown: "snoozed", "done", "dismissed".
enum class JobItemSection { snoozed, done, dismissed };
EnumNames<JobItemSection> enumNames(JobItemSection);

namespace jobsnooze {

// In an hour; nine o'clock tomorrow; nine o'clock next Monday (a week on when today is Monday).
QDateTime untilDate(JobSnoozeChoice choice, const QDateTime &now, const QTimeZone &zone);
// Nine o'clock of the date's day (the end of a clock-forward gap when nine o'clock is skipped); the
// date itself when the day has no such time.
QDateTime morningOfDay(const QDateTime &date, const QTimeZone &zone);

} // namespace jobsnooze

// "HH:mm" on the current day, the weekday and time within six days (and for any later day), else
// the day, month and time, each in the locale's own pattern. The host's locale and zone when the
// two are empty.
QString jobLogDateText(const QDateTime &date, const QDateTime &now, const QString &locale = {},
                       const QByteArray &zoneId = {});

namespace jobspane {

// The workspaces that have jobs, in their order.
QList<Workspace> workspacesWithJobs(const QList<Workspace> &workspaces);
// The workspace the Jobs page is narrowed to: none while fewer than two workspaces have jobs.
std::optional<Workspace> workspaceFilter(const std::optional<QUuid> &selected, const QList<Workspace> &workspaces);

} // namespace jobspane

} // namespace bramblet
