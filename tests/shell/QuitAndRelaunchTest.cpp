// Quitting with running services (SIGTERM to every group at once, a bounded grace, SIGKILL only for
// what is left, the state saved with the services still marked as running), the question while job
// runs are active, and the relaunch helper's bounded wait that a refused quit ends.

#include "config/ApplicationUserDefaults.h"
#include "model/ConfirmationRequest.h"
#include "shell/AppDelegate.h"
#include "shell/RelaunchHelper.h"
#include "shell/ServiceGroupStopper.h"
#include "state/StateHarness.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Callers poll this through waitUntil, since a signalled group can take a moment to vanish.
bool groupGone(qint32 group)
{
    return !ProcessGroups::machine()->hasLiveMember(group);
}

// Gone, or a zombie waiting for whoever adopted it.
bool processGone(qint64 pid)
{
    // The stat line reads "pid (command) state ...", and the command may itself hold spaces or
    // brackets, so the state is looked for after the last ")". In "4242 (sh) Z 1" that bracket is
    // at 8 and the state at 10.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // A process that vanishes between the open and the read leaves no bracket to find, which
    // counts as gone too.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// A process group of its own running `script` under sh.
struct GroupProcess {
    QProcess process;
    explicit GroupProcess(const QString &script)
    {
        // Runs in the child between fork and exec, so only async-signal-safe calls belong here.
        // The child becomes leader of a new group whose id is its own pid; otherwise it would
        // share the test's group, and signalling that group would hit the test itself.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        process.waitForStarted(5000);
    }
    ~GroupProcess()
    {
        // The state check matters: once the process has ended, processId() is 0, and kill with a
        // negated 0 signals the caller's own group. The negative id reaches the shell's sleep
        // children as well as the shell.
        if (process.state() != QProcess::NotRunning) {
            ::kill(-qint32(process.processId()), SIGKILL);
        }
        process.waitForFinished(5000);
    }
    // Equals the pid only because the child modifier made the shell a group leader. It is 0 after
    // the process has ended, so tests read it while the shell is still running.
    qint32 group() const { return qint32(process.processId()); }
    qint64 pid = 0;
};

// One shell leaves on SIGTERM and one ignores it, so after the 400 ms grace just the second may
// need SIGKILL. The marker file proves that the first ran its trap and was not simply killed.
TEST(ServiceGroupStopper, TermsEveryGroupAtOnceAndKillsOnlyWhatOutlivesTheGrace)
{
    TempDir dir;
    const QString marker = dir.filePath(QStringLiteral("polite"));
    // Each says "ready" once its trap is in place.
    GroupProcess polite(
        QStringLiteral("trap 'echo term > \"%1\"; exit 0' TERM; echo ready; while :; do sleep 0.05; done").arg(marker));
    // An ignored signal stays ignored across exec, so the sleep children survive SIGTERM along
    // with their shell.
    GroupProcess stubborn(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
    // A SIGTERM that came before the trap was set would end either shell by default: no marker
    // from the first, and nothing left to kill in the second.
    ASSERT_TRUE(polite.process.waitForReadyRead(kProgramDeadlineMs));
    ASSERT_TRUE(stubborn.process.waitForReadyRead(kProgramDeadlineMs));
    const qint32 a = polite.group();
    const qint32 b = stubborn.group();

    ServiceGroupStopper stopper({}, 400ms);
    // Group a is passed twice and expected once in the result, in the order first given.
    const auto outcome = QCoro::waitFor(stopper.stop({a, b, a}));
    EXPECT_EQ(outcome.terminated, (QList<qint32>{a, b}));
    EXPECT_EQ(outcome.killed, QList<qint32>{b});
    EXPECT_TRUE(waitUntil([&] { return groupGone(a) && groupGone(b); }));
    EXPECT_EQ(QFile::exists(marker), true);
}

// The real ProcessGroups is replaced by a recorder, so a wrong signal shows up in a list instead
// of hitting the machine.
TEST(ServiceGroupStopper, NeverSignalsOurOwnGroupOrIdsThatAreNoGroup)
{
    struct Recording : ProcessGroups {
        QList<std::pair<qint32, int>> sent;
        int signalGroup(std::int32_t group, int signal) override
        {
            sent.append({group, signal});
            return 0;
        }
        // With no live member reported, nothing outlives the grace and no SIGKILL is due.
        bool hasLiveMember(std::int32_t) const override { return false; }
    };
    auto recording = std::make_shared<Recording>();
    ServiceGroupStopper stopper(recording, 100ms);
    // Group signals go to kill with the id negated, which makes these ids dangerous: 0 means the
    // caller's group, 1 every process it may signal, and -5 becomes the single process 5. The
    // test's own group would take the test down. Just 4242 is an ordinary group.
    const auto outcome = QCoro::waitFor(stopper.stop({0, 1, -5, qint32(::getpgrp()), 4242}));
    EXPECT_EQ(outcome.terminated, QList<qint32>{4242});
    EXPECT_TRUE(outcome.killed.isEmpty());
    EXPECT_EQ(recording->sent, (QList<std::pair<qint32, int>>{{4242, SIGTERM}}));
}

// ---- The delegate's quit over a real application state with real services

class QuitSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The inner block ends the seed before make() builds the state, so the setting is
            // already in the profile when load() runs.
            auto seed = harness.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        harness.make();
        harness.load();
        StateHarness::settle();
    }
    AppDelegate::Options options()
    {
        // Leaving the application only sets a flag, so the test process lives on to check the
        // result. The callbacks capture the fixture, and `answer` is read when the question comes,
        // so a test can change it between two requests on one delegate.
        AppDelegate::Options o;
        o.testRun = false;
        o.quitGrace = 500ms;
        o.exitApplication = [this] { exited = true; };
        o.ask = [this](const ConfirmationRequest &request) {
            asked.append(request.title + u'|' + request.message.value_or(QString()));
            return answer;
        };
        return o;
    }
    bool running(const QUuid &id) const
    {
        return harness.state->viewModel(id) && harness.state->viewModel(id)->project().state == ProcessState::running;
    }

    StateHarness harness;
    bool exited = false;
    QStringList asked;
    // The index of the chosen button in the request: 0 is "Quit", 1 is "Cancel", and no value
    // means the question closed without a choice.
    std::optional<int> answer = 0;
};

