/*
 * Turns a run record into the texts and sums shown for it, without changing the record. One
 * function joins the short detail line, one lists label and value rows, and one collects the texts
 * the run was given; an absent optional value leaves its part out, except that the cost row is
 * there in either case. The month's costs are summed in one step and worded in a second, so the
 * sums can be used without the text. Harness names and abilities come from the shared registry,
 * while the current time and the time zone are passed in by the caller.
 */
#include "jobs/JobRunDetails.h"

#include "agents/HarnessRegistry.h"
#include "jobs/JobTexts.h"

#include <algorithm>

namespace bramblet {

namespace {

const QString separatorDot = QStringLiteral(" · ");

// A scheduled run says nothing of its trigger in the detail line.
QString triggerLabel(JobRunTrigger trigger)
{
    // The empty text is the signal on which runDetailLine leaves this part out, so no stray
    // separator appears.
    return trigger == JobRunTrigger::scheduled ? QString() : jobRunTriggerLabel(trigger);
}

// Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5. The result is negative when `to` lies
// before `from`.
double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

QString jobHarnessName(const AgentType &harness)
{
    if (const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harness.id()))
        return definition->name;
    return harness.id();
}

bool harnessReportsCost(const QString &harnessId)
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    // Tested from left to right, because each optional may be read only once the one before it is
    // known to be set. An unknown harness, one without a headless definition and one without a
    // native event format all give false.
    if (!definition || !definition->headless || !definition->headless->events.native)
        return false;
    const QString format = *definition->headless->events.native;
    // The event format is compared, not the harness identifier, so a harness registered under
    // another identifier but with one of these formats also counts as reporting cost.
    return format == QLatin1String("claude") || format == QLatin1String("grok") || format == QLatin1String("opencode");
}

QString runDetailLine(const JobRun &run, const QDateTime &now)
{
    QStringList parts;
    // A late run shows both times: due at 09:00 and started at 11:30, it reads like "Due 09:00,
    // ran 11:30". A late run without a due time takes the other branch, which prefers the due time
    // and falls back to the start.
    if (run.trigger == JobRunTrigger::late && run.scheduledFor)
        parts << QStringLiteral("Due ") + localizedJobDateText(*run.scheduledFor, QStringLiteral("HH:mm")) +
                QStringLiteral(", ran ") + localizedJobDateText(run.startedAt, QStringLiteral("HH:mm"));
    else
        parts << relativeJobDateText(run.scheduledFor.value_or(run.startedAt), now);
    if (run.finishedAt)
        parts << durationText(secondsBetween(run.startedAt, *run.finishedAt));
    // The test is for presence, not for a positive amount, so a reported cost of 0 is still shown.
    if (run.costUSD)
        parts << moneyText(*run.costUSD);
    parts << jobHarnessName(run.harness);
    if (const QString label = triggerLabel(run.trigger); !label.isEmpty())
        parts << label;
    return parts.join(separatorDot);
}

QList<std::pair<QString, QString>> runTechnicalRows(const JobRun &run)
{
    QList<std::pair<QString, QString>> rows;
    if (run.sessionId && !run.sessionId->isEmpty())
        rows.append({QStringLiteral("Session ID"), *run.sessionId});
    if (run.exitCode)
        rows.append({QStringLiteral("Exit code"), QString::number(*run.exitCode)});
    if (!run.command.isEmpty())
        rows.append({QStringLiteral("Command"), run.command.join(u' ')});
    if (run.finishedAt)
        rows.append({QStringLiteral("Duration"), durationText(secondsBetween(run.startedAt, *run.finishedAt))});
    // Input and output counts are both written, the cache counts only above 0. With 1200 in, 300
    // out, 5000 read from the cache and 0 written, the row reads "1200 in, 300 out, 5000 cache
    // read".
    if (run.tokens) {
        QString tokens = QStringLiteral("%1 in, %2 out").arg(run.tokens->input).arg(run.tokens->output);
        if (run.tokens->cacheRead.value_or(0) > 0)
            tokens += QStringLiteral(", %1 cache read").arg(*run.tokens->cacheRead);
        if (run.tokens->cacheCreation.value_or(0) > 0)
            tokens += QStringLiteral(", %1 cache written").arg(*run.tokens->cacheCreation);
        rows.append({QStringLiteral("Tokens"), tokens});
    }
    if (run.turns)
        rows.append({QStringLiteral("Turns"), QString::number(*run.turns)});
    // Added without a condition, so a missing cost is explained by naming the harness and the list
    // is never empty.
    rows.append({QStringLiteral("Cost"),
                 run.costUSD ? costAtAPIPricesText(*run.costUSD)
                             : QStringLiteral("Not reported by ") + jobHarnessName(run.harness)});
    return rows;
}

