// The runner's item operations on a fixture profile with real git and a fake agent on the login
// PATH: the refusals before an action run starts, an action run that changes a worktree and gives it
// to a diff item, Mark Reviewed and Reject, decisions counted over repeated rounds until automatic
// runs go off, answers to questions, and leftover worktrees refreshed and removed.

#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"

#include "job_runner/JobRunnerTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace bramblet {
namespace {

using test::TempDir;
using test::waitUntil;

// The fake agent: what it does is chosen by a word in the action's prompt.
const char kItemsFakeClaude[] = R"SH(#!/bin/sh
log="$HOME/item-agents/log"
mkdir -p "$log"
printf '%s\n' "$@" > "$log/$BRAMBLET_JOB_RUN_ID.argv"
pwd > "$log/$BRAMBLET_JOB_RUN_ID.cwd"
echo '{"type":"system","subtype":"init","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","mcp_servers":[]}'
case "$*" in
*mode=edit*)
    echo "changed by the agent" >> README
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Edited","items":[{"title":"Bumped","state":"todo","type":"diff","key":"bump"}]}}'
    ;;
*mode=ask*)
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Asked","items":[{"title":"Which version?","state":"todo","type":"question","key":"ask","text":"4 or 5?"}]}}'
    ;;
*)
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Nothing","items":[]}}'
    ;;
esac
)SH";

QString itemsGit(const QString &folder, const QStringList &arguments)
{
    QStringList all{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                    QStringLiteral("-c"), QStringLiteral("user.email=test@example.com"),
                    QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"),
                    QStringLiteral("-C"), folder};
    all += arguments;
    const test::ProgramResult result = test::runProgram(QStringLiteral("git"), all);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
    return QString::fromUtf8(result.out).trimmed();
}

