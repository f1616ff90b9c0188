// The Jobs page: the scheduled list and its order, the clean-up's message, the code-file lines,
// and the page over a jobs port the test controls (pause, disk use, clean-up, scheduled jobs,
// opening at login and its failure).

#include "SettingsTestSupport.h"

#include "model/Job.h"
#include "settings/JobsPage.h"
#include "settings/LeftoverWorktrees.h"
#include "settings/SettingsDecisions.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A job scheduled daily at `hour` (none: a schedule that never comes within its look-ahead).
Job scheduledJob(const QString &name, std::optional<int> hour, bool here = true, bool on = true)
{
    Job job;
    // A fresh id for each job keeps two jobs with the same arguments apart.
    job.id = QUuid::createUuid();
    job.name = name;
    // This random id matches no workspace a test adds, so a test that needs the workspace's name
    // in the row must overwrite it, as the Nightly job does. The Lost job keeps it and so gets no
    // detail label.
    job.workspaceId = QUuid::createUuid();
    job.isScheduleOn = on;
    if (hour) {
        // The job has one slot a day, on the full hour: an hour of 9 gives 09:00.
        job.schedule = JobSchedule(JobSchedule::Daily{{JobTime{*hour, 0}}});
    } else {
        // A manual schedule has no slots.
        job.schedule = JobSchedule(JobSchedule::Manual{});
    }
    // With here false the machine is left unset, and isThisComputer then answers false.
    if (here) {
        job.runsOn = JobMachine{QStringLiteral("this"), QStringLiteral("This computer")};
    }
    return job;
}

// Serves both as the filter given to scheduledJobRows and as the port's own answer, so the two
// agree. A job without a machine is not this computer's, and that is tested before the id is read.
bool isThisComputer(const Job &job)
{
    return job.runsOn && job.runsOn->id == u"this";
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct CodeFilesCase {
    const char *name;
    const char *typed;
    QStringList stored;
};

// In the first row the text splits into four lines. Each is trimmed, the blank one is dropped and
// the second Makefile stays, which leaves three entries. The other rows cover line breaks besides
// a plain newline, and blanks outside ASCII.
const CodeFilesCase codeFilesCases[] = {
    {"trimmedAndRepeated", "  Makefile \n\n.tool/\nMakefile", {"Makefile", ".tool/", "Makefile"}},
    {"carriageReturnsSplit", "a\r\nb\rc", {"a", "b", "c"}},
    {"noBreakSpacesTrimmed", "\u00A0\tdeploy.sh\u2003", {"deploy.sh"}},
    {"lineAndParagraphSeparators", "x\u2028y\u2029z\u0085w", {"x", "y", "z", "w"}},
    {"emptyStoresNothing", "", {}},
};

class JobsCodeFiles : public ::testing::TestWithParam<CodeFilesCase> {};

// A jobs port whose answers the test sets.
struct ControlledJobs : JobsSettingsPort {
    bool paused = false;
    // While this is set, setPaused changes nothing and the page reads the text as the reason.
    std::optional<QString> failure;
    // Sizes are shown in decimal units, so this reads as 12.3 MB and not as a multiple of 1024.
    qint64 bytes = 12'300'000;
    int deleted = 0;
    // Stays empty until a clean-up is asked for, so a value also proves that the button reached
    // the port.
    std::optional<QDateTime> cutoff;
    QList<Job> jobs;
    QList<LeftoverWorktree> leftoverWorktrees() const override { return {}; }
    QCoro::Task<> refreshLeftoverWorktrees() override { co_return; }
    QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree) override { co_return; }
    bool isPaused() const override { return paused; }
    std::optional<QString> pauseFailure() const override { return failure; }
    void setPaused(bool on) override
    {
        // Returning before the assignment keeps the old state, which is what the page must then
        // show on its switch.
        if (failure) {
            return;
        }
        paused = on;
    }
    // The size is read when the page asks, so a test sets bytes before the action that makes the
    // page measure again.
    QCoro::Task<qint64> measureDiskUsage() override { co_return bytes; }
    int deleteRunsFinishedBefore(const QDateTime &before) override
    {
        // Only the date is noted. Neither the jobs nor the disk size changes here, so a test sets
        // the count and the new size itself.
        cutoff = before;
        return deleted;
    }
    QList<Job> allJobs() const override { return jobs; }
    bool runsOnThisComputer(const Job &job) const override { return isThisComputer(job); }
    // Assigning to jobs tells nobody, so a test calls this afterwards to make the page read the
    // list again. The check allows for a port that no page listens to yet.
    void changed()
    {
        if (onJobsChange) {
            onJobsChange();
        }
    }
};

// Gives null when the section's page is of another type.
JobsSettingsView *jobsPageOf(SettingsView &view)
{
    return qobject_cast<JobsSettingsView *>(view.page(SettingsSection::jobs));
}

} // namespace

