// Snooze dates in a real zone (across days and weeks), the jobs log's date texts under a fixed
// locale and zone, and when the Jobs page may be narrowed to one workspace.

#include "jobs/JobSnooze.h"
#include "jobs/JobTexts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A fixed zone with clock changes keeps the expected dates independent of the host's own zone.
const QTimeZone london(QByteArrayLiteral("Europe/London"));

QDateTime inLondon(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), london);
}

struct SnoozeCase {
    const char *name;
    JobSnoozeChoice choice;
    QDateTime now;
    QDateTime until;
};

class JobSnoozeDates : public ::testing::TestWithParam<SnoozeCase> {};

TEST_P(JobSnoozeDates, ItemsSleepUntilTheChosenMorning)
{
    const SnoozeCase &c = GetParam();
    EXPECT_EQ(jobsnooze::untilDate(c.choice, c.now, london), c.until);
}

// An hour is elapsed time: 00:30 on 29 March, half an hour before the clocks go forward, leads to
// 02:30 on the wall clock. Tomorrow is 09:00 on the next calendar day, even one minute after 23:59
// has begun, and even when the night is an hour short. Next week is 09:00 on the next Monday,
// strictly after today: Sunday waits one day, but Monday at 08:00 waits a full week, and 30
// December leads into the new year.
INSTANTIATE_TEST_SUITE_P(Choices, JobSnoozeDates,
                         ::testing::Values(SnoozeCase{"inOneHour", JobSnoozeChoice::inOneHour,
                                                      inLondon(2026, 3, 29, 0, 30),
                                                      inLondon(2026, 3, 29, 0, 30).addSecs(3600)},
                                           SnoozeCase{"tomorrowJustBeforeMidnight", JobSnoozeChoice::tomorrow,
                                                      inLondon(2026, 4, 8, 23, 59), inLondon(2026, 4, 9, 9, 0)},
                                           SnoozeCase{"tomorrowAcrossTheClockChange", JobSnoozeChoice::tomorrow,
                                                      inLondon(2026, 3, 28, 12, 0), inLondon(2026, 3, 29, 9, 0)},
                                           SnoozeCase{"nextWeekOnASunday", JobSnoozeChoice::nextWeek,
                                                      inLondon(2026, 4, 12, 20, 0), inLondon(2026, 4, 13, 9, 0)},
                                           SnoozeCase{"nextWeekOnAMonday", JobSnoozeChoice::nextWeek,
                                                      inLondon(2026, 4, 13, 8, 0), inLondon(2026, 4, 20, 9, 0)},
                                           SnoozeCase{"nextWeekMidweek", JobSnoozeChoice::nextWeek,
                                                      inLondon(2026, 12, 30, 10, 0), inLondon(2027, 1, 4, 9, 0)}),
                         caseName);

TEST(JobSnoozeMorning, NineOClockOfTheDaysDateInTheZone)
{
    // 23:30 UTC on the 9th is already the 10th in Kolkata.
    const QDateTime late(QDate(2026, 4, 9), QTime(23, 30), Qt::UTC);
    const QTimeZone kolkata(QByteArrayLiteral("Asia/Kolkata"));
    EXPECT_EQ(jobsnooze::morningOfDay(late, kolkata), QDateTime(QDate(2026, 4, 10), QTime(9, 0), kolkata));
}

TEST(JobLogDates, TodayThisWeekAndEarlierReadDifferently)
{
    const QDateTime now = inLondon(2026, 4, 10, 12, 0); // a Friday
    const auto text = [&](const QDateTime &date) {
        return jobLogDateText(date, now, QStringLiteral("en_GB"), QByteArrayLiteral("Europe/London"));
    };
    EXPECT_EQ(text(inLondon(2026, 4, 10, 9, 5)), QStringLiteral("09:05"));
    // A date two days ahead also reads as a weekday, so the short form isn't kept for the past.
    EXPECT_EQ(text(inLondon(2026, 4, 12, 9, 5)), QStringLiteral("Sunday 09:05"));
    // 518400 seconds are six days. One second less still reads as a weekday, and exactly six days
    // reads as a date, although both instants fall on Saturday 4 April. The limit is therefore
    // elapsed time, not a count of calendar days.
    EXPECT_EQ(text(now.addSecs(-518400 + 1)), QStringLiteral("Saturday 12:00"));
    EXPECT_EQ(text(now.addSecs(-518400)), QStringLiteral("4 Apr, 12:00"));
}

