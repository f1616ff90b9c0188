// Usage events and their rollups: the JSON forms, the API families, folding events, crediting
// time day by day (across midnight and the DST changes of Europe/Berlin), and keeping days by date.

#include "metrics/UsageMetricsRollups.h"

#include "model/Error.h"

#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ctime>

namespace bramblet {
namespace {

// Local time is Europe/Berlin for the test, and back after it.
class BerlinTime {
public:
    // Takes note of the old zone before replacing it. An object of this class must exist before a
    // test makes local times or day keys, or they would follow the machine's own zone.
    BerlinTime()
        : m_saved(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "Europe/Berlin");
        // Without this call the C library could keep using the zone it read earlier.
        tzset();
    }
    // Puts back the old value, or removes the variable if there was none: an empty TZ is not the
    // same as an unset one.
    ~BerlinTime()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    // Needed besides the saved value, because an unset variable and an empty one both read as an
    // empty array.
    bool m_had;
};

// The time is in the zone of the process, so it means Berlin only while a BerlinTime object is
// alive.
QDateTime berlin(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Leaves workspace, agent type and metadata unset; tests fill in what they need. The event's day
// key and hour follow from the moment in local time.
UsageMetricEvent event(UsageMetricEventType type, const QDateTime &at)
{
    return UsageMetricEvent::make(type, at);
}

TEST(UsageEventTest, JsonRoundTripAndRequiredKeys)
{
    BerlinTime tz;
    UsageMetricEvent plain = event(UsageMetricEventType::appLaunched, berlin(2026, 3, 7, 14, 5, 9));
    const QJsonObject json = plain.toJson();
    // Optional fields without a value are left out, while metadata is written even when empty,
    // because reading requires it.
    EXPECT_FALSE(json.contains(QStringLiteral("workspaceId")));
    EXPECT_FALSE(json.contains(QStringLiteral("agentType")));
    EXPECT_EQ(json.value(QStringLiteral("metadata")).toObject(), QJsonObject());
    // Berlin is one hour ahead of UTC in early March, so 14:05:09 is written as 13:05:09Z.
    EXPECT_EQ(json.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-03-07T13:05:09Z"));
    EXPECT_EQ(json.value(QStringLiteral("type")).toString(), QStringLiteral("app_launched"));
    EXPECT_EQ(UsageMetricEvent::fromJson(json), plain);

    plain.workspaceId = QUuid::createUuid();
    plain.agentType = QStringLiteral("Claude");
    plain.metadata.insert(QStringLiteral("source"), QStringLiteral("palette"));
    // The same round trip with the optional fields filled in.
    EXPECT_EQ(UsageMetricEvent::fromJson(plain.toJson()), plain);

    QJsonObject noMetadata = json;
    noMetadata.remove(QStringLiteral("metadata"));
    EXPECT_THROW(UsageMetricEvent::fromJson(noMetadata), JsonError);
    QJsonObject caseName = json;
    // Only the written form app_launched is accepted as a type, not the name of the enum value.
    caseName.insert(QStringLiteral("type"), QStringLiteral("appLaunched"));
    EXPECT_THROW(UsageMetricEvent::fromJson(caseName), JsonError);
    QJsonObject badDate = json;
    // This text has a space instead of the T, and neither seconds nor a zone, so it is refused and
    // not guessed at.
    badDate.insert(QStringLiteral("timestamp"), QStringLiteral("2026-03-07 13:05"));
    EXPECT_THROW(UsageMetricEvent::fromJson(badDate), JsonError);
}

TEST(UsageEventTest, TheDayAndHourAreThoseOfTheMomentInLocalTime)
{
    BerlinTime tz;
    // One second before the year ends in Berlin, where a slip of zone or rounding would change the
    // day, the month and the year.
    const UsageMetricEvent late = event(UsageMetricEventType::appBecameActive, berlin(2026, 12, 31, 23, 59, 59));
    EXPECT_EQ(late.dayKey, QStringLiteral("2026-12-31"));
    EXPECT_EQ(late.hour, 23);
    // Written after midnight, read back: still that day.
    EXPECT_EQ(UsageMetricEvent::fromJson(late.toJson()).dayKey, QStringLiteral("2026-12-31"));
    // In UTC the same moment is 22:59 of the same day; in Berlin the day after 23:00 UTC.
    const UsageMetricEvent afterUtc =
        event(UsageMetricEventType::appBecameActive, QDateTime(QDate(2026, 6, 1), QTime(23, 30), Qt::UTC));
    // Summer time is two hours ahead of UTC: 23:30 on 1 June is 01:30 on 2 June in Berlin.
    EXPECT_EQ(afterUtc.dayKey, QStringLiteral("2026-06-02"));
    EXPECT_EQ(afterUtc.hour, 1);
}

// One path and the family expected for it. No family means that the call is not counted under any;
// this differs from the family "other", which is counted.
struct FamilyCase {
    // Becomes part of the test's name, so it may hold only letters and digits and must be unique
    // in the list.
    const char *name;
    QStringList path;
    std::optional<APIUsageFamily> family;
};

class ApiUsageFamilyTest : public testing::TestWithParam<FamilyCase> {};

TEST_P(ApiUsageFamilyTest, ByTheFirstComponent)
{
    EXPECT_EQ(apiUsageFamily(GetParam().path), GetParam().family);
}

// The pairs mark the limits of the match. "jobs/browser" belongs to the jobs, because later
// components are ignored. "job" and "Browser" fall to "other", because the first component must
// match exactly, including its case. An unknown name such as "projects" is also "other", while
// "health" and an empty path have no family at all.
INSTANTIATE_TEST_SUITE_P(
    Paths, ApiUsageFamilyTest,
    testing::Values(FamilyCase{"health", {QStringLiteral("health")}, std::nullopt},
                    FamilyCase{"empty", {}, std::nullopt},
                    FamilyCase{"agentIdle", {QStringLiteral("agent-idle"), QStringLiteral("x")}, APIUsageFamily::agent},
                    FamilyCase{"simulators", {QStringLiteral("simulators")}, APIUsageFamily::device},
                    FamilyCase{"jobs", {QStringLiteral("jobs"), QStringLiteral("browser")}, APIUsageFamily::job},
                    FamilyCase{"jobSingular", {QStringLiteral("job")}, APIUsageFamily::other},
                    FamilyCase{"projects", {QStringLiteral("projects")}, APIUsageFamily::other},
                    FamilyCase{"capitalBrowser", {QStringLiteral("Browser")}, APIUsageFamily::other},
                    FamilyCase{"browser", {QStringLiteral("browser")}, APIUsageFamily::browser}),
    test::caseName);

TEST(UsageRollupsTest, FoldingEvents)
{
    BerlinTime tz;
    UsageMetricsRollups rollups = UsageMetricsRollups::make(berlin(2026, 3, 1, 8, 0, 0));
    const QUuid workspace = QUuid::createUuid();
    UsageMetricEvent active = event(UsageMetricEventType::appBecameActive, berlin(2026, 3, 2, 9, 0, 0));
    active.workspaceId = workspace;
    rollups.apply(active);
    EXPECT_EQ(rollups.totals.totalEvents, 1);
    // Coming to the front is an event but not a launch.
    EXPECT_EQ(rollups.totals.appLaunches, 0);
    EXPECT_EQ(rollups.hourlyActivity.value(9), 1);
    // value() returns a copy, which the reference keeps alive. The events folded in below do not
    // show up in it.
    const UsageMetricsDailyBucket &day = rollups.dailyBuckets.value(QStringLiteral("2026-03-02"));
    EXPECT_EQ(day.eventCount, 1);
    EXPECT_EQ(day.hourlyActivity.value(9), 1);
    // Workspaces are keyed by their UUID in upper case without braces.
    EXPECT_EQ(day.workspaceEventBreakdown.value(workspace.toString(QUuid::WithoutBraces).toUpper()), 1);

    // Each of the four events counts as a session, but only "25" is read as minutes: "25.0" and
    // "abc" add nothing, and the empty entry leaves the key out altogether. The result is 4
    // sessions and 25 minutes.
    for (const char *minutes : {"25", "25.0", "abc", ""}) {
        UsageMetricEvent focus = event(UsageMetricEventType::pomodoroFocusCompleted, berlin(2026, 3, 2, 10, 0, 0));
        if (*minutes != '\0')
            focus.metadata.insert(QStringLiteral("duration_minutes"), QString::fromLatin1(minutes));
        rollups.apply(focus);
    }
    EXPECT_EQ(rollups.totals.pomodoroFocusSessions, 4);
    EXPECT_EQ(rollups.totals.pomodoroFocusMinutes, 25);

    for (const char *agent : {"", "Claude", "claude"}) {
        UsageMetricEvent started = event(UsageMetricEventType::agentSessionStarted, berlin(2026, 3, 2, 11, 0, 0));
        started.agentType = QString::fromLatin1(agent);
        rollups.apply(started);
    }
    // Three sessions give two entries in the breakdown, while the total counts all three.
    EXPECT_EQ(rollups.agentTypeBreakdown.size(), 2);
    EXPECT_EQ(rollups.totals.agentSessionsStarted, 3);

    // Ten days before the other events, to show which times follow the order of folding and which
    // follow the dates.
    const QDateTime older = berlin(2026, 2, 20, 7, 0, 0);
    rollups.apply(event(UsageMetricEventType::appLaunched, older));
    EXPECT_EQ(rollups.firstEventAt, older.toUTC());
    // This time follows the event folded in last, even though it is older than those before it.
    // The first event's time moves back and the last event's time stays.
    EXPECT_EQ(rollups.updatedAt, older.toUTC());
    EXPECT_EQ(rollups.lastEventAt, berlin(2026, 3, 2, 11, 0, 0).toUTC());
}

struct SpanCase {
    const char *name;
    QDateTime start;
    QDateTime end;
    // Expected seconds by day key. An empty map means that the span creates no bucket at all.
    QMap<QString, qint64> perDay;
};

TEST(UsageRollupsTest, SpansAreCreditedDayByDayInLocalTime)
{
    // Must come before the list of cases, whose times are made in local time.
    BerlinTime tz;
    // Each span is cut at local midnight. From 23:59:30 to 00:00:45 gives 30 and 45 seconds. The
    // 800 milliseconds of the second case hold no whole second and credit nothing. The two days of
    // a clock change last 23 and 25 real hours, 82800 and 90000 seconds, so a fixed day of 86400
    // would be wrong there. The last case has half a day, a full day and six hours.
    const QList<SpanCase> cases{
        {"acrossMidnight",
         berlin(2026, 3, 2, 23, 59, 30),
         berlin(2026, 3, 3, 0, 0, 45),
         {{QStringLiteral("2026-03-02"), 30}, {QStringLiteral("2026-03-03"), 45}}},
        {"lessThanASecond", berlin(2026, 3, 2, 10, 0, 0, 400), berlin(2026, 3, 2, 10, 0, 1, 200), {}},
        {"springForwardDayHas23Hours",
         berlin(2026, 3, 29, 0, 0, 0),
         berlin(2026, 3, 30, 0, 0, 0),
         {{QStringLiteral("2026-03-29"), 23 * 3600}}},
        {"fallBackDayHas25Hours",
         berlin(2026, 10, 25, 0, 0, 0),
         berlin(2026, 10, 26, 0, 0, 0),
         {{QStringLiteral("2026-10-25"), 25 * 3600}}},
        {"threeDays",
         berlin(2026, 5, 1, 12, 0, 0),
         berlin(2026, 5, 3, 6, 0, 0),
         {{QStringLiteral("2026-05-01"), 12 * 3600},
          {QStringLiteral("2026-05-02"), 86400},
          {QStringLiteral("2026-05-03"), 6 * 3600}}},
    };
    for (const SpanCase &c : cases) {
        SCOPED_TRACE(c.name);
        UsageMetricsRollups rollups = UsageMetricsRollups::make(berlin(2026, 1, 1, 0, 0, 0));
        const QUuid workspace = QUuid::createUuid();
        rollups.addActiveDuration(c.start, c.end, workspace);
        // The same span goes to both kinds of time, which must be cut up in the same way.
        rollups.addBackgroundDuration(c.start, c.end, workspace);
        QMap<QString, qint64> active;
        QMap<QString, qint64> background;
        for (const auto &bucket : rollups.dailyBuckets) {
            // Uses the key stored in the bucket, not the one it is filed under, so a bucket with a
            // wrong or missing day key fails the comparison.
            active.insert(bucket.dayKey, bucket.activeSeconds);
            background.insert(bucket.dayKey, bucket.backgroundSeconds);
        }
        EXPECT_EQ(active, c.perDay);
        EXPECT_EQ(background, c.perDay);
        // The time of last change moves to the end of the span even when less than a second was
        // credited.
        EXPECT_EQ(rollups.updatedAt, c.end);
        // The workspace breakdown is created by the first credited second and stays unset for the
        // short span.
        EXPECT_EQ(rollups.workspaceActiveSecondsBreakdown.has_value(), !c.perDay.isEmpty());
    }
    UsageMetricsRollups untouched = UsageMetricsRollups::make(berlin(2026, 1, 1, 0, 0, 0));
    const UsageMetricsRollups before = untouched;
    // The end lies before the start. Such a span is ignored entirely: even the time of last change
    // stays as it was.
    untouched.addActiveDuration(berlin(2026, 3, 2, 10, 0, 0), berlin(2026, 3, 2, 9, 0, 0), std::nullopt);
    EXPECT_EQ(untouched, before);
}

TEST(UsageRollupsTest, TheDaysWithTheGreatestKeysAreKept)
{
    // A fixed date keeps the expected keys the same on whatever day the test runs.
    const QDate today(2026, 12, 18);
    struct Case {
        const char *name;
        int days; // buckets made, one every `step` days back from today
        int step;
        int limit;
        int kept;
    };
    // Trimming goes by the number of buckets, not by their age. Weekly use keeps 365 buckets that
    // reach back 364 * 7 = 2548 days, and ten buckets 40 days apart all stay because they are
    // under the limit.
    const Case cases[] = {
        {"dailyUseOverAYear", 400, 1, 365, 365},
        {"exactlyTheLimit", 365, 1, 365, 365},
        // Every other day for two years: the days are spread over 729 days and all stay.
        {"occasionalUse", 365, 2, 365, 365},
        {"weeklyUseForTenYears", 520, 7, 365, 365},
        {"fewerThanTheLimit", 10, 40, 365, 10},
        {"smallLimit", 5, 1, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UsageMetricsRollups rollups = UsageMetricsRollups::make(QDateTime::currentDateTimeUtc());
        // Bucket i lies i * step days before today, so the newest is made first and the order of
        // insertion is the reverse of the key order.
        for (int i = 0; i < c.days; ++i)
            rollups.bucket(usageDayKey(today.addDays(-i * c.step))).eventCount = 1;
        // Set by hand, since buckets made directly do not add to the totals.
        rollups.totals.totalEvents = c.days;
        rollups.trimDailyBuckets(c.limit);
        EXPECT_EQ(rollups.dailyBuckets.size(), c.kept);
        EXPECT_EQ(rollups.dailyBuckets.lastKey(), usageDayKey(today));
        // The oldest bucket kept is number kept - 1. For "smallLimit" that is (2 - 1) * 1, so
        // yesterday.
        EXPECT_EQ(rollups.dailyBuckets.firstKey(), usageDayKey(today.addDays(-(c.kept - 1) * c.step)));
        EXPECT_EQ(rollups.totals.totalEvents, c.days); // totals are not trimmed
    }
    // The default limit is a year of buckets.
    UsageMetricsRollups rollups = UsageMetricsRollups::make(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < 400; ++i)
        rollups.bucket(usageDayKey(today.addDays(-3 * i)));
    // Called without a limit: 365 of the 400 buckets stay, the oldest 3 * 364 = 1092 days back.
    rollups.trimDailyBuckets();
    EXPECT_EQ(rollups.dailyBuckets.size(), 365);
    EXPECT_EQ(rollups.dailyBuckets.firstKey(), usageDayKey(today.addDays(-3 * 364)));
}

TEST(UsageRollupsTest, JsonForm)
{
    BerlinTime tz;
    UsageMetricsRollups rollups = UsageMetricsRollups::make(berlin(2026, 3, 1, 8, 0, 0));
    // Two hours of one day and a credited workspace give the hourly counts and the workspace
    // breakdown something to carry through the round trip.
    rollups.apply(event(UsageMetricEventType::projectStarted, berlin(2026, 3, 2, 9, 0, 0)));
    rollups.apply(event(UsageMetricEventType::projectStarted, berlin(2026, 3, 2, 14, 0, 0)));
    rollups.addActiveDuration(berlin(2026, 3, 2, 9, 0, 0), berlin(2026, 3, 2, 10, 0, 0), QUuid::createUuid());
    const QJsonObject json = rollups.toJson();
    EXPECT_EQ(UsageMetricsRollups::fromJson(json), rollups);
    // JSON keys are text; reading turns the hours back into numbers.
    EXPECT_EQ(UsageMetricsRollups::fromJson(json).hourlyActivity.keys(), (QList<int>{9, 14}));
    // The two key counts hold the written format fixed: a field added to or dropped from the
    // totals or a daily bucket fails here.
    EXPECT_EQ(json.value(QStringLiteral("totals")).toObject().size(), 19);
    EXPECT_EQ(json.value(QStringLiteral("dailyBuckets")).toObject().begin()->toObject().size(), 33);

    // Works on a copy, so each check starts from the complete JSON and lacks just the one key.
    const auto without = [&](const QString &key) {
        QJsonObject copy = json;
        copy.remove(key);
        return copy;
    };
    // The time of the first event may be missing and then stays unset. The hourly activity and the
    // version are required in the current format.
    EXPECT_FALSE(UsageMetricsRollups::fromJson(without(QStringLiteral("firstEventAt"))).firstEventAt);
    EXPECT_THROW(UsageMetricsRollups::fromJson(without(QStringLiteral("hourlyActivity"))), JsonError);
    EXPECT_THROW(UsageMetricsRollups::fromJson(without(QStringLiteral("schemaVersion"))), JsonError);

    // Nested JSON objects are copied out as values, so an edited bucket has to be put back into
    // the buckets, and those into the copy, for the edit to count.
    const auto withBucket = [&](const std::function<void(QJsonObject &)> &edit) {
        QJsonObject copy = json;
        QJsonObject buckets = copy.value(QStringLiteral("dailyBuckets")).toObject();
        QJsonObject bucket = buckets.value(QStringLiteral("2026-03-02")).toObject();
        edit(bucket);
        buckets.insert(QStringLiteral("2026-03-02"), bucket);
        copy.insert(QStringLiteral("dailyBuckets"), buckets);
        return copy;
    };
    // A missing counter in a bucket reads as 0, while a missing day key below is an error.
    EXPECT_EQ(UsageMetricsRollups::fromJson(withBucket([](QJsonObject &b) { b.remove(QStringLiteral("apiJobCalls")); }))
                  .dailyBuckets.value(QStringLiteral("2026-03-02"))
                  .apiJobCalls,
              0);
    EXPECT_THROW(UsageMetricsRollups::fromJson(withBucket([](QJsonObject &b) { b.remove(QStringLiteral("dayKey")); })),
                 JsonError);
    // Hours have to be numbers: a key such as "nine" makes the whole file fail and is not skipped.
    EXPECT_THROW(UsageMetricsRollups::fromJson(withBucket([](QJsonObject &b) {
                     b.insert(QStringLiteral("hourlyActivity"), QJsonObject{{QStringLiteral("nine"), 1}});
                 })),
                 JsonError);

    // A newer format is refused, not read in part; an older one is read with the keys it has.
    QJsonObject newer = json;
    newer.insert(QStringLiteral("schemaVersion"), 6);
    EXPECT_THROW(UsageMetricsRollups::fromJson(newer), JsonError);
    // Version 4 with nothing but one total is accepted, although the hourly activity missing here
    // is an error in version 5.
    QJsonObject older{{QStringLiteral("schemaVersion"), 4},
                      {QStringLiteral("totals"), QJsonObject{{QStringLiteral("appLaunches"), 3}}}};
    EXPECT_EQ(UsageMetricsRollups::fromJson(older).totals.appLaunches, 3);
}

} // namespace
} // namespace bramblet
