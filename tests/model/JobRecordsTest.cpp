// Jobs, their actions and schedules.

#include "RoundTrip.h"

#include "model/Job.h"

#include <QLocale>
#include <QTimeZone>

using namespace bramblet;
using bramblet::test::obj;

namespace {

// The base of most cases below. It has no optional keys, so a test can add or remove one key and
// see the effect of that alone.
const char *kMinimalJob = R"({"id": "0F0F0F0F-0000-4000-8000-000000000001", "name": "J",
    "workspaceId": "0F0F0F0F-0000-4000-8000-000000000002", "projectId": "0F0F0F0F-0000-4000-8000-000000000003"})";

// Parses the base again on each call, so no case sees another's change. An undefined value removes
// the key, while null is stored as a real null; the reader may treat the two differently.
QJsonObject with(const char *base, const char *key, const QJsonValue &value)
{
    QJsonObject o = obj(base);
    if (value.isUndefined()) {
        o.remove(QLatin1String(key));
    } else {
        o.insert(QLatin1String(key), value);
    }
    return o;
}

} // namespace

TEST(JobRecords, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<Job>(QStringLiteral("job.json"));
    // Values changed on reading must not change again the next time, or the two jobs would differ.
    EXPECT_EQ(first, second);
    // Clamped and normalised on reading.
    EXPECT_EQ(second.dailyAutomaticLimit, 200);
    EXPECT_EQ(second.limits.timeoutMinutes, 1);
    EXPECT_EQ(second.commands.at(0).timeoutMinutes, 240);
    EXPECT_EQ(second.commands.at(0).displayLabel(), QStringLiteral("npm audit --json"));
    // The schedule could be of another kind, so this has to hold before the pointer-like result is
    // used.
    ASSERT_TRUE(second.schedule.asWeekly());
    EXPECT_EQ(second.schedule.asWeekly()->weekdays, (QSet<int>{2, 4}));
    // Just the time is compared, because the day names in front of it depend on the locale.
    EXPECT_EQ(second.schedule.summaryText().right(6), QStringLiteral(" 09:00"));
    // The action without an id got the one derived from its name, both times.
    EXPECT_EQ(second.actions.at(1).id, JobAction::derivedId(QStringLiteral("Fix")));
    EXPECT_EQ(second.actions.at(1).worktreeBase, JobWorktreeBase::branch(QStringLiteral("release/2.0")));
    // A list that is present but empty, which is not the same as no list; a job without the key
    // has no value at all.
    EXPECT_EQ(second.actions.at(1).mcpServers, QList<JobMCPServer>{});
    EXPECT_EQ(second.actions.at(1).normalizedNetworkHosts(), QStringList{QStringLiteral("registry.npmjs.org")});
    EXPECT_EQ(second.actions.at(1).effectiveTestCommand(), QStringLiteral("npm test"));
    // Both the call and its MCP form can be absent, and the next check dereferences both.
    ASSERT_TRUE(second.actions.at(2).call && second.actions.at(2).call->asMCP());
    EXPECT_EQ(second.actions.at(2).call->asMCP()->arguments.value(QStringLiteral("channel")).toString(),
              QStringLiteral("#alerts"));
    EXPECT_EQ(second.automaticActionIds(), QSet<QUuid>{second.actions.at(0).id});
    EXPECT_TRUE(second.output.reportLayout);
}