TEST_F(QuitSequence, RunningServicesGetTermFirstAndTheStateIsSavedForTheNextLaunch)
{
    const QString marker = harness.dir.filePath(QStringLiteral("polite-got-term"));
    // A prefix, completed in each script: the polite service touches "ready-a", the stubborn one
    // "ready-b".
    const QString ready = harness.dir.filePath(QStringLiteral("ready-"));
    // Each leaves a ready mark once its trap is in place.
    Service polite = makeService(
        QStringLiteral("polite"),
        QStringLiteral("trap 'echo term > \"%1\"; exit 0' TERM; touch \"%2a\"; while :; do sleep 0.05; done")
            .arg(marker, ready));
    Service stubborn =
        makeService(QStringLiteral("stubborn"),
                    QStringLiteral("trap '' TERM; touch \"%1b\"; while :; do sleep 0.05; done").arg(ready));
    harness.state->addWorkspace(makeWorkspace(QStringLiteral("W"), {polite, stubborn}));
    ASSERT_TRUE(QCoro::waitFor(harness.state->startService(polite.id)));
    ASSERT_TRUE(QCoro::waitFor(harness.state->startService(stubborn.id)));
    // The running state alone is not enough, because a service can count as running before its
    // shell has set the trap.
    ASSERT_TRUE(waitUntil([&] {
        return running(polite.id) && running(stubborn.id) && QFile::exists(ready + u'a') && QFile::exists(ready + u'b');
    }));
    // Copied before the quit, because the saved state is expected to hold no groups afterwards.
    const QMap<QUuid, qint32> groups = harness.state->configManager().transientState().lastKnownPids;
    ASSERT_EQ(groups.size(), 2);

    AppDelegate delegate(*harness.state, options());
    // Returns before the services have stopped; the end of the quit is seen through `exited`.
    ASSERT_TRUE(delegate.requestQuit());
    EXPECT_FALSE(delegate.requestQuit()) << "a second request while quitting is refused";
    ASSERT_TRUE(waitUntil([&] { return exited; }, kProgramDeadlineMs));

    EXPECT_TRUE(asked.isEmpty()) << "running services never cause a question";
    ASSERT_TRUE(delegate.lastStop().has_value());
    // Compared as sets, since the map is ordered by random service ids and the order of stopping
    // is not the point here.
    EXPECT_EQ(QSet<qint32>(delegate.lastStop()->terminated.cbegin(), delegate.lastStop()->terminated.cend()),
              QSet<qint32>(groups.cbegin(), groups.cend()));
    EXPECT_EQ(delegate.lastStop()->killed, QList<qint32>{groups.value(stubborn.id)});
    EXPECT_TRUE(QFile::exists(marker)) << "the polite service saw SIGTERM";
    for (qint32 group : groups) {
        EXPECT_TRUE(waitUntil([&] { return groupGone(group); })) << group;
    }

    // What the next launch reads: no groups left to reap, both services marked as running.
    ProfileSeed reread(harness.root(), &harness.defaults);
    // A second manager over the same root reads what was stored, not what the running state still
    // has in memory.
    const TransientState saved = reread.manager->transientState();
    EXPECT_TRUE(saved.lastKnownPids.isEmpty());
    // The false default makes a missing entry fail the check just like a service marked as
    // stopped.
    EXPECT_TRUE(saved.projectRunningState.value(polite.id, false));
    EXPECT_TRUE(saved.projectRunningState.value(stubborn.id, false));
}

