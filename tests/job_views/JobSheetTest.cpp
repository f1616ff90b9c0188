// The job sheet offscreen over a real application state with its own profile: typing a job and
// saving it with Return, the budget field blocking Save, Test Run saving, confirming (with a key in
// the test's private keyring) and starting a test run, the memory row when the memory file can't be
// written, the action sheet, the MCP server row when a late check meets a choice made meanwhile,
// and snapshots of the sheet in both themes at 1x and 1.5x.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "StateHarness.h"
#include "UiTestSupport.h"

#include "config/Keychain.h"
#include "job_runner/JobLoginEnvironment.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionSheet.h"
#include "job_views/JobApprovalViews.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobMCPServerChoice.h"
#include "job_views/JobMemoryFields.h"
#include "job_views/JobRunAutomaticallyField.h"
#include "job_views/JobSheet.h"
#include "jobs/JobApprovalStore.h"
#include "jobs/JobSettingsHash.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// A real state with one workspace and folder, a runner that never serves its queue, the job
// operations over both, and a fresh confirmation key.
class JobSheetFixture : public testing::Test {
protected:
    // Each piece needs the one before it: the loaded state gives the jobs folder path, the runner
    // is built on that path, and the operations take a plain pointer to the runner. The runner
    // also has to call back into the operations, so that half of the link is closed last, through
    // setApplication.
    void SetUp() override
    {
        // Removed before the approval store looks its key up further down, so an entry left under
        // this name by an earlier test can't be the one it finds.
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        harness.make();
        harness.load();
        folder = harness.dir.filePath(QStringLiteral("checkout"));
        // The folder is made on disk as well as named, because it becomes the root path of the
        // project that the tests' jobs belong to.
        QDir().mkpath(folder);
        Workspace workspace = test::makeWorkspace(QStringLiteral("Main"));
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("checkout");
        project.rootPath = folder;
        workspace.folders.append(project);
        workspaceId = workspace.id;
        projectId = project.id;
        harness.state->addWorkspace(workspace);
        JobRunner::Options options;
        options.jobsFolder = harness.state->jobsFolderPath();
        options.isRunningUnderTests = true;
        runner = std::make_unique<JobRunner>(options);
        JobOperations::Parts parts;
        parts.runner = runner.get();
        parts.machineId = thisComputer().id;
        ops = std::make_unique<JobOperations>(*harness.state, std::move(parts));
        JobRunner::Application application;
        // The callbacks capture the fixture and read ops when they are called, not when they are
        // made, so they follow whatever ops holds at that moment.
        application.jobWithId = [this](const QUuid &id) { return ops->jobWithId(id); };
        application.jobFolder = [this](const Job &job) { return ops->jobFolderPath(std::nullopt, job); };
        application.updateJob = [this](const Job &job, JobActor actor, const std::optional<QString> &detail) {
            ops->updateJob(job, actor, detail);
        };
        application.approvalStatus = [this](const Job &job) { return ops->approvalStatus(job); };
        runner->setApplication(std::move(application));
        // Looking the key up is a coroutine; waitFor runs the event loop until it ends, so no test
        // starts to save or confirm with the lookup still under way.
        QCoro::waitFor(ops->approvals().lookUpKey());
        // Just a path in the harness's own folder. The fixture writes no file there, and a sheet
        // opened without a config path of its own is pointed at it.
        mcpConfig = harness.dir.filePath(QStringLiteral("claude.json"));
    }

    // The sheet is settled first, since a confirmation still running could need the key that is
    // deleted next. The entry removed here is named after the harness's profile, while SetUp
    // removes one with a fixed name.
    void TearDown() override
    {
        settleSheet();
        keychainDelete(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(harness.profile()));
    }

    // A save's confirmation runs on in the operations; it ends before the sheet and state go.
    void settleSheet()
    {
        // There is no sheet before the first open and after a reset, so calling this twice is
        // harmless. The wait is an EXPECT, not an ASSERT: on a timeout the failure is recorded and
        // the sheet is still destroyed below.
        if (sheet) {
            EXPECT_TRUE(test::waitUntil([this] { return sheet->pendingConfirmations() == 0; }));
        }
        sheet.reset();
    }

    // Replaces the sheet of the fixture, so a test can open several in turn. The returned
    // reference, and pointers to widgets inside it, hold until the next call or TearDown. Options
    // the caller sets are kept; an empty config path and a missing login environment are filled in
    // from the fixture.
    JobSheet &open(const JobSheetTarget &target, JobSheet::Options options = {})
    {
        settleSheet();
        if (options.mcpConfigPath.isEmpty())
            options.mcpConfigPath = mcpConfig;
        // Never the program's one login environment: its shell would still run when this test's
        // processes are gone.
        if (!options.login)
            options.login = &login;
        // The close callback just counts. The sheet object stays alive after it has asked to
        // close, which lets tests inspect it afterwards. The count runs on across sheets opened in
        // the same test.
        sheet = std::make_unique<JobSheet>(
            *ops, theme, target, [this] { ++closes; }, std::move(options));
        // The sheet gets a size but isn't shown. Tests that don't show it ask
        // isVisibleTo(&jobSheet), which tells whether a child would be visible if the sheet were;
        // isVisible would be false for them all.
        sheet->resize(640, 900);
        return *sheet;
    }

    // Stores a job straight through the operations, without the sheet's save and confirm steps, so
    // it starts out unconfirmed. The returned Job is a copy: after a save, tests read the job
    // again with jobWithId to see what changed.
    Job storedJob(const QString &name)
    {
        Job job;
        job.id = QUuid::createUuid();
        job.name = name;
        job.workspaceId = workspaceId;
        job.projectId = projectId;
        job.prompt = QStringLiteral("Look at the open issues");
        job.schedule = JobSchedule::Daily{{JobTime{9, 0}}};
        job.runsOn = thisComputer();
        job.createdAt = QDateTime::currentDateTimeUtc();
        job.updatedAt = job.createdAt;
        return *ops->addJob(job, JobActor::user);
    }

