// The runner's shared decisions over records, its memory edits and the sentences of its refusals.

#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"

#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// The fields not set here keep their defaults, so two rows made with the same title and type
// compare equal. The worktree test relies on that when it compares whole lists of rows.
JobResultItem helperRow(const QString &title, JobItemType type)
{
    JobResultItem row;
    row.title = title;
    row.type = type;
    return row;
}

// With withResult left true, the run carries a result even when no rows are given. A result with
// an empty item list differs from an unset result, and the question and outcome cases below work
// on the empty one.
JobRun helperRun(JobRunState state, JobRunTrigger trigger, QList<JobResultItem> rows = {}, bool withResult = true)
{
    JobRun run;
    run.state = state;
    run.trigger = trigger;
    if (withResult) {
        JobResult result;
        result.items = std::move(rows);
        run.result = result;
    }
    return run;
}

// A finished run holds a question through a question row. An answer run also holds one while it
// has given back no rows, whether it is still running or finished empty: the question it was
// answering is then still unsettled. One note row is enough to end that.
TEST(JobRunHelpers, ARunHoldsAQuestionOpen)
{
    const struct {
        const char *name;
        JobRun run;
        bool holds;
    } cases[] = {
        {"finished with a question row",
         helperRun(JobRunState::finished, JobRunTrigger::item,
                   {helperRow(QStringLiteral("Which?"), JobItemType::question)}),
         true},
        {"finished answer run without rows", helperRun(JobRunState::finished, JobRunTrigger::answer), true},
        {"finished answer run with other rows",
         helperRun(JobRunState::finished, JobRunTrigger::answer,
                   {helperRow(QStringLiteral("Done"), JobItemType::note)}),
         false},
        {"finished action run without rows", helperRun(JobRunState::finished, JobRunTrigger::item), false},
        {"answer run still running", helperRun(JobRunState::running, JobRunTrigger::answer), true},
        {"failed action run", helperRun(JobRunState::failed, JobRunTrigger::item), false},
    };
    // The case name is streamed because the loop compares bare booleans, and a failure would
    // otherwise not say which run was meant.
    for (const auto &given : cases) {
        EXPECT_EQ(runHoldsQuestion(given.run), given.holds) << given.name;
    }
}

// The third argument of worktreeResultRows says whether the result should show a diff row. With
// true, a missing one is appended; with false, the existing ones are taken out. Other rows stay in
// place either way.
TEST(JobRunHelpers, WorktreeRowsFollowTheChanges)
{
    JobItemWorktree worktree;
    JobWorktreeFile file;
    file.path = QStringLiteral("src/a.cpp");
    file.status = QStringLiteral("M");
    file.addedLines = 3;
    file.removedLines = 1;
    // The one changed file gives changeSummaryText something to say, so the detail compared below
    // isn't empty.
    worktree.files = {file};
    const QList<JobResultItem> noDiff = {helperRow(QStringLiteral("Note"), JobItemType::note)};
    const QList<JobResultItem> withDiff = {helperRow(QStringLiteral("Note"), JobItemType::note),
                                           helperRow(QStringLiteral("Patch"), JobItemType::diff)};

    // One note row goes in and two rows come out. The made-up row is last, so the agent's own rows
    // keep their positions.
    const QList<JobResultItem> added = worktreeResultRows(noDiff, worktree, true);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.last().title, QStringLiteral("Changes without a result row"));
    EXPECT_EQ(added.last().type, JobItemType::diff);
    EXPECT_EQ(added.last().state, JobResultItemState::todo);
    EXPECT_EQ(added.last().detail, worktree.changeSummaryText());
    // A diff row from the agent is enough: the list comes back unchanged, with no second row for
    // the same changes.
    EXPECT_EQ(worktreeResultRows(withDiff, worktree, true), withDiff);
    EXPECT_EQ(worktreeResultRows(withDiff, worktree, false), noDiff);
    // A worktree without files has no summary, so the detail stays unset instead of becoming an
    // empty text. The row itself is still added, because the argument asks for one.
    EXPECT_FALSE(worktreeResultRows(noDiff, JobItemWorktree(), true).last().detail);
}