QByteArray itemsRead(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template<typename T>
T itemsAwait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void itemsAwaitFuture(QFuture<void> future)
{
    auto wait = [](QFuture<void> f) -> QCoro::Task<> {
        if (!f.isFinished()) {
            co_await f;
        }
    };
    QCoro::waitFor(wait(std::move(future)));
}

class JobRunnerItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        JobWorktree::resetKnownWorktrees();
        const QString home = test::testHome();
        QDir(home + QStringLiteral("/item-agents")).removeRecursively();
        QDir().mkpath(home + QStringLiteral("/item-agents/bin"));
        const QString fake = home + QStringLiteral("/item-agents/bin/claude");
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kItemsFakeClaude);
        file.close();
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile profile(home + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("export PATH=\"$HOME/item-agents/bin:$PATH\"\n");
        profile.close();

        // The project: a real repository.
        m_repo = QFileInfo(m_profile.path()).canonicalFilePath() + QStringLiteral("/projects/shop");
        QDir().mkpath(m_repo);
        itemsGit(m_repo, {QStringLiteral("init"), QStringLiteral("-q")});
        itemsGit(m_repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        itemsGit(m_repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.com")});
        QFile readme(m_repo + QStringLiteral("/README"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("hello\n");
        readme.close();
        itemsGit(m_repo, {QStringLiteral("add"), QStringLiteral("-A")});
        itemsGit(m_repo,
                 {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});

        JobRunner::Options options;
        options.jobsFolder = m_profile.filePath(QStringLiteral("jobs"));
        options.harnesses = &m_harnesses.registry();
        options.environment = JobEnvironment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                             {QStringLiteral("USER"), QStringLiteral("tester")},
                                             {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        options.interruptGraceSeconds = 1;
        options.stopGraceSeconds = 2;
        m_runner = std::make_unique<JobRunner>(options);
        m_runner->configure(true, JobRunner::builtInCodeFilePatterns(), 50);
        m_runner->sandboxIsAvailable = [] { return true; };
        m_runner->isConversationAvailable = [](const QString &, const QString &) { return true; };
        JobRunner::Application app;
        app.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            if (m_job.id == id) {
                return m_job;
            }
            return std::nullopt;
        };
        app.allJobs = [this] { return QList<Job>{m_job}; };
        app.jobFolder = [this](const Job &) -> std::optional<QString> {
            return m_hasProject ? std::optional(m_repo) : std::nullopt;
        };
        app.approvalStatus = [this](const Job &) {
            return m_confirmed ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
        };
        app.updateJob = [this](const Job &job, JobActor, const QString &) { m_job = job; };
        app.apiTokenPath = [this] { return m_profile.filePath(QStringLiteral("api-token")); };
        m_runner->setApplication(app);

        m_job.id = QUuid::createUuid();
        m_job.name = QStringLiteral("Deps");
        m_job.harness = AgentType(QStringLiteral("claude"));
        m_job.prompt = QStringLiteral("Look.");
        JobAction fix;
        fix.id = QUuid::createUuid();
        fix.name = QStringLiteral("Fix");
        fix.prompt = QStringLiteral("Fix it. mode=edit");
        fix.usesWorktree = true;
        JobAction ask = fix;
        ask.id = QUuid::createUuid();
        ask.name = QStringLiteral("Ask");
        ask.prompt = QStringLiteral("Ask first. mode=ask");
        ask.usesWorktree = false;
        JobAction plain = ask;
        plain.id = QUuid::createUuid();
        plain.name = QStringLiteral("Note");
        plain.prompt = QStringLiteral("Just look.");
        plain.runsAutomatically = true;
        JobAction call;
        call.id = QUuid::createUuid();
        call.name = QStringLiteral("Send");
        call.kind = JobActionKind::call;
        m_job.actions = {fix, ask, plain, call};
    }

    void TearDown() override
    {
        if (m_runner) {
            m_runner->stopAllRuns();
        }
        m_runner.reset();
    }

    JobAction action(const QString &name) const { return *m_job.actionNamed(name); }

    JobItem storedItem(const QString &key, JobItemStatus status = JobItemStatus::new_)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = m_job.id;
        item.key = key;
        item.title = key;
        item.status = status;
        item.actions = {QStringLiteral("Fix"), QStringLiteral("Ask"), QStringLiteral("Note")};
        item.createdAt = QDateTime::currentDateTimeUtc();
        item.updatedAt = item.createdAt;
        m_runner->storeItem(item);
        return item;
    }

    JobActionInput inputOf(const JobItem &item) const
    {
        JobActionInput input;
        input.key = item.key;
        input.title = item.title;
        return input;
    }

    JobItem itemNow(const JobItem &item) const { return m_runner->itemWithId(m_job.id, item.id).value_or(JobItem()); }
    JobRun runNow(const QUuid &id) const { return m_runner->runWithId(id).value_or(JobRun()); }

    bool waitEnded(const QUuid &runId) const
    {
        return waitUntil([&] { return hasEnded(runNow(runId).state) && !m_runner->activeRuns().contains(runId); },
                         20000);
    }

    QString actionStartRefusal(const std::function<void()> &start) const
    {
        try {
            start();
        } catch (const JobRunner::ActionStartError &error) {
            return error.description();
        } catch (const JobStartRefusal &error) {
            return QStringLiteral("refusal: ") + error.description();
        }
        return QStringLiteral("started");
    }

    TempDir m_profile;
    test::TestHarnesses m_harnesses;
    QString m_repo;
    bool m_hasProject = true;
    bool m_confirmed = true;
    Job m_job;
    std::unique_ptr<JobRunner> m_runner;
};

TEST_F(JobRunnerItems, StartChecksComeInTheirOrderAndWriteNothing)
{
    const JobItem item = storedItem(QStringLiteral("lodash"));
    const auto start = [&](const JobAction &act, const std::optional<QString> &note = std::nullopt,
                           std::optional<JobItem> on = std::nullopt) {
        return actionStartRefusal([&] {
            m_runner->startActionRun(act, m_job, on.value_or(item), inputOf(item), note, false, JobRunTrigger::item);
        });
    };
    EXPECT_EQ(start(action(QStringLiteral("Send")), QString(9000, u'x')),
              QStringLiteral("Send is a closing call; the user approves it in Bramblet."));
    EXPECT_EQ(start(action(QStringLiteral("Ask")), QString(2731, QChar(0x20AC))),
              QStringLiteral("The note is longer than 8 KB"));

    // The runner's copy decides: a stale value handed in as new.
    JobItem running = itemNow(item);
    running.status = JobItemStatus::running;
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))), QStringLiteral("An action is already running on this item"));
    running.status = JobItemStatus::dismissed;
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))), QStringLiteral("The item is dismissed, so no action runs on it"));
    running.status = JobItemStatus::waiting;
    running.codeFilesChanged = {QStringLiteral("package.json")};
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))),
              QStringLiteral("This worktree changes files that run code. Review them first."));
    running.codeFilesChanged.clear();
    m_runner->storeItem(running);

    m_runner->configure(false, JobRunner::builtInCodeFilePatterns(), 50);
    EXPECT_EQ(start(action(QStringLiteral("Fix"))),
              QStringLiteral("Run in a Worktree needs Worktrees on in Settings → Experimental"));
    m_runner->configure(true, JobRunner::builtInCodeFilePatterns(), 50);
    m_runner->sandboxIsAvailable = [] { return false; };
    EXPECT_TRUE(start(action(QStringLiteral("Fix"))).startsWith(QStringLiteral("Bramblet can't fence the agent")));
    m_runner->sandboxIsAvailable = [] { return true; };
    Job codex = m_job;
    codex.harness = AgentType(QStringLiteral("codex"));
    EXPECT_EQ(actionStartRefusal([&] {
                  m_runner->startActionRun(action(QStringLiteral("Fix")), codex, item, inputOf(item), std::nullopt,
                                           false, JobRunTrigger::item);
              }),
              QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the "
                             "agent's commands from reading files outside the worktree"));

    // Ten worktrees waiting: open items' and active runs' together, one path counted once.
    for (int i = 0; i < 10; ++i) {
        JobItem holder = storedItem(QStringLiteral("held-%1").arg(i), JobItemStatus::waiting);
        JobItemWorktree worktree;
        worktree.path = QStringLiteral("/worktrees/%1").arg(i == 9 ? 8 : i);
        holder.worktree = worktree;
        m_runner->storeItem(holder);
    }
    EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 9);
    m_confirmed = false;
    EXPECT_TRUE(start(action(QStringLiteral("Fix"))).startsWith(QStringLiteral("refusal: ")));
    JobItem tenth = storedItem(QStringLiteral("held-10"), JobItemStatus::new_);
    tenth.worktree = JobItemWorktree{};
    tenth.worktree->path = QStringLiteral("/worktrees/10");
    m_runner->storeItem(tenth);
    EXPECT_EQ(start(action(QStringLiteral("Fix"))), QStringLiteral("10 worktrees of this job wait for review"));
    // An action without a worktree needs none of it.
    EXPECT_TRUE(start(action(QStringLiteral("Ask"))).startsWith(QStringLiteral("refusal: ")));

    EXPECT_TRUE(m_runner->runsForJob(m_job.id).isEmpty());
    EXPECT_EQ(itemNow(item).status, JobItemStatus::waiting);
}

