// Per-job state and its texts, the date, duration and money texts of the job pages, and the call
// records items keep.

#include "jobs/JobCallRecord.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobState.h"
#include "jobs/JobTexts.h"

#include "support/TestSupport.h"

#include <QTimeZone>

#include <clocale>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The time defaults to midnight, so a case can give the date alone.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

TEST(JobStateRecord, FreshStateFromAnyEmptyFileAndKeysWrittenBack)
{
    const JobState state = JobState::fromJson(json::parseObject(R"({"actions": {}})"));
    EXPECT_EQ(state, JobState());
    const QJsonObject written = state.toJson();
    // The failure count and the actions are written even when zero or empty, whereas a date that
    // isn't set leaves its key out. Reading accepts an object without any of them.
    EXPECT_EQ(written.value(QStringLiteral("consecutiveFailures")), QJsonValue(0));
    EXPECT_EQ(written.value(QStringLiteral("actions")), QJsonObject());
    EXPECT_FALSE(written.contains(QStringLiteral("lastSuccessAt")));
    EXPECT_EQ(JobState::fromJson({}), JobState());

    JobState full;
    full.lastSlotHandled = utc(2026, 3, 1, 9, 5);
    full.consecutiveFailures = 2;
    full.scheduleOnSince = utc(2026, 2, 1);
    JobActionRecord record;
    record.approvedEdited = 4;
    record.automaticRunsDay = utc(2026, 3, 1, 8);
    full.actions.insert(QUuid::createUuid(), record);
    // The state goes through the real file bytes, not just the JSON object, so a date or
    // identifier that changed in writing would show up here.
    EXPECT_EQ(JobState::fromJson(jobfile::parse(jobfile::fileBytes(full.toJson()))), full);

    // A missing key is fine but a wrong one is not: a count as text, a date as a number, an action
    // key that isn't an identifier and a boolean in place of a count must each throw rather than
    // quietly become a default.
    for (const char *broken :
         {R"({"consecutiveFailures": "2"})", R"({"lastSlotHandled": 794653500})", R"({"actions": {"not-an-id": {}}})",
          R"({"actions": {"6F1C2A9E-1B7D-4C3E-9A55-0D9E8F7A6B5C": {"rejected": true}}})"})
        EXPECT_THROW(JobState::fromJson(json::parseObject(broken)), JsonError) << broken;
}

TEST(JobStateRecord, ActionRecordsAndTheirSummary)
{
    const JobState state;
    // An action without an entry reads as a record of zeros, so callers needn't check for it
    // first.
    JobActionRecord zero = state.actionRecord(QUuid::createUuid());
    EXPECT_EQ(zero, JobActionRecord());
    // The automatic runs of the day are not part of the summary, so a record holding only these
    // still reads as if nothing had been decided.
    zero.automaticRunsToday = 4;
    EXPECT_EQ(zero.summaryText(), QStringLiteral("No items decided and no failed runs yet"));
    JobActionRecord one;
    one.failedRuns = 1;
    // A single non-zero count is enough to show all four, zeros included, and one failed run takes
    // the singular.
    EXPECT_EQ(one.summaryText(), QStringLiteral("0 approved · 0 after an edit · 0 rejected · 1 failed run"));
    // The values fill the fields in order of declaration, so reordering the members of
    // JobActionRecord would silently change what this tests. Approvals after an edit are shown
    // next to the plain ones, not added to them.
    JobActionRecord some{3, 1, 0, 0, 0, 0, 0, std::nullopt};
    EXPECT_EQ(some.summaryText(), QStringLiteral("3 approved · 1 after an edit · 0 rejected · 0 failed runs"));
}

