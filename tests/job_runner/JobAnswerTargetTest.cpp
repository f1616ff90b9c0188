// Where an answer to a question goes, over records: a question filed by an action run that can be
// continued, and one change at a time that makes it unanswerable, each with the sentence the user
// reads. A worktree question checks a real folder.

#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobRunHelpers.h"

#include "jobs/JobSettingsHash.h"
#include "model/Paths.h"

#include "JobRunnerTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Holds the records and switches that check() turns into the lookups of jobAnswerTarget(). As
// built, they describe a question that can be answered, so a test changes one thing and then calls
// check(). Nothing recomputes asking.settingsHash after the constructor except useWorktree(),
// which is why a later edit of the job, the action or projectRoot shows up as changed settings.
struct AnswerWorld {
    TestHarnesses harnesses;
    TempDir temp;
    Job job;
    JobAction action;
    JobRun asking;
    JobItem question;
    QHash<QUuid, JobItem> items;
    QHash<QUuid, JobRun> runs;
    // Kept in its unexpanded form and handed to the lookup like that, while asking.folder holds
    // the normalized path. The answerable case therefore also proves that the two spellings count
    // as the same folder.
    QString projectRoot = QStringLiteral("~/shop");
    bool hasApplication = true;
    bool approved = true;
    bool worktreesEnabled = true;
    bool conversationAvailable = true;
    QSet<QString> sessionsInUse;
    QSet<QString> panes;
    std::optional<JobItem> handed; // the value a caller hands in, when it differs from the runner's

    AnswerWorld()
    {
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Deps");
        job.harness = AgentType(QStringLiteral("claude"));
        action.id = QUuid::createUuid();
        action.name = QStringLiteral("Fix");
        action.prompt = QStringLiteral("Fix it");
        // The list holds a copy. A test that edits `action` later has to assign the list again, or
        // edit job.actions[0] directly, for the job to see it.
        job.actions = {action};

        asking.id = QUuid::createUuid();
        asking.jobId = job.id;
        asking.state = JobRunState::finished;
        asking.trigger = JobRunTrigger::item;
        asking.harness = job.harness;
        asking.actionId = action.id;
        asking.itemId = QUuid::createUuid();
        asking.sessionId = QStringLiteral("session-1");
        asking.folder = paths::normalize(projectRoot);
        // Taken last, because the hash covers the job, the action and the folder as they stand at
        // this moment. This is the value the current settings are compared with when an answer
        // comes.
        asking.settingsHash = actionSettingsHash(job, action, asking.folder);

        question.id = QUuid::createUuid();
        question.jobId = job.id;
        question.type = JobItemType::question;
        question.status = JobItemStatus::waiting;
        question.title = QStringLiteral("Which version?");
        // The link from the question to the run that asked it. Pointing it at an id that has no
        // run makes the question look as if no action run had asked it.
        question.lastRunId = asking.id;
    }

    // The asking run worked in a real worktree folder that the question holds.
    void useWorktree()
    {
        // The flag is set on the action and copied into the job before the hash is taken below. In
        // the other order the hash would describe an action without a worktree and the question
        // would be refused for changed settings.
        action.usesWorktree = true;
        job.actions = {action};
        JobItemWorktree worktree;
        worktree.path = temp.path() + QStringLiteral("/shop-job");
        // Creates the plain folder inside the temporary directory, with no repository in it. The
        // git directory is a mere string in the record, so what these cases need on disk is the
        // folder itself.
        QDir().mkpath(worktree.path);
        worktree.checkout = projectRoot;
        worktree.branch = QStringLiteral("job/deps/lodash-abcdef");
        worktree.gitDirectory = QStringLiteral("/repo/.git/worktrees/shop-job");
        asking.worktree = worktree;
        asking.folder = worktree.path;
        // Hashed over the project's folder although the run worked in the worktree: the settings
        // belong to the project, and asking.folder now names the worktree instead.
        asking.settingsHash = actionSettingsHash(job, action, paths::normalize(projectRoot));
        // The question gets its own copy of the worktree, so a case can change the question's
        // branch or git directory while the run's record keeps the old values.
        question.worktree = worktree;
    }

