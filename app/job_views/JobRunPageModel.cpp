/*
 * Turns a run and some facts about its surroundings into values ready to show: the sections of its
 * page, its buttons and menu entries, and the wording of states, problems and command output. The
 * functions keep no state of their own and create no widgets. For the links, a caller first packs
 * the facts with jobRunLinkFacts and then passes them to jobRunLinkRow for the page's row or to
 * jobRunCommands for a menu; both use the same two button makers, so titles and tooltips agree.
 */
#include "job_views/JobRunPageModel.h"

#include "agents/HarnessRegistry.h"
#include "job_runner/JobEventParser.h"
#include "job_runner/JobWorktreeChecks.h"
#include "jobs/JobTexts.h"

#include <QLocale>

namespace bramblet {

JobRunStatusLook jobRunStatusLook(JobRunOutcome outcome)
{
    switch (outcome) {
    case JobRunOutcome::ok:
        return {QStringLiteral("checkmark.circle.fill"), JobRunTone::green};
    case JobRunOutcome::attention:
        return {QStringLiteral("exclamationmark.circle.fill"), JobRunTone::orange};
    case JobRunOutcome::failed:
        return {QStringLiteral("xmark.octagon.fill"), JobRunTone::red};
    case JobRunOutcome::running:
        return {QStringLiteral("play.circle.fill"), JobRunTone::accent};
    case JobRunOutcome::queued:
        return {QStringLiteral("clock"), JobRunTone::secondary};
    case JobRunOutcome::skipped:
        return {QStringLiteral("forward.end.circle"), JobRunTone::secondary};
    case JobRunOutcome::stopped:
        return {QStringLiteral("stop.circle"), JobRunTone::secondary};
    }
    // The switch names its outcomes without a default, so the compiler can warn when one is added.
    // This return covers a value outside them.
    return {};
}

// An action run shows its status whatever the outcome. Other runs do so for the four outcomes
// listed, while ok, running and queued runs go without.
bool jobRunShowsCompactStatus(const JobRun &run)
{
    if (run.isActionRun()) {
        return true;
    }
    switch (run.outcome()) {
    case JobRunOutcome::attention:
    case JobRunOutcome::failed:
    case JobRunOutcome::skipped:
    case JobRunOutcome::stopped:
        return true;
    default:
        return false;
    }
}

// The sections come back in the order they are appended here, so moving a block moves its section.
// An active run leaves halfway through, and what follows that return can rely on the run having
// ended.
QList<JobRunSection> jobRunSections(const JobRun &run, const JobRunPageFacts &facts)
{
    QList<JobRunSection> sections;
    const bool active = run.isActive();
    const bool isTest = run.trigger == JobRunTrigger::test;
    if (facts.embedded) {
        if (jobRunShowsCompactStatus(run)) {
            sections.append(JobRunSection::compactStatus);
        }
    } else {
        sections.append(JobRunSection::fullHeader);
    }
    // A finished test puts its denials near the top. The deniedTools section further down leaves
    // tests out, so the same denials aren't listed twice.
    if (isTest && !active && !run.denials.isEmpty()) {
        sections.append(JobRunSection::testDenials);
    }
    if (run.isActionRun() && facts.hasActionBox) {
        sections.append(JobRunSection::actionBox);
    }
    if (facts.hasGivenTexts) {
        sections.append(JobRunSection::givenTexts);
    }
    // Progress alone is enough, so the section is already there while the first command runs and
    // no result has been recorded.
    if ((run.commandResults && !run.commandResults->isEmpty()) || facts.hasCommandProgress) {
        sections.append(JobRunSection::commands);
    }
    // Appears only when the run has ended with this outcome; an active run gets its running line
    // instead.
    if (run.commandOutcome == JobCommandOutcome::waitingForAgent && !active) {
        sections.append(JobRunSection::agentStep);
    }
    if (active) {
        sections.append(JobRunSection::runningLine);
        if (facts.embedded) {
            sections.append(JobRunSection::itemList);
        }
        return sections;
    }

    const std::optional<JobResult> &result = run.result;
    if (result && result->summary && !result->summary->isEmpty()) {
        sections.append(JobRunSection::summary);
    }
    if (result && !result->items.isEmpty()) {
        sections.append(JobRunSection::figures);
    }
    if (facts.embedded) {
        sections.append(JobRunSection::itemList);
    } else if (result) {
        // One item with a key is enough for the section. Three items without keys give figures
        // above but no resultItems. An embedded page has its item list in either case, even
        // without a result.
        for (const JobResultItem &item : result->items) {
            if (item.key) {
                sections.append(JobRunSection::resultItems);
                break;
            }
        }
    }
    if (run.droppedActions && !run.droppedActions->isEmpty()) {
        sections.append(JobRunSection::droppedActions);
    }
    if (run.itemProblems && !run.itemProblems->isEmpty()) {
        sections.append(JobRunSection::itemProblems);
    }
    if (run.memoryProblems && !run.memoryProblems->isEmpty()) {
        sections.append(JobRunSection::memoryProblems);
    }
    if (run.automaticStarts) {
        sections.append(JobRunSection::automaticStarts);
    }
    // A result takes the place of both texts: when there is one, not even an error message on the
    // run gets a section here.
    if (!result) {
        if (jobRunErrorText(run)) {
            sections.append(JobRunSection::errorText);
        }
        if (run.finalMessage && !run.finalMessage->isEmpty()) {
            sections.append(JobRunSection::finalMessage);
        }
    }
    // The codex hint belongs to the else branch on purpose of order: recorded denials rule it out,
    // even for a test, whose denials were added further up.
    if (!run.denials.isEmpty()) {
        if (!isTest) {
            sections.append(JobRunSection::deniedTools);
        }
    } else if (run.harness.id() == QLatin1String("codex") && run.state == JobRunState::finished &&
               facts.codexHintHasLines) {
        sections.append(JobRunSection::codexHint);
    }
    // A JSON null counts as no data, and an embedded page leaves the section out altogether.
    if (!facts.embedded && result && result->data && !result->data->isNull()) {
        sections.append(JobRunSection::data);
    }
    if (run.state != JobRunState::skipped && facts.detailsShown) {
        sections.append(JobRunSection::details);
    }
    return sections;
}

QString jobRunActionName(const Job &job, const JobRun &run)
{
    if (!run.actionId) {
        return {};
    }
    // The name is the one the given job has for that id, so a renamed action shows its new name on
    // old runs too.
    if (const std::optional<JobAction> action = job.actionWithId(*run.actionId)) {
        return action->name;
    }
    return QStringLiteral("Deleted action");
}

std::optional<QString> jobRunConfirmationText(const JobApprovalStatus &status)
{
    switch (status.kind()) {
    case JobApprovalStatus::Kind::approved:
        return std::nullopt;
    case JobApprovalStatus::Kind::notApproved:
        return QStringLiteral(
            "Nobody confirmed this job on this computer yet: the job was made through Bramblet's API, in the "
            "job's file, or on another computer. Bramblet skips the job's scheduled runs until you confirm it.");
    case JobApprovalStatus::Kind::unverified:
        return QStringLiteral("Bramblet couldn't check its record of what you confirmed for this job. Bramblet "
                              "skips the job's scheduled runs until you confirm the job again.");
    case JobApprovalStatus::Kind::changed:
        return QStringLiteral("This job changed after you last confirmed it, through Bramblet's API or in the "
                              "job's file. Bramblet skips the job's scheduled runs until you confirm the change "
                              "or revert it.");
    }
    return std::nullopt;
}

std::optional<JobRunErrorText> jobRunErrorText(const JobRun &run)
{
    // A run can carry an error text without having failed, so the flag is kept apart from the
    // text. A stopped run with both texts gives its errorMessage, unflagged; resultError is used
    // only when errorMessage is absent.
    const bool flagged = run.state == JobRunState::failed;
    if (run.errorMessage) {
        return JobRunErrorText{*run.errorMessage, flagged};
    }
    if (run.resultError) {
        return JobRunErrorText{*run.resultError, flagged};
    }
    return std::nullopt;
}

std::optional<QString> jobRunWorktreeProblem(const JobRun &run)
{
    // No value means that nothing stands in the way, which includes a run without a worktree. The
    // empty git directory is dealt with first, so openingProblem is asked only about a worktree
    // that still names one.
    if (!run.worktree) {
        return std::nullopt;
    }
    if (run.worktree->gitDirectory.isEmpty()) {
        return QStringLiteral("The worktree is gone");
    }
    return JobWorktree::openingProblem(*run.worktree);
}

JobRunLinkFacts jobRunLinkFacts(const JobRun &run, bool folderInGitRepo, bool canOpen,
                                std::optional<QString> worktreeProblem, bool showsOpenInSidebar)
{
    JobRunLinkFacts facts;
    // The facts can be narrower than the arguments. A skipped run in a repository gets inGitRepo
    // false, and showsOpenInSidebar stays true only for a run that is neither active nor skipped.
    // isApproved is not set here, so a caller for whom the approval matters has to set it before
    // asking for the link row.
    const bool skipped = run.state == JobRunState::skipped;
    facts.inGitRepo = folderInGitRepo && !skipped;
    facts.canOpen = canOpen;
    facts.worktreeProblem = std::move(worktreeProblem);
    facts.showsOpenInSidebar = showsOpenInSidebar && !run.isActive() && !skipped;
    facts.needsConfirmation = run.waitsForConfirmation();
    return facts;
}

namespace {

bool agentRan(const JobRun &run)
{
    // A run without a command outcome counts as an agent's run once it has ended. With an outcome,
    // only agentRan counts, so commands that ended without the agent offer no output to show.
    return !run.isActive() && run.state != JobRunState::skipped &&
        (!run.commandOutcome || *run.commandOutcome == JobCommandOutcome::agentRan);
}

JobRunButton conversationButton(const JobRun &run, const JobRunLinkFacts &facts, const QString &harnessName)
{
    return {JobRunLink::openConversation, QStringLiteral("Open Conversation"), facts.canOpen,
            jobRunConversationTooltip(run, facts.canOpen, harnessName)};
}

JobRunButton changesButton(const JobRun &run, const JobRunLinkFacts &facts)
{
    // One value does two jobs: a worktree problem disables the button and replaces its tooltip
    // with the reason.
    return {JobRunLink::changes, QStringLiteral("Changes"), !facts.worktreeProblem,
            facts.worktreeProblem.value_or(jobRunChangesTooltip(run))};
}

} // namespace

// The row leads with one of two buttons and the menu takes the other. A run with a worktree in a
// repository shows "Changes" and has "Open Conversation" in the menu; without a worktree, but
// still in a repository, the two change places.
JobRunLinkRow jobRunLinkRow(const JobRun &run, const JobRunLinkFacts &facts, const QString &harnessName)
{
    JobRunLinkRow row;
    const bool showsChanges = run.worktree.has_value() && facts.inGitRepo;
    const bool ran = agentRan(run);
    row.buttons.append(showsChanges ? changesButton(run, facts) : conversationButton(run, facts, harnessName));
    if (facts.needsConfirmation && !facts.isApproved) {
        row.buttons.append({JobRunLink::review, QStringLiteral("Review"), true,
                            QStringLiteral("See what changed, then confirm or revert it")});
    }
    // These conditions mirror the entries added below, so a shown menu is never empty. A new kind
    // of entry needs its condition here as well, or the early return can skip it.
    row.showsMenu = showsChanges || ran || facts.inGitRepo || facts.showsOpenInSidebar;
    if (!row.showsMenu) {
        return row;
    }
    // The menu holds what the row itself doesn't show; its entries carry no tooltip.
    if (showsChanges) {
        row.menu.append({JobRunLink::openConversation, QStringLiteral("Open Conversation"), facts.canOpen, {}});
    }
    if (ran) {
        row.menu.append({JobRunLink::showOutput, QStringLiteral("Show Output"), true, {}});
    }
    if (facts.inGitRepo && !showsChanges) {
        row.menu.append({JobRunLink::changes, QStringLiteral("Changes"), !facts.worktreeProblem, {}});
    }
    if (facts.showsOpenInSidebar) {
        row.menu.append({JobRunLink::openInSidebar, QStringLiteral("Open in Sidebar"), true, {}});
    }
    return row;
}

// Unlike the link row, this list starts with the conversation for every run and has the changes
// beside it whenever the folder is in a repository, with or without a worktree. The sidebar entry
// depends on the run's state alone; facts.showsOpenInSidebar isn't read.
QList<JobRunButton> jobRunCommands(const JobRun &run, const JobRunLinkFacts &facts, const QString &harnessName)
{
    QList<JobRunButton> buttons{conversationButton(run, facts, harnessName)};
    const bool skipped = run.state == JobRunState::skipped;
    if (facts.inGitRepo) {
        buttons.append(changesButton(run, facts));
    }
    if (agentRan(run)) {
        buttons.append({JobRunLink::showOutput, QStringLiteral("Show Output"), true, {}});
    }
    if (!run.isActive() && !skipped) {
        buttons.append({JobRunLink::openInSidebar, QStringLiteral("Open in Sidebar"), true, {}});
    }
    return buttons;
}

QString jobRunConversationTooltip(const JobRun &run, bool canOpen, const QString &harnessName)
{
    // The order of the checks matters. An active run may not have a session yet, so it is answered
    // before the missing session, and the texts about a lost conversation are reached only by an
    // ended run that had a session.
    if (canOpen) {
        return QStringLiteral("Opens the run's conversation in a pane. Alt+click opens it in a window.");
    }
    if (run.isActive()) {
        return QStringLiteral("The run is still active. A conversation can be opened when it finishes.");
    }
    if (!run.sessionId) {
        return QStringLiteral("This run has no conversation.");
    }
    if (run.harness.id() == QLatin1String("claude")) {
        return QStringLiteral(
            "Claude Code deleted this conversation. Claude Code deletes conversations that weren't used for 30 "
            "days, so older runs can't open theirs. You can change the 30 days with Cleanup Period Days in "
            "Settings → Agents.");
    }
    return harnessName + QStringLiteral(" no longer has this conversation.");
}

QString jobRunChangesTooltip(const JobRun &run)
{
    return run.worktree ? QStringLiteral("Bramblet's commit of the run's changes, against the base")
                        : QStringLiteral("The folder's uncommitted changes, which can include changes made "
                                         "outside this run");
}

QString jobRunRunningText(const JobRun &run, const std::optional<JobCommandProgress> &progress, const QDateTime &now)
{
    // A queued run is answered first, so progress and start time are ignored for it.
    if (run.state == JobRunState::queued) {
        return QStringLiteral("Waiting for another run to finish");
    }
    if (progress) {
        return progress->text();
    }
    // The lower bound covers a start time later than `now`, for example after the clock was set
    // back. A start 90500 ms before `now` gives 90.5 seconds.
    const double seconds = std::max<double>(0, run.startedAt.msecsTo(now) / 1000.0);
    return QStringLiteral("Running for ") + durationText(seconds);
}

QStringList jobRunActivityLines(const QStringList &activity)
{
    // Keeps the lines at the end of the list. With fewer lines than the limit the start would be
    // negative, so it is held at 0 and the whole list is returned.
    return activity.mid(std::max<qsizetype>(0, activity.size() - jobRunActivityLinesShown));
}

QString jobRunDeniedToolsHeading(const JobRun &run, const QString &agentName)
{
    const qsizetype count = run.denials.size();
    // The longer advice is for a finished test; an active test gets the plain heading like other
    // runs. A count of 0 would end up in the plural form, so the heading is meant for a run that
    // has denials.
    const bool testRun = run.trigger == JobRunTrigger::test && !run.isActive() && count > 0;
    if (testRun) {
        if (count == 1) {
            return agentName + QStringLiteral(" was denied 1 tool. Allow the tool if ") + agentName +
                QStringLiteral(" needs it, then run a test again.");
        }
        return agentName + QStringLiteral(" was denied ") + QString::number(count) +
            QStringLiteral(" tools. Allow the ones ") + agentName + QStringLiteral(" needs, then run a test again.");
    }
    if (count == 1) {
        return agentName + QStringLiteral(" was denied 1 tool:");
    }
    return agentName + QStringLiteral(" was denied ") + QString::number(count) + QStringLiteral(" tools:");
}

std::optional<QString> jobRunScheduleDenialText(const Job &job)
{
    // The count matters only while the schedule is on, and a value below 1 is treated like none.
    if (!job.isScheduleOn || !job.acceptedDenialCount || *job.acceptedDenialCount < 1) {
        return std::nullopt;
    }
    const qint64 count = *job.acceptedDenialCount;
    return QStringLiteral("You turned the schedule on with ") + QString::number(count) + QStringLiteral(" denied ") +
        (count == 1 ? QStringLiteral("tool") : QStringLiteral("tools")) + QStringLiteral(".");
}

QString jobDenialAllowTooltip(const QString &firstRule, const QString &toolName, bool forAction)
{
    // The tool's name stands in when there is no rule. An empty rule with the tool "Read" and
    // forAction false begins "Adds Read to this job's allowed tools."
    return QStringLiteral("Adds ") + (firstRule.isEmpty() ? toolName : firstRule) + QStringLiteral(" to this ") +
        (forAction ? QStringLiteral("action") : QStringLiteral("job")) +
        QStringLiteral("'s allowed tools. The menu has wider and narrower rules.");
}

// Gives the first candidate that is allowed already, so the order of the candidates decides and
// not that of the allowed tools. Candidates A, B with allowed " B " and "A" give A. The allowed
// rules are trimmed before comparing, the candidates are not; the match is exact and
// case-sensitive, with no rule covering another.
std::optional<QString> jobDenialAllowedRule(const QStringList &candidates, const QStringList &allowedTools)
{
    QStringList allowed;
    for (const QString &rule : allowedTools) {
        const QString trimmed = rule.trimmed();
        if (!trimmed.isEmpty() && !allowed.contains(trimmed)) {
            allowed.append(trimmed);
        }
    }
    for (const QString &candidate : candidates) {
        if (allowed.contains(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Gives row indexes with the waiting rows first, each group in its original order. For waits of
// false, true, false, true the result is 1, 3, 0, 2. Two passes keep the order within the groups.
QList<int> jobResultRowOrder(const QList<bool> &waits)
{
    QList<int> order;
    for (int i = 0; i < waits.size(); ++i) {
        if (waits[i]) {
            order.append(i);
        }
    }
    for (int i = 0; i < waits.size(); ++i) {
        if (!waits[i]) {
            order.append(i);
        }
    }
    return order;
}

bool jobResultRowsAreOnly(const QList<JobResultItem> &items)
{
    qsizetype keyed = 0;
    for (const JobResultItem &item : items) {
        // Items without a key don't count as rows, so one keyed item among several unkeyed ones
        // still gives true, and an empty list gives false.
        keyed += item.key ? 1 : 0;
    }
    return keyed == 1;
}

QStringList jobCodexHintLines(const QString &stderrTail)
{
    const QLocale locale;
    QStringList kept;
    for (const QString &line : stderrTail.split(u'\n', Qt::SkipEmptyParts)) {
        // The lowercase copy serves the search alone; the line is kept as it was written.
        const QString lower = locale.toLower(line);
        if (lower.contains(QLatin1String("rejected")) || lower.contains(QLatin1String("blocked"))) {
            kept.append(line);
        }
    }
    // Only the last ten matches are returned. With 14 the list starts at index 4; with ten or
    // fewer it starts at 0.
    return kept.mid(std::max<qsizetype>(0, kept.size() - 10));
}

JobCommandRowLook jobCommandRowLook(const JobCommandResult &result)
{
    JobCommandRowLook look;
    const bool stopped = result.stopped.value_or(false);
    const QString duration = QStringLiteral(" · ") + durationText(result.duration);
    // The order of the branches settles mixed cases. A stopped command gets the secondary cross
    // even with exit code 0, and one that timed out is red whatever its exit code. Only the red
    // case sets the last field to true.
    if (!stopped && !result.timedOut && result.exitCode == 0) {
        look = {QStringLiteral("checkmark.circle.fill"), JobCommandTone::green, QString(), false};
    } else if (stopped) {
        look = {QStringLiteral("xmark.circle.fill"), JobCommandTone::secondary, QString(), false};
    } else {
        look = {QStringLiteral("xmark.circle.fill"), JobCommandTone::red, QString(), true};
    }
    // Has to come after the branches, because each of them assigns the whole struct with an empty
    // status text.
    look.statusText = result.statusText() + duration;
    return look;
}

bool jobCommandShowsProgressRow(qsizetype resultCount, const std::optional<JobCommandProgress> &progress)
{
    // A progress whose index already has a result is not shown a second time. With two results,
    // index 2 gives a row and index 1 doesn't.
    return progress && progress->index >= resultCount;
}

QString jobCommandShownOutput(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("(empty)");
    }
    // Only line breaks are cut from the ends, so the indentation of the first line survives: two
    // line breaks, two spaces and "a" become two spaces and "a". Blank text was answered above, so
    // something is left between start and end.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (start < end && isBreak(text[start])) {
        ++start;
    }
    while (end > start && isBreak(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString jobCommandRevealTooltip(const QString &fileName, const QString &sectionTitle, const QString &label)
{
    return QStringLiteral("Shows ") + fileName + QStringLiteral(", the full ") + sectionTitle.toLower() +
        QStringLiteral(" of ") + label + QStringLiteral(", in the file manager");
}

QStringList jobOutputLines(const QString &events, const QString &stderrText, JobEventFormat format)
{
    // One parser takes all the pieces in their order, and its finalMessage is read only after the
    // last one.
    JobEventParser parser(format);
    QStringList lines;
    for (const QString &piece : events.split(u'\n', Qt::SkipEmptyParts)) {
        lines.append(parser.consumeLine(piece.toUtf8()));
    }
    // A plain-text stream's final message is its own last lines, already shown above.
    if (format != JobEventFormat::text && parser.finalMessage && !parser.finalMessage->isEmpty()) {
        lines.append(QString());
        lines.append(*parser.finalMessage);
    }
    // Blank error output is left out. Other error output is added untrimmed as a single entry, so
    // an element of the returned list can contain line breaks.
    if (!stderrText.trimmed().isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("stderr:"));
        lines.append(stderrText);
    }
    // Reached with nothing collected only if the events, the final message and the error output
    // all gave no entry.
    if (lines.isEmpty()) {
        lines.append(QStringLiteral("No output."));
    }
    return lines;
}

QString jobOutputRawText(const QString &events)
{
    // Tests for empty and not for blank, so events made of line breaks alone come back unchanged,
    // while jobOutputLines skips such pieces.
    return events.isEmpty() ? QStringLiteral("No output.") : events;
}

JobEventFormat jobOutputFormatForHarness(const QString &harnessId)
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    // Each missing step ends in plain text: an unknown harness, one without a headless part or a
    // native event format, and a format name that jobEventFormatNamed doesn't know.
    if (definition && definition->headless && definition->headless->events.native) {
        return jobEventFormatNamed(*definition->headless->events.native).value_or(JobEventFormat::text);
    }
    return JobEventFormat::text;
}

} // namespace bramblet