TEST(JobStateRecord, SuccessOnlyMovesForward)
{
    JobRun run;
    run.state = JobRunState::finished;
    run.startedAt = utc(2026, 3, 1, 9);
    run.result = JobResult();
    JobState state;
    state.noteSuccessfulRun(run);
    EXPECT_EQ(state.lastSuccessAt, run.startedAt);
    // Runs may be noted out of order, so an older success must not move the date back.
    JobRun earlier = run;
    earlier.startedAt = utc(2026, 2, 1);
    state.noteSuccessfulRun(earlier);
    EXPECT_EQ(state.lastSuccessAt, run.startedAt);
    JobRun failedLater = run;
    failedLater.startedAt = utc(2026, 4, 1);
    // This run is later than the noted one, so only its exit code keeps it from counting.
    failedLater.exitCode = 1;
    state.noteSuccessfulRun(failedLater);
    EXPECT_EQ(state.lastSuccessAt, run.startedAt);
}

TEST(JobStateRecord, AutomaticRunsTodayCountsTheCalendarDay)
{
    const QTimeZone zone("America/New_York");
    JobState state;
    const auto add = [&](qint64 runs, const QDateTime &day) {
        JobActionRecord record;
        record.automaticRunsToday = runs;
        record.automaticRunsDay = day;
        state.actions.insert(QUuid::createUuid(), record);
    };
    add(2, utc(2026, 3, 2, 14));
    add(3, utc(2026, 3, 3, 3)); // 22:00 on 2 March in New York
    add(5, utc(2026, 3, 1, 14));
    // Without a day the seven runs can't be placed on any date, so they are left out of the sums.
    JobActionRecord noDay;
    noDay.automaticRunsToday = 7;
    state.actions.insert(QUuid::createUuid(), noDay);
    // It is 15:00 on 2 March in New York, so the records of 09:00 and 22:00 that day count: 2 + 3
    // = 5. In UTC the second one falls on 3 March and only the 2 remain. The same records thus
    // give different totals depending on the zone passed in.
    EXPECT_EQ(state.automaticRunsToday(utc(2026, 3, 2, 20), zone), 5);
    EXPECT_EQ(state.automaticRunsToday(utc(2026, 3, 2, 20), QTimeZone::utc()), 2);
}

TEST(JobStateRecord, AutomaticStartLines)
{
    // Each noted limit counts one item left for the user, repeats included, hence 4. A reason gets
    // one line however often it was noted, and the limit per run gets none.
    JobAutomaticStarts starts;
    starts.noteLimit(JobAutomaticStartLimit::dailyLimit);
    starts.noteLimit(JobAutomaticStartLimit::dailyLimit);
    starts.noteLimit(JobAutomaticStartLimit::paused);
    starts.noteLimit(JobAutomaticStartLimit::perRun);
    EXPECT_EQ(
        automaticStartsSummaryLines(starts),
        (QStringList{QStringLiteral("0 started automatically, 4 left for you"),
                     QStringLiteral("Daily limit for automatic runs reached"), QStringLiteral("Jobs are paused")}));
    // With nothing left over, the second half of the sentence is dropped.
    EXPECT_EQ(automaticStartsSummaryLines(JobAutomaticStarts{3, 0, {}}),
              QStringList{QStringLiteral("3 started automatically")});
    EXPECT_EQ(automaticStartsSummaryLines(JobAutomaticStarts{0, 1, {JobAutomaticStartLimit::notApproved}}).last(),
              QStringLiteral("The job isn't approved on this computer"));
}

// The expected text for a length in seconds.
struct DurationCase {
    const char *name;
    double seconds;
    const char *text;
};

class JobDurationText : public testing::TestWithParam<DurationCase> {};

