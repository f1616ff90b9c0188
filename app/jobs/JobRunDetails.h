#pragma once

// The texts the run page builds from a run under its status: the detail line (when, how long,
// cost, agent, what started it), the technical facts, the texts given to the run, and what a job's
// runs cost at API prices.

#include "jobs/JobRun.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <utility>

namespace bramblet {

struct JobRunGivenText {
    QString title;
    QString explanation;
    QString text;

    // The input, the note and the answer of the run, in that order, where present.
    static QList<JobRunGivenText> forRun(const JobRun &run);
    bool operator==(const JobRunGivenText &) const = default;
};

struct JobRunCosts {
    qint64 reportedCount = 0; // runs with a cost, 0 included
    double thisMonth = 0;
    double lastThirtyRuns = 0;
    bool operator==(const JobRunCosts &) const = default;
};

// The name of the harness as registered, else its identifier.
QString jobHarnessName(const AgentType &harness);
// The name of what started a run: "Schedule", "Run Now", "Test Run", ...
QString jobRunTriggerLabel(JobRunTrigger trigger);
// Whether runs of the harness report their cost (its headless event format says so).
bool harnessReportsCost(const QString &harnessId);

// "Today 09:05 · 1 min 5 s · $0.12 · Claude Code · Run Now"
QString runDetailLine(const JobRun &run, const QDateTime &now);
// Label and value pairs: session, exit code, command, duration, tokens, turns, cost.
QList<std::pair<QString, QString>> runTechnicalRows(const JobRun &run);
// Costs of the runs this month (in the zone) and of the newest 30 that were not skipped.
JobRunCosts runCostThisMonth(const QList<JobRun> &runs, const QDateTime &now, const QTimeZone &zone);
// "At API prices: this month $1.20 · last 30 runs $0.95"
QString monthCostText(double thisMonth, double lastThirtyRuns);

} // namespace bramblet