    // Rows the sheet built again are dropped after the current event; look only at the live ones.
    template<typename T>
    T *child(const QString &name) const
    {
        // No event loop turns between two simulated clicks, so a widget handed to deleteLater
        // would still be found by its name, possibly ahead of its replacement. Delivering the
        // deferred deletes first prevents that. It also means a pointer fetched earlier may die in
        // this call if its row was rebuilt, so fetch again after a step that rebuilds rows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        T *found = sheet->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Checks the job as it is stored now, not the sheet's working copy. An unknown id gives false,
    // the same as a job that isn't approved.
    bool confirmed(const QUuid &jobId) const
    {
        const std::optional<Job> job = ops->jobWithId(jobId);
        return job && ops->approvalStatus(*job).isApproved();
    }

    test::StateHarness harness;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    QString folder;
    QString mcpConfig;
    QUuid workspaceId;
    QUuid projectId;
    // Members are destroyed in reverse order: the sheet, then the login environment it points to,
    // then the operations, then the runner the operations point to, and the theme and state after
    // those. Keep this order when adding members, or a holder outlives what it refers to.
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<JobOperations> ops;
    // Answers at once with a fixed PATH and starts no shell. The lambda has no captures, so the
    // coroutine depends on nothing that could be gone when it resumes.
    JobLoginEnvironment login{[]() -> QCoro::Task<std::optional<JobEnvironment>> {
        co_return JobEnvironment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    }};
    std::unique_ptr<JobSheet> sheet;
    int closes = 0;
};

TEST_F(JobSheetFixture, NewJobTypedAndSavedWithReturnIsStoredAndConfirmed)
{
    // Starts from an empty form, where both the name and the prompt are missing, so the problem
    // text names both and Save is off.
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::New{workspaceId, std::nullopt}});
    EXPECT_EQ(jobSheet.title(), QStringLiteral("New Job"));
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());
    EXPECT_EQ(child<QLabel>(QStringLiteral("jobSaveProblem"))->text(),
              QStringLiteral("Add a name and a prompt to save."));

    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobName"))->lineEdit(), QStringLiteral("Nightly"));
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobPrompt"))->editor(), QStringLiteral("Look around"));
    EXPECT_TRUE(jobSheet.saveButton()->isEnabled());
    EXPECT_TRUE(jobSheet.testRunButton()->isEnabled());
    EXPECT_EQ(jobSheet.cancelButton()->text(), QStringLiteral("Cancel"));

    // The key goes to the sheet itself, not to the prompt's text editor, where Return by default
    // starts a new line.
    QTest::keyClick(&jobSheet, Qt::Key_Return);
    // The draft already has the id it is stored under, so the saved job can be looked up by it.
    // Storing happens within the key press: the job is read back with no wait, while closing needs
    // the wait below because it follows the confirmation.
    const QUuid id = jobSheet.sheetState().draft->id;
    const std::optional<Job> stored = ops->jobWithId(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("Nightly"));
    EXPECT_EQ(stored->prompt, QStringLiteral("Look around"));
    EXPECT_EQ(stored->workspaceId, workspaceId);
    // The sheet closes once the job is confirmed.
    EXPECT_TRUE(test::waitUntil([&] { return closes == 1; }));
    EXPECT_TRUE(confirmed(id));
}

// A folder where the approval file goes, so the confirmation can't be written (tests run as root):
// the job is stored, the sheet stays open and says why; once it can be written, Save closes it.
TEST_F(JobSheetFixture, SaveWhoseConfirmationFailsStaysOpenAndSaysWhy)
{
    Job job = storedJob(QStringLiteral("Hosts"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    // The approval path depends on the job's id, so the folder can be placed there only once the
    // job exists, and it must be there before the click on Save.
    ASSERT_TRUE(QDir().mkpath(ops->approvals().approvalPath(job.id)));
    auto *name = child<SettingsTextField>(QStringLiteral("jobName"));
    QTest::keyClicks(name->lineEdit(), QStringLiteral(" 2"));
    QTest::mouseClick(jobSheet.saveButton(), Qt::LeftButton);
    // Waits for the confirmation to end, not for a close that shouldn't come. Checked any earlier,
    // a close count of 0 would prove nothing, since the sheet might simply not have got that far.
    ASSERT_TRUE(test::waitUntil([&] { return jobSheet.pendingConfirmations() == 0; }));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(ops->jobWithId(job.id)->name, QStringLiteral("Hosts 2"));
    ASSERT_TRUE(jobSheet.confirmFailure());
    const auto *failure = child<QWidget>(QStringLiteral("jobConfirmFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisibleTo(&jobSheet));
    EXPECT_FALSE(confirmed(job.id));
    jobSheet.show();
    // The same open sheet is recoloured for each theme. Posted events run before each picture so
    // that updates queued by the change are in it.
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(builtIn));
        test::runPostedEvents();
        test::saveSnapshot(test::renderAt(&jobSheet, 1.0),
                           QStringLiteral("JobSheet-%1-confirmFailure@1x").arg(builtInThemeId(builtIn)));
    }

    ASSERT_TRUE(QDir(ops->approvals().approvalPath(job.id)).removeRecursively());
    // Nothing was typed since the failed attempt, so this also covers a Save whose job is already
    // stored and which has just the confirmation left to do.
    QTest::mouseClick(jobSheet.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return closes == 1; }));
    EXPECT_TRUE(confirmed(job.id));
    // The sheet can still be asked after it closed, because the close callback doesn't destroy it.
    // A success has to clear the earlier failure.
    EXPECT_FALSE(jobSheet.confirmFailure());
}

TEST_F(JobSheetFixture, EscapeClosesWithoutStoring)
{
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::New{workspaceId, std::nullopt}});
    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobName"))->lineEdit(), QStringLiteral("Draft"));
    // Leaving stores and confirms nothing, so the close is expected within the key press and needs
    // no wait.
    QTest::keyClick(&jobSheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(ops->allJobs().isEmpty());
}

TEST_F(JobSheetFixture, UnreadableBudgetBlocksSaveAndKeepsTheStoredLimit)
{
    Job job = storedJob(QStringLiteral("Costs"));
    job.limits.maxBudgetUSD = 5.0;
    // The limit is put into the stored job before the sheet opens, as the sheet fills its fields
    // from what is stored.
    ops->updateJob(job, JobActor::user);
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    auto *budget = child<SettingsTextField>(QStringLiteral("jobBudget"));
    // The amount is shown with two decimals: a stored 5.0 reads "5.00".
    EXPECT_EQ(budget->text(), QStringLiteral("5.00"));

    // Selecting everything first makes the typed text replace the old amount; otherwise the keys
    // would add to "5.00".
    budget->lineEdit()->selectAll();
    // The text starts with a number that could be read as 5. It has to be refused as a whole, not
    // cut down to its readable part.
    QTest::keyClicks(budget->lineEdit(), QStringLiteral("5 dollars"));
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());
    EXPECT_FALSE(jobSheet.testRunButton()->isEnabled());
    EXPECT_TRUE(
        child<QLabel>(QStringLiteral("jobSaveProblem"))->text().startsWith(QStringLiteral("The budget per run")));
    // Return is a second way to save beside the button, so a disabled button alone doesn't show
    // that saving is blocked. Neither a close nor a changed limit may follow.
    QTest::keyClick(&jobSheet, Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(ops->jobWithId(job.id)->limits.maxBudgetUSD, 5.0);

    budget->lineEdit()->selectAll();
    // A leading dollar sign is accepted: "$3.25" is stored as 3.25. Both 5.0 and 3.25 have exact
    // binary forms, so comparing the doubles with == is reliable here.
    QTest::keyClicks(budget->lineEdit(), QStringLiteral("$3.25"));
    EXPECT_TRUE(jobSheet.saveButton()->isEnabled());
    QTest::mouseClick(jobSheet.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(ops->jobWithId(job.id)->limits.maxBudgetUSD, 3.25);

    // Only an empty field means no limit.
    JobSheet &again = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    child<SettingsTextField>(QStringLiteral("jobBudget"))->lineEdit()->clear();
    QTest::mouseClick(again.saveButton(), Qt::LeftButton);
    // The stored job is read right after the click, because storing doesn't wait for the
    // confirmation. TearDown waits for that confirmation before the sheet goes.
    EXPECT_FALSE(ops->jobWithId(job.id)->limits.maxBudgetUSD);
}

TEST_F(JobSheetFixture, TestRunSavesConfirmsAndStartsWhatTheSheetShows)
{
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::New{workspaceId, std::nullopt}});
    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobName"))->lineEdit(), QStringLiteral("Nightly"));
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobPrompt"))->editor(), QStringLiteral("Look around"));
    QTest::mouseClick(jobSheet.testRunButton(), Qt::LeftButton);

    // One click sets off a chain: store the job, confirm it, start the run. The run id appears at
    // its end, so once it is there the confirmation can be checked without another wait.
    ASSERT_TRUE(test::waitUntil([&] { return jobSheet.sheetState().testRunId.has_value(); }));
    EXPECT_EQ(closes, 0);
    const QUuid id = jobSheet.sheetState().draft->id;
    EXPECT_TRUE(confirmed(id));
    const std::optional<JobRun> run = runner->runWithId(*jobSheet.sheetState().testRunId);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->trigger, JobRunTrigger::test);
    EXPECT_EQ(run->prompt, QStringLiteral("Look around"));
    // The saved job turns the new-job sheet into an edit sheet in place. With nothing unsaved
    // left, the cancel button reads "Close" instead of "Cancel".
    EXPECT_EQ(jobSheet.title(), QStringLiteral("Edit Job"));
    EXPECT_EQ(jobSheet.cancelButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(jobSheet.testRunButton()->text(), QStringLiteral("Run Again"));
    // The run waits in the queue: Run Again stays off until it ends.
    EXPECT_FALSE(jobSheet.testRunButton()->isEnabled());
    // The workspace row is hidden once the job is stored; it belongs to the sheet of a job that is
    // still new.
    EXPECT_FALSE(child<QWidget>(QStringLiteral("jobWorkspace"))->isVisibleTo(&jobSheet));

    // A single typed character makes the working copy differ from the stored job again, and the
    // button goes back to "Cancel".
    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobName"))->lineEdit(), QStringLiteral("!"));
    EXPECT_EQ(jobSheet.cancelButton()->text(), QStringLiteral("Cancel"));
}

