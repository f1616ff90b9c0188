// The run page's texts: the detail line, the technical facts, the given texts and the costs.

#include "jobs/JobRunDetails.h"
#include "agents/HarnessRegistry.h"
#include "jobs/JobTexts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Builds the time in UTC despite the name, so durations and month limits don't shift with the
// machine's time zone.
QDateTime localTime(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// A finished run with a fresh id and little else filled in; a test then sets the optional parts
// whose effect it checks.
JobRun runAt(const QDateTime &start)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.startedAt = start;
    run.state = JobRunState::finished;
    return run;
}

} // namespace

TEST(JobRunDetails, HarnessNamesAndCostReporting)
{
    const std::optional<HarnessDefinition> claude = HarnessRegistry::shared().definition(QStringLiteral("claude"));
    ASSERT_TRUE(claude);
    // The expected name is read from the registry, so a changed display name there doesn't break
    // the test.
    EXPECT_EQ(jobHarnessName(AgentType::claude()), claude->name);
    EXPECT_TRUE(harnessReportsCost(QStringLiteral("claude")));
    EXPECT_FALSE(harnessReportsCost(QStringLiteral("codex")));
    EXPECT_FALSE(harnessReportsCost(QStringLiteral("no-such-harness")));
    // A harness the registry doesn't know is shown by its raw id.
    EXPECT_EQ(jobHarnessName(AgentType(QStringLiteral("no-such-harness"))), QStringLiteral("no-such-harness"));
}

TEST(JobRunDetails, DetailLineParts)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    JobRun run = runAt(now.addSecs(-30));
    run.trigger = JobRunTrigger::scheduled;
    run.state = JobRunState::running;
    run.harness = AgentType(QStringLiteral("gone"));
    // A scheduled run without an end or a cost shows neither part, and its trigger adds no text.
    EXPECT_EQ(runDetailLine(run, now), relativeJobDateText(run.startedAt, now) + QStringLiteral(" · gone"));

    // The state is still running here, so the duration hangs on finishedAt and not on the state.
    // 65 s gives "1 min 5 s"; a cost of 0.004 rounds to $0.00 but is still shown.
    run.finishedAt = run.startedAt.addSecs(65);
    run.costUSD = 0.004;
    run.trigger = JobRunTrigger::manual;
    EXPECT_EQ(runDetailLine(run, now),
              relativeJobDateText(run.startedAt, now) + QStringLiteral(" · 1 min 5 s · $0.00 · gone · Run Now"));

    // With a due time, a late run shows two clock times in place of the relative date. Clearing
    // the cost and the end takes their parts out again.
    run.trigger = JobRunTrigger::late;
    run.scheduledFor = run.startedAt.addSecs(-3600);
    run.costUSD.reset();
    run.finishedAt.reset();
    EXPECT_EQ(runDetailLine(run, now),
              QStringLiteral("Due ") + localizedJobDateText(*run.scheduledFor, QStringLiteral("HH:mm")) +
                  QStringLiteral(", ran ") + localizedJobDateText(run.startedAt, QStringLiteral("HH:mm")) +
                  QStringLiteral(" · gone · Late"));
    // Without a due time the line falls back to the relative date, and "Late" stays.
    run.scheduledFor.reset();
    EXPECT_EQ(runDetailLine(run, now), relativeJobDateText(run.startedAt, now) + QStringLiteral(" · gone · Late"));
}