TEST_F(JobRunnerItems, AJobWithoutItsProjectGivesAFailedRunAndSettlesTheItem)
{
    const JobItem item = storedItem(QStringLiteral("gone"));
    m_hasProject = false;
    const JobRun run = m_runner->startActionRun(action(QStringLiteral("Ask")), m_job, item, inputOf(item), std::nullopt,
                                                false, JobRunTrigger::item);
    EXPECT_EQ(run.state, JobRunState::failed);
    EXPECT_EQ(run.errorMessage, QStringLiteral("The folder of the action Ask isn't in any workspace anymore"));
    EXPECT_FALSE(m_runner->activeRuns().contains(run.id));
    EXPECT_NE(itemNow(item).status, JobItemStatus::running);
    EXPECT_EQ(itemNow(item).actionRunIds, QList<QUuid>{run.id});
}

TEST_F(JobRunnerItems, AWorktreeRunGivesItsChangesToTheDiffItemThenMarkReviewedAndReject)
{
    for (int round = 0; round < 2; ++round) {
        const JobItem item = storedItem(QStringLiteral("lodash-%1").arg(round));
        const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                        QStringLiteral("be careful"), false, JobRunTrigger::item);
        ASSERT_TRUE(started.worktree);
        EXPECT_TRUE(started.worktree->branch.startsWith(QStringLiteral("job/deps/lodash-%1-").arg(round)));
        EXPECT_EQ(itemNow(item).status, JobItemStatus::running);
        ASSERT_TRUE(waitEnded(started.id)) << "round " << round;
        ASSERT_TRUE(
            waitUntil([&] { return runNow(started.id).worktree && runNow(started.id).worktree->headCommit; }, 20000));
        const JobRun ended = runNow(started.id);
        EXPECT_EQ(ended.state, JobRunState::finished) << ended.errorMessage.value_or(QString()).toStdString();
        ASSERT_TRUE(ended.worktree);
        EXPECT_EQ(ended.worktree->files.size(), 1);
        EXPECT_EQ(ended.worktree->tests, JobWorktreeTests::notRun);

        // The diff row's item holds the worktree.
        JobItem diff;
        ASSERT_TRUE(waitUntil([&] {
            for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                if (candidate.type == JobItemType::diff && candidate.createdByRunId == started.id &&
                    candidate.worktree) {
                    diff = candidate;
                    return true;
                }
            }
            return false;
        }));
        EXPECT_EQ(diff.worktree->path, ended.worktree->path);
        EXPECT_TRUE(QFileInfo(diff.worktree->path + QStringLiteral("/README")).exists());

        if (round == 0) {
            // The user's own commit in the worktree: not what was reviewed.
            itemsGit(diff.worktree->path,
                     {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                      QStringLiteral("-m"), QStringLiteral("mine")});
            try {
                itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff.id, QDateTime::currentDateTimeUtc()));
                ADD_FAILURE() << "a moved head was marked reviewed";
            } catch (const JobRunner::ItemChangeError &error) {
                EXPECT_EQ(error.kind(), JobRunner::ItemChangeError::Kind::changedSinceRun);
            }
            itemsGit(
                diff.worktree->path,
                {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("HEAD~1")});
            const std::optional<QString> branch =
                itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff.id, QDateTime::currentDateTimeUtc()));
            EXPECT_EQ(branch, diff.worktree->branch);
            EXPECT_EQ(itemNow(diff).status, JobItemStatus::done);
            EXPECT_TRUE(QFileInfo(diff.worktree->path).isDir());
        } else {
            const std::optional<QString> note = itemsAwait(m_runner->rejectWorktreeItem(
                m_job.id, diff.id, true, QStringLiteral("  wrong\nversion "), QDateTime::currentDateTimeUtc()));
            EXPECT_EQ(note, std::nullopt);
            EXPECT_EQ(itemNow(diff).status, JobItemStatus::dismissed);
            EXPECT_EQ(itemNow(diff).reason, QStringLiteral("wrong version"));
            EXPECT_FALSE(QFileInfo::exists(diff.worktree->path));
            EXPECT_TRUE(itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), diff.worktree->branch})
                            .isEmpty());
        }
    }
}