TEST_P(JobDurationText, Reads)
{
    EXPECT_EQ(durationText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// Seconds are rounded before the units are split, so 59.5 becomes 60 and reads "1 min", not "60
// s". From an hour on the seconds are dropped, and hours don't turn into days: 25 * 3600 + 61
// gives "25 h 1 min". Negative and infinite values read as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, JobDurationText,
    testing::Values(DurationCase{"zero", 0, "0 s"}, DurationCase{"negative", -5, "0 s"},
                    DurationCase{"justUnderMinute", 59.4, "59 s"}, DurationCase{"halfRoundsUp", 59.5, "1 min"},
                    DurationCase{"minute", 60, "1 min"}, DurationCase{"minuteSecond", 61, "1 min 1 s"},
                    DurationCase{"lastMinutes", 3599, "59 min 59 s"}, DurationCase{"hour", 3600, "1 h"},
                    DurationCase{"hourDropsSeconds", 3659, "1 h"}, DurationCase{"hourMinute", 3660, "1 h 1 min"},
                    DurationCase{"dayAndMore", 25 * 3600 + 61, "25 h 1 min"},
                    DurationCase{"notFinite", std::numeric_limits<double>::infinity(), "0 s"}),
    caseName);

TEST(JobMoneyText, TwoDecimalsWithAPointWhateverTheLocale)
{
    EXPECT_EQ(costAtAPIPricesText(0), QStringLiteral("$0.00 at API prices"));
    EXPECT_EQ(costAtAPIPricesText(1.5), QStringLiteral("$1.50 at API prices"));
    // The amount is rounded to cents and gets no thousands separator.
    EXPECT_EQ(costAtAPIPricesText(1234.567), QStringLiteral("$1234.57 at API prices"));
    EXPECT_EQ(moneyText(0.004), QStringLiteral("$0.00"));
    EXPECT_EQ(moneyText(3.5), QStringLiteral("$3.50"));
    // A null locale only asks for the current one. The returned text may be overwritten by the
    // next setlocale call, so it is copied before the locale is changed.
    const char *before = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    // The German locale writes a decimal comma, which is what the text must not pick up. It may
    // not be installed, so another is tried, and with neither the check is skipped.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "C.UTF-8")) {
        EXPECT_EQ(moneyText(2.25), QStringLiteral("$2.25"));
    }
    // The locale is shared by the whole process, so it is put back for the tests that follow.
    setlocale(LC_NUMERIC, saved.c_str());
}

// Dates are given in UTC and the expected text in the named zone, so each case also covers the
// conversion.
struct RelativeDateCase {
    const char *name;
    const char *locale;
    const char *zone;
    QDateTime date;
    QDateTime now;
    const char *text;
};

class JobRelativeDateText : public testing::TestWithParam<RelativeDateCase> {};

TEST_P(JobRelativeDateText, UnderAFixedLocale)
{
    const RelativeDateCase &c = GetParam();
    EXPECT_EQ(relativeJobDateText(c.date, c.now, QString::fromUtf8(c.locale), QByteArray(c.zone)),
              QString::fromUtf8(c.text));
}

// Today and yesterday go by the zone's calendar: 03:30 UTC on the 5th is 22:30 on the 4th in New
// York and reads "Yesterday". Tomorrow has no word of its own and reads as a weekday, and dates
// further away in either direction read as day and month. The German cases show that the locale
// sets the order and the punctuation too.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRelativeDateText,
    testing::Values(RelativeDateCase{"todayLondon", "en_GB", "Europe/London", utc(2026, 3, 5, 9, 5),
                                     utc(2026, 3, 5, 18), "Today 09:05"},
                    RelativeDateCase{"yesterdayAcrossMidnightInZone", "en_GB", "America/New_York",
                                     utc(2026, 3, 5, 3, 30), utc(2026, 3, 5, 18), "Yesterday 22:30"},
                    RelativeDateCase{"threeDaysAgoWeekday", "en_GB", "Europe/London", utc(2026, 3, 2, 9, 5),
                                     utc(2026, 3, 5, 18), "Mon 09:05"},
                    RelativeDateCase{"tenDaysAgoDayMonth", "en_GB", "Europe/London", utc(2026, 2, 23, 9, 5),
                                     utc(2026, 3, 5, 18), "23 Feb, 09:05"},
                    RelativeDateCase{"futureBeyondSixDays", "en_GB", "Europe/London", utc(2026, 3, 20, 9, 5),
                                     utc(2026, 3, 5, 18), "20 Mar, 09:05"},
                    RelativeDateCase{"tomorrowIsWeekday", "en_GB", "Europe/London", utc(2026, 3, 6, 9, 5),
                                     utc(2026, 3, 5, 18), "Fri 09:05"},
                    RelativeDateCase{"germanWeekday", "de_DE", "Europe/Berlin", utc(2026, 3, 2, 8, 5),
                                     utc(2026, 3, 5, 18), "Mo., 09:05"},
                    RelativeDateCase{"germanDayMonth", "de_DE", "Europe/Berlin", utc(2026, 2, 23, 8, 5),
                                     utc(2026, 3, 5, 18), "23. Feb., 09:05"},
                    RelativeDateCase{"kolkataHalfHour", "en_GB", "Asia/Kolkata", utc(2026, 3, 5, 3, 35),
                                     utc(2026, 3, 5, 10), "Today 09:05"}),
    caseName);