TEST(JobRunDetails, TechnicalRows)
{
    JobRun queued = runAt(localTime(2026, 3, 1));
    queued.state = JobRunState::queued;
    queued.harness = AgentType(QStringLiteral("gone"));
    // An empty session id gives no row, while the cost row appears even without a cost and then
    // names the harness.
    queued.sessionId = QString();
    using Rows = QList<std::pair<QString, QString>>;
    EXPECT_EQ(runTechnicalRows(queued), (Rows{{QStringLiteral("Cost"), QStringLiteral("Not reported by gone")}}));

    JobRun run = queued;
    run.sessionId = QStringLiteral("abc");
    run.exitCode = 0;
    run.command = {QStringLiteral("claude"), QStringLiteral("-p")};
    // 3660 s is one hour and one minute; the zero seconds are dropped. In the tokens below, a zero
    // and an unset cache figure are both left out.
    run.finishedAt = run.startedAt.addSecs(3660);
    run.tokens = JobTokens{10, 20, 0, std::nullopt};
    run.turns = 4;
    run.costUSD = 3.5;
    EXPECT_EQ(runTechnicalRows(run),
              (Rows{{QStringLiteral("Session ID"), QStringLiteral("abc")},
                    {QStringLiteral("Exit code"), QStringLiteral("0")},
                    {QStringLiteral("Command"), QStringLiteral("claude -p")},
                    {QStringLiteral("Duration"), QStringLiteral("1 h 1 min")},
                    {QStringLiteral("Tokens"), QStringLiteral("10 in, 20 out")},
                    {QStringLiteral("Turns"), QStringLiteral("4")},
                    {QStringLiteral("Cost"), QStringLiteral("$3.50 at API prices")}}));
    // Row 4 is Tokens, after session, exit code, command and duration; a new row above it would
    // move this index.
    run.tokens = JobTokens{10, 20, 1200, 300};
    EXPECT_EQ(runTechnicalRows(run)[4].second, QStringLiteral("10 in, 20 out, 1200 cache read, 300 cache written"));
}

TEST(JobRunDetails, GivenTexts)
{
    JobRun run = runAt(localTime(2026, 3, 1));
    EXPECT_TRUE(JobRunGivenText::forRun(run).isEmpty());
    // The input is empty but set, which still counts as a given text.
    run.input = QString();
    run.inputFromAPI = true;
    run.note = QStringLiteral("short please");
    run.answer = JobAnswerInput{QStringLiteral("Which branch?"), std::nullopt, QStringLiteral("main")};
    const QList<JobRunGivenText> texts = JobRunGivenText::forRun(run);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0].title, QStringLiteral("Text sent with the run"));
    EXPECT_EQ(texts[0].text, QString());
    EXPECT_EQ(texts[1].title, QStringLiteral("Your note"));
    EXPECT_EQ(texts[2].title, QStringLiteral("Your answer to “Which branch?”"));
    EXPECT_EQ(texts[2].text, QStringLiteral("main"));
}

TEST(JobRunDetails, CostsOfThisMonthAndTheLastThirtyRuns)
{
    const QDateTime now = localTime(2026, 3, 20);
    QList<JobRun> runs;
    // 50 runs a day apart, newest first once sorted; every tenth is skipped and has a cost too.
    for (int i = 0; i < 50; ++i) {
        JobRun run = runAt(now.addDays(-i));
        run.costUSD = 1.0;
        if (i % 10 == 3)
            run.state = JobRunState::skipped;
        // Prepending leaves the oldest run first, so index 10 below holds i = 39.
        runs.prepend(run);
    }
    runs[10].costUSD.reset(); // an older run without a cost still takes a place
    JobRun lastYear = runAt(localTime(2025, 3, 15));
    // The same month a year earlier, placed after the newest run: its 100 would show up in a sum
    // if the year were ignored or list order were taken for time order.
    lastYear.costUSD = 100;
    runs.append(lastYear);
    const JobRunCosts costs = runCostThisMonth(runs, now, QTimeZone::utc());
    // Non-skipped runs in March 2026: days 20 back to 1, minus the skipped ones (17th, 7th).
    EXPECT_EQ(costs.thisMonth, 18.0);
    // The last thirty that count are i = 0 to 32 without the skipped 3, 13 and 23, at 1.0 apiece.
    EXPECT_EQ(costs.lastThirtyRuns, 30.0);
    // 50 runs less 5 skipped make 45; one of those has no cost, and last year's run adds one. The
    // count covers the whole list, not just the thirty.
    EXPECT_EQ(costs.reportedCount, 45 - 1 + 1);
    EXPECT_EQ(monthCostText(1.2, 0.95), QStringLiteral("At API prices: this month $1.20 · last 30 runs $0.95"));
    EXPECT_EQ(runCostThisMonth({runAt(now)}, now, QTimeZone::utc()).reportedCount, 0);
}