TEST(JobRecords, MinimalJobTakesDefaults)
{
    const Job job = Job::fromJson(obj(kMinimalJob));
    EXPECT_EQ(job.harness, AgentType::claude());
    // A default schedule is the manual one, which has no slots.
    EXPECT_EQ(job.schedule, JobSchedule());
    EXPECT_FALSE(job.isScheduleOn);
    EXPECT_FALSE(job.runsOn);
    EXPECT_EQ(job.limits.timeoutMinutes, 30);
    EXPECT_FALSE(job.limits.maxBudgetUSD);
    EXPECT_TRUE(job.runsMissedSlot);
    EXPECT_EQ(job.notify, JobNotify::attentionOrFailure);
    EXPECT_FALSE(job.mcpServers);
    EXPECT_EQ(job.agentStart, JobAgentStart::always);
    EXPECT_EQ(job.commandFailure, JobCommandFailure::stop);
    EXPECT_EQ(job.dailyAutomaticLimit, 20);
    // Neither date is in the JSON, so the test can compare them with each other but not with a
    // fixed time.
    EXPECT_EQ(job.createdAt, job.updatedAt);

    // Without commands, the command settings are not written and read back as defaults.
    Job never = job;
    never.agentStart = JobAgentStart::never;
    const QJsonObject written = never.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("agentStart")));
    EXPECT_FALSE(written.contains(QStringLiteral("commands")));
    EXPECT_EQ(Job::fromJson(written).agentStart, JobAgentStart::always);
}

TEST(JobRecords, TolerantAndFailingValues)
{
    // Tells what makes the whole job unreadable from what is repaired or dropped. One bad action
    // or an unknown enumeration value fails the job; a malformed report layout does not. A limit
    // of the wrong type fails, but a number out of range is read.
    const struct {
        const char *key;
        QJsonValue value;
        bool reads;
    } cases[] = {
        {"name", QJsonValue::Undefined, false},
        {"projectId", QJsonValue::Null, false},
        {"notify", QStringLiteral("sometimes"), false},
        {"schedule", obj(R"({"kind": "everyHours", "hours": 5})"), false},
        {"dailyAutomaticLimit", QStringLiteral("5"), false},
        {"actions", QJsonArray{obj(R"({"name": "A", "worktreeBase": "main"})")}, false},
        {"actions", QJsonArray{obj(R"({"name": "A", "worktreeBase": "branch:"})")}, false},
        {"actions", QJsonArray{obj(R"({"description": "no name"})")}, false},
        {"actions", QJsonArray{obj(R"({"name": "A", "call": {"form": "fax"}})")}, false},
        {"output", obj(R"({"reportLayout": 7})"), true},
        {"output", obj(R"({"reportLayout": {"blocks": [{"title": "no kind"}]}})"), true},
        {"mcpServers", QJsonValue::Null, true},
        {"commands", QJsonArray{obj(R"({"workingDirectory": "   "})")}, true},
        {"dailyAutomaticLimit", -5, true},
    };
    for (const auto &c : cases) {
        const QJsonObject o = with(kMinimalJob, c.key, c.value);
        if (c.reads) {
            EXPECT_NO_THROW(Job::fromJson(o)) << c.key;
        } else {
            EXPECT_THROW(Job::fromJson(o), JsonError) << c.key;
        }
    }
    // Just the bad layout is lost; the schema next to it in the same object is kept.
    const Job layoutDropped =
        Job::fromJson(with(kMinimalJob, "output", obj(R"({"reportLayout": 7, "dataSchema": "s"})")));
    EXPECT_FALSE(layoutDropped.output.reportLayout);
    EXPECT_EQ(layoutDropped.output.dataSchema, QStringLiteral("s"));
    // A directory made of blanks counts as not set.
    EXPECT_FALSE(Job::fromJson(with(kMinimalJob, "commands", QJsonArray{obj(R"({"workingDirectory": "   "})")}))
                     .commands.at(0)
                     .workingDirectory);
    // 0 is raised to the lower bound, 1.
    EXPECT_EQ(Job::fromJson(with(kMinimalJob, "dailyAutomaticLimit", 0)).dailyAutomaticLimit, 1);
    // An empty server list must be written as an empty array. Leaving it out would turn it into
    // "no value" on the next reading.
    EXPECT_EQ(Job::fromJson(with(kMinimalJob, "mcpServers", QJsonArray())).toJson().value(QStringLiteral("mcpServers")),
              QJsonArray());
}