TEST(JobsChoices, ScheduledJobsAreSoonestFirstAndOnlyThisComputers)
{
    // At 08:00 both the 09:00 and the 20:00 slots are still to come on the same day, so the order
    // follows the hours. The fixed date keeps the result free of the real clock.
    const QDateTime now = QDateTime(QDate(2026, 3, 3), QTime(8, 0));
    const Job late = scheduledJob(QStringLiteral("late"), 20);
    const Job early = scheduledJob(QStringLiteral("early"), 9);
    const Job alsoEarly = scheduledJob(QStringLiteral("alsoEarly"), 9);
    const Job never = scheduledJob(QStringLiteral("never"), std::nullopt);
    const Job elsewhere = scheduledJob(QStringLiteral("elsewhere"), 10, false);
    const Job off = scheduledJob(QStringLiteral("off"), 10, true, false);
    // The input is out of order on purpose. The job with no next run comes first and must end
    // last, and early and alsoEarly share 09:00, so they must keep their input order. One job is
    // left out for its machine and one because its schedule is off.
    const QList<ScheduledJobRow> rows =
        scheduledJobRows({never, late, early, elsewhere, off, alsoEarly}, isThisComputer, now);
    QStringList names;
    for (const ScheduledJobRow &row : rows) {
        names.append(row.name);
    }
    EXPECT_EQ(names, (QStringList{"early", "alsoEarly", "late", "never"}));
    // A job whose schedule has no slot is still listed, with an empty next run.
    EXPECT_EQ(rows.last().next, std::nullopt);
    EXPECT_EQ(nextRunText(std::nullopt, QLocale::c()), QStringLiteral("No next run"));
    const QDateTime tuesday(QDate(2026, 3, 3), QTime(9, 30));
    // The locale is given so that the day and month order doesn't depend on the machine running
    // the test.
    EXPECT_EQ(nextRunText(tuesday, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              QStringLiteral("Next run Tue 3 Mar 09:30"));
    // None, one and many each have their own wording.
    EXPECT_EQ(deletedRunsMessage(0), QStringLiteral("No runs are older than 30 days."));
    EXPECT_EQ(deletedRunsMessage(1), QStringLiteral("Deleted 1 run."));
    EXPECT_EQ(deletedRunsMessage(12), QStringLiteral("Deleted 12 runs."));
    EXPECT_EQ(diskUseText(12'300'000, QLocale::c()), QStringLiteral("12.3 MB"));
}

TEST_P(JobsCodeFiles, LinesAreTrimmedAndKeptInOrder)
{
    const CodeFilesCase &c = GetParam();
    // The table holds UTF-8 bytes, so they are decoded as such; another decoding would break the
    // separators and the no-break space.
    EXPECT_EQ(codeFilePatternsFromText(QString::fromUtf8(c.typed)), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobsCodeFiles, ::testing::ValuesIn(codeFilesCases), caseName);

TEST(JobsPage, WithoutAJobRunnerTheJobActionsAreOff)
{
    SettingsHarness f;
    // No jobs port is put into the harness here, unlike in the tests below, so the page has
    // nothing to pause or clean up.
    SettingsView &view = f.makeView();
    JobsSettingsView *page = jobsPageOf(view);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->findChild<SettingsSwitch *>(QStringLiteral("pauseJobs"))->isEnabled());
    EXPECT_FALSE(page->findChild<QPushButton *>(QStringLiteral("deleteOldRuns"))->isEnabled());
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("leftoverWorktrees")), nullptr);
    // isVisibleTo asks whether the row would show if the page did, so the window need not be
    // shown.
    EXPECT_FALSE(rowTitled(page, QStringLiteral("Open Bramblet at login"))->isVisibleTo(page));
}