TEST(JobRunHelpers, LimitsReasonsItemsAndOutcomeTexts)
{
    JobLimits a;
    a.timeoutMinutes = 30;
    JobLimits b;
    b.timeoutMinutes = 10;
    b.maxBudgetUSD = 5.0;
    // Each limit is decided separately. The timeouts are 30 and 10, so 10 wins, while the budget
    // is set on one side and that value is taken: an unset limit means no limit, not zero.
    EXPECT_EQ(stricterLimits(a, b).timeoutMinutes, 10);
    EXPECT_EQ(stricterLimits(a, b).maxBudgetUSD, 5.0);
    a.maxBudgetUSD = 2.0;
    // Now both sides have a budget, 2.0 and 5.0, and the lower one wins although it comes from the
    // other argument than the lower timeout did.
    EXPECT_EQ(stricterLimits(a, b).maxBudgetUSD, 2.0);
    EXPECT_FALSE(stricterLimits(JobLimits(), JobLimits()).maxBudgetUSD);

    EXPECT_FALSE(JobRunner::normalizedReason(std::nullopt));
    // A reason of nothing but white space counts as no reason, so callers need to handle just one
    // kind of absence.
    EXPECT_FALSE(JobRunner::normalizedReason(QStringLiteral("\n \t\n ")));
    // The ends are trimmed and the line break becomes a single space, which keeps a reason on one
    // line wherever it is shown.
    EXPECT_EQ(JobRunner::normalizedReason(QStringLiteral("  too\nlong\t")), QStringLiteral("too long"));
    // 250 characters are cut to 200. The text is shortened and not refused, so a long reason never
    // blocks the decision it belongs to.
    EXPECT_EQ(JobRunner::normalizedReason(QString(250, u'x'))->size(), 200);

    const QDateTime day(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    JobItem first;
    first.key = QStringLiteral("k");
    first.title = QStringLiteral("first");
    first.updatedAt = day;
    JobItem second = first;
    second.title = QStringLiteral("second");
    // The older item is a copy with the same key and goes last in the list below. If the last
    // entry simply won, it would be picked, so its place shows that updatedAt decides.
    JobItem older = first;
    older.title = QStringLiteral("older");
    older.updatedAt = day.addSecs(-60);
    // The first two items share one updatedAt, and the later one in the list wins the tie. The
    // third is 60 seconds older and loses in spite of its position.
    EXPECT_EQ(latestItemsByKey({first, second, older}).value(QStringLiteral("k")).title, QStringLiteral("second"));

    // The texts form an order of preference. A failed run shows its own error message and falls
    // back to a general sentence without one; a finished run shows why its result couldn't be read
    // before it says that nothing was filed.
    JobRun failed = helperRun(JobRunState::failed, JobRunTrigger::item);
    EXPECT_EQ(actionRunOutcomeText(failed), QStringLiteral("The action run failed"));
    failed.errorMessage = QStringLiteral("It broke");
    EXPECT_EQ(actionRunOutcomeText(failed), QStringLiteral("It broke"));
    JobRun finished = helperRun(JobRunState::finished, JobRunTrigger::item);
    EXPECT_EQ(actionRunOutcomeText(finished), QStringLiteral("The action filed nothing"));
    // The run still has its empty result from helperRun, so this shows that resultError is looked
    // at before the empty item list.
    finished.resultError = QStringLiteral("no JSON");
    EXPECT_EQ(actionRunOutcomeText(finished), QStringLiteral("No result: no JSON"));
}

TEST(JobRunHelpers, RefusalSentences)
{
    // Each reason is turned into a sentence of its own with a full stop, placed between the fixed
    // opening and the advice. The reasons are therefore passed without closing punctuation.
    EXPECT_EQ(JobRunner::ItemChangeError::changedSinceRun({QStringLiteral("HEAD moved"), QStringLiteral("a file")})
                  .description(),
              QStringLiteral("The worktree isn't what you reviewed, so it isn't marked reviewed. HEAD moved. a file. "
                             "Review Changes shows Bramblet's commit; look at the other changes in the worktree, or "
                             "reject the item."));
    EXPECT_EQ(JobRunner::ActionStartError::itemClosed(JobItemStatus::done).description(),
              QStringLiteral("The item is done, so no action runs on it"));
    // The status isn't printed by its bare name: waiting reads as "waiting for you", while done
    // above is used as it is.
    EXPECT_EQ(JobRunner::ActionStartError::itemClosed(JobItemStatus::waiting).description(),
              QStringLiteral("The item is waiting for you, so no action runs on it"));
    // For an answer the reasons are the whole sentence, with no opening or advice around them,
    // unlike the refusal of Mark Reviewed above.
    EXPECT_EQ(JobRunner::AnswerError::worktreeChanged({QStringLiteral("Only one")}).description(),
              QStringLiteral("Only one"));
    // Both errors are of the same kind and differ in their text, so equality has to compare the
    // text as well.
    EXPECT_NE(JobRunner::AnswerError::worktree(QStringLiteral("a")),
              JobRunner::AnswerError::worktree(QStringLiteral("b")));
    const JobRunner::RunAgentError notWaiting(JobRunner::RunAgentError::Kind::notWaiting);
    EXPECT_EQ(notWaiting, JobRunner::RunAgentError(JobRunner::RunAgentError::Kind::notWaiting));
    // Equal errors must hash alike, or a QSet or QHash keyed by them would hold the same refusal
    // twice.
    EXPECT_EQ(qHash(notWaiting), qHash(JobRunner::RunAgentError(JobRunner::RunAgentError::Kind::notWaiting)));
}

// setMemoryValue returns the sentence that explains a refusal and nothing on success, so
// EXPECT_FALSE on it means that the value was taken.
TEST(JobRunHelpers, MemoryEditsSayWhyAValueIsRefused)
{
    test::TempDir profile;
    JobRunner::Options options;
    options.jobsFolder = profile.filePath(QStringLiteral("jobs"));
    JobRunner runner(options);
    Job job;
    job.id = QUuid::createUuid();
    job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("count"), JobMemoryKind::number},
                      JobMemoryKeyDeclaration{QStringLiteral("note"), JobMemoryKind::text}};

    EXPECT_EQ(runner.setMemoryValue(QStringLiteral("other"), QStringLiteral("1"), job),
              QStringLiteral("other is not a memory key of this job"));
    EXPECT_EQ(runner.setMemoryValue(QStringLiteral("count"), QStringLiteral("many"), job),
              QStringLiteral("The value isn't a number, digits only, at most 20"));
    // Two refusals have gone by, one for an undeclared key and one for a text under a number key.
    // Neither may leave a trace in the job's memory.
    EXPECT_TRUE(runner.memoryForJob(job.id).isEmpty());
    EXPECT_FALSE(runner.setMemoryValue(QStringLiteral("count"), QStringLiteral("12"), job));
    ASSERT_EQ(runner.memoryForJob(job.id).size(), 1);
    // Reading through the store, and not through the runner, shows that the edit was saved and
    // isn't just held by the runner.
    EXPECT_EQ(runner.memoryStore().load(job.id).first().value, QStringLiteral("12"));

    runner.deleteMemoryValue(QStringLiteral("count"), job.id);
    // Deleting the last value removes the job's whole entry and its file. An empty entry left
    // behind would make a job without memory look as if it had some.
    EXPECT_FALSE(runner.memoryByJob().contains(job.id));
    EXPECT_FALSE(QFileInfo::exists(runner.memoryStore().memoryPath(job.id)));
}

