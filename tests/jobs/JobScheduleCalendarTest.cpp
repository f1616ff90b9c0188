// The schedule's slot arithmetic against ICU's Gregorian calendar as the oracle: for zones with
// one-hour, half-hour and no clock changes and a skipped calendar day, every schedule kind, on the
// days around every clock change of several years and on ordinary days. A skipped local time moves
// to the next valid time; a repeated one takes its first occurrence.

#include "model/JobSchedule.h"

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/tztrans.h>

#include <QHash>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

using namespace bramblet;

namespace {

constexpr qint64 kDayMs = 86400 * 1000LL;

// One ICU calendar answers every question about a zone. The const methods still overwrite the time
// held in that calendar, since constness stops at the unique_ptr, so a value must be read out
// before the next method runs, and one Oracle must not be used from two threads.
struct Oracle {
    explicit Oracle(const char *zoneId)
    {
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(*zone, status);
        EXPECT_TRUE(U_SUCCESS(status)) << zoneId;
        // These two options define the expected answers at clock changes. In London on 29 March
        // 2026, 01:30 does not exist and resolves to 02:00 summer time, which is 01:00 UTC. In
        // autumn 01:30 happens twice and the earlier instant, still in summer time, is taken. They
        // are settings of the calendar, not fields, so the clear() in wallTime leaves them in
        // place.
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }

    QDate localDate(qint64 ms) const
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(UDate(ms), status);
        // ICU counts months from 0 and QDate from 1, hence the + 1 here and the - 1 where a date
        // is handed to ICU.
        return QDate(calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
                     calendar->get(UCAL_DATE, status));
    }

    // The instant of the wall time on the day, or none when it resolves onto another day.
    std::optional<qint64> wallTime(const QDate &day, int hour, int minute) const
    {
        UErrorCode status = U_ZERO_ERROR;
        // The six-argument set() leaves the other fields alone, so without clear() the
        // milliseconds of the instant last given to the calendar would end up in the result.
        calendar->clear();
        calendar->set(day.year(), day.month() - 1, day.day(), hour, minute, 0);
        const qint64 ms = qint64(calendar->getTime(status));
        EXPECT_TRUE(U_SUCCESS(status));
        // A whole missing day shows up here: Apia had no 30 December 2011, so each wall time on it
        // moves forward to the 31st and yields no slot. The instant is already held in ms, because
        // localDate sets the shared calendar again.
        if (localDate(ms) != day) {
            return std::nullopt;
        }
        return ms;
    }

    // Weekday of the calendar date, 1 = Sunday ... 7 = Saturday.
    int weekday(const QDate &day) const
    {
        UErrorCode status = U_ZERO_ERROR;
        // The weekday belongs to the date alone, so it is worked out at noon in GMT, where no
        // clock change or missing day can shift it. 30 December 2011 is a Friday, 6, even for
        // Apia, which never had that day.
        icu::GregorianCalendar utc(*icu::TimeZone::getGMT(), status);
        utc.clear();
        utc.set(day.year(), day.month() - 1, day.day(), 12, 0, 0);
        return utc.get(UCAL_DAY_OF_WEEK, status);
    }

    QList<qint64> slotsOf(const JobSchedule &schedule, const QDate &day) const
    {
        // The slots are first collected as wall times and only then turned into instants. A manual
        // schedule matches none of the branches, so its list stays empty.
        QList<std::pair<int, int>> times;
        if (const auto *e = schedule.asEveryHours()) {
            // The hours are counted from midnight of each day, not from the previous slot: every 8
            // hours at minute 30 gives 00:30, 08:30 and 16:30 on the wall clock, whatever the
            // clocks did in between.
            for (int hour = 0; hour <= 23; hour += e->hours) {
                times.append({hour, e->minute});
            }
        } else if (const auto *d = schedule.asDaily()) {
            for (const JobTime &t : d->times) {
                times.append({t.hour, t.minute});
            }
        } else if (const auto *w = schedule.asWeekly()) {
            if (w->weekdays.contains(weekday(day))) {
                times.append({w->time.hour, w->time.minute});
            }
        }
        QList<qint64> result;
        for (const auto &[hour, minute] : times) {
            if (auto ms = wallTime(day, hour, minute)) {
                result.append(*ms);
            }
        }
        // Equal instants stay in the list. On London's spring change day 01:00, 01:30 and 02:00
        // all resolve to 01:00 UTC, so a daily schedule with these three times is expected to
        // report that instant three times.
        std::sort(result.begin(), result.end());
        return result;
    }