TEST(JobRecords, ActionsAndLookups)
{
    const JobAction plain = JobAction::fromJson(obj(R"({"name": "Plain"})"));
    // One key went in and seven come out, so defaults are written too.
    EXPECT_EQ(plain.toJson().size(), 7);
    // The id comes from the name alone, so reading the same action again gives the same id and
    // references to it stay valid. Renaming the action gives another id, and case counts.
    EXPECT_EQ(JobAction::fromJson(obj(R"({"name": "Plain"})")).id, plain.id);
    EXPECT_NE(JobAction::derivedId(QStringLiteral("plain")), plain.id);
    EXPECT_EQ(plain.id.version(), QUuid::Sha1); // version 5 form
    EXPECT_EQ(plain.id.variant(), QUuid::DCE);

    Job job = Job::fromJson(obj(kMinimalJob));
    job.actions = {plain};
    EXPECT_TRUE(job.actionNamed(QStringLiteral("Plain")));
    EXPECT_FALSE(job.actionNamed(QStringLiteral("plain")));
    EXPECT_TRUE(job.actionWithId(plain.id));

    JobShellCommand empty;
    EXPECT_EQ(empty.displayLabel(), QStringLiteral("Command"));
    JobShellCommand cmd;
    cmd.workingDirectory = QStringLiteral("../tools/./bin");
    // A relative directory starts at the given base: /home/dev/app/../tools/./bin becomes
    // /home/dev/tools/bin.
    EXPECT_EQ(cmd.resolvedWorkingDirectory(QStringLiteral("/home/dev/app")), QStringLiteral("/home/dev/tools/bin"));
    cmd.workingDirectory = QStringLiteral("/opt//x/");
    // An absolute directory ignores the base, but is still cleaned of double and trailing slashes.
    EXPECT_EQ(cmd.resolvedWorkingDirectory(QStringLiteral("/home/dev/app")), QStringLiteral("/opt/x"));
}

TEST(JobSchedule, ValidatingReader)
{
    // The accepted hours divide 24 evenly, so the slots fall at the same times each day; 5 would
    // not. The minute may be left out. Times may have blanks around them, and "9::30" passes
    // although "9:00:00" does not. The weekly case with day 0 and no time reports the missing key,
    // not the bad day.
    const struct {
        const char *json;
        const char *message; // nullptr: reads
    } cases[] = {
        {R"({"kind": "everyHours", "hours": 5})", "hours must be one of [1, 2, 3, 4, 6, 8, 12]"},
        {R"({"kind": "everyHours", "hours": 6, "minute": 60})", "minute must be 0 to 59"},
        {R"({"kind": "everyHours", "hours": 6, "minute": -1})", "minute must be 0 to 59"},
        {R"({"kind": "everyHours", "hours": 6})", nullptr},
        {R"({"kind": "daily", "times": []})", "times needs at least one HH:MM"},
        {R"({"kind": "daily", "times": ["25:00"]})", "Expected HH:MM, got 25:00"},
        {R"({"kind": "daily", "times": ["9:00:00"]})", "Expected HH:MM, got 9:00:00"},
        {R"({"kind": "daily", "times": ["ab:cd"]})", "Expected HH:MM, got ab:cd"},
        {R"({"kind": "daily", "times": [" 9:30 ", "9::30"]})", nullptr},
        {R"({"kind": "weekly", "weekdays": [], "time": "09:00"})",
         "weekdays are 1 (Sunday) to 7 (Saturday), at least one"},
        {R"({"kind": "weekly", "weekdays": [0, 3], "time": "09:00"})",
         "weekdays are 1 (Sunday) to 7 (Saturday), at least one"},
        {R"({"kind": "weekly", "weekdays": [0]})", "missing"},
        {R"({"kind": "hourly"})", "unknown"},
    };
    for (const auto &c : cases) {
        if (c.message == nullptr) {
            EXPECT_NO_THROW(JobSchedule::fromJson(obj(c.json))) << c.json;
            continue;
        }
        // EXPECT_THROW would not show the message, so the exception is caught by hand. Reaching
        // the line after the call means that nothing was thrown.
        try {
            JobSchedule::fromJson(obj(c.json));
            ADD_FAILURE() << c.json;
        } catch (const JsonError &e) {
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.message)))
                << c.json << " -> " << e.description().toStdString();
        }
    }
    // "9:00" and "09:00" are the same time, so three entries become two, sorted from early to
    // late.
    const JobSchedule daily = JobSchedule::fromJson(obj(R"({"kind": "daily", "times": ["17:00", "9:00", "09:00"]})"));
    EXPECT_EQ(daily.asDaily()->times, (QList<JobTime>{{9, 0}, {17, 0}}));
    EXPECT_EQ(JobSchedule::fromJson(obj(R"({"kind": "weekly", "weekdays": [4, 2, 2], "time": "09:00"})"))
                  .toJson()
                  .value(QStringLiteral("weekdays")),
              (QJsonArray{2, 4}));
    // Times given directly in code are not sorted, and equality depends on their order. The
    // sorting seen above belongs to the JSON reader.
    EXPECT_NE(JobSchedule(JobSchedule::Daily{{{9, 0}, {17, 0}}}), JobSchedule(JobSchedule::Daily{{{17, 0}, {9, 0}}}));
}