    // Builds the lookups from the current members and asks for the target. The lambdas capture
    // `this` and are used during this call, so each change has to be made before check() runs.
    JobAnswerCheck check()
    {
        // The records are filed here and not in the constructor, so that edits made to `asking`
        // and `question` in between are what the lookups find.
        runs.insert(asking.id, asking);
        items.insert(question.id, question);
        JobAnswerLookups lookups;
        lookups.itemWithId = [this](const QUuid &, const QUuid &id) -> std::optional<JobItem> {
            if (items.contains(id))
                return items.value(id);
            return std::nullopt;
        };
        lookups.runWithId = [this](const QUuid &id) -> std::optional<JobRun> {
            if (runs.contains(id))
                return runs.value(id);
            return std::nullopt;
        };
        lookups.sessionIsInUse = [this](const QString &id) { return sessionsInUse.contains(id); };
        lookups.isConversationAvailable = [this](const QString &, const QString &) { return conversationAvailable; };
        lookups.worktreesEnabled = worktreesEnabled;
        lookups.harnesses = &harnesses.registry();
        lookups.hasApplication = hasApplication;
        lookups.isApproved = [this](const Job &) { return approved; };
        lookups.actionProjectRoot = [this](const Job &, const JobAction &) -> std::optional<QString> {
            // An empty root stands for a project that is gone: the lookup then gives no folder at
            // all instead of an empty path.
            if (projectRoot.isEmpty())
                return std::nullopt;
            return projectRoot;
        };
        lookups.hasAgentPaneForSession = [this](const QString &id) { return panes.contains(id); };
        return jobAnswerTarget(handed.value_or(question), job, lookups);
    }
};

TEST(JobAnswerTargets, AnAnswerableQuestionNamesItsRunActionAndConversation)
{
    AnswerWorld world;
    const JobAnswerCheck plain = world.check();
    // The message after << is evaluated just when the assertion fails, so reading plain.error is
    // fine here even though a successful check has no error.
    ASSERT_TRUE(plain.target) << plain.error->description().toStdString();
    EXPECT_EQ(plain.target->asking.id, world.asking.id);
    EXPECT_EQ(plain.target->action.id, world.action.id);
    EXPECT_EQ(plain.target->sessionId, QStringLiteral("session-1"));

    AnswerWorld tree;
    tree.useWorktree();
    const JobAnswerCheck worktree = tree.check();
    ASSERT_TRUE(worktree.target) << worktree.error->description().toStdString();

    // The runner's copy decides, not the value handed in.
    AnswerWorld stale;
    // The value handed in says new_ while the stored question says running. The result is
    // itemRunning, which can come from the stored copy alone.
    stale.handed = stale.question;
    stale.handed->status = JobItemStatus::new_;
    stale.question.status = JobItemStatus::running;
    const JobAnswerCheck running = stale.check();
    EXPECT_EQ(running.error, JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::itemRunning));
}

// One way to make the question unanswerable: `change` edits a fresh AnswerWorld before the check,
// and `text` is the whole sentence expected, compared exactly.
struct RefusalCase {
    const char *name;
    std::function<void(AnswerWorld &)> change;
    const char *text;
};

class JobAnswerRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JobAnswerRefusals, Sentence)
{
    AnswerWorld world;
    GetParam().change(world);
    const JobAnswerCheck check = world.check();
    // A refusal has an error and no target. Both are asserted before the sentence is compared,
    // because the next line reads through check.error.
    ASSERT_FALSE(check.target);
    ASSERT_TRUE(check.error);
    EXPECT_EQ(check.error->description(), QString::fromUtf8(GetParam().text));
}

// Shared by five cases: a missing project, a moved folder, the switch to a worktree, chosen
// servers and no application. For chosen servers, even setting an empty list differs from having
// no list set.
const char *const settingsChangedText =
    "The action's settings or folder changed since it asked, so the answer can't continue that run.";