    // Local days on which the zone's offset changes, from the start of `fromYear` to the end of `toYear`.
    QList<QDate> transitionDays(int fromYear, int toYear) const
    {
        // Transitions can be asked only of a BasicTimeZone. If the cast fails, the expectation
        // records it and the empty list lets the caller go on with its ordinary days.
        const auto *basic = dynamic_cast<const icu::BasicTimeZone *>(zone.get());
        EXPECT_NE(basic, nullptr);
        QList<QDate> days;
        if (!basic) {
            return days;
        }
        const qint64 end = QDateTime(QDate(toYear + 1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        UDate at = UDate(QDateTime(QDate(fromYear, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        icu::TimeZoneTransition transition;
        // The false makes the search exclusive of its start. Each round starts from the transition
        // just found, so an inclusive search would return the same one forever.
        while (basic->getNextTransition(at, false, transition) && transition.getTime() < UDate(end)) {
            at = transition.getTime();
            // The last millisecond before the change and the change itself can lie on different
            // local dates. Usually they give the same day twice, but Apia's jump gives 29 and 31
            // December 2011. The repeats are removed in daysToCheck.
            days.append(localDate(qint64(at) - 1));
            days.append(localDate(qint64(at)));
        }
        return days;
    }

    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::GregorianCalendar> calendar;
};

// Dates are compared as instants, so the zone or offset a returned QDateTime carries makes no
// difference to the result.
QList<qint64> msecs(const QList<QDateTime> &dates)
{
    QList<qint64> result;
    for (const QDateTime &d : dates) {
        result.append(d.toMSecsSinceEpoch());
    }
    return result;
}

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QString text(const std::optional<QDateTime> &date)
{
    return date ? date->toUTC().toString(Qt::ISODate) : QStringLiteral("none");
}

QString text(const std::optional<qint64> &ms)
{
    return ms ? at(*ms).toString(Qt::ISODate) : QStringLiteral("none");
}

// With both sides as optional milliseconds, "no date" equals "no date" and a missing slot is
// compared like any other value.
std::optional<qint64> ms(const std::optional<QDateTime> &date)
{
    return date ? std::optional<qint64>(date->toMSecsSinceEpoch()) : std::nullopt;
}

// The table holds 68 schedules: 35 hourly ones, 7 daily, 25 weekly and the manual one, which must
// yield nothing everywhere. The names appear only in failure messages.
QList<std::pair<QString, JobSchedule>> schedules()
{
    QList<std::pair<QString, JobSchedule>> result;
    // All of these divide 24, so on an ordinary day the step across midnight is as long as the
    // steps within the day.
    for (const int hours : {1, 2, 3, 4, 6, 8, 12}) {
        for (const int minute : {0, 15, 30, 45, 59}) {
            result.append(
                {QStringLiteral("every %1h :%2").arg(hours).arg(minute), JobSchedule::EveryHours{hours, minute}});
        }
    }
    // Times at, inside and just after the gaps and overlaps of the zones below, and at the day's edges.
    const QList<QList<JobTime>> dailyTimes = {
        {{0, 0}},
        {{23, 59}},
        {{1, 0}, {1, 30}, {2, 0}},
        {{2, 0}, {2, 15}, {2, 29}, {2, 30}, {2, 45}},
        {{1, 59}, {3, 0}, {3, 30}},
        {{0, 0}, {12, 0}, {23, 0}, {23, 30}},
        {{9, 0}, {17, 0}},
    };
    for (const QList<JobTime> &times : dailyTimes) {
        QStringList names;
        for (const JobTime &t : times) {
            names.append(t.text());
        }
        result.append({QStringLiteral("daily ") + names.join(QLatin1Char(',')), JobSchedule::Daily{times}});
    }
    // With 1 as Sunday, {1} hits the weekday on which London and New York change their clocks, and
    // {6} is Friday, the weekday of Apia's missing day. The last two sets are Monday to Friday and
    // the whole week.
    const QList<QSet<int>> weekdaySets = {{1}, {6}, {7}, {2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7}};
    for (const QSet<int> &days : weekdaySets) {
        for (const JobTime time : {JobTime{0, 0}, JobTime{1, 30}, JobTime{2, 15}, JobTime{10, 0}, JobTime{23, 45}}) {
            // A QSet has no fixed order, so the days are sorted to give the same schedule the same
            // name in every run.
            QList<int> sorted = days.values();
            std::sort(sorted.begin(), sorted.end());
            QStringList names;
            for (const int d : sorted) {
                names.append(QString::number(d));
            }
            result.append({QStringLiteral("weekly %1 %2").arg(names.join(QLatin1Char(',')), time.text()),
                           JobSchedule::Weekly{days, time}});
        }
    }
    result.append({QStringLiteral("manual"), JobSchedule::Manual{}});
    return result;
}

// Both years are included in the range.
struct ZoneCase {
    const char *zone;
    int fromYear;
    int toYear;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ZoneCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ZoneCase &c, std::ostream *out)
{
    *out << c.zone << " " << c.fromYear << "-" << c.toYear;
}

class JobScheduleCalendar : public ::testing::TestWithParam<ZoneCase> {};

// The days to check in a zone: the day before, of and after every offset change, and two
// ordinary days a year.
QList<QDate> daysToCheck(const Oracle &oracle, const ZoneCase &c)
{
    QList<QDate> days;
    for (const QDate &day : oracle.transitionDays(c.fromYear, c.toYear)) {
        // The neighbours catch slots that slip over midnight, and they also bring in a day that
        // was skipped altogether: 29 December 2011 plus one is the missing 30th.
        for (int offset = -1; offset <= 1; ++offset) {
            days.append(day.addDays(offset));
        }
    }
    for (int year = c.fromYear; year <= c.toYear; ++year) {
        days.append(QDate(year, 1, 15));
        days.append(QDate(year, 7, 15));
    }
    // std::unique drops only adjacent repeats, so the days must be sorted first.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

TEST_P(JobScheduleCalendar, DaySlotsMatchTheCalendar)
{
    const ZoneCase c = GetParam();
    const Oracle oracle(c.zone);
    const QTimeZone zone(c.zone);
    // ICU answers an unknown identifier with a zone that behaves like GMT instead of failing, so a
    // misspelt name is caught on the Qt side, here.
    ASSERT_TRUE(zone.isValid()) << c.zone;
    const QList<QDate> days = daysToCheck(oracle, c);
    ASSERT_FALSE(days.isEmpty());
    for (const auto &[name, schedule] : schedules()) {
        for (const QDate &day : days) {
            const QList<qint64> expected = oracle.slotsOf(schedule, day);
            const QList<qint64> actual = msecs(schedule.daySlots(day, zone));
            // The texts are built only for a mismatch, and the failure is not fatal, so one run
            // lists every schedule and day that differs.
            if (actual != expected) {
                QStringList e, a;
                for (const qint64 v : expected) {
                    e.append(at(v).toString(Qt::ISODate));
                }
                for (const qint64 v : actual) {
                    a.append(at(v).toString(Qt::ISODate));
                }
                ADD_FAILURE() << c.zone << " " << qPrintable(name) << " on " << qPrintable(day.toString(Qt::ISODate))
                              << "\n  calendar: " << qPrintable(e.join(QLatin1Char(' ')))
                              << "\n  ours:     " << qPrintable(a.join(QLatin1Char(' ')));
            }
        }
    }
}

// The next slot, the latest slot and the expected interval, from the calendar's slots of the
// surrounding weeks, at every slot, just before it, and around the midnight and noon of the checked days.
TEST_P(JobScheduleCalendar, NextPreviousAndIntervalMatchTheCalendar)
{
    const ZoneCase c = GetParam();
    const Oracle oracle(c.zone);
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid()) << c.zone;
    const QList<QDate> days = daysToCheck(oracle, c);
    for (const auto &[name, schedule] : schedules()) {
        // Every checked day looks at 45 days around it and the windows of neighbouring days
        // overlap, so the slots are kept per day. The cache is made anew for each schedule because
        // its key is the day alone.
        QHash<QDate, QList<qint64>> known;
        // The result refers into the hash, and a later insertion may move it. Use it before the
        // next call, as the loops below do, or copy it.
        const auto slotsOn = [&](const QDate &day) -> const QList<qint64> & {
            auto it = known.find(day);
            if (it == known.end()) {
                it = known.insert(day, oracle.slotsOf(schedule, day));
            }
            return *it;
        };
        for (const QDate &day : days) {
            QList<qint64> around;
            // Three weeks to each side hold a slot before and after the day even for a weekly
            // schedule whose slot falls on a missing day. The days go upwards and each day's slots
            // are sorted, so the whole list is in order.
            for (int offset = -22; offset <= 22; ++offset) {
                around.append(slotsOn(day.addDays(offset)));
            }
            QList<qint64> probes;
            for (const qint64 slot : slotsOn(day)) {
                // A slot and the second before it test both boundaries. For a slot at 09:00:00, a
                // probe at 08:59:59 must find it as the next one, while a probe at 09:00:00 must
                // find it as the previous one and a later one as next.
                probes.append({slot - 1000, slot});
            }
            // These probes also cover days without slots, such as those of a manual or weekly
            // schedule. A day that does not exist in the zone adds none.
            for (const QTime time : {QTime(0, 0), QTime(12, 0)}) {
                if (auto start = oracle.wallTime(day, time.hour(), time.minute())) {
                    probes.append({*start - 1000, *start});
                }
            }
            for (const qint64 probe : probes) {
                std::optional<qint64> next, previous;
                for (const qint64 slot : around) {
                    // In an ascending list the first slot after the probe is the next one, and the
                    // last one not after it, overwritten on each pass, is the previous one.
                    if (!next && slot > probe) {
                        next = slot;
                    }
                    if (slot <= probe) {
                        previous = slot;
                    }
                }
                const auto nextDate = schedule.nextDate(at(probe), zone);
                const auto previousSlot = schedule.previousSlot(at(probe), zone);
                EXPECT_EQ(ms(nextDate), next)
                    << c.zone << " " << qPrintable(name) << " after " << qPrintable(at(probe).toString(Qt::ISODate))
                    << ": calendar " << qPrintable(text(next)) << ", ours " << qPrintable(text(nextDate));
                EXPECT_EQ(ms(previousSlot), previous)
                    << c.zone << " " << qPrintable(name) << " at or before "
                    << qPrintable(at(probe).toString(Qt::ISODate)) << ": calendar " << qPrintable(text(previous))
                    << ", ours " << qPrintable(text(previousSlot));
            }
            // The interval over the 17 days around the day.
            QList<qint64> near;
            for (int offset = -8; offset <= 8; ++offset) {
                near.append(slotsOn(day.addDays(offset)));
            }
            std::optional<qint64> interval;
            for (qsizetype i = 0; i + 1 < near.size(); ++i) {
                // The expected interval is the longest gap in seconds, not the usual one. A Sunday
                // 10:00 slot across London's autumn change gives 604800 + 3600 = 608400. With
                // fewer than two slots there is no gap and the interval stays unset.
                interval = std::max(interval.value_or(0), (near.at(i + 1) - near.at(i)) / 1000);
            }
            if (auto noon = oracle.wallTime(day, 12, 0)) {
                EXPECT_EQ(schedule.expectedInterval(at(*noon), zone), interval)
                    << c.zone << " " << qPrintable(name) << " around " << qPrintable(day.toString(Qt::ISODate));
            }
        }
    }
}

// Lord Howe moves its clocks by half an hour, Apia skips a calendar day within its years, and
// Kolkata has no changes, so only its ordinary days are checked.
INSTANTIATE_TEST_SUITE_P(Zones, JobScheduleCalendar,
                         ::testing::Values(ZoneCase{"Europe/London", 2010, 2026},
                                           ZoneCase{"America/New_York", 2010, 2026},
                                           ZoneCase{"Australia/Lord_Howe", 2010, 2026},
                                           ZoneCase{"Pacific/Apia", 2009, 2022}, ZoneCase{"Asia/Kolkata", 2010, 2026}),
                         [](const ::testing::TestParamInfo<ZoneCase> &info) {
                             std::string name = info.param.zone;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so Europe/London becomes Europe_London.
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

} // namespace