TEST(JobRunHelpers, AFullMemoryTakesNoNewKeyButChangesToItsOwn)
{
    test::TempDir profile;
    JobRunner::Options options;
    options.jobsFolder = profile.filePath(QStringLiteral("jobs"));
    JobRunner runner(options);
    Job job;
    job.id = QUuid::createUuid();
    // The bound is inclusive, so 201 keys are declared, k0 to k200. The last one has to be
    // declared, or its refusal below would be about an unknown key and not about the full memory.
    for (int i = 0; i <= 200; ++i) {
        job.memoryKeys.append(JobMemoryKeyDeclaration{QStringLiteral("k%1").arg(i), JobMemoryKind::number});
    }
    // This fills the memory to exactly 200 entries. ASSERT ends the test at the first refusal,
    // since the checks after the loop mean nothing with fewer entries.
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(runner.setMemoryValue(QStringLiteral("k%1").arg(i), QStringLiteral("1"), job)) << i;
    }
    EXPECT_EQ(runner.setMemoryValue(QStringLiteral("k200"), QStringLiteral("1"), job),
              QStringLiteral("The memory is full: at most 200 keys and 32 KB"));
    EXPECT_EQ(runner.memoryStore().load(job.id).size(), 200);
    // k7 is already stored, so its new value replaces the old one and the count stays at 200. The
    // limit holds back new keys and not edits.
    EXPECT_FALSE(runner.setMemoryValue(QStringLiteral("k7"), QStringLiteral("2"), job));
    const QList<JobMemoryEntry> stored = runner.memoryStore().load(job.id);
    EXPECT_EQ(stored.size(), 200);
    // An entry without a runId is one that no run wrote, which is how a value set by hand differs
    // from one an agent left.
    EXPECT_TRUE(std::any_of(stored.cbegin(), stored.cend(), [](const JobMemoryEntry &entry) {
        return entry.key == QLatin1String("k7") && entry.value == QLatin1String("2") && !entry.runId;
    }));
}