TEST(JobCallRecordLines, ToolAndProgramLines)
{
    // Arguments come out sorted by name, whatever order they were given in. Text stands bare,
    // while numbers and objects are written as compact JSON with slashes unescaped.
    EXPECT_EQ(JobCallRecord::toolCallLines(
                  QStringLiteral("S"), QStringLiteral("T"),
                  QJsonObject{{QStringLiteral("b"), 2},
                              {QStringLiteral("a"), QStringLiteral("x y")},
                              {QStringLiteral("c"), QJsonObject{{QStringLiteral("u"), QStringLiteral("a/b")}}}}),
              (QStringList{QStringLiteral("MCP tool T on S"), QStringLiteral("a: x y"), QStringLiteral("b: 2"),
                           QStringLiteral("c: {\"u\":\"a/b\"}")}));
    EXPECT_EQ(JobCallRecord::toolCallLines(QStringLiteral("S"), QStringLiteral("T"), {}),
              QStringList{QStringLiteral("MCP tool T on S")});
    JobCallRecord record;
    record.program = QStringLiteral("/usr/bin/gh");
    record.arguments = {QStringLiteral("issue"), QStringLiteral("close")};
    // A server alone doesn't make this a tool call. The program and its arguments are shown, one
    // to a line, until a tool is set as well, and then the tool line replaces them.
    record.server = QStringLiteral("github");
    EXPECT_EQ(record.displayLines(),
              (QStringList{QStringLiteral("/usr/bin/gh"), QStringLiteral("issue"), QStringLiteral("close")}));
    record.tool = QStringLiteral("close_issue");
    EXPECT_EQ(record.displayLines(), QStringList{QStringLiteral("MCP tool close_issue on github")});
}

TEST(JobCallRecordLines, ReadsStrictly)
{
    JobCallRecord record;
    record.actionId = QUuid::createUuid();
    record.actionName = QStringLiteral("Close");
    record.program = QStringLiteral("/usr/bin/gh");
    record.startedAt = utc(2026, 3, 1, 9);
    record.state = JobCallRecord::State::unknown;
    // A fraction shows that numbers in the tool's arguments aren't cut to integers on the way
    // through the file.
    record.toolArguments = QJsonObject{{QStringLiteral("n"), 1.5}};
    record.textInput = JobCallTextInput::stdin;
    const QJsonObject object = record.toJson();
    EXPECT_EQ(JobCallRecord::fromJson(jobfile::parse(jobfile::fileBytes(object))), record);
    // Each of these keys must be present, even when its value is empty, as the arguments are in
    // this record. Server and tool are not set here and the record still reads back, so they are
    // optional.
    for (const char *key :
         {"actionId", "actionName", "program", "arguments", "environmentNames", "state", "startedAt"}) {
        QJsonObject broken = object;
        broken.remove(QLatin1String(key));
        EXPECT_THROW(JobCallRecord::fromJson(broken), JsonError) << key;
    }
    // An unknown state or text input is refused instead of being mapped to a default or to the
    // state named unknown.
    QJsonObject badState = object;
    badState.insert(QStringLiteral("state"), QStringLiteral("pending"));
    EXPECT_THROW(JobCallRecord::fromJson(badState), JsonError);
    QJsonObject badInput = object;
    badInput.insert(QStringLiteral("textInput"), QStringLiteral("file"));
    EXPECT_THROW(JobCallRecord::fromJson(badInput), JsonError);
}