TEST(JobSchedule, SlotsAroundClockChanges)
{
    const QTimeZone london("Europe/London");
    if (!london.isValid()) {
        GTEST_SKIP() << "no time zone data";
    }
    // Builds a London wall-clock time, so the expected values below read as a user would see them.
    const auto at = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), london);
    };

    // Slots at 00:15, 08:15 and 16:15. At 16:20 the day's last slot has passed, so the next one is
    // 00:15 on the following day.
    const JobSchedule every8(JobSchedule::EveryHours{8, 15});
    EXPECT_EQ(every8.nextDate(at(2025, 6, 10, 16, 20), london), at(2025, 6, 11, 0, 15));
    // nextDate looks strictly after the given time, while previousSlot includes it. From exactly
    // 08:15 they give 16:15 and 08:15.
    EXPECT_EQ(every8.nextDate(at(2025, 6, 10, 8, 15), london), at(2025, 6, 10, 16, 15));
    EXPECT_EQ(every8.previousSlot(at(2025, 6, 10, 8, 15), london), at(2025, 6, 10, 8, 15));

    // Clocks go forward at 01:00 on 30 March 2025: 01:30 does not exist and moves to 02:00.
    const JobSchedule gap(JobSchedule::Daily{{{1, 30}}});
    const auto gapSlots = gap.daySlots(QDate(2025, 3, 30), london);
    ASSERT_EQ(gapSlots.size(), 1);
    // Compared in UTC, because 02:00 summer time is one hour ahead: 01:00 UTC.
    EXPECT_EQ(gapSlots.first().toUTC(), QDateTime(QDate(2025, 3, 30), QTime(1, 0), QTimeZone::utc()));
    // Clocks go back at 02:00 on 26 October 2025: 01:30 happens twice; the first one counts.
    const auto backSlots = gap.daySlots(QDate(2025, 10, 26), london);
    ASSERT_EQ(backSlots.size(), 1);
    // The first 01:30 is still in summer time, which is 00:30 UTC; the second would be 01:30 UTC.
    EXPECT_EQ(backSlots.first().toUTC(), QDateTime(QDate(2025, 10, 26), QTime(0, 30), QTimeZone::utc()));

    const JobSchedule mondays(JobSchedule::Weekly{{2}, {9, 0}});
    // Day 2 is Monday, and two Mondays are 7 * 86400 = 604800 seconds apart.
    EXPECT_EQ(mondays.expectedInterval(at(2025, 6, 10, 12, 0), london), 604800);
    const JobSchedule daily(JobSchedule::Daily{{{9, 0}}});
    // The gap between the last two slots before noon: 09:00 on 25 October is 08:00 UTC and 09:00
    // on 26 October is 09:00 UTC. That makes 25 hours, or 90000 seconds, instead of the usual
    // 86400.
    EXPECT_EQ(daily.expectedInterval(at(2025, 10, 26, 12, 0), london), 90000);
    EXPECT_FALSE(JobSchedule().expectedInterval(at(2025, 10, 26, 12, 0), london));
    EXPECT_FALSE(JobSchedule().nextDate(at(2025, 10, 26, 12, 0), london));
}