// Some cases break two things at once to pin which check comes first. For example, a running run
// without a conversation id is reported as in use, not as a lost conversation. The names become
// part of the test names, so they have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, JobAnswerRefusals,
    ::testing::Values(
        RefusalCase{"notQuestionEvenWhenClosed",
                    [](AnswerWorld &w) {
                        // The question is both turned into a note and closed. The sentence about
                        // the type is expected, so the type is checked before the status.
                        w.question.type = JobItemType::note;
                        w.question.status = JobItemStatus::done;
                    },
                    "Only a question takes an answer."},
        RefusalCase{"done", [](AnswerWorld &w) { w.question.status = JobItemStatus::done; },
                    "The question is done, so it takes no answer."},
        RefusalCase{"dismissed", [](AnswerWorld &w) { w.question.status = JobItemStatus::dismissed; },
                    "The question is dismissed, so it takes no answer."},
        RefusalCase{"askedByTheJobItself", [](AnswerWorld &w) { w.asking.actionId.reset(); },
                    "The job's own run asked this, so there is no action run to continue. Run the job again instead."},
        RefusalCase{"askingRunGone", [](AnswerWorld &w) { w.question.lastRunId = QUuid::createUuid(); },
                    "The job's own run asked this, so there is no action run to continue. Run the job again instead."},
        RefusalCase{"actionTurnedIntoCall", [](AnswerWorld &w) { w.job.actions[0].kind = JobActionKind::call; },
                    "The job no longer has the action that asked this."},
        RefusalCase{"notApproved", [](AnswerWorld &w) { w.approved = false; },
                    "The job changed since you approved it. Review it first."},
        RefusalCase{"harnessChanged", [](AnswerWorld &w) { w.job.harness = AgentType(QStringLiteral("grok")); },
                    "Grok can't continue a job's conversation with the run's own sandbox, so Bramblet doesn't "
                    "answer its questions."},
        RefusalCase{"unknownHarness",
                    [](AnswerWorld &w) {
                        // Both the job and the asking run get the same name, so the harness did
                        // not change between them. What is left to refuse is that the registry
                        // can't continue it, and the sentence shows the raw name.
                        w.job.harness = AgentType(QStringLiteral("mystery"));
                        w.asking.harness = AgentType(QStringLiteral("mystery"));
                    },
                    "mystery can't continue a job's conversation with the run's own sandbox, so Bramblet doesn't "
                    "answer its questions."},
        RefusalCase{"projectGone", [](AnswerWorld &w) { w.projectRoot.clear(); }, settingsChangedText},
        RefusalCase{"folderMoved", [](AnswerWorld &w) { w.projectRoot = QStringLiteral("/elsewhere/shop"); },
                    settingsChangedText},
        RefusalCase{"switchedToWorktree",
                    [](AnswerWorld &w) {
                        // Edits the action and copies it into the job without a new hash, so the
                        // stored hash still describes the action without a worktree.
                        w.action.usesWorktree = true;
                        w.job.actions = {w.action};
                    },
                    settingsChangedText},
        RefusalCase{"serversChosen", [](AnswerWorld &w) { w.job.actions[0].mcpServers = QList<JobMCPServer>{}; },
                    settingsChangedText},
        RefusalCase{"withoutApplication", [](AnswerWorld &w) { w.hasApplication = false; }, settingsChangedText},
        RefusalCase{"worktreesOffEvenWhenGone",
                    [](AnswerWorld &w) {
                        // Two things are wrong, the setting is off and the folder is missing. The
                        // sentence about the setting wins, as it is the one the user can act on.
                        w.useWorktree();
                        w.worktreesEnabled = false;
                        QDir(w.question.worktree->path).removeRecursively();
                    },
                    "Run in a Worktree needs Worktrees on in Settings → Experimental"},
        RefusalCase{"worktreeFolderGone",
                    [](AnswerWorld &w) {
                        // useWorktree() comes first: it creates the folder and fills the optional
                        // worktree that the next line reads through.
                        w.useWorktree();
                        QDir(w.question.worktree->path).removeRecursively();
                    },
                    "The worktree is gone"},
        RefusalCase{"worktreeNeverMade",
                    [](AnswerWorld &w) {
                        w.useWorktree();
                        // The folder still exists here. An empty git directory in the record is
                        // enough for the worktree to count as gone.
                        w.question.worktree->gitDirectory.clear();
                    },
                    "The worktree is gone"},
        RefusalCase{"worktreeOnAnotherBranch",
                    [](AnswerWorld &w) {
                        w.useWorktree();
                        // Just the question's copy changes, so it no longer agrees with the branch
                        // in the asking run's record, although path and folder are as before.
                        w.question.worktree->branch = QStringLiteral("job/deps/other");
                    },
                    "The worktree is gone"},
        RefusalCase{"askingStillRunsWithoutConversation",
                    [](AnswerWorld &w) {
                        w.asking.state = JobRunState::running;
                        w.asking.sessionId.reset();
                    },
                    "Another run is using the conversation now."},
        RefusalCase{"askingQueued", [](AnswerWorld &w) { w.asking.state = JobRunState::queued; },
                    "Another run is using the conversation now."},
        RefusalCase{"noConversationId", [](AnswerWorld &w) { w.asking.sessionId = QString(); },
                    "The conversation of the run that asked isn't on this computer anymore."},
        RefusalCase{"conversationGone", [](AnswerWorld &w) { w.conversationAvailable = false; },
                    "The conversation of the run that asked isn't on this computer anymore."},
        RefusalCase{"answerRunQueued", [](AnswerWorld &w) { w.sessionsInUse.insert(QStringLiteral("session-1")); },
                    "Another run is using the conversation now."},
        RefusalCase{"openInPane", [](AnswerWorld &w) { w.panes.insert(QStringLiteral("session-1")); },
                    "The conversation is open in a pane."}),
    caseName);