TEST(JobsPage, PauseDiskUseAndCleanUpGoThroughTheJobRunner)
{
    SettingsHarness f;
    auto jobs = std::make_shared<ControlledJobs>();
    // The port is in place before the view is made. The test keeps its own shared pointer, to
    // change the answers and read what the page asked for.
    f.ports.jobs = jobs;
    SettingsView &view = f.makeView();
    view.show();
    view.sidebarRow(SettingsSection::jobs)->click();
    JobsSettingsView *page = jobsPageOf(view);
    // The size comes from a coroutine, so the page may not have it yet when the click returns.
    ASSERT_TRUE(waitUntil([&] { return page->diskUsage().has_value(); }));
    // The expected text is built with the default locale too, so the check holds whatever the
    // machine's language is.
    EXPECT_EQ(rowTitled(page, QStringLiteral("Disk use"))->detailLabel()->text(), diskUseText(12'300'000, QLocale()));

    auto *pause = page->findChild<SettingsSwitch *>(QStringLiteral("pauseJobs"));
    pause->click();
    EXPECT_TRUE(jobs->paused);
    EXPECT_TRUE(pause->isOn());
    // A failed resume shows after the help text and the switch keeps the real state.
    jobs->failure = QStringLiteral("Couldn't resume Jobs: disk full.");
    pause->click();
    EXPECT_TRUE(pause->isOn());
    // The end of the help text is part of the check, so the failure must be added to it and not
    // replace it.
    EXPECT_TRUE(rowTitled(page, QStringLiteral("Pause Jobs"))
                    ->detailLabel()
                    ->text()
                    .endsWith(QStringLiteral("yourself. Couldn't resume Jobs: disk full.")));

    // Both answers are set before the click, because the page deletes and then measures again,
    // going from 12'300'000 to 1'000 bytes.
    jobs->deleted = 12;
    jobs->bytes = 1'000;
    page->findChild<QPushButton *>(QStringLiteral("deleteOldRuns"))->click();
    ASSERT_TRUE(jobs->cutoff.has_value());
    // daysTo counts changes of date, so a run around midnight can be one off.
    EXPECT_NEAR(jobs->cutoff->daysTo(QDateTime::currentDateTime()), 30, 1);
    EXPECT_EQ(page->findChild<ThemedLabel *>(QStringLiteral("deletedRunsMessage"))->text(),
              QStringLiteral("Deleted 12 runs."));
    ASSERT_TRUE(waitUntil([&] { return page->diskUsage() == 1'000; }));
}

TEST(JobsPage, CodeFilesAreStoredAsTrimmedLinesWhileTheEditorKeepsTheText)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    auto *editor = jobsPageOf(view)->findChild<SettingsTextEditor *>(QStringLiteral("codeFilePatterns"));
    ASSERT_NE(editor, nullptr);
    editor->editor()->setPlainText(QStringLiteral(" deploy.sh \n\ndeploy.sh"));
    StateHarness::settle();
    // The blank line is dropped and the repeated name kept, so three typed lines give two entries.
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("jobs.codeFilePatterns")).toArray().size(), 2);
    EXPECT_EQ(f.state->settings().jobs.codeFilePatterns, (QStringList{"deploy.sh", "deploy.sh"}));
    // The stored list must not be written back into the editor, or blanks and empty lines would
    // vanish while the user types.
    EXPECT_EQ(editor->text(), QStringLiteral(" deploy.sh \n\ndeploy.sh"));
    editor->editor()->clear();
    StateHarness::settle();
    EXPECT_TRUE(f.state->settings().jobs.codeFilePatterns.isEmpty());
}

TEST(JobsPage, ScheduledJobsListAndOpeningAtLogin)
{
    SettingsHarness f;
    const Workspace home = makeWorkspace(QStringLiteral("Home"));
    // The workspace has to be in the state, since the job holds only its id and the row shows its
    // name.
    f.state->addWorkspace(home);
    StateHarness::settle();
    auto jobs = std::make_shared<ControlledJobs>();
    f.ports.jobs = jobs;
    SettingsView &view = f.makeView();
    JobsSettingsView *page = jobsPageOf(view);
    // With no jobs there is neither a job row nor the row for opening at login.
    EXPECT_EQ(rowTitled(page, QStringLiteral("Nightly")), nullptr);
    EXPECT_FALSE(rowTitled(page, QStringLiteral("Open Bramblet at login"))->isVisibleTo(page));

    Job nightly = scheduledJob(QStringLiteral("Nightly"), 2);
    nightly.workspaceId = home.id;
    // The page learns of the new list only through the changed call that follows.
    jobs->jobs = {nightly, scheduledJob(QStringLiteral("Lost"), std::nullopt)};
    jobs->changed();
    ASSERT_NE(rowTitled(page, QStringLiteral("Nightly")), nullptr);
    EXPECT_EQ(rowTitled(page, QStringLiteral("Nightly"))->detailLabel()->text(), QStringLiteral("Home"));
    EXPECT_EQ(rowTitled(page, QStringLiteral("Lost"))->detailLabel(), nullptr);
    EXPECT_EQ(rowTitled(page, QStringLiteral("Lost"))->findChild<ThemedLabel *>(QStringLiteral("nextRun"))->text(),
              QStringLiteral("No next run"));
    EXPECT_TRUE(rowTitled(page, QStringLiteral("Open Bramblet at login"))->isVisibleTo(page));

    auto *login = page->findChild<SettingsSwitch *>(QStringLiteral("jobsLaunchAtLogin"));
    login->click();
    EXPECT_TRUE(f.loginItem->enabled);
    EXPECT_TRUE(login->isOn());
    // Set after the first click has worked, so it is turning off that fails and the switch must go
    // back to on.
    f.loginItem->fails = true;
    login->click();
    EXPECT_TRUE(login->isOn());
    auto *problem = page->findChild<ThemedLabel *>(QStringLiteral("launchAtLoginProblem"));
    EXPECT_TRUE(problem->isVisibleTo(page));
    EXPECT_EQ(problem->text(), QStringLiteral("Bramblet couldn't turn off Open at login: refused"));
}