QList<JobRunGivenText> JobRunGivenText::forRun(const JobRun &run)
{
    QList<JobRunGivenText> texts;
    // An input that is present but empty still gets its entry. A record without the API flag is
    // worded as typed by the user.
    if (run.input) {
        if (run.isInputFromAPI())
            texts.append({QStringLiteral("Text sent with the run"),
                          QStringLiteral("A program or agent started this run through Bramblet's API and sent this "
                                         "text to the job's agent."),
                          *run.input});
        else
            texts.append({QStringLiteral("Text you sent with the run"),
                          QStringLiteral("You typed this when you started the run. Bramblet sent it to the job's "
                                         "agent."),
                          *run.input});
    }
    if (run.note) {
        if (run.isNoteFromAPI())
            texts.append({QStringLiteral("Note sent with the action"),
                          QStringLiteral("A program or agent started this action through Bramblet's API and sent "
                                         "this note to the action's agent."),
                          *run.note});
        else
            texts.append({QStringLiteral("Your note"),
                          QStringLiteral("You typed this when you started the action. Bramblet sent it to the "
                                         "action's agent."),
                          *run.note});
    }
    if (run.answer)
        texts.append({QStringLiteral("Your answer to “") + run.answer->questionTitle + QStringLiteral("”"),
                      QStringLiteral("This run continues the conversation of the run that asked, with your answer."),
                      run.answer->answer});
    return texts;
}

JobRunCosts runCostThisMonth(const QList<JobRun> &runs, const QDateTime &now, const QTimeZone &zone)
{
    // Pointers are sorted instead of whole records, which avoids copying them; they point into
    // `runs` and don't outlive this call.
    QList<const JobRun *> sorted;
    sorted.reserve(runs.size());
    for (const JobRun &run : runs)
        sorted.append(&run);
    // Newest first, because the loop below takes the first 30 it meets as the last 30 runs.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const JobRun *a, const JobRun *b) { return a->startedAt > b->startedAt; });
    // Today and each start are turned into dates in the same zone. A run started on 31 March at
    // 23:30 UTC belongs to April in a zone two hours ahead.
    const QDate today = now.toTimeZone(zone).date();
    JobRunCosts costs;
    int taken = 0;
    for (const JobRun *run : sorted) {
        // Skipped runs leave before any counting, so they don't use up one of the 30 places.
        if (run->state == JobRunState::skipped)
            continue;
        const double cost = run->costUSD.value_or(0);
        // A run without a cost adds 0 to the sums and isn't counted as reported, yet it still
        // takes one of the 30 places.
        if (run->costUSD)
            ++costs.reportedCount;
        const QDate day = run->startedAt.toTimeZone(zone).date();
        if (day.year() == today.year() && day.month() == today.month())
            costs.thisMonth += cost;
        // The loop goes on after 30 runs, since older ones may still fall in this month: with 45
        // runs this month, all 45 add to the month and the newest 30 to the other sum.
        if (taken < 30) {
            costs.lastThirtyRuns += cost;
            ++taken;
        }
    }
    return costs;
}

QString monthCostText(double thisMonth, double lastThirtyRuns)
{
    return QStringLiteral("At API prices: this month ") + moneyText(thisMonth) + separatorDot +
        QStringLiteral("last 30 runs ") + moneyText(lastThirtyRuns);
}

QString jobRunTriggerLabel(JobRunTrigger trigger)
{
    switch (trigger) {
    case JobRunTrigger::scheduled:
        return QStringLiteral("Schedule");
    case JobRunTrigger::late:
        return QStringLiteral("Late");
    case JobRunTrigger::manual:
        return QStringLiteral("Run Now");
    case JobRunTrigger::test:
        return QStringLiteral("Test Run");
    case JobRunTrigger::api:
        return QStringLiteral("API");
    case JobRunTrigger::item:
        return QStringLiteral("Item");
    case JobRunTrigger::input:
        return QStringLiteral("Run with Input");
    case JobRunTrigger::automatic:
        return QStringLiteral("Run automatically");
    case JobRunTrigger::answer:
        return QStringLiteral("Answer");
    }
    // Reached only for a value outside the enumerators; runDetailLine then shows no trigger.
    return {};
}

} // namespace bramblet
