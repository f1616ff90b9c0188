/*
 * Turns job, run and workspace data into finished view models, tooltips and menu entries. The page
 * model is built in stages that depend on each other: the filter decides the groups, and the
 * groups decide the selected job and the month's cost. Rows are split in two: the row model picks
 * a mark, and the tooltip function takes that mark back and finds the run behind it with the same
 * search. The menu and the status bar are built by appending entries in display order, with the
 * status bar's mode steering both its tooltip and its click.
 */
#include "job_views/JobsPageModels.h"

#include "jobs/JobTexts.h"

#include <QLocale>

#include <algorithm>

#include <unicode/ucol.h>

namespace bramblet {

namespace {

const QString pageDot = QStringLiteral(" · ");

} // namespace

namespace {

// The calendar month of a date in local time, as a range of instants. Working it out once per
// page keeps local-time conversions out of the loops over runs.
struct JobMonthRange {
    QDateTime from, until;
    static JobMonthRange of(const QDateTime &now)
    {
        // Converted before the date is taken, because the month is the user's: 23:30 UTC on 31
        // March is already April two hours east of UTC.
        const QDate today = now.toLocalTime().date();
        // For a date in March the range runs from the start of 1 March up to the start of 1 April.
        // The end is exclusive, so a run starting at that instant counts for April only.
        // startOfDay() also copes with days whose midnight is skipped by a clock change.
        const QDate first(today.year(), today.month(), 1);
        // In UTC, so that comparing with a run's start needs no conversion each time.
        return {first.startOfDay().toUTC(), first.addMonths(1).startOfDay().toUTC()};
    }
};

double costWithin(const QList<JobRun> &runs, const JobMonthRange &month)
{
    double sum = 0;
    for (const JobRun &run : runs) {
        // A run without a reported cost is passed over, which also guards the dereference below.
        if (run.state == JobRunState::skipped || !run.costUSD || run.startedAt < month.from ||
            run.startedAt >= month.until)
            continue;
        sum += *run.costUSD;
    }
    return sum;
}

} // namespace

double costThisMonth(const QList<JobRun> &runs, const QDateTime &now)
{
    // Works out the month on each call. For many lists at one time, build the range once and call
    // costWithin(), as jobsPageModel() does.
    return costWithin(runs, JobMonthRange::of(now));
}

void sortJobsByName(QList<Job> &jobs)
{
    // The user's collation with numbers compared by value and case ignored ("Job 9" before "Job 10").
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(QLocale::system().name().toUtf8().constData(), &status);
    // Without a collator the list keeps the order it came in. ICU warnings, such as falling back
    // to a default locale, don't count as failures here.
    if (U_FAILURE(status))
        return;
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength still tells accents apart but ignores case, so "build" and "Build"
    // compare as equal and the stable sort leaves them in their given order.
    ucol_setStrength(collator, UCOL_SECONDARY);
    std::stable_sort(jobs.begin(), jobs.end(), [&](const Job &a, const Job &b) {
        // Lengths are passed in UTF-16 code units, which is what QString::size() counts, so ICU
        // doesn't look for a terminator.
        return ucol_strcoll(collator, reinterpret_cast<const UChar *>(a.name.utf16()), int32_t(a.name.size()),
                            reinterpret_cast<const UChar *>(b.name.utf16()), int32_t(b.name.size())) == UCOL_LESS;
    });
    // The collator is owned here and the comparison uses it by reference, so it is closed only
    // once the sort is done.
    ucol_close(collator);
}

// ---- The Jobs page -------------------------------------------------------------------------

JobsPageModel jobsPageModel(const JobsPageInput &input)
{
    JobsPageModel model;
    for (const Workspace &workspace : input.workspaces) {
        if (!workspace.jobs.isEmpty())
            model.workspacesWithJobs.append({workspace.id, workspace.name});
    }
    // With a single workspace there is nothing to choose between, and a filter is then ignored
    // too.
    model.showsPicker = model.workspacesWithJobs.size() >= 2;
    // The requested filter takes effect only if its workspace still has jobs. Otherwise
    // effectiveFilter stays empty and all groups are listed, rather than an empty page the user
    // couldn't explain.
    if (model.showsPicker && input.workspaceFilter) {
        for (const auto &[id, name] : model.workspacesWithJobs) {
            if (id == *input.workspaceFilter)
                model.effectiveFilter = id;
        }
    }
    for (const Workspace &workspace : input.workspaces) {
        // Leaving out workspaces without jobs keeps a rule used further down: a group in the model
        // has at least one job.
        if (workspace.jobs.isEmpty() || (model.effectiveFilter && workspace.id != *model.effectiveFilter))
            continue;
        JobsPageGroup group{workspace.id, workspace.name, workspace.jobs};
        // Sorts the group's own list; the input keeps its order.
        sortJobsByName(group.jobs);
        model.groups.append(std::move(group));
    }
    const JobMonthRange month = JobMonthRange::of(input.now);
    for (const JobsPageGroup &group : model.groups) {
        for (const Job &job : group.jobs) {
            // Only listed jobs are searched, so a selection hidden by the filter isn't found and
            // the fallback below applies.
            if (!model.selectedJob && input.selectedJobId && job.id == *input.selectedJobId)
                model.selectedJob = job;
            // Summed job by job: the runs stay shared with the runner's lists, never copied.
            model.monthCost += costWithin(input.runsByJob.value(job.id), month);
        }
    }
    // Falls back to the first job as displayed, after sorting. Calling first() on the jobs relies
    // on groups never being empty.
    if (!model.selectedJob && !model.groups.isEmpty())
        model.selectedJob = model.groups.first().jobs.first();
    // The upgrade failure wins when both conditions hold, since its text already tells the user
    // that the jobs need confirming.
    if (input.upgradeApprovalFailure) {
        model.confirmAgainDetail = *input.upgradeApprovalFailure +
            QStringLiteral(" Until then, each job is waiting for you to confirm it, and its "
                           "schedule doesn't run.");
    } else if (input.confirmAgain) {
        model.confirmAgainDetail = QStringLiteral(
            "Bramblet couldn't check its record of the jobs you confirmed on this computer. Each job is waiting for "
            "you to confirm it again, and its schedule doesn't run until you do.");
    }
    return model;
}

QString workspacePickerTooltip(const JobsPageModel &model)
{
    QString title = QStringLiteral("All Workspaces");
    for (const auto &[id, name] : model.workspacesWithJobs) {
        // Compares with the effective filter, not the requested one, so the tooltip names what is
        // really listed.
        if (model.effectiveFilter && id == *model.effectiveFilter)
            title = name;
    }
    return QStringLiteral("Showing ") + title + QStringLiteral(". Pick the workspace whose jobs are listed.");
}

QString monthCostText(double cost)
{
    return QStringLiteral("Jobs this month: ") + costAtAPIPricesText(cost);
}

const char *const monthCostTooltip =
    "What the runs of the jobs listed here cost this month. The agent works out what a run costs from the tokens "
    "the run used, at API prices. When the agent runs on a subscription, such as Claude Pro or Max, the "
    "subscription covers the runs and you don't pay this amount. Codex, Copilot and pi don't report a run's cost.";

QList<JobTemplateInfo> jobTemplateInfos()
{
    return {
        {0, QStringLiteral("Dependency check"), QStringLiteral("shippingbox"),
         QStringLiteral("Every Monday, the agent lists security advisories and major updates of the folder's "
                        "packages.")},
        {1, QStringLiteral("Failing tests"), QStringLiteral("checkmark.diamond"),
         QStringLiteral("Every night, Bramblet runs the tests. The agent looks into each failing test and files "
                        "what it finds.")},
        {2, QStringLiteral("Changelog draft"), QStringLiteral("doc.text"),
         QStringLiteral("Every Friday, the agent drafts a changelog from the week's commits.")},
        {3, QStringLiteral("Error triage"), QStringLiteral("exclamationmark.triangle"),
         QStringLiteral("Every morning, the agent reads your error tracker or log files and files new or growing "
                        "errors.")},
    };
}

// ---- Rows of the list ----------------------------------------------------------------------

namespace {

// The run the mark speaks of: the first active one, else the last ended one (skipped ones aside).
const JobRun *markRun(const QList<JobRun> &runs, bool active)
{
    // Returns a pointer into the caller's list, valid only while that list lives unchanged. As
    // runs come newest first, the first match is the latest one.
    for (const JobRun &run : runs) {
        if (active ? run.isActive() : (run.state != JobRunState::skipped && hasEnded(run.state)))
            return &run;
    }
    return nullptr;
}

} // namespace

JobListRowModel jobListRowModel(const JobListRowInput &input)
{
    JobListRowModel model;
    const Job &job = input.job;
    const bool approved = input.status.isApproved();
    const bool manual = job.schedule.kind() == JobSchedule::Kind::manual;
    // The name is drawn at full strength only if the schedule can start the job. Manual,
    // switched-off and unconfirmed jobs use the tertiary role, even when selected.
    const bool active = job.isScheduleOn && !manual && approved;
    model.name = job.name;
    model.nameMedium = input.isSelected;
    model.nameRole =
        active ? (input.isSelected ? JobTextRole::textStrong : JobTextRole::text) : JobTextRole::textTertiary;

    // The order sets the priority: a missing confirmation hides a running mark, and an active run
    // hides the result of the one before it.
    if (!approved) {
        model.mark = JobRowMark::notConfirmed;
    } else if (markRun(input.runs, true)) {
        model.mark = JobRowMark::running;
    } else if (const JobRun *ended = markRun(input.runs, false)) {
        const JobRunOutcome outcome = ended->outcome();
        // The list of dropped actions is optional, and a list that is present but empty counts as
        // nothing dropped.
        const bool dropped = ended->droppedActions && !ended->droppedActions->isEmpty();
        // Other results leave the mark at none, including an attention outcome with neither
        // denials nor dropped actions.
        if (outcome == JobRunOutcome::failed)
            model.mark = JobRowMark::failed;
        else if (outcome == JobRunOutcome::attention && (!ended->denials.isEmpty() || dropped))
            model.mark = JobRowMark::attention;
    }
    // At zero the count stays unset instead of holding 0, so the row has no number to draw.
    if (input.waitingCount >= 1) {
        model.count = input.waitingCount;
        model.countTooltip = QString::number(input.waitingCount) + QStringLiteral(" waiting for you");
    }
    return model;
}

QString jobListRowMarkTooltip(const JobListRowInput &input, JobRowMark mark)
{
    // Expects the mark that jobListRowModel() gave for the same input. If the runs have changed
    // since and no run matches, the text is empty.
    switch (mark) {
    case JobRowMark::notConfirmed:
        return jobScheduleBlockedText(input.status, input.job.name).value_or(QString());
    case JobRowMark::running:
        if (const JobRun *run = markRun(input.runs, true)) {
            // The running mark covers every active run, so a run that is active without being in
            // the running state reads "Queued".
            return run->state == JobRunState::running
                ? QStringLiteral("Running since ") + relativeJobDateText(run->startedAt, input.now)
                : QStringLiteral("Queued");
        }
        return {};
    case JobRowMark::failed:
    case JobRowMark::attention:
        if (const JobRun *run = markRun(input.runs, false))
            return run->statusText();
        return {};
    case JobRowMark::none:
        break;
    }
    return {};
}

QString jobListRowTooltip(const JobListRowInput &input)
{
    const Job &job = input.job;
    const QString folder = input.projectName.value_or(QStringLiteral("Folder missing"));
    QString schedule;
    // The checks go from the strongest reason to the weakest: a manual job has no slot to show,
    // and a schedule that is off has none wherever it is assigned.
    if (job.schedule.kind() == JobSchedule::Kind::manual) {
        schedule = QStringLiteral("Runs only when started");
    } else if (!job.isScheduleOn) {
        schedule = QStringLiteral("Schedule off");
    } else if (input.runsOnThisComputer) {
        // A date supplied by the caller is preferred, and the slot is computed only without one.
        // If the schedule yields no next date, its summary stands in.
        const std::optional<QDateTime> next = input.nextDate ? input.nextDate : job.schedule.nextDate(input.now);
        schedule = next ? QStringLiteral("Next ") + JobSchedule::nextRunDateText(*next, input.now)
                        : job.schedule.summaryText();
    } else {
        schedule = QStringLiteral("Runs on ") +
            (job.runsOn && !job.runsOn->name.isEmpty() ? job.runsOn->name : QStringLiteral("another computer"));
    }
    return folder + pageDot + schedule;
}

// ---- The job actions menu ------------------------------------------------------------------

QList<JobMenuEntry> jobActionsMenu(const JobMenuInput &input)
{
    using Kind = JobMenuEntry::Kind;
    const Job &job = input.job;
    QList<JobMenuEntry> entries;
    // Defaults suit the plain entries, so calls spell out only what differs, such as a disabled,
    // destructive or run-bound entry.
    const auto add = [&entries](Kind kind, const QString &title, bool enabled = true, bool destructive = false,
                                std::optional<QUuid> runId = std::nullopt) {
        entries.append(JobMenuEntry{kind, title, enabled, destructive, runId});
    };
    if (input.includesRunNow)
        add(Kind::runNow, QStringLiteral("Run Now"), !input.hasActiveRun);
    add(Kind::testRun, QStringLiteral("Test Run"), !input.hasActiveRun);
    add(Kind::edit, QStringLiteral("Edit…"));
    add(Kind::separator, {});
    // The schedule offers one switch, on or off. An active schedule assigned to another computer
    // gets a second entry for bringing it here.
    if (job.isScheduleOn) {
        add(Kind::turnScheduleOff, QStringLiteral("Turn Schedule Off"));
        if (!input.runsOnThisComputer)
            add(Kind::runScheduleHere, QStringLiteral("Run Schedule on This Computer"));
    } else {
        // Only these two kinds leave the entry clickable. With another blocker it is still listed
        // but disabled, and its title comes from the blocker.
        const bool enabled = input.blocker.kind == JobScheduleBlocker::Kind::ready ||
            input.blocker.kind == JobScheduleBlocker::Kind::deniedTools;
        add(Kind::turnScheduleOn, scheduleButtonTitle(input.blocker), enabled);
    }
    // Takes the newest finished run that has a session and then stops, so there is at most one
    // such entry. Newer runs without a session are passed over.
    for (const JobRun &run : input.runs) {
        if (run.sessionId && !run.isActive()) {
            // The callback may be unset; calling an empty std::function would throw, so the entry
            // is disabled instead.
            const bool canOpen = input.canOpenConversation && input.canOpenConversation(run);
            add(Kind::openLastConversation, QStringLiteral("Open Last Conversation"), canOpen, false, run.id);
            break;
        }
    }
    add(Kind::separator, {});
    add(Kind::duplicate, QStringLiteral("Duplicate"));
    add(Kind::remove, QStringLiteral("Delete…"), true, true);
    return entries;
}

// ---- The status bar's jobs item ------------------------------------------------------------

QString jobReviewEntryText(const QString &jobName, const std::optional<QString> &firstSentence)
{
    QString text = QStringLiteral("Review ") + jobName;
    // An empty sentence is treated like a missing one, which avoids a title ending in a bare
    // colon.
    if (firstSentence && !firstSentence->isEmpty())
        text += QStringLiteral(": ") + *firstSentence;
    return text;
}

JobsStatusBarModel jobsStatusBarModel(const JobsStatusBarInput &input)
{
    using Item = JobsStatusBarModel::MenuItem;
    JobsStatusBarModel model;
    const auto add = [&model](Item::Kind kind, const QString &title, std::optional<QUuid> jobId = std::nullopt) {
        model.menu.append(Item{kind, title, jobId});
    };
    // The upgrade failure adds one to the waiting items: two waiting plus a failure shows 3.
    const int count = input.waiting + (input.upgradeFailure ? 1 : 0);
    // Waiting items outrank the failure, and the failure outranks running jobs. The mode chosen
    // here decides the first tooltip line and, unless the dashboard already shows the jobs, the
    // click.
    if (input.waiting >= 1)
        model.mode = JobsStatusMode::waiting;
    else if (input.upgradeFailure)
        model.mode = JobsStatusMode::failure;
    else if (!input.running.isEmpty())
        model.mode = JobsStatusMode::running;
    else
        model.mode = JobsStatusMode::waiting;

    model.showsPaused = input.paused;
    // Idle requires all three: not paused, nothing counted and nothing running. A paused bar is
    // therefore never shown as idle.
    model.showsIdle = !input.paused && count == 0 && input.running.isEmpty();
    if (count > 0) {
        model.count = count;
        model.countIsRed = input.upgradeFailure || input.inboxHasFailures;
    }
    // One running job is named, several are only counted, and with none the text stays unset.
    if (input.running.size() == 1)
        model.runningText = input.running.first().jobName;
    else if (input.running.size() > 1)
        model.runningText = QString::number(input.running.size()) + QStringLiteral(" jobs running");

    QStringList lines;
    switch (model.mode) {
    case JobsStatusMode::waiting:
        lines.append(QStringLiteral("Show the job that has something waiting for you in Dashboard → Jobs"));
        break;
    case JobsStatusMode::failure:
        lines.append(QStringLiteral("Show the Jobs list in Dashboard → Jobs"));
        break;
    case JobsStatusMode::running:
        lines.append(QStringLiteral("Show the running job in Dashboard → Jobs"));
        break;
    }
    // The tooltip and the menu share this cut, so both list the same first three reviews. A
    // shorter list is taken whole.
    const QList<JobsStatusBarInput::Review> reviews = input.reviews.mid(0, 3);
    for (const auto &review : reviews)
        lines.append(review.text);
    model.tooltip = lines.join(u'\n');

    // With the jobs already in view the click closes the dashboard, whatever the mode, so the item
    // works as a toggle.
    if (input.dashboardShowsJobs) {
        model.click = JobsStatusBarModel::Click::closeDashboard;
    } else {
        switch (model.mode) {
        case JobsStatusMode::waiting:
            model.click = JobsStatusBarModel::Click::showInboxRow;
            break;
        case JobsStatusMode::failure:
            model.click = JobsStatusBarModel::Click::showJobsList;
            break;
        case JobsStatusMode::running:
            model.click = JobsStatusBarModel::Click::showRunningJob;
            // first() needs a non-empty list, which holds because the running mode is chosen only
            // when something runs.
            model.clickJobId = input.running.first().jobId;
            model.clickRunId = input.running.first().runId;
            break;
        }
    }

    // Tested on its own and not through the mode, so the failure keeps its entry even when waiting
    // items set the mode.
    if (input.upgradeFailure) {
        add(Item::Kind::showJobs, QStringLiteral("Bramblet couldn't confirm the jobs after the update: Show Jobs"));
        add(Item::Kind::separator, {});
    }
    // Each optional section brings its own separator, so the menu has no leading or doubled lines
    // when a section is absent.
    if (!reviews.isEmpty()) {
        for (const auto &review : reviews)
            add(Item::Kind::review, review.text, review.jobId);
        add(Item::Kind::separator, {});
    }
    if (input.paused)
        add(Item::Kind::resume, QStringLiteral("Resume Jobs"));
    else
        add(Item::Kind::pause, QStringLiteral("Pause Jobs"));
    return model;
}

} // namespace bramblet