// The five items cover a rename onto a name already offered, a repeated old name, two closed items
// and one that doesn't offer the action.
TEST(JobRunHelpers, ARenamedActionReachesOnlyOpenItemsThatOfferIt)
{
    test::TempDir profile;
    JobRunner::Options options;
    options.jobsFolder = profile.filePath(QStringLiteral("jobs"));
    JobRunner runner(options);
    const QUuid jobId = QUuid::createUuid();
    // The returned item is a copy from before the rename. Later reads go through its id to the
    // runner, because the copy doesn't change.
    const auto stored = [&](const QString &key, JobItemStatus status, const QStringList &actions) {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = jobId;
        item.key = key;
        item.status = status;
        item.actions = actions;
        runner.storeItem(item);
        return item;
    };
    // This item offers both the old and the new name. Renaming Fix to Patch would give Patch
    // twice; the expected list keeps a single Patch in the place where Fix stood.
    const QStringList fixPatchOpen{QStringLiteral("Fix"), QStringLiteral("Patch"), QStringLiteral("Open")};
    const JobItem open = stored(QStringLiteral("open"), JobItemStatus::waiting, fixPatchOpen);
    const JobItem reordered = stored(QStringLiteral("reordered"), JobItemStatus::new_,
                                     {QStringLiteral("Open"), QStringLiteral("Fix"), QStringLiteral("Fix")});
    const JobItem done = stored(QStringLiteral("done"), JobItemStatus::done, {QStringLiteral("Fix")});
    const JobItem dismissed = stored(QStringLiteral("dismissed"), JobItemStatus::dismissed, {QStringLiteral("Fix")});
    const JobItem other = stored(QStringLiteral("other"), JobItemStatus::waiting, {QStringLiteral("Open")});

    runner.renameActionInItems(jobId, QStringLiteral("Fix"), QStringLiteral("Patch"));
    const auto actionsOf = [&](const JobItem &item) { return runner.itemWithId(jobId, item.id)->actions; };
    EXPECT_EQ(actionsOf(open), (QStringList{QStringLiteral("Patch"), QStringLiteral("Open")}));
    EXPECT_EQ(actionsOf(reordered), (QStringList{QStringLiteral("Open"), QStringLiteral("Patch")}));
    EXPECT_EQ(actionsOf(done), QStringList{QStringLiteral("Fix")});
    EXPECT_EQ(actionsOf(dismissed), QStringList{QStringLiteral("Fix")});
    EXPECT_EQ(actionsOf(other), QStringList{QStringLiteral("Open")});
    // What was renamed is on disk too.
    for (const JobItem &onDisk : runner.itemStore().loadItems(jobId)) {
        EXPECT_EQ(onDisk.actions, runner.itemWithId(jobId, onDisk.id)->actions) << onDisk.key.toStdString();
    }
}