TEST_F(JobSheetFixture, AnUnconfirmedJobSaysSoBesideTheSavingNote)
{
    Job job = storedJob(QStringLiteral("Hosts"));
    // The job came from storedJob, which confirms nothing, so the sheet opens on a job whose
    // schedule is still held back.
    open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    auto *label = child<JobApprovalLabel>(QStringLiteral("jobApprovalLabel"));
    // The inner label is tested along with the outer one, so a missing part ends the test here
    // instead of crashing in the lines below.
    ASSERT_TRUE(label && label->label());
    EXPECT_EQ(label->label()->text(), QStringLiteral("Waiting for you to confirm this job"));
    EXPECT_TRUE(label->toolTip().startsWith(QStringLiteral("The schedule of Hosts doesn't run until you confirm")));
}

TEST_F(JobSheetFixture, AdvancedSectionOpensByClickAndShowsItsProblemOnlyWhileClosed)
{
    Job job = storedJob(QStringLiteral("Hosts"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    jobSheet.show();
    // Both widgets exist while the section is closed and are merely hidden, so these pointers stay
    // usable through the clicks below.
    auto *body = child<QWidget>(QStringLiteral("jobAdvancedBody"));
    auto *problem = child<QLabel>(QStringLiteral("jobAdvancedProblem"));
    EXPECT_FALSE(body->isVisibleTo(&jobSheet));
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobAdvancedHeader")), Qt::LeftButton);
    EXPECT_TRUE(body->isVisibleTo(&jobSheet));

    // This address is a value the host list refuses. While the section is open the summary label
    // stays hidden, although Save is already off; the next click on the header closes the section
    // and brings the label out.
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobLinkHosts"))->editor(), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());
    EXPECT_FALSE(problem->isVisibleTo(&jobSheet));
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobAdvancedHeader")), Qt::LeftButton);
    EXPECT_TRUE(problem->isVisibleTo(&jobSheet));
    EXPECT_TRUE(problem->text().endsWith(u'.'));
}

TEST_F(JobSheetFixture, CommandLineFollowsTheWorkingCopyAndShowsBuildErrors)
{
    Job job = storedJob(QStringLiteral("Line"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    // The command part sits behind two headers: the advanced section is opened first, then the
    // command itself.
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobAdvancedHeader")), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobCommandHeader")), Qt::LeftButton);
    auto *line = child<JobCodeText>(QStringLiteral("jobCommandLine"));
    const QString first = line->text();
    // The shown line first changes into the job's folder, so it begins with "cd", the checkout
    // path and " && " before the program.
    EXPECT_TRUE(first.startsWith(QStringLiteral("cd ") + folder + QStringLiteral(" && "))) << first.toStdString();
    // The line's long words (paths, the settings) wrap inside the box instead of running off its edge.
    jobSheet.resize(560, 900);
    jobSheet.show();
    test::runPostedEvents();
    // Here isVisible works because the sheet has been shown. The posted events before it let the
    // layout take the new width, on which the measurements below depend.
    ASSERT_TRUE(line->isVisible());
    // The right edge of the box is mapped into the sheet's coordinates, so margins of the widgets
    // between them count too. The next two checks cover the text within: no line wider than the
    // viewport, with one pixel for rounding, and a box tall enough for all the wrapped lines.
    EXPECT_LE(line->mapTo(&jobSheet, QPoint(line->width(), 0)).x(), jobSheet.width());
    EXPECT_LE(line->editor()->document()->idealWidth(), line->editor()->viewport()->width() + 1);
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));

    // A schema that can't be used means no command line can be built, so the code box gives way to
    // a label with the error. The pointer taken above must not be used from here on.
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobDataSchema"))->editor(), QStringLiteral("[1]"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Searched directly, because child() records a failure when nothing is found, and here nothing
    // is the right answer. The deferred deletes must run first or the old box would still be
    // counted.
    EXPECT_EQ(sheet->findChildren<JobCodeText *>(QStringLiteral("jobCommandLine")).size(), 0);
    bool shown = false;
    // The error is looked for by its text among all the labels. Just the fixed beginning is
    // compared, so the details after the colon may vary.
    for (QLabel *label : sheet->findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("The result data schema is not valid JSON: ")))
            shown = true;
    }
    EXPECT_TRUE(shown);
    // Closed, it shows nothing; opened again, a new run folder and session.
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobCommandHeader")), Qt::LeftButton);
    EXPECT_FALSE(jobSheet.sheetState().showsCommand);
}

