/*
 * Works out when a job is due and converts its schedule to JSON and display text. Slot questions
 * rest on daySlots(), which lists the local times of one calendar day and has jobInstantOn() turn
 * them into instants; nextDate(), previousSlot() and expectedInterval() walk over days and compare
 * those instants. Calendar days are counted in the given zone, not in that of the date passed in.
 * fromJson() rejects bad values but the constructors take what they get, so the slot code does its
 * own clamping and sorting.
 */
#include "model/JobSchedule.h"

#include "model/JobInstant.h"
#include "model/Json.h"

#include <QLocale>

#include <algorithm>

namespace bramblet {

namespace {

// Each value divides 24, which keeps the spacing even across midnight. A step of 5 would end the
// day at 20:00 and start the next at 00:00, only four hours later.
const QList<int> kAllowedHours{1, 2, 3, 4, 6, 8, 12};

// How many days nextDate() and previousSlot() look ahead or back from the date's own day. A weekly
// slot is a week away, and two when its day is missing from the zone's calendar (a zone that moved
// across the date line skipped a whole day).
constexpr int kSearchDays = 14;

// Weekday number of the schedule (1 = Sunday ... 7 = Saturday) from Qt's (1 = Monday ... 7 = Sunday).
int scheduleWeekday(const QDate &date)
{
    // Sunday is 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2 and Saturday 6 % 7 + 1 = 7.
    return date.dayOfWeek() % 7 + 1;
}

} // namespace

// The instant the given local time of the day takes in the zone. A time inside a clock-forward
// gap becomes the end of the gap; a time that occurs twice takes its first occurrence.
std::optional<QDateTime> jobInstantOn(const QDate &day, const JobTime &time, const QTimeZone &zone)
{
    const QTime wanted(time.hour, time.minute);
    QDateTime dt(day, wanted, zone);
    // Qt may shift a skipped local time instead of calling it invalid, so date and time are also
    // compared with what was asked for.
    if (!dt.isValid() || dt.date() != day || dt.time() != wanted) {
        // In a gap: the first instant after the transition that opens it.
        const QDateTime from(day, QTime(0, 0), zone);
        // Midnight itself can be skipped; the search then starts at noon of the day before.
        const QDateTime searchFrom = from.isValid() ? from : QDateTime(day.addDays(-1), QTime(12, 0), zone);
        // nextTransition() looks strictly after its argument, so one second is taken off to catch
        // a transition exactly at the start. With clocks going from 02:00 to 03:00 and 02:30
        // wanted, the search from 23:59:59 finds that change, and it reads as 03:00 in the zone.
        const QTimeZone::OffsetData transition = zone.nextTransition(searchFrom.addSecs(-1));
        if (!transition.atUtc.isValid()) {
            return std::nullopt;
        }
        dt = transition.atUtc.toTimeZone(zone);
        // If the whole day was skipped, the change ends on another date, and the day has no such
        // time.
        if (dt.date() != day) {
            return std::nullopt;
        }
        return dt;
    }
    // Clocks set back: the same local time may also exist earlier that day.
    for (const int back : {3600, 1800, 7200}) {
        // Going back by the size of the clock change gives the same local time only if that time
        // occurs twice. When 03:00 is set back to 02:00 and dt is the second 02:30, 3600 seconds
        // earlier also reads 02:30 and is returned. On an ordinary day it reads 01:30, and dt
        // stands.
        const QDateTime earlier = dt.addSecs(-back).toTimeZone(zone);
        if (earlier.date() == day && earlier.time() == wanted) {
            return earlier;
        }
    }
    return dt;
}

JobSchedule::Kind JobSchedule::kind() const
{
    // The cases follow the order of alternatives in m_value, not that of Kind, where manual comes
    // first. Reordering the variant means renumbering them.
    switch (m_value.index()) {
    case 0:
        return Kind::everyHours;
    case 1:
        return Kind::daily;
    case 2:
        return Kind::weekly;
    default:
        return Kind::manual;
    }
}

QList<QDateTime> JobSchedule::daySlots(const QDate &day, const QTimeZone &zone) const
{
    QList<JobTime> times;
    if (const auto *e = asEveryHours()) {
        // An EveryHours built without fromJson() may hold any number, and a step of 0 would never
        // end the loop. With 6 hours and minute 15 the times are 00:15, 06:15, 12:15 and 18:15.
        const int step = std::clamp(e->hours, 1, 24);
        const int minute = std::clamp(e->minute, 0, 59);
        for (int hour = 0; hour <= 23; hour += step) {
            times.append(JobTime{hour, minute});
        }
    } else if (const auto *d = asDaily()) {
        times = d->times;
    } else if (const auto *w = asWeekly()) {
        if (w->weekdays.contains(scheduleWeekday(day))) {
            times.append(w->time);
        }
    }
    // std::unique drops only neighbouring repeats, so the times must be sorted first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    QList<QDateTime> result;
    for (const JobTime &t : times) {
        if (auto instant = jobInstantOn(day, t, zone)) {
            result.append(*instant);
        }
    }
    // Callers depend on ascending instants: nextDate() takes the first match, previousSlot() walks
    // from the end and expectedInterval() subtracts neighbours.
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<QDateTime> JobSchedule::nextDate(const QDateTime &after, const QTimeZone &zone) const
{
    const QDate start = after.toTimeZone(zone).date();
    for (int offset = 0; offset <= kSearchDays; ++offset) {
        for (const QDateTime &slot : daySlots(start.addDays(offset), zone)) {
            // Strictly later, so passing a slot yields the one after it: with 08:00 and 20:00
            // daily, 08:00 gives 20:00. A manual schedule has no slots and runs through to none.
            if (slot > after) {
                return slot;
            }
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> JobSchedule::previousSlot(const QDateTime &atOrBefore, const QTimeZone &zone) const
{
    const QDate start = atOrBefore.toTimeZone(zone).date();
    for (int offset = 0; offset >= -kSearchDays; --offset) {
        const QList<QDateTime> found = daySlots(start.addDays(offset), zone);
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            // Unlike nextDate(), a slot equal to the given instant counts: 08:00 sharp gives 08:00
            // itself.
            if (*it <= atOrBefore) {
                return *it;
            }
        }
    }
    return std::nullopt;
}

std::optional<qint64> JobSchedule::expectedInterval(const QDateTime &date, const QTimeZone &zone) const
{
    const QDate start = date.toTimeZone(zone).date();
    QList<QDateTime> all;
    // Seventeen days normally hold at least two slots even for a single weekday. Days are added in
    // order and each is ascending, so the whole list needs no sort. Monday and Thursday at one
    // time give gaps of three and four days, and the result is 345600 seconds unless a clock
    // change shifts it.
    for (int offset = -8; offset <= 8; ++offset) {
        all.append(daySlots(start.addDays(offset), zone));
    }
    if (all.size() < 2) {
        return std::nullopt;
    }
    qint64 largest = 0;
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        largest = std::max(largest, all.at(i).secsTo(all.at(i + 1)));
    }
    return largest;
}

QString JobSchedule::summaryText() const
{
    if (const auto *e = asEveryHours()) {
        // Padded to two digits, so minute 5 reads ":05".
        const QString minute = QStringLiteral(":%1").arg(e->minute, 2, 10, QLatin1Char('0'));
        if (e->hours == 1) {
            return QStringLiteral("Every hour at ") + minute;
        }
        return QStringLiteral("Every %1 hours at ").arg(e->hours) + minute;
    }
    if (const auto *d = asDaily()) {
        QList<JobTime> times = d->times;
        // Sorts a copy, since times that did not come through fromJson() may be in any order.
        std::sort(times.begin(), times.end());
        QStringList texts;
        for (const JobTime &t : times) {
            texts.append(t.text());
        }
        return QStringLiteral("Daily ") + texts.join(QStringLiteral(", "));
    }
    if (const auto *w = asWeekly()) {
        return weekdaysText(w->weekdays) + QLatin1Char(' ') + w->time.text();
    }
    return QStringLiteral("Manual only");
}

QString JobSchedule::weekdaysText(const QSet<int> &weekdays)
{
    if (weekdays.size() == 7) {
        return QStringLiteral("Every day");
    }
    if (weekdays == QSet<int>{2, 3, 4, 5, 6}) {
        return QStringLiteral("Weekdays");
    }
    if (weekdays == QSet<int>{1, 7}) {
        return QStringLiteral("Weekends");
    }
    const QLocale locale;
    QStringList names;
    for (const int day : {2, 3, 4, 5, 6, 7, 1}) {
        if (weekdays.contains(day)) {
            // Qt counts Monday as 1 and Sunday as 7, so schedule day 1 maps to 7 and the others
            // drop by one. The loop starts at 2 to put Sunday last.
            names.append(locale.dayName(day == 1 ? 7 : day - 1, QLocale::ShortFormat));
        }
    }
    return names.join(QStringLiteral(", "));
}

QString JobSchedule::nextRunDateText(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QLocale locale;
    if (local.date() == now.toTimeZone(zone).date()) {
        return locale.toString(local, QStringLiteral("HH:mm"));
    }
    // 518400 seconds are six days. Staying below a full week keeps an upcoming date from showing
    // today's weekday name.
    if (now.secsTo(date) < 518400) {
        return locale.toString(local, QStringLiteral("ddd HH:mm"));
    }
    return locale.toString(local, QStringLiteral("d MMM"));
}

JobSchedule JobSchedule::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    switch (r.requiredEnum<Kind>("kind")) {
    case Kind::everyHours: {
        // Read as 64-bit and narrowed to int only after the checks, so a huge number cannot wrap
        // into the allowed range.
        const qint64 hours = r.int64("hours");
        const qint64 minute = r.int64("minute", 0);
        if (!kAllowedHours.contains(hours)) {
            throw JsonError(QStringLiteral("hours must be one of [1, 2, 3, 4, 6, 8, 12]"), QStringLiteral("hours"));
        }
        if (minute < 0 || minute > 59) {
            throw JsonError(QStringLiteral("minute must be 0 to 59"), QStringLiteral("minute"));
        }
        return EveryHours{int(hours), int(minute)};
    }
    case Kind::daily: {
        QList<JobTime> times = r.requiredList("times", &JobTime::fromJson);
        if (times.isEmpty()) {
            throw JsonError(QStringLiteral("times needs at least one HH:MM"), QStringLiteral("times"));
        }
        // Sorting and dropping repeats makes equal schedules compare equal: 20:00, 08:00, 08:00 is
        // stored as 08:00, 20:00.
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        return Daily{times};
    }
    case Kind::weekly: {
        const QList<qint64> days = r.requiredList("weekdays", &json::toInt64);
        const JobTime time = r.requiredRecord("time", &JobTime::fromJson);
        QSet<int> weekdays;
        bool valid = !days.isEmpty();
        for (const qint64 d : days) {
            valid = valid && d >= 1 && d <= 7;
            // Validity was judged on the unclamped number; the clamp only keeps the narrowing to
            // int in range. A 9 is inserted as 8, but the set is then discarded by the throw
            // below.
            weekdays.insert(int(std::clamp<qint64>(d, 0, 8)));
        }
        if (!valid) {
            throw JsonError(QStringLiteral("weekdays are 1 (Sunday) to 7 (Saturday), at least one"),
                            QStringLiteral("weekdays"));
        }
        return Weekly{weekdays, time};
    }
    case Kind::manual:
        break;
    }
    return Manual{};
}

QJsonObject JobSchedule::toJson() const
{
    json::Writer w;
    w.set("kind", enumText(kind()));
    if (const auto *e = asEveryHours()) {
        w.set("hours", e->hours).set("minute", e->minute);
    } else if (const auto *d = asDaily()) {
        w.list("times", d->times, &JobTime::toJson);
    } else if (const auto *wk = asWeekly()) {
        // A QSet has no fixed order, so the days are sorted to give the same JSON for the same
        // schedule.
        QList<int> days = wk->weekdays.values();
        std::sort(days.begin(), days.end());
        w.list("weekdays", days).set("time", wk->time.text());
    }
    return w;
}

EnumNames<JobSchedule::Kind> enumNames(JobSchedule::Kind)
{
    static constexpr EnumName<JobSchedule::Kind> names[] = {{JobSchedule::Kind::manual, "manual"},
                                                            {JobSchedule::Kind::everyHours, "everyHours"},
                                                            {JobSchedule::Kind::daily, "daily"},
                                                            {JobSchedule::Kind::weekly, "weekly"}};
    return names;
}

} // namespace bramblet
