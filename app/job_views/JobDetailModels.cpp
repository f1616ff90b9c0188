/*
 * Turns jobs, runs and log entries into the texts and small models that the job pages, the review
 * sheet, the log and the file drawer display. The functions change no state: the current time, the
 * schedule's blocker and the approval status come in as arguments, so equal input gives equal
 * output. A job page first picks its run with `shownJobRun`, and that run together with the text
 * from `jobScheduleStateText` feeds `jobFactsText`. Lists of runs and log entries are expected
 * newest first, since the code takes matches from the front and doesn't sort.
 */
#include "job_views/JobDetailModels.h"

#include "jobs/JobRunDetails.h"
#include "jobs/JobTexts.h"
#include "model/SanitizedText.h"

#include <algorithm>

namespace bramblet {

namespace {

const QString detailDot = QStringLiteral(" · ");

const QString notApprovedExplanation = QStringLiteral(
    "Nobody confirmed this job on this computer yet: the job was made through Bramblet's API, in the job's file, "
    "or on another computer. Bramblet skips the job's scheduled runs until you confirm it.");
const QString unverifiedExplanation =
    QStringLiteral("Bramblet couldn't check its record of what you confirmed for this job. Bramblet skips the job's "
                   "scheduled runs until you confirm the job again.");
const QString changedExplanation =
    QStringLiteral("This job changed after you last confirmed it, through Bramblet's API or in the job's file. "
                   "Bramblet skips the job's scheduled runs until you confirm the change or revert it.");

QDateTime runDate(const JobRun &run)
{
    // The planned time wins over the real start: a run planned for 09:00 that began at 09:07 is
    // dated 09:00. Runs without a planned time use their start.
    return run.scheduledFor.value_or(run.startedAt);
}

} // namespace

// ---- A job's page --------------------------------------------------------------------------

std::optional<JobRun> shownJobRun(const QList<JobRun> &runs, const std::optional<QUuid> &selectedRunId)
{
    // A selected id that is no longer among the runs falls through to the latest run, so the page
    // doesn't go blank when a selected run disappears.
    if (selectedRunId) {
        for (const JobRun &run : runs) {
            if (run.id == *selectedRunId)
                return run;
        }
    }
    return latestJobRun(runs);
}

std::optional<JobRun> latestJobRun(const QList<JobRun> &runs)
{
    // Skipped runs are passed over so that the page shows the last one that did something. For
    // skipped, skipped, finished the third is returned. If all were skipped the first is shown
    // after all, and an empty list gives nothing.
    for (const JobRun &run : runs) {
        if (run.state != JobRunState::skipped)
            return run;
    }
    if (!runs.isEmpty())
        return runs.first();
    return std::nullopt;
}

QString jobScheduleStateText(const JobScheduleStateInput &input)
{
    const Job &job = input.job;
    // The order of the checks sets which fact wins. A manual job has no schedule to describe, so
    // it is settled first; then, for a schedule that is on, the pause outranks both the next date
    // and the other computer's name.
    if (job.schedule.kind() == JobSchedule::Kind::manual)
        return QStringLiteral("runs only when started");
    if (job.isScheduleOn) {
        if (input.paused)
            return QStringLiteral("Jobs paused");
        if (input.runsOnThisComputer) {
            if (input.nextDate)
                return QStringLiteral("next ") + JobSchedule::nextRunDateText(*input.nextDate, input.now);
            return QStringLiteral("schedule on");
        }
        // A missing or empty computer name falls back to "another computer", so the sentence
        // always has an ending.
        return QStringLiteral("runs on ") +
            (job.runsOn && !job.runsOn->name.isEmpty() ? job.runsOn->name : QStringLiteral("another computer"));
    }
    // Every text assigned below has to begin with "Off", because the return cuts those three
    // letters and puts "schedule off" in their place. "Off · the last test run failed" becomes
    // "schedule off · the last test run failed", and "Off until a test run passes" becomes
    // "schedule off until a test run passes".
    QString text = QStringLiteral("Off");
    switch (input.blocker.kind) {
    case JobScheduleBlocker::Kind::deniedTools:
        text = QStringLiteral("Off · the last test run had denied tools");
        break;
    case JobScheduleBlocker::Kind::test:
        switch (input.blocker.reason) {
        case JobScheduleTestReason::testFailed:
            text = QStringLiteral("Off · the last test run failed");
            break;
        case JobScheduleTestReason::changedSinceTest:
            text = QStringLiteral("Off · settings changed since the last test run");
            break;
        case JobScheduleTestReason::folderMissing:
            text = QStringLiteral("Off · the job's folder is missing");
            break;
        case JobScheduleTestReason::noTest:
        case JobScheduleTestReason::testStopped:
            text = QStringLiteral("Off until a test run passes");
            break;
        }
        break;
    // Neither kind names an obstacle, so the text stays the bare "Off" and the result is "schedule
    // off".
    case JobScheduleBlocker::Kind::ready:
    case JobScheduleBlocker::Kind::noSchedule:
        break;
    }
    return QStringLiteral("schedule off") + text.mid(3);
}

QString jobFactsText(const std::optional<JobRun> &shownRun, const QString &scheduleState, const QDateTime &now)
{
    QStringList parts;
    if (shownRun) {
        const JobRun &run = *shownRun;
        if (run.isActive()) {
            parts.append(run.state == JobRunState::queued ? QStringLiteral("Queued") : QStringLiteral("Running now"));
        } else {
            // "Ran" is the fallback and covers a finished run that needs attention as well as one
            // that went fine. The skipped state is tested first and a failed outcome before the
            // stopped state, so a run that is both stopped and counted as failed reads "Failed".
            QString word = QStringLiteral("Ran ");
            if (run.state == JobRunState::skipped)
                word = QStringLiteral("Skipped ");
            else if (run.outcome() == JobRunOutcome::failed)
                word = QStringLiteral("Failed ");
            else if (run.state == JobRunState::stopped)
                word = QStringLiteral("Stopped ");
            QString date = relativeJobDateText(runDate(run), now);
            // The day now stands inside a sentence, so "Ran Today" has to become "Ran today". The
            // comparison is case-sensitive, so a date lowered in the first pass is left alone in
            // the second. Dates that begin otherwise keep their spelling.
            for (const QString &day : {QStringLiteral("Today"), QStringLiteral("Yesterday")}) {
                if (date.startsWith(day))
                    date = day.toLower() + date.mid(day.size());
            }
            parts.append(word + date);
        }
    }
    parts.append(scheduleState);
    QString text = parts.join(detailDot);
    // Matters when there is no run: the schedule text then comes first, and "runs only when
    // started" becomes "Runs only when started". The check for an empty text protects the access
    // to its first character.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString jobNoRunsHint(bool scheduleOn)
{
    return scheduleOn ? QStringLiteral("The first scheduled run shows here. Run Now runs the job once right away.")
                      : QStringLiteral("Test Run runs the job once now and lists any tool the agent was denied. Turn "
                                       "the schedule on once a test run has no denied tools.");
}

std::optional<QString> jobApprovalExplanation(const JobApprovalStatus &status)
{
    // An approved job needs no explanation and gives no value. `jobReviewSheetModel` adds a note
    // only when there is one.
    switch (status.kind()) {
    case JobApprovalStatus::Kind::notApproved:
        return notApprovedExplanation;
    case JobApprovalStatus::Kind::unverified:
        return unverifiedExplanation;
    case JobApprovalStatus::Kind::changed:
        return changedExplanation;
    case JobApprovalStatus::Kind::approved:
        break;
    }
    return std::nullopt;
}

std::optional<QString> jobRunRowTriggerWord(JobRunTrigger trigger)
{
    // A run row names only the starts a person or a program asked for.
    if (trigger == JobRunTrigger::manual || trigger == JobRunTrigger::api || trigger == JobRunTrigger::test)
        return jobRunTriggerLabel(trigger);
    return std::nullopt;
}

QString jobRunTriggerTitle(JobRunTrigger trigger)
{
    // The header's fact reads "Trigger: Scheduled" where the run's detail line says "Schedule".
    return trigger == JobRunTrigger::scheduled ? QStringLiteral("Scheduled") : jobRunTriggerLabel(trigger);
}

JobRunRowModel jobRunRowModel(const JobRun &run, const std::optional<QString> &actionName, const QDateTime &now)
{
    JobRunRowModel model;
    // Every outcome sets a symbol, but queued, skipped and stopped leave the colour at the model's
    // default. The switch has no default branch, so a new outcome needs a case here or its row
    // gets no symbol.
    switch (run.outcome()) {
    case JobRunOutcome::ok:
        model.symbol = QStringLiteral("checkmark.circle.fill");
        model.color = JobMarkColor::green;
        break;
    case JobRunOutcome::attention:
        model.symbol = QStringLiteral("exclamationmark.circle.fill");
        model.color = JobMarkColor::orange;
        break;
    case JobRunOutcome::failed:
        model.symbol = QStringLiteral("xmark.octagon.fill");
        model.color = JobMarkColor::red;
        break;
    case JobRunOutcome::running:
        model.symbol = QStringLiteral("play.circle.fill");
        model.color = JobMarkColor::accent;
        break;
    case JobRunOutcome::queued:
        model.symbol = QStringLiteral("clock");
        break;
    case JobRunOutcome::skipped:
        model.symbol = QStringLiteral("forward.end.circle");
        break;
    case JobRunOutcome::stopped:
        model.symbol = QStringLiteral("stop.circle");
        break;
    }
    model.statusText = run.statusText();
    model.dimmed = run.state == JobRunState::skipped;
    // The dot marks a result nobody has looked at yet. A skipped run has no result and an active
    // one has none so far, so neither gets a dot even while `seenAt` is empty.
    model.showsDot = !run.seenAt && run.state != JobRunState::skipped && !run.isActive();
    QStringList parts{relativeJobDateText(runDate(run), now)};
    // The action's name takes the place of the trigger word; a row doesn't show both. A scheduled
    // run without an action shows neither, as `jobRunRowTriggerWord` gives nothing for it.
    if (actionName) {
        parts.append(*actionName);
    } else if (const auto word = jobRunRowTriggerWord(run.trigger)) {
        parts.append(*word);
    }
    if (const qsizetype todo = run.todoCount(); todo > 0)
        parts.append(QString::number(todo) + QStringLiteral(" to do"));
    model.detailText = parts.join(detailDot);
    return model;
}

QStringList jobHeaderFacts(const JobHeaderFactsInput &input)
{
    QStringList facts;
    facts.append(QStringLiteral("Folder: ") + input.projectName.value_or(QStringLiteral("Folder missing")));
    facts.append(QStringLiteral("Schedule: ") + input.scheduleSummary);
    // The duration waits for the finish time, so a run still going has no such fact. Milliseconds
    // are divided by 1000.0 to keep the fraction: 90500 becomes 90.5 seconds.
    if (input.shownRun && input.shownRun->finishedAt)
        facts.append(QStringLiteral("Duration: ") +
                     durationText(double(input.shownRun->startedAt.msecsTo(*input.shownRun->finishedAt)) / 1000.0));
    if (input.shownRun && input.shownRun->costUSD)
        facts.append(QStringLiteral("Run cost: ") + costAtAPIPricesText(*input.shownRun->costUSD));
    // The month's cost depends on the agent being able to report costs, not on a run being shown,
    // so it can appear for a job whose page has no run. A reported cost of zero is shown too.
    if (input.harnessReportsCost)
        facts.append(QStringLiteral("This month: ") + costAtAPIPricesText(input.monthCost));
    if (input.shownRun) {
        facts.append(QStringLiteral("Trigger: ") + jobRunTriggerTitle(input.shownRun->trigger));
        facts.append(QStringLiteral("Agent: ") + input.agentName);
    }
    return facts;
}

// ---- The review sheet ----------------------------------------------------------------------

const char *const jobChangedWhileOpenNote =
    "This job changed while the review was open. Look over what it does now, then confirm again.";

JobReviewSheetModel jobReviewSheetModel(const JobReviewSheetInput &input)
{
    JobReviewSheetModel model;
    model.title = QStringLiteral("Review ") + (input.job ? input.job->name : QStringLiteral("Job"));
    // A deleted job has nothing to confirm, so the model returns with the message alone.
    // `confirmEnabled` is set to true only at the end of the function, which this path doesn't
    // reach.
    if (!input.job) {
        model.jobMissing = true;
        model.message = QStringLiteral("This job was deleted.");
        model.messageIsError = true;
        return model;
    }
    const JobApprovalStatus::Kind status = input.status.kind();
    if (input.changedWhileOpen)
        model.notes.append(QString::fromUtf8(jobChangedWhileOpenNote));
    // Only changes that came through the API or by sync are explained; for other actors the note
    // is left out. An event other than `created` is worded as a change. `sourceDateText` goes into
    // the sentence as it is, so the caller has to fill it whenever it passes such a source.
    if (input.source && (input.source->actor == JobActor::api || input.source->actor == JobActor::sync)) {
        const bool created = input.source->event == JobLogEvent::created;
        QString sentence;
        if (input.source->actor == JobActor::api)
            sentence = created ? QStringLiteral("An agent or program made this job through Bramblet's API")
                               : QStringLiteral("An agent or program changed this job through Bramblet's API");
        else
            sentence = created ? QStringLiteral("This job's file arrived through Git Sync or was added on disk")
                               : QStringLiteral("Git Sync or an edit to the job's file changed this job");
        model.notes.append(sentence + QStringLiteral(" on ") + input.sourceDateText + QStringLiteral("."));
    }
    if (const auto explanation = jobApprovalExplanation(input.status))
        model.notes.append(*explanation);
    // Added last, so what happens after confirming comes below the notes on why the review is
    // needed.
    if (!input.followUp.isEmpty())
        model.notes.append(input.followUp);

    if (input.changes.isEmpty()) {
        // A changed job always differs from what was confirmed, so it never reads as unchanged.
        model.message = status == JobApprovalStatus::Kind::changed
            ? QStringLiteral("This job differs from what you confirmed in settings the list can't "
                             "show. Revert puts back what you confirmed.")
            : QStringLiteral("Nothing differs from what you confirmed.");
    }
    // Only a changed job has a confirmed state to compare with, so it alone gets the heading "What
    // changed" and the Revert button. For the other kinds the same lists describe the job as a
    // whole.
    model.heading = status == JobApprovalStatus::Kind::changed ? QStringLiteral("What changed")
                                                               : QStringLiteral("What this job does");
    model.summary = input.summary;
    // The conditional picks the list to append to, so each change lands in exactly one of the two
    // and keeps its order within it. Changes to what the job is able to do are thereby kept apart
    // from the rest.
    for (const JobDefinitionChange &change : input.changes)
        (change.isCapability ? model.capabilityChanges : model.otherChanges).append(change);
    model.showsRevert = status == JobApprovalStatus::Kind::changed;
    model.confirmEnabled = true;
    return model;
}

// ---- The jobs log --------------------------------------------------------------------------

QString jobActorTitle(JobActor actor)
{
    // Each actor has its case; the empty title after the switch is for a value outside the enum.
    switch (actor) {
    case JobActor::user:
        return QStringLiteral("You");
    case JobActor::api:
        return QStringLiteral("API");
    case JobActor::sync:
        return QStringLiteral("Sync");
    case JobActor::bramblet:
        return QStringLiteral("Bramblet");
    case JobActor::upgrade:
        return QStringLiteral("Bramblet (upgrade)");
    }
    return {};
}

const char *const jobLogExplanation =
    "Bramblet writes a line when a schedule is turned on or off, a job is approved, confirmed or reverted, a run "
    "starts by schedule or through the API, a job changes through the API or by sync, a slot is skipped, and Jobs "
    "are paused or resumed. Another process of your user can edit the file, so it is a record, not proof.";

JobLogViewModel jobLogViewModel(const QList<JobLogEntry> &entries, const JobLogFilter &filter, const QString &logPath)
{
    JobLogViewModel model;
    // The choices come from all entries and not from the filtered ones, so picking one job doesn't
    // remove the others from the menu.
    model.jobChoices = JobLogFilter::jobChoices(entries);
    qsizetype matching = 0;
    for (const JobLogEntry &entry : entries) {
        // An unset filter lets everything through. With a job chosen, an entry that has no job id
        // fails, so lines about no particular job disappear.
        const bool jobPasses = !filter.jobId || (entry.jobId && *entry.jobId == *filter.jobId);
        const bool actorPasses = !filter.actor || entry.actor == *filter.actor;
        if (!jobPasses || !actorPasses)
            continue;
        // Counting goes on after the rows are full, because the total decides whether the note is
        // needed. If the limit were 3, five matches would give three rows and the note, while
        // exactly three would give three rows and no note.
        ++matching;
        if (model.rows.size() < jobLogRowLimit)
            model.rows.append(entry);
    }
    if (matching > jobLogRowLimit)
        model.note = QStringLiteral("The ") + QString::number(jobLogRowLimit) +
            QStringLiteral(" newest lines are shown. The file has every line: ") + logPath;
    // An empty log and filters that match nothing both leave no rows, so the heading tells them
    // apart by looking at the unfiltered entries.
    if (matching == 0)
        model.emptyHeading =
            entries.isEmpty() ? QStringLiteral("The log is empty") : QStringLiteral("No lines match the filters");
    return model;
}

std::optional<QString> jobLogRowJobName(const JobLogEntry &entry, const std::optional<QString> &currentName)
{
    // The name written in the entry comes before the job's present name, so an old line keeps the
    // name it was logged with after a rename. Both are reduced to a single line before display,
    // since a line break in a name would spill out of the row.
    if (entry.job)
        return sanitizedSingleLine(*entry.job);
    if (entry.jobId && currentName)
        return sanitizedSingleLine(*currentName);
    return std::nullopt;
}

// ---- A run in the file drawer --------------------------------------------------------------

JobRunDrawerModel jobRunDrawerModel(const std::optional<Job> &job, bool runExists)
{
    JobRunDrawerModel model;
    // Without the job there is no page to open, so `buttonTitle` stays unset. When only the run is
    // gone, the button to the job's other runs remains and a sentence explains the gap.
    if (!job) {
        model.title = QStringLiteral("Job run");
        model.sentence = QStringLiteral("The job of this run was deleted.");
        return model;
    }
    model.title = job->name;
    model.buttonTitle = QStringLiteral("All runs of ") + job->name;
    if (!runExists)
        model.sentence = QStringLiteral("This run is no longer in the job's history.");
    return model;
}

} // namespace bramblet