TEST_F(QuitSequence, ActiveJobRunsAskFirstAndCancelKeepsEverythingRunning)
{
    Service service = makeService(QStringLiteral("api"));
    harness.state->addWorkspace(makeWorkspace(QStringLiteral("W"), {service}));
    ASSERT_TRUE(QCoro::waitFor(harness.state->startService(service.id)));
    int stops = 0;
    AppDelegate::Options o = options();
    // Two active runs of one job, which the question must name once and in the singular.
    o.activeJobNames = [] { return QStringList{QStringLiteral("Nightly"), QStringLiteral("Nightly")}; };
    o.stopAllRunsForQuit = [&] { ++stops; };
    answer = 1; // "Cancel"
    AppDelegate delegate(*harness.state, o);
    EXPECT_FALSE(delegate.requestQuit());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Nightly is running.|Quitting Bramblet stops the run.")});
    // The runs may be stopped only after the user agrees, so a refused quit leaves the count at
    // zero.
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(delegate.isTerminating());
    EXPECT_TRUE(running(service.id));

    // A closed question counts as a refusal, and two refusals in a row must still leave the
    // delegate able to quit.
    answer = std::nullopt; // the panel closed without a choice
    EXPECT_FALSE(delegate.requestQuit());
    answer = 0; // "Quit"
    EXPECT_TRUE(delegate.requestQuit());
    // Checked without waiting: the runs are stopped inside requestQuit, by one call however many
    // names were listed.
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(waitUntil([&] { return exited; }, kProgramDeadlineMs));
}

struct QuitTextCase {
    const char *name;
    QStringList jobs;
    QString title;
    QString message;
};

class QuitTexts : public ::testing::TestWithParam<QuitTextCase> {};

TEST_P(QuitTexts, NameTheJobsSortedAndOnce)
{
    // The count covers distinct names: Nightly twice gives the one-job wording, while B and A give
    // "2 jobs" and the list "A, B".
    const ConfirmationRequest request = AppDelegate::quitRequest(GetParam().jobs);
    EXPECT_EQ(request.title, GetParam().title);
    EXPECT_EQ(request.message.value_or(QString()), GetParam().message);
    ASSERT_EQ(request.buttons.size(), 2);
    // The order is part of the contract, as the answer comes back as an index into these buttons.
    EXPECT_EQ(request.buttons[0].title, QStringLiteral("Quit"));
    EXPECT_EQ(request.buttons[1].title, QStringLiteral("Cancel"));
    EXPECT_EQ(request.buttons[1].role, ConfirmationButton::Role::cancel);
    EXPECT_FALSE(request.selectableMessage);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitTexts,
                         ::testing::Values(QuitTextCase{"OneJob",
                                                        {QStringLiteral("Nightly")},
                                                        QStringLiteral("Nightly is running."),
                                                        QStringLiteral("Quitting Bramblet stops the run.")},
                                           QuitTextCase{"SameJobTwice",
                                                        {QStringLiteral("Nightly"), QStringLiteral("Nightly")},
                                                        QStringLiteral("Nightly is running."),
                                                        QStringLiteral("Quitting Bramblet stops the run.")},
                                           QuitTextCase{"TwoJobsSorted",
                                                        {QStringLiteral("B"), QStringLiteral("A")},
                                                        QStringLiteral("2 jobs are running."),
                                                        QStringLiteral("Quitting Bramblet stops these runs: A, B.")}),
                         caseName);