TEST_F(JobSheetFixture, CommandsAreAddedTypedMovedAndRemovedInTheWorkingCopy)
{
    Job job = storedJob(QStringLiteral("Commands"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    // The button is fetched anew for each click, since adding a row may rebuild the widgets around
    // it.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddCommand")), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddCommand")), Qt::LeftButton);
    ASSERT_EQ(jobSheet.sheetState().draft->commands.size(), 2);
    // Two empty commands are enough to block Save. Row widgets carry their position after the
    // colon in their names, so ":0" and ":1" address the first and the second.
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobCommandText:0"))->editor(), QStringLiteral("make"));
    QTest::keyClicks(child<SettingsTextEditor>(QStringLiteral("jobCommandText:1"))->editor(), QStringLiteral("ls"));
    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobCommandLabel:1"))->lineEdit(), QStringLiteral("List"));
    EXPECT_TRUE(jobSheet.saveButton()->isEnabled());
    // Removing the first row shifts the second up: "List", typed into row 1, must now be found in
    // row 0, both in the draft and in the rebuilt widgets.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobCommandRemove:0")), Qt::LeftButton);
    ASSERT_EQ(jobSheet.sheetState().draft->commands.size(), 1);
    EXPECT_EQ(jobSheet.sheetState().draft->commands.first().label, QStringLiteral("List"));
    EXPECT_EQ(child<SettingsTextField>(QStringLiteral("jobCommandLabel:0"))->text(), QStringLiteral("List"));
    // All the edits so far are in the sheet's draft. The stored job still has no commands until
    // the click on Save below.
    EXPECT_TRUE(ops->jobWithId(job.id)->commands.isEmpty());
    QTest::mouseClick(jobSheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(ops->jobWithId(job.id)->commands.size(), 1);
    EXPECT_EQ(ops->jobWithId(job.id)->commands.first().command, QStringLiteral("ls"));
}

// What the item field rows write to the working copy, and the problem shown under them.
TEST_F(JobSheetFixture, ItemFieldsAreAddedNamedPatternedAndRemoved)
{
    Job job = storedJob(QStringLiteral("Fields"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    // Doesn't use child(), because a missing message is a normal result here: it means there is no
    // problem and is returned as an empty string. The deferred deletes run first so that a message
    // already replaced isn't read.
    const auto problemText = [this]() -> QString {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *message = sheet->findChild<SheetMessage *>(QStringLiteral("jobFieldProblem"));
        return message ? message->label()->text() : QString();
    };
    EXPECT_EQ(problemText(), QString());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddField")), Qt::LeftButton);
    ASSERT_EQ(jobSheet.sheetState().draft->fields.size(), 1);
    // A new field starts as an identifier with an empty name and no pattern. The empty name is a
    // problem at once, so Save goes off before anything is typed.
    EXPECT_EQ(jobSheet.sheetState().draft->fields.first(),
              (JobFieldDeclaration{QString(), JobFieldKind::identifier, std::nullopt}));
    EXPECT_EQ(child<SettingsMenuPicker>(QStringLiteral("jobFieldKind:0"))->buttonText(), QStringLiteral("Identifier"));
    EXPECT_EQ(problemText(), QStringLiteral("Every field needs a name"));
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());

    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobFieldName:0"))->lineEdit(), QStringLiteral("ticket"));
    EXPECT_EQ(problemText(), QString());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddField")), Qt::LeftButton);
    // Names are stored as typed, and compared trimmed.
    QTest::keyClicks(child<SettingsTextField>(QStringLiteral("jobFieldName:1"))->lineEdit(), QStringLiteral("ticket "));
    EXPECT_EQ(jobSheet.sheetState().draft->fields.at(1).name, QStringLiteral("ticket "));
    EXPECT_EQ(problemText(), QStringLiteral("Two fields are named \"ticket\""));
    // Renaming the second field ends the clash, so the pattern checks below start without a
    // problem that would hide theirs.
    QLineEdit *secondName = child<SettingsTextField>(QStringLiteral("jobFieldName:1"))->lineEdit();
    secondName->selectAll();
    QTest::keyClicks(secondName, QStringLiteral("url"));

    // A pattern of spaces is a pattern; an emptied field is none; an unreadable one is a problem.
    QLineEdit *pattern = child<SettingsTextField>(QStringLiteral("jobFieldPattern:0"))->lineEdit();
    QTest::keyClicks(pattern, QStringLiteral("  "));
    EXPECT_EQ(jobSheet.sheetState().draft->fields.first().pattern, QStringLiteral("  "));
    EXPECT_EQ(problemText(), QString());
    pattern->clear();
    EXPECT_EQ(jobSheet.sheetState().draft->fields.first().pattern, std::nullopt);
    // The bracket is left open, so this can't compile as a regular expression. The text typed
    // after it closes both brackets and would match something like AB-12.
    QTest::keyClicks(pattern, QStringLiteral("[A-Z"));
    EXPECT_EQ(problemText(), QStringLiteral("The pattern of the field ticket is not a valid regular expression"));
    pattern->selectAll();
    QTest::keyClicks(pattern, QStringLiteral("[A-Z]+-[0-9]+"));
    EXPECT_EQ(problemText(), QString());
    EXPECT_TRUE(jobSheet.saveButton()->isEnabled());

    QTest::mouseClick(jobSheet.saveButton(), Qt::LeftButton);
    const QList<JobFieldDeclaration> stored = ops->jobWithId(job.id)->fields;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(
        stored.first(),
        (JobFieldDeclaration{QStringLiteral("ticket"), JobFieldKind::identifier, QStringLiteral("[A-Z]+-[0-9]+")}));
    EXPECT_EQ(stored.at(1).name, QStringLiteral("url"));

    // The sheet object is still there after the save, so the removals go on in its draft. With row
    // 0 gone, "url" moves from position 1 to 0, and the second removal again takes row 0.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobFieldRemove:0")), Qt::LeftButton);
    ASSERT_EQ(jobSheet.sheetState().draft->fields.size(), 1);
    EXPECT_EQ(child<SettingsTextField>(QStringLiteral("jobFieldName:0"))->text(), QStringLiteral("url"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobFieldRemove:0")), Qt::LeftButton);
    EXPECT_TRUE(jobSheet.sheetState().draft->fields.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet->findChild<SettingsTextField *>(QStringLiteral("jobFieldName:0")), nullptr);
    EXPECT_EQ(problemText(), QString());
}

// The memory file's folder is a file here, so no write can succeed (tests run as root, so
// permissions would not stop one).
TEST_F(JobSheetFixture, MemoryThatCantBeSavedSaysSoAndShowsTheStoredValues)
{
    Job job = storedJob(QStringLiteral("Memory"));
    // The keys have to be declared in the stored job before values are set for them. One is a
    // number and one a text, so the size line at the end has two values to count.
    job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("count"), JobMemoryKind::number},
                      JobMemoryKeyDeclaration{QStringLiteral("note"), JobMemoryKind::text}};
    ops->updateJob(job, JobActor::user);
    // setMemoryValue gives back what went wrong, so a false result means the value was saved. Both
    // writes must succeed before the folder is blocked, or there would be no stored values to fall
    // back on.
    ASSERT_FALSE(runner->setMemoryValue(QStringLiteral("count"), QStringLiteral("1"), job));
    ASSERT_FALSE(runner->setMemoryValue(QStringLiteral("note"), QStringLiteral("hi"), job));

    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    JobMemoryFields *memory = jobSheet.memoryFields();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(child<QLabel>(QStringLiteral("memoryValue:count"))->text(), QStringLiteral("1"));

    // The folder is emptied out of the way and a plain file takes its name. Any path below it then
    // runs through a file, so neither the memory file nor a temporary one beside it can be
    // created.
    const QString jobFolder = QFileInfo(runner->memoryStore().memoryPath(job.id)).absolutePath();
    ASSERT_TRUE(QDir(jobFolder).removeRecursively());
    QFile blocker(jobFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QTest::mouseClick(child<QPushButton>(QStringLiteral("memoryEdit:count")), Qt::LeftButton);
    ASSERT_EQ(memory->editingKey(), QStringLiteral("count"));
    auto *editor = child<SettingsTextEditor>(QStringLiteral("memoryEditor"));
    editor->editor()->selectAll();
    QTest::keyClicks(editor->editor(), QStringLiteral("2"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("memorySet")), Qt::LeftButton);
    // A failed Set keeps the editor open on the same key with the error beside it, so the typed
    // text isn't lost. The runner still reports "1": a value that couldn't be written doesn't
    // replace the old one in memory either.
    EXPECT_EQ(memory->editError(), JobRunner::memorySaveFailureText);
    EXPECT_EQ(memory->editingKey(), QStringLiteral("count"));
    EXPECT_EQ(runner->memoryForJob(job.id).first().value, QStringLiteral("1"));

    // Cancel ends the edit and shows the stored value again. It also makes way for the deletion,
    // whose failure is reported separately, in storeFailure instead of editError.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("memoryCancel")), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(QStringLiteral("memoryValue:count"))->text(), QStringLiteral("1"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("memoryDelete:count")), Qt::LeftButton);
    EXPECT_EQ(memory->storeFailure(), JobRunner::memorySaveFailureText);
    EXPECT_EQ(child<QLabel>(QStringLiteral("memoryValue:count"))->text(), QStringLiteral("1"));
    EXPECT_EQ(runner->memoryForJob(job.id).size(), 2);
    // "2 values" is 8 characters long, so just the count is compared and whatever follows it in
    // the label is left open.
    EXPECT_EQ(child<QLabel>(QStringLiteral("memorySize"))->text().left(8), QStringLiteral("2 values"));
}

TEST_F(JobSheetFixture, ActionAddedInItsSheetJoinsTheWorkingCopyOnly)
{
    Job job = storedJob(QStringLiteral("Actions"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddAction")), Qt::LeftButton);
    JobActionSheet *actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    EXPECT_EQ(actionSheet->title(), QStringLiteral("New Action"));
    EXPECT_FALSE(actionSheet->doneButton()->isEnabled());
    // Fields of the action sheet are searched from the action sheet itself, so a widget of the job
    // sheet can't be picked up by mistake.
    QTest::keyClicks(actionSheet->findChild<SettingsTextField *>(QStringLiteral("actionName"))->lineEdit(),
                     QStringLiteral("Fix"));
    QTest::keyClicks(actionSheet->findChild<SettingsTextEditor *>(QStringLiteral("actionPrompt"))->editor(),
                     QStringLiteral("Fix the error"));
    ASSERT_TRUE(actionSheet->doneButton()->isEnabled());
    QTest::keyClick(actionSheet, Qt::Key_Return);
    // The action sheet goes away through posted events, so they must run before the job sheet is
    // asked whether it still has one. The local pointer is of no use after this.
    test::runPostedEvents();
    EXPECT_EQ(jobSheet.actionSheet(), nullptr);
    ASSERT_EQ(jobSheet.sheetState().draft->actions.size(), 1);
    EXPECT_EQ(jobSheet.sheetState().draft->actions.first().name, QStringLiteral("Fix"));
    // Done in the action sheet changes the job sheet's draft. The stored job has no actions yet,
    // and the job sheet's button reads "Cancel" because there is now something unsaved.
    EXPECT_TRUE(ops->jobWithId(job.id)->actions.isEmpty());
    EXPECT_EQ(jobSheet.cancelButton()->text(), QStringLiteral("Cancel"));

    // The list marks each action by its kind: a play symbol for an agent run, a paper plane for a
    // closing call.
    JobAction post = jobsheet::newAction();
    post.name = QStringLiteral("Post");
    post.kind = JobActionKind::call;
    post.call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
    // Opens the sheet on a prepared action that isn't in the list yet. Finishing it appends it,
    // which makes two actions in the draft.
    jobSheet.editAction(post);
    ASSERT_NE(jobSheet.actionSheet(), nullptr);
    jobSheet.actionSheet()
        ->findChild<SettingsTextField *>(QStringLiteral("actionName"))
        ->lineEdit()
        ->setText(QStringLiteral("Post"));
    QTest::keyClick(jobSheet.actionSheet(), Qt::Key_Return);
    test::runPostedEvents();
    // The list was built again when the second action joined. Symbols of old rows still waiting to
    // be deleted would be counted as well and could turn the expected two names into three.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList symbols;
    for (const SymbolView *symbol : sheet->findChildren<SymbolView *>(QStringLiteral("jobActionSymbol")))
        symbols.append(symbol->name());
    EXPECT_EQ(jobSheet.sheetState().draft->actions.size(), 2);
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("play"), QStringLiteral("paperplane")}));
}

TEST_F(JobSheetFixture, ActionSaveAndTestOnTypedFieldsRunsTheSavedActionOfTheConfirmedJob)
{
    Job job = storedJob(QStringLiteral("Tested actions"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddAction")), Qt::LeftButton);
    JobActionSheet *actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    // The second parameter is there for its type alone: callers pass a typed null pointer and T is
    // deduced from it. Like child(), it delivers deferred deletes before searching, but below the
    // action sheet, and a missing widget gives null without recording a failure.
    const auto inSheet = [actionSheet]<typename T>(const QString &name, T *) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return actionSheet->findChild<T *>(name);
    };
    QTest::keyClicks(inSheet(QStringLiteral("actionName"), (SettingsTextField *)nullptr)->lineEdit(),
                     QStringLiteral("Fix"));
    QTest::keyClicks(inSheet(QStringLiteral("actionPrompt"), (SettingsTextEditor *)nullptr)->editor(),
                     QStringLiteral("Fix the error"));
    // No items yet: the test runs on typed fields, and needs a title first.
    EXPECT_EQ(actionSheet->testSource(), std::nullopt);
    ASSERT_NE(actionSheet->testButton(), nullptr);
    EXPECT_EQ(actionSheet->testButton()->text(), QStringLiteral("Save and Test on Item"));
    EXPECT_FALSE(actionSheet->testButton()->isEnabled());
    QTest::keyClicks(inSheet(QStringLiteral("actionTestTitle"), (SettingsTextField *)nullptr)->lineEdit(),
                     QStringLiteral("Crash on start"));
    QTest::keyClicks(inSheet(QStringLiteral("actionTestFields"), (SettingsTextEditor *)nullptr)->editor(),
                     QStringLiteral("count: 3"));
    ASSERT_TRUE(actionSheet->testButton()->isEnabled());
    EXPECT_EQ(actionSheet->cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(actionSheet->testButton(), Qt::LeftButton);

    // The click stores, confirms and starts in turn, and the run id is set at the end. If it
    // doesn't come, the sheet's own error is printed with the failure.
    ASSERT_TRUE(test::waitUntil([&] { return actionSheet->testRunId().has_value(); }))
        << actionSheet->testError().value_or(QString()).toStdString();
    // Testing from the action sheet saves and confirms the whole job, not just the action, so the
    // stored job now contains it. The run must carry the id of that stored action.
    EXPECT_TRUE(confirmed(job.id));
    const std::optional<Job> stored = ops->jobWithId(job.id);
    ASSERT_TRUE(stored && stored->actions.size() == 1);
    const std::optional<JobRun> run = runner->runWithId(*actionSheet->testRunId());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->trigger, JobRunTrigger::test);
    EXPECT_EQ(run->actionId, stored->actions.first().id);
    EXPECT_EQ(actionSheet->cancelButton()->text(), QStringLiteral("Close"));
    // The test section changes once a run exists, so the button is asked for again after the
    // events have run instead of being kept from before.
    test::runPostedEvents();
    ASSERT_NE(actionSheet->testButton(), nullptr);
    EXPECT_EQ(actionSheet->testButton()->text(), QStringLiteral("Save and Test Again"));
    // The run waits in the queue: testing again waits until it ends.
    EXPECT_FALSE(actionSheet->testButton()->isEnabled());
    EXPECT_NE(inSheet(QStringLiteral("actionTestRunPage"), (QWidget *)nullptr), nullptr);
}

TEST_F(JobSheetFixture, ActionRunAutomaticallyStaysOffUntilTheActionIsSavedAndRun)
{
    Job job = storedJob(QStringLiteral("Automatic"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddAction")), Qt::LeftButton);
    JobActionSheet *actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    JobRunAutomaticallyField *field = actionSheet->runAutomaticallyField();
    ASSERT_NE(field, nullptr);
    // An action that has never run can't be set to run by itself: the switch is off limits, and
    // the blocker text says what has to happen first.
    EXPECT_FALSE(field->toggle()->isEnabled());
    EXPECT_EQ(field->blocker(), QStringLiteral("Run the action once with its current settings first"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *record = actionSheet->findChild<QLabel *>(QStringLiteral("actionRunAutomaticallyRecord"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->text(), QStringLiteral("No items decided and no failed runs yet"));
    // A turn-on that the operations refuse stores nothing and reads as off.
    field->setRunAutomatically(true);
    EXPECT_FALSE(field->toggle()->isChecked());
    EXPECT_FALSE(actionSheet->draft().runsAutomatically);
}

TEST_F(JobSheetFixture, ActionSwitchedToAClosingCallLosesItsWorktreeOptions)
{
    Job job = storedJob(QStringLiteral("Worktrees"));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    // Starts with all three worktree options set, so each of them has something to lose when the
    // kind changes below.
    JobAction action = jobsheet::newAction();
    action.name = QStringLiteral("Fix");
    action.prompt = QStringLiteral("Fix it");
    action.usesWorktree = true;
    action.testCommand = QStringLiteral("make check");
    action.networkHosts = {QStringLiteral("registry.example.com")};
    jobSheet.editAction(action);
    JobActionSheet *actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Worktrees are off in this profile: the saved action can still be turned off, and says why.
    auto *box = actionSheet->findChild<QCheckBox *>(QStringLiteral("actionUsesWorktree"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEnabled());
    auto *refusal = actionSheet->findChild<QLabel *>(QStringLiteral("actionWorktreeRefusal"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), QStringLiteral("Run in a Worktree needs Worktrees on in Settings \u2192 Experimental"));
    EXPECT_NE(actionSheet->findChild<QWidget *>(QStringLiteral("actionNetworkHosts")), nullptr);

    // buildMenu hands over a new menu that the test owns. Its entries are triggered directly,
    // which stands for a choice by the user without opening a popup.
    std::unique_ptr<QMenu> kinds(
        actionSheet->findChild<SettingsMenuPicker *>(QStringLiteral("actionKind"))->buildMenu());
    ASSERT_EQ(kinds->actions().size(), 2);
    EXPECT_EQ(kinds->actions()[1]->text(), QStringLiteral("Closing call"));
    kinds->actions()[1]->trigger();
    // Changing the kind builds the form again. The old rows must be gone before the searches
    // below, which expect the network hosts not to be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(actionSheet->draft().kind, JobActionKind::call);
    EXPECT_FALSE(actionSheet->draft().usesWorktree);
    EXPECT_TRUE(actionSheet->draft().testCommand.isEmpty());
    EXPECT_TRUE(actionSheet->draft().networkHosts.isEmpty());
    EXPECT_EQ(actionSheet->findChild<QWidget *>(QStringLiteral("actionNetworkHosts")), nullptr);
    // Running automatically is offered for agent runs; after the switch to a closing call its
    // field is gone, not just disabled.
    EXPECT_EQ(actionSheet->runAutomaticallyField(), nullptr);
}

// A login environment whose read finishes only when the test lets it.
struct SlowLoginEnvironment {
    QTimer release;
    // Read when the timer fires, not when the struct is made, so a test can fill it in after
    // construction.
    JobEnvironment environment;
    // The coroutine reaches the timer and the environment through this, so the struct has to stay
    // where it was built. The QTimer member can't be copied or moved, which holds the struct to
    // that.
    JobLoginEnvironment login{[this]() -> QCoro::Task<std::optional<JobEnvironment>> {
        co_await qCoro(&release, &QTimer::timeout);
        co_return environment;
    }};

    SlowLoginEnvironment() { release.setSingleShot(true); }
    // A timeout of 0 fires on a later turn of the event loop, so this returns before the read has
    // ended and the caller has to wait. A signal isn't kept for later listeners: the check must
    // already be waiting for it when the timer fires.
    void finish() { release.start(0); }
};

// What the user does between checking the server and the end of its check.
enum class McpMeanwhile { nothing, uncheck, everyServerAndBack };

// One course of events: what happens during the check, and whether the server is expected to be
// saved once it ends. The name labels the generated test.
struct McpLateCase {
    const char *name;
    McpMeanwhile meanwhile;
    bool kept;
};

class JobMCPLateCheckTest : public testing::TestWithParam<McpLateCase> {};

// Checking a server starts a check that needs the login environment's PATH. The slow environment
// holds that check open, so the test can change the choice in between and then let the late result
// arrive.
TEST_P(JobMCPLateCheckTest, ALateCheckNeverUndoesAChoiceMadeMeanwhile)
{
    test::TempDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // A real file with the execute permission, because the config names just "tracker-mcp" and the
    // program has to be found through the PATH supplied below.
    QFile program(bin + QStringLiteral("/tracker-mcp"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString config = dir.filePath(QStringLiteral("claude.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"mcpServers": {"tracker": {"command": "tracker-mcp", "args": ["--stdio"], "env": {"TOKEN": "x"}}}})");
    file.close();

    SlowLoginEnvironment slow;
    slow.environment.insert(QStringLiteral("PATH"), bin);
    JobMCPServerChoice choice(QList<JobMCPServer>{}, QStringLiteral("claude"), false, config, &slow.login);
    QList<JobMCPServerChoice::Servers> written;
    // Each announced choice is kept in order, so the end of the test can look at what was reported
    // along the way and not just at the final state.
    QObject::connect(&choice, &JobMCPServerChoice::serversChanged,
                     [&written](const JobMCPServerChoice::Servers &servers) { written.append(servers); });
    choice.loadUserServers();
    ASSERT_EQ(choice.serverNames(), QStringList{QStringLiteral("tracker")});

    choice.setServer(QStringLiteral("tracker"), true);
    // The check is under way but can't end, as nothing has released the environment. Until it
    // does, the server counts as pending and isn't saved.
    EXPECT_EQ(choice.pendingChecks(), 1);
    EXPECT_FALSE(choice.savedServer(QStringLiteral("tracker")));
    switch (GetParam().meanwhile) {
    case McpMeanwhile::nothing:
        break;
    case McpMeanwhile::uncheck:
        choice.setServer(QStringLiteral("tracker"), false);
        break;
    case McpMeanwhile::everyServerAndBack:
        // Going to every server and back leaves the choice on named servers, the same as before,
        // but with the check mark gone. The late result must not be taken for a wanted one just
        // because the mode matches again.
        choice.setChoice(JobMCPServerChoice::Choice::all);
        choice.setChoice(JobMCPServerChoice::Choice::named);
        break;
    }
    slow.finish();
    // The check has to run to its end in the refused cases as well; without this wait, the missing
    // server could just mean that the result hadn't arrived.
    ASSERT_TRUE(test::waitUntil([&] { return choice.pendingChecks() == 0; }));
    const std::optional<JobMCPServer> saved = choice.savedServer(QStringLiteral("tracker"));
    EXPECT_EQ(saved.has_value(), GetParam().kept);
    if (saved) {
        // The bare name from the config is saved as the full path found in the PATH. Of the
        // environment, the name TOKEN is kept and its value isn't, and the displayed line joins
        // the path, the arguments and those names.
        EXPECT_EQ(saved->command, bin + QStringLiteral("/tracker-mcp"));
        EXPECT_EQ(saved->arguments, QStringList{QStringLiteral("--stdio")});
        EXPECT_EQ(saved->environmentNames, QStringList{QStringLiteral("TOKEN")});
        EXPECT_EQ(JobMCPServerChoice::savedServerLine(*saved), bin + QStringLiteral("/tracker-mcp --stdio · TOKEN"));
        EXPECT_FALSE(choice.savedServerProblem(*saved));
    }
    EXPECT_FALSE(choice.problem());
    // In the refused cases a list that was announced must be empty, so the server didn't appear
    // even for a moment. An announcement without a list stands for every server and is passed
    // over.
    for (const JobMCPServerChoice::Servers &servers : written) {
        if (!GetParam().kept && servers) {
            EXPECT_TRUE(servers->isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, JobMCPLateCheckTest,
                         testing::Values(McpLateCase{"nothing", McpMeanwhile::nothing, true},
                                         McpLateCase{"unchecked", McpMeanwhile::uncheck, false},
                                         McpLateCase{"everyServerAndBack", McpMeanwhile::everyServerAndBack, false}),
                         test::caseName);

// A saved server's command line keeps to two lines, cut in the middle so the program and the last
// arguments both show.
TEST(JobMCPServerChoiceRows, ALongSavedCommandIsCutInTheMiddleToTwoLines)
{
    Theme theme;
    // With its 200 filler characters the command is 281 characters long, far more than two lines
    // hold at the widest width below, so each width forces a cut.
    const QString command = QStringLiteral("/opt/tools/bin/tracker-server --config /home/ann/.config/tracker/") +
        QString(200, u'x') + QStringLiteral(" --last-argument");
    const QFont font = systemFont(12, QFont::Normal, true);
    JobMiddleCutText line(theme, command, font);
    // The left margin comes off the room for text: at a width of 160 there are 140 pixels for each
    // line. The height must be worked out from that smaller width as well.
    line.setContentsMargins(20, 0, 0, 0);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    for (const int width : {160, 260, 420}) {
        SCOPED_TRACE(width);
        // The cut depends on the widget's current width, so it is resized before the shown text is
        // read.
        line.resize(width, line.heightForWidth(width));
        const QString shown = line.shownText();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/opt/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("argument"))) << shown.toStdString();
        // The character put in at the cut is a single ellipsis, U+2026, not three full stops.
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_EQ(line.heightForWidth(width), 2 * lineSpacing);
    }
    // A short one is shown whole on one line.
    JobMiddleCutText plain(theme, QStringLiteral("/bin/a"), font);
    plain.resize(300, plain.heightForWidth(300));
    EXPECT_EQ(plain.shownText(), QStringLiteral("/bin/a"));
    // The height follows the number of lines in use: one line here, so two lines are an upper
    // limit and not a fixed size.
    EXPECT_EQ(plain.heightForWidth(300), lineSpacing);
}

TEST(JobMCPServerChoiceRows, SavedServersAreListedAndWarnWhenTheirSettingsMoved)
{
    test::TempDir dir;
    const QString config = dir.filePath(QStringLiteral("claude.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"mcpServers": {"a": {"command": "/bin/a"}, "B": {"type": "http", "url": "https://b.example"}}})");
    file.close();
    // One saved server is missing from the config altogether; the other is there but was saved
    // with an argument that the config doesn't have. Each gets a warning of its own.
    JobMCPServer gone{QStringLiteral("gone"), QStringLiteral("/bin/gone"), {}, {}, std::nullopt};
    JobMCPServer moved{QStringLiteral("a"), QStringLiteral("/bin/a"), {QStringLiteral("--old")}, {}, std::nullopt};
    JobMCPServerChoice choice(QList<JobMCPServer>{gone, moved}, QStringLiteral("claude"), false, config);
    choice.loadUserServers();
    // The list joins configured and saved servers, so "gone" can still be seen and unchecked. "B"
    // stands before "a", as capitals do when names are compared by character code.
    EXPECT_EQ(choice.serverNames(), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("gone")}));
    EXPECT_EQ(choice.savedServerProblem(gone), QStringLiteral("gone isn't configured"));
    EXPECT_EQ(choice.savedServerProblem(moved),
              QStringLiteral("Its settings in ~/.claude.json changed after it was saved here. Uncheck and check it to "
                             "save them again."));
    // An absolute program never waits for the login environment.
    choice.setServer(QStringLiteral("B"), true);
    ASSERT_TRUE(test::waitUntil([&] { return choice.pendingChecks() == 0; }));
    ASSERT_TRUE(choice.savedServer(QStringLiteral("B")));
    // "B" was checked last but comes first: the saved list follows the order of names, not the
    // order of choosing.
    EXPECT_EQ(choice.servers()->first().name, QStringLiteral("B"));
    choice.setChoice(JobMCPServerChoice::Choice::all);
    // No list at all means every server, which differs from an empty list. Going back to named
    // servers starts with an empty list and doesn't bring back the ones chosen before.
    EXPECT_FALSE(choice.servers());
    choice.setChoice(JobMCPServerChoice::Choice::named);
    EXPECT_EQ(choice.servers(), QList<JobMCPServer>{});

    // A harness that loads all its servers itself only explains, and offers to drop a saved list.
    JobMCPServerChoice plain(QList<JobMCPServer>{moved}, QStringLiteral("codex"), false, config);
    EXPECT_FALSE(plain.namesServers());
    EXPECT_TRUE(plain.offersEveryServer());
    EXPECT_EQ(plain.detail(), QStringLiteral("Codex loads every MCP server it is configured with."));
}

// The whole sheet as a person sees it, with the advanced section open.
class JobSheetSnapshotTest : public JobSheetFixture, public testing::WithParamInterface<test::NamedTheme> {};

// Prepares a job with something in most sections, pictures its sheet as a window and at full
// length, then does the same for an empty action sheet and for one with a worktree action.
TEST_P(JobSheetSnapshotTest, Sheets)
{
    theme.setColors(builtInThemeColors(GetParam().theme));
    Job job = storedJob(QStringLiteral("Nightly dependency check"));
    job.prompt = QStringLiteral("Check the dependencies for updates and file an item for each one that matters.");
    job.limits.maxBudgetUSD = 2.0;
    job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("lastVersion"), JobMemoryKind::identifier}};
    JobAction action = jobsheet::newAction();
    action.name = QStringLiteral("Update");
    action.prompt = QStringLiteral("Update it");
    job.actions = {action};
    job.commands = {
        JobShellCommand{QStringLiteral("Outdated"), QStringLiteral("npm outdated --json"), std::nullopt, 10}};
    // The memory key has to be part of the stored job before its value is set, so the job is
    // updated first and read again for the call that follows.
    ops->updateJob(job, JobActor::user);
    runner->setMemoryValue(QStringLiteral("lastVersion"), QStringLiteral("4.2.1"), *ops->jobWithId(job.id));
    JobSheet &jobSheet = open(JobSheetTarget{JobSheetTarget::Edit{job.id, false}});
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobAdvancedHeader")), Qt::LeftButton);
    auto *budget = child<SettingsTextField>(QStringLiteral("jobBudget"));
    budget->lineEdit()->selectAll();
    // An amount that can't be read puts the sheet's problem text into the pictures. It stays in
    // the field to the end, which is why Save is still off after the action sheet opens.
    QTest::keyClicks(budget->lineEdit(), QStringLiteral("two"));
    QTest::mouseClick(child<QWidget>(QStringLiteral("jobCommandHeader")), Qt::LeftButton);
    // As the window shows it, then drawn whole: the scroll area gets the form's full height.
    jobSheet.resize(640, jobSheet.sizeHint().height());
    jobSheet.show();
    test::runPostedEvents();
    const QString name = QStringLiteral("JobSheet-") + QLatin1String(GetParam().name);
    test::saveSnapshot(test::renderAt(&jobSheet, 1.0), name + QStringLiteral("@1x"));
    QWidget *form = jobSheet.scrollArea()->widget();
    // The form wraps its text, so its full height depends on the width it really gets: that of the
    // viewport, which can be narrower than the sheet.
    const int formWidth = jobSheet.scrollArea()->viewport()->width();
    const int formHeight = form->hasHeightForWidth() ? form->heightForWidth(formWidth) : form->sizeHint().height();
    // The upper limit is lifted before the minimum is raised, so a cap set on the scroll area
    // can't hold it below the form's height. The four extra pixels leave a little room around the
    // form.
    jobSheet.scrollArea()->setMaximumHeight(QWIDGETSIZE_MAX);
    jobSheet.scrollArea()->setMinimumHeight(formHeight + 4);
    // The sheet's size hint has grown with the scroll area's minimum, so it is asked for again;
    // the earlier size would leave the form squeezed.
    jobSheet.resize(640, jobSheet.sizeHint().height());
    test::runPostedEvents();
    test::saveSnapshot(test::renderAt(&jobSheet, 1.0), name + QStringLiteral("-whole@1x"));
    test::saveSnapshot(test::renderAt(&jobSheet, 1.5), name + QStringLiteral("-whole@1.5x"));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("jobAddAction")), Qt::LeftButton);
    JobActionSheet *actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    // As the window shows it: the form scrolls inside the sheet's height.
    actionSheet->resize(600, actionSheet->sizeHint().height());
    actionSheet->show();
    test::runPostedEvents();
    const QString actionName = QStringLiteral("JobActionSheet-") + QLatin1String(GetParam().name);
    test::saveSnapshot(test::renderAt(actionSheet, 1.0), actionName + QStringLiteral("@1x"));
    test::saveSnapshot(test::renderAt(actionSheet, 1.5), actionName + QStringLiteral("@1.5x"));
    EXPECT_FALSE(jobSheet.saveButton()->isEnabled());

    // An action in a worktree with a closing call, drawn whole.
    actionSheet->cancelButton()->click();
    test::runPostedEvents();
    JobAction worktree = jobsheet::newAction();
    worktree.name = QStringLiteral("Fix");
    worktree.prompt = QStringLiteral("Fix the error and add a test");
    worktree.usesWorktree = true;
    worktree.testCommand = QStringLiteral("make check");
    worktree.networkHosts = {QStringLiteral("registry.example.com")};
    worktree.call = JobCall(JobCommandCall{QStringLiteral("/usr/bin/true"), {}, std::nullopt});
    jobSheet.editAction(worktree);
    actionSheet = jobSheet.actionSheet();
    ASSERT_NE(actionSheet, nullptr);
    actionSheet->resize(600, actionSheet->sizeHint().height());
    actionSheet->show();
    test::runPostedEvents();
    QWidget *actionForm = actionSheet->scrollArea()->widget();
    const int actionWidth = actionSheet->scrollArea()->viewport()->width();
    actionSheet->scrollArea()->setMaximumHeight(QWIDGETSIZE_MAX);
    // Measured like the job sheet's form above: the height for the viewport's width where the form
    // wraps, its size hint otherwise, and four pixels more.
    actionSheet->scrollArea()->setMinimumHeight(
        (actionForm->hasHeightForWidth() ? actionForm->heightForWidth(actionWidth) : actionForm->sizeHint().height()) +
        4);
    actionSheet->resize(600, actionSheet->sizeHint().height());
    test::runPostedEvents();
    test::saveSnapshot(test::renderAt(actionSheet, 1.0), actionName + QStringLiteral("-worktree-whole@1x"));
}

// The theme's own name becomes the name of the test case, which shows in a failure which theme it
// came from.
INSTANTIATE_TEST_SUITE_P(Themes, JobSheetSnapshotTest, testing::ValuesIn(test::contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

// The sheets' check boxes take their text colour from the theme shown now, also after a switch
// from a dark theme to a light one while the sheet is open.
TEST(JobFormParts, CheckBoxTextFollowsTheTheme)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // The box is made without a parent, so the test owns it. It is declared after the theme and
    // therefore destroyed before it.
    std::unique_ptr<QCheckBox> box(jobCheckBox(theme, QStringLiteral("Run in a Worktree"), false));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), theme.text());
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    // Read straight after the change with no events run in between: the box has to take the new
    // colour while setColors is still running.
    EXPECT_EQ(box->palette().color(QPalette::WindowText), theme.text());
    // Guards the check above: if both themes had the same text colour, a box that ignored the
    // switch would pass as well.
    EXPECT_NE(theme.text(), Theme(builtInThemeColors(BuiltInTheme::graphite)).text());
}

} // namespace
} // namespace bramblet