TEST(JobAnswerTargets, NoWorktreeChecksForAQuestionAskedWithoutOne)
{
    AnswerWorld world;
    // The path doesn't exist and worktrees are switched off, which would each refuse a worktree
    // question. The asking run has no worktree, so neither matters and the answer still has a
    // target.
    JobItemWorktree stray;
    stray.path = QStringLiteral("/nowhere/at/all");
    world.question.worktree = stray;
    world.worktreesEnabled = false;
    EXPECT_TRUE(world.check().target);
}

TEST(JobAnswerTargets, AnswerTextAndLimits)
{
    // Line separators, no-break spaces and CR LF are stripped at both ends, while the line break
    // and the indentation inside the answer stay as typed.
    EXPECT_EQ(trimmedAnswer(QStringLiteral(" \t\n\u2028yes\n  please\u00A0\r\n")), QStringLiteral("yes\n  please"));
    EXPECT_TRUE(trimmedAnswer(QStringLiteral("\u2029 \t\n")).isEmpty());
    // U+20AC takes three bytes in UTF-8, so 2731 × 3 = 8193, one byte over 8192.
    EXPECT_EQ(QString(2731, QChar(0x20AC)).toUtf8().size(), 8193); // fewer than 8192 characters, too many bytes

    JobLimits asked{30, 2.0};
    JobLimits job{10, std::nullopt};
    // Each limit is decided on its own: 30 against 10 gives 10, and 2.0 against no limit gives
    // 2.0. An unset limit thus loses to a set one, and stays unset when neither side has it.
    EXPECT_EQ(stricterLimits(asked, job), (JobLimits{10, 2.0}));
    EXPECT_EQ(stricterLimits(asked, JobLimits{60, 5.0}), (JobLimits{30, 2.0}));
    EXPECT_EQ(stricterLimits(JobLimits{30, std::nullopt}, JobLimits{30, std::nullopt}), (JobLimits{30, std::nullopt}));

    JobItem parent;
    parent.key = QStringLiteral("epic");
    parent.title = QStringLiteral("Epic");
    JobItem child;
    child.key = QStringLiteral("task");
    child.title = QStringLiteral("Task");
    child.fields.insert(QStringLiteral("a"), QStringLiteral("b"));
    // The input takes its key and fields from the child and carries the parent along separately,
    // so the parent's key doesn't replace the child's. Without a parent, input.parent stays empty.
    const JobActionInput input = jobActionInputFor(child, parent);
    EXPECT_EQ(input.key, QStringLiteral("task"));
    EXPECT_EQ(input.fields.value(QStringLiteral("a")), QStringLiteral("b"));
    ASSERT_TRUE(input.parent);
    EXPECT_EQ(input.parent->key, QStringLiteral("epic"));
    EXPECT_FALSE(jobActionInputFor(child, std::nullopt).parent);
}

} // namespace