TEST(JobSchedule, Texts)
{
    EXPECT_EQ(JobSchedule(JobSchedule::EveryHours{1, 5}).summaryText(), QStringLiteral("Every hour at :05"));
    EXPECT_EQ(JobSchedule(JobSchedule::EveryHours{6, 0}).summaryText(), QStringLiteral("Every 6 hours at :00"));
    // The text lists times from early to late even when the schedule holds them in another order.
    EXPECT_EQ(JobSchedule(JobSchedule::Daily{{{17, 0}, {9, 0}}}).summaryText(), QStringLiteral("Daily 09:00, 17:00"));
    EXPECT_EQ(JobSchedule(JobSchedule::Weekly{{2, 3, 4, 5, 6}, {9, 0}}).summaryText(),
              QStringLiteral("Weekdays 09:00"));
    EXPECT_EQ(JobSchedule().summaryText(), QStringLiteral("Manual only"));
    EXPECT_EQ(JobSchedule::weekdaysText({1, 7}), QStringLiteral("Weekends"));
    EXPECT_EQ(JobSchedule::weekdaysText({1, 2, 3, 4, 5, 6, 7}), QStringLiteral("Every day"));
    const QLocale locale;
    // Stored days count from Sunday as 1, but QLocale counts from Monday as 1 to Sunday as 7. So
    // stored 2 is locale day 1 and stored 1 is locale day 7, and the text puts Monday before
    // Sunday.
    EXPECT_EQ(JobSchedule::weekdaysText({1, 2}),
              locale.dayName(1, QLocale::ShortFormat) + QStringLiteral(", ") + locale.dayName(7, QLocale::ShortFormat));

    const QTimeZone utc = QTimeZone::utc();
    const QDateTime now(QDate(2025, 6, 10), QTime(8, 0), utc);
    // A run on the same day shows just its time: 08:00 plus 3600 seconds is 09:00.
    EXPECT_EQ(JobSchedule::nextRunDateText(now.addSecs(3600), now, utc), QStringLiteral("09:00"));
    EXPECT_TRUE(
        JobSchedule::nextRunDateText(now.addDays(1).addSecs(3600), now, utc).endsWith(QStringLiteral(" 09:00")));
    // Six days ahead the text has no time, which the missing colon shows.
    EXPECT_FALSE(JobSchedule::nextRunDateText(now.addDays(6), now, utc).contains(QLatin1Char(':')));
}

TEST(JobRecords, WorktreeBaseLabel)
{
    // The first argument is the current branch and the second the default one. The label uses the
    // one that fits its kind and leaves out the brackets when that name is unknown.
    EXPECT_EQ(JobWorktreeBase::defaultBranch().label(QStringLiteral("feat"), QStringLiteral("main")),
              QStringLiteral("Default branch (main)"));
    EXPECT_EQ(JobWorktreeBase::defaultBranch().label(std::nullopt, std::nullopt), QStringLiteral("Default branch"));
    EXPECT_EQ(JobWorktreeBase::currentBranch().label(QStringLiteral("feat"), std::nullopt),
              QStringLiteral("Current branch (feat)"));
    // A branch name from a file is shown on one line, without text-direction tricks.
    EXPECT_EQ(
        JobWorktreeBase::branch(QStringLiteral("rel\t2\r\n\u202Eevil\u2028x\u200B")).label(std::nullopt, std::nullopt),
        QStringLiteral("rel 2  evil x\u200B"));
}