// ---- The relaunch helper

class Relaunch : public ::testing::Test {
protected:
    // A program that leaves a marker, in a folder whose name needs quoting.
    QString program()
    {
        // The program writes its arguments to the marker, so the file shows both that it ran and
        // what it was given.
        const QString path = dir.write(QStringLiteral("it's here/run.sh"),
                                       QStringLiteral("#!/bin/sh\necho \"$@\" > \"%1\"\n").arg(marker()).toUtf8());
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    QString marker() const { return dir.filePath(QStringLiteral("started")); }
    TempDir dir;
};

// At 600 polls of 0.05 seconds the helper waits up to about 30 seconds, ample time for the test to
// kill the watched process.
TEST_F(Relaunch, StartsTheProgramOnceTheWatchedProcessHasEnded)
{
    QProcess watched;
    watched.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(watched.waitForStarted());
    RelaunchHelper helper;
    RelaunchHelper::Options o;
    o.program = program();
    o.arguments = {QStringLiteral("--from"), QStringLiteral("a 'quoted' word")};
    o.watchedPid = watched.processId();
    o.polls = 600;
    o.intervalSeconds = 0.05;
    ASSERT_TRUE(helper.start(o));
    EXPECT_FALSE(QFile::exists(marker()));
    watched.kill();
    // Reaps the child; until then it would remain a zombie that still holds its pid.
    watched.waitForFinished();
    // The shell creates the file before echo fills it, so existence alone could be seen too early.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker()) && QFile(marker()).size() > 0; }));
    EXPECT_EQ(dir.read(QStringLiteral("started")), QByteArray("--from a 'quoted' word\n"));
}

TEST_F(Relaunch, GivesUpWithoutStartingAnythingWhenTheProcessOutlivesThePolls)
{
    RelaunchHelper helper;
    RelaunchHelper::Options o;
    o.program = program();
    // The test watches itself, a process sure to outlive 3 polls of 0.02 seconds.
    o.watchedPid = QCoreApplication::applicationPid();
    o.polls = 3;
    o.intervalSeconds = 0.02;
    ASSERT_TRUE(helper.start(o));
    ASSERT_TRUE(helper.lastPid().has_value());
    // The helper must have ended before the marker is looked for; otherwise its absence could just
    // mean that the helper was still waiting.
    EXPECT_TRUE(waitUntil([&] { return processGone(*helper.lastPid()); }));
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(QuitSequence, ARefusedQuitEndsTheRelaunchHelperAndForgetsTheRestartMark)
{
    AppDelegate::Options o = options();
    o.activeJobNames = [] { return QStringList{QStringLiteral("Nightly")}; };
    // So many polls that the helper's end below comes from the cancelled quit, not from running
    // out of them.
    o.relaunchPolls = 100000;
    answer = 1;
    AppDelegate delegate(*harness.state, o);
    delegate.relaunch();
    // lastPid() keeps the id after the cancel has emptied pid(), which lets the test follow the
    // process to its end.
    ASSERT_TRUE(delegate.relaunchHelper().lastPid().has_value());
    EXPECT_EQ(delegate.relaunchHelper().pid(), std::nullopt) << "cancelled with the quit";
    const qint64 helper = *delegate.relaunchHelper().lastPid();
    EXPECT_TRUE(waitUntil([&] { return processGone(helper); })) << "the helper ended with the refused quit";
    EXPECT_FALSE(applicationUserDefaults().contains(QLatin1String(AppDelegate::kRestartedFromMenuKey)));
    EXPECT_FALSE(delegate.isTerminating());
}

} // namespace