TEST(JobRunHelpers, OldRunsGoUnlessTheyOwnOpenItems)
{
    test::TempDir profile;
    JobRunner::Options options;
    options.jobsFolder = profile.filePath(QStringLiteral("jobs"));
    JobRunner runner(options);
    const QUuid jobId = QUuid::createUuid();
    // The one fixed moment keeps the ages exact. Deletion is asked for one day before it, so runs
    // of 10, 11 and 12 days are old enough and the one of 0 days is not.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc();
    const auto saved = [&](JobRunState state, qint64 daysAgo) {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = jobId;
        run.state = state;
        // Just the start time is set, so the age of these runs has to be taken from it.
        run.startedAt = cutoff.addDays(-daysAgo);
        runner.saveRun(run);
        return run;
    };
    const JobRun old = saved(JobRunState::finished, 10);
    const JobRun owner = saved(JobRunState::finished, 11);
    const JobRun running = saved(JobRunState::running, 12);
    const JobRun recent = saved(JobRunState::failed, 0);
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = jobId;
    item.key = QStringLiteral("open");
    item.createdByRunId = owner.id;
    item.status = JobItemStatus::waiting;
    runner.storeItem(item);

    // Three runs are old enough, but one still created an open item and one is still running. That
    // leaves a single deletion.
    EXPECT_EQ(runner.deleteRunsFinishedBefore(cutoff.addDays(-1)), 1);
    EXPECT_FALSE(runner.runWithId(old.id));
    EXPECT_FALSE(QFileInfo::exists(runner.runFolder(jobId, old.id)));
    for (const JobRun &kept : {owner, running, recent}) {
        EXPECT_TRUE(runner.runWithId(kept.id));
    }
    // Closing the item frees its run: the same call with the same cutoff now removes the owner,
    // while the running one stays.
    item.status = JobItemStatus::done;
    runner.storeItem(item);
    EXPECT_EQ(runner.deleteRunsFinishedBefore(cutoff.addDays(-1)), 1);
    EXPECT_FALSE(runner.runWithId(owner.id));

    runner.markRunSeen(running.id);
    // A run that still works isn't marked as seen, since its outcome is yet to come.
    EXPECT_FALSE(runner.runWithId(running.id)->seenAt);
    runner.markRunSeen(recent.id);
    const std::optional<QDateTime> seen = runner.runWithId(recent.id)->seenAt;
    ASSERT_TRUE(seen);
    runner.markRunSeen(recent.id);
    // The second call must not move the time: seenAt records when the run was first seen.
    EXPECT_EQ(runner.runWithId(recent.id)->seenAt, seen);
}

TEST(JobRunHelpers, ShellStartWarningsLeaveTheAgentsErrorOutput)
{
    // This line carries a process number, so it has to be recognised by its wording and can't be
    // compared as a whole.
    const QString noTerminal =
        QStringLiteral("bash: cannot set terminal process group (24036): Inappropriate ioctl for device");
    const QString noJobControl = QStringLiteral("bash: no job control in this shell");
    const QString notFound = QStringLiteral("bash: exec: claude: not found");
    // The cases set the limits of the filter. It drops warnings at the very start, at most two,
    // whether the shell is named plainly or by path. A warning after another line, a third
    // warning, or a line that merely quotes one belongs to the agent and stays.
    const struct {
        const char *name;
        QStringList lines;
        QStringList kept;
    } cases[] = {
        {"bashWithoutATerminal", {noTerminal, noJobControl, notFound}, {notFound}},
        {"shellNamedByPath", {QStringLiteral("/usr/bin/bash: no job control in this shell"), notFound}, {notFound}},
        {"dashWithoutATerminal",
         {QStringLiteral("/bin/dash: 0: can't access tty; job control turned off"), notFound},
         {notFound}},
        {"onlyTheWarnings", {noTerminal, noJobControl}, {}},
        {"warningLaterInTheOutputStays", {notFound, noJobControl}, {notFound, noJobControl}},
        {"aThirdWarningIsTheAgents", {noTerminal, noJobControl, noJobControl}, {noJobControl}},
        {"otherShellLinesStay",
         {QStringLiteral("zsh: command not found: claude")},
         {QStringLiteral("zsh: command not found: claude")}},
        {"agentQuotingTheWarning",
         {QStringLiteral("error: bash: no job control in this shell")},
         {QStringLiteral("error: bash: no job control in this shell")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutShellStartWarnings(c.lines), c.kept);
    }
}

} // namespace
} // namespace bramblet