// The host's zone is read at every call: the day of a date, and so its text, follows a zone change
// made while the program runs, in the zone the text is formatted in.
TEST(JobLogDates, TheHostZoneIsReadAtEveryCall)
{
    // The destructor puts TZ back however the test ends, because the variable belongs to the whole
    // process and later tests would see the change. The flag tells an unset variable from an empty
    // one, which the saved bytes alone cannot.
    struct ZoneGuard {
        QByteArray saved = qgetenv("TZ");
        bool had = qEnvironmentVariableIsSet("TZ");
        ~ZoneGuard()
        {
            if (had)
                qputenv("TZ", saved);
            else
                qunsetenv("TZ");
        }
    } guard;
    // 23:30 on the 8th in Kolkata, which is 18:00 UTC; "now" is 00:30 on the 9th there.
    const QDateTime date(QDate(2026, 4, 8), QTime(18, 0), Qt::UTC);
    const QDateTime now(QDate(2026, 4, 8), QTime(19, 0), Qt::UTC);
    qputenv("TZ", "Asia/Kolkata");
    EXPECT_EQ(jobTextZone().id(), QByteArrayLiteral("Asia/Kolkata"));
    // No zone is passed, so the host's is used. In Kolkata midnight lies between the two instants
    // and the text needs a weekday. After the switch to UTC both fall on the 8th, and the time
    // alone is enough.
    EXPECT_EQ(jobLogDateText(date, now, QStringLiteral("en_GB")), QStringLiteral("Wednesday 23:30"));
    qputenv("TZ", "UTC");
    EXPECT_EQ(jobLogDateText(date, now, QStringLiteral("en_GB")), QStringLiteral("18:00"));
}

TEST(JobPageEnumerations, SectionsAndPanesReadTheirTexts)
{
    EXPECT_EQ(enumCases<JobItemSection>(),
              (QList<JobItemSection>{JobItemSection::snoozed, JobItemSection::done, JobItemSection::dismissed}));
    EXPECT_EQ(enumText(JobItemSection::dismissed), QStringLiteral("dismissed"));
    EXPECT_EQ(enumFromText<JobItemSection>(u"done"), JobItemSection::done);
    // Texts are matched exactly, including case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(enumFromText<JobItemSection>(u"Done"), std::nullopt);
    EXPECT_EQ(enumFromText<JobItemSection>(u"waiting"), std::nullopt);
}

TEST(JobsPaneWorkspaces, ThePageIsNarrowedOnlyWhenTwoWorkspacesHaveJobs)
{
    Workspace withJobs, other, empty;
    withJobs.id = QUuid::createUuid();
    withJobs.jobs = {Job()};
    other.id = QUuid::createUuid();
    other.jobs = {Job(), Job()};
    empty.id = QUuid::createUuid();
    EXPECT_EQ(jobspane::workspacesWithJobs({empty, withJobs}).size(), 1);
    // With a single workspace holding jobs, a filter would hide nothing, so even a valid choice is
    // dropped.
    EXPECT_EQ(jobspane::workspaceFilter(withJobs.id, {empty, withJobs}), std::nullopt);
    EXPECT_EQ(jobspane::workspaceFilter(other.id, {withJobs, empty, other})->id, other.id);
    // A chosen workspace without jobs is dropped too, even though two others have some, so the
    // page doesn't end up narrowed to an empty list.
    EXPECT_EQ(jobspane::workspaceFilter(empty.id, {withJobs, empty, other}), std::nullopt);
    EXPECT_EQ(jobspane::workspaceFilter(std::nullopt, {withJobs, other}), std::nullopt);
}

} // namespace