TEST_F(JobRunnerItems, RejectAfterTheUserMovedTheWorktreeDismissesWithANote)
{
    const JobItem item = storedItem(QStringLiteral("moved"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(started.id));
    JobItem diff;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                if (candidate.type == JobItemType::diff && candidate.worktree) {
                    diff = candidate;
                    return true;
                }
            }
            return false;
        },
        20000));
    const QString moved = diff.worktree->path + QStringLiteral("-moved");
    itemsGit(m_repo, {QStringLiteral("worktree"), QStringLiteral("move"), diff.worktree->path, moved});
    const std::optional<QString> note = itemsAwait(
        m_runner->rejectWorktreeItem(m_job.id, diff.id, true, std::nullopt, QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(note, QStringLiteral("The worktree isn't where this item left it"));
    EXPECT_EQ(itemNow(diff).status, JobItemStatus::dismissed);
    EXPECT_EQ(itemNow(diff).note, note);
    EXPECT_TRUE(QFileInfo(moved).isDir());
}

TEST_F(JobRunnerItems, DecisionsCountUntilTheThirdRejectionInARowTurnsAutomaticRunsOff)
{
    JobRun filer;
    filer.id = QUuid::createUuid();
    filer.jobId = m_job.id;
    filer.state = JobRunState::finished;
    filer.actionId = action(QStringLiteral("Note")).id;
    filer.startedAt = QDateTime::currentDateTimeUtc();
    m_runner->saveRun(filer);
    const auto filed = [&](const QString &key) {
        JobItem item = storedItem(key, JobItemStatus::waiting);
        item.type = JobItemType::draft;
        item.text = QStringLiteral("agent text");
        item.filedByActionRun = true;
        item.createdByRunId = filer.id;
        m_runner->storeItem(item);
        return item;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Approve: the edit equal to the agent's text is no edit.
    JobItem first = filed(QStringLiteral("a"));
    m_runner->setEditedText(QStringLiteral("agent text"), m_job.id, first.id);
    EXPECT_EQ(itemNow(first).editedText, std::nullopt);
    m_runner->setEditedText(QStringLiteral("mine"), m_job.id, first.id);
    EXPECT_EQ(m_runner->approveItem(m_job.id, first.id, now), QStringLiteral("mine"));
    EXPECT_EQ(itemNow(first).decision->kind, JobItemDecision::Kind::approvedEdited);
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(filer.actionId.value()).approvedEdited, 1);

    // Rejections over rounds; an approval in between resets the count.
    const auto reject = [&](const QString &key) {
        JobItem item = filed(key);
        item.status = JobItemStatus::dismissed;
        item.decision = JobItemDecision{JobItemDecision::Kind::dismissed, now};
        m_runner->storeItem(item);
        m_runner->recordDecisionForAction(item);
    };
    reject(QStringLiteral("r1"));
    reject(QStringLiteral("r2"));
    EXPECT_EQ(m_runner->approveItem(m_job.id, filed(QStringLiteral("ok")).id, now), QStringLiteral("agent text"));
    reject(QStringLiteral("r3"));
    reject(QStringLiteral("r4"));
    EXPECT_TRUE(m_job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
    reject(QStringLiteral("r5"));
    EXPECT_FALSE(m_job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
    const JobActionRecord record = m_runner->store().state(m_job.id).actionRecord(filer.actionId.value());
    EXPECT_EQ(record.rejected, 5);
    EXPECT_EQ(record.rejectionsInARow, 0);

    // Reopen, seen twice, snooze.
    const JobItem reopened = *m_runner->reopenItem(m_job.id, first.id, now);
    EXPECT_EQ(reopened.status, JobItemStatus::waiting);
    EXPECT_EQ(reopened.decision, std::nullopt);
    try {
        m_runner->reopenItem(m_job.id, first.id, now);
        ADD_FAILURE() << "an open item was reopened";
    } catch (const JobItemReopenRefusal &refusal) {
        EXPECT_EQ(refusal.description(), QStringLiteral("This item is already open."));
    }
    m_runner->markItemsSeen({first.id}, now);
    m_runner->markItemsSeen({first.id}, now.addSecs(60));
    EXPECT_EQ(itemNow(first).seenAt, now);
    m_runner->snoozeItem(m_job.id, first.id, now.addDays(1));
    EXPECT_EQ(itemNow(first).snoozedUntil, now.addDays(1));
    m_runner->snoozeItem(m_job.id, first.id, std::nullopt);
    EXPECT_EQ(itemNow(first).snoozedUntil, std::nullopt);

    // A running item can't be approved.
    JobItem busy = itemNow(first);
    busy.status = JobItemStatus::running;
    m_runner->storeItem(busy);
    EXPECT_THROW(m_runner->approveItem(m_job.id, first.id, now), JobRunner::ItemChangeError);
}

TEST_F(JobRunnerItems, AnAnswerContinuesTheAskingConversationOnce)
{
    const JobItem item = storedItem(QStringLiteral("asked"));
    const JobRun asking = m_runner->startActionRun(action(QStringLiteral("Ask")), m_job, item, inputOf(item),
                                                   std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(asking.id));
    EXPECT_EQ(runNow(asking.id).state, JobRunState::finished);
    JobItem question;
    ASSERT_TRUE(waitUntil([&] {
        for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
            if (candidate.type == JobItemType::question) {
                question = candidate;
                return true;
            }
        }
        return false;
    }));
    ASSERT_EQ(question.lastRunId, asking.id);

    try {
        itemsAwait(m_runner->answerQuestion(question, QStringLiteral(" \n\t"), m_job));
        ADD_FAILURE() << "an empty answer went";
    } catch (const JobRunner::AnswerError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The answer is empty."));
    }
    const JobRun answer = itemsAwait(m_runner->answerQuestion(question, QStringLiteral("  version 5\n"), m_job));
    EXPECT_EQ(answer.trigger, JobRunTrigger::answer);
    EXPECT_EQ(answer.answersRunId, asking.id);
    EXPECT_EQ(answer.sessionId, runNow(asking.id).sessionId);
    ASSERT_TRUE(answer.answer);
    EXPECT_EQ(answer.answer->answer, QStringLiteral("version 5"));
    const JobItem answered = m_runner->itemWithId(m_job.id, question.id).value_or(JobItem());
    ASSERT_TRUE(answered.answer);
    EXPECT_EQ(answered.answer->text, QStringLiteral("version 5"));
    EXPECT_TRUE(answered.actionRunIds.contains(answer.id));

    // A second send while the first answer works is refused.
    try {
        itemsAwait(m_runner->answerQuestion(question, QStringLiteral("again"), m_job));
        ADD_FAILURE() << "a second answer went";
    } catch (const JobRunner::AnswerError &error) {
        EXPECT_TRUE(error.kind() == JobRunner::AnswerError::Kind::itemRunning ||
                    error.kind() == JobRunner::AnswerError::Kind::conversationInUse);
    }
    ASSERT_TRUE(waitEnded(answer.id));
    const QString argv = QString::fromUtf8(itemsRead(test::testHome() + QStringLiteral("/item-agents/log/") +
                                                     jobIdText(answer.id) + QStringLiteral(".argv")));
    EXPECT_TRUE(argv.contains(runNow(asking.id).sessionId.value_or(QStringLiteral("?"))));
    EXPECT_TRUE(argv.contains(QStringLiteral("version 5")));
}

TEST_F(JobRunnerItems, LeftoverWorktreesAreRefreshedAndRemovedOverRounds)
{
    for (int round = 0; round < 2; ++round) {
        const JobItem item = storedItem(QStringLiteral("left-%1").arg(round));
        const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                        std::nullopt, false, JobRunTrigger::item);
        ASSERT_TRUE(waitEnded(started.id));
        JobItem diff;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                    if (candidate.type == JobItemType::diff && candidate.createdByRunId == started.id &&
                        candidate.worktree) {
                        diff = candidate;
                        return true;
                    }
                }
                return false;
            },
            20000));
        itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
        EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty()) << "round " << round;
        EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);

        // Dismissed without Reject: the worktree stays and shows as left over.
        diff.status = JobItemStatus::dismissed;
        m_runner->storeItem(diff);
        itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
        ASSERT_EQ(m_runner->leftoverWorktrees().size(), 1) << "round " << round;
        const JobItemWorktree leftover = m_runner->leftoverWorktrees().first();
        EXPECT_EQ(leftover.files.size(), 1); // the run's record, with its changed file
        EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);

        // A stale entry is refused; the listed one goes, its branch stays.
        JobItemWorktree stale = leftover;
        stale.headCommit = QStringLiteral("0000");
        EXPECT_THROW(itemsAwait(m_runner->removeLeftoverWorktree(stale)), JobWorktreeError);
        itemsAwait(m_runner->removeLeftoverWorktree(leftover));
        EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(leftover.path));
        EXPECT_FALSE(itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), leftover.branch}).isEmpty());
    }
}

} // namespace
} // namespace bramblet
