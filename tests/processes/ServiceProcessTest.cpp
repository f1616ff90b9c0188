// Service processes end to end: real commands on real pseudo-terminals through the launcher, the
// executor's verdict on every kind of end, stopping a whole process tree, prompts and answers, the
// child's environment, port-conflict recovery against real listeners, automatic restarts on a clock
// the test moves, and the parallel limit of quick commands.

#include "model/Error.h"
#include "model/Json.h"
#include "model/Log.h"
#include "processes/LogBuffer.h"
#include "processes/PTYProcess.h"
#include "processes/ProcessExecutor.h"
#include "processes/ProcessManager.h"
#include "processes/QuickCommandRunners.h"
#include "processes/ServiceViewModel.h"
#include "support/EventLoop.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <unistd.h>

using namespace bramblet;

namespace {

// Short waits for the steps of a stop, because several tests here run children that ignore the
// polite signals and have to be killed after both waits.
ProcessExecutorTiming fastTiming()
{
    ProcessExecutorTiming t;
    t.interruptWaitSeconds = 0.3;
    t.terminateWaitSeconds = 0.3;
    t.sweepIntervalSeconds = 0.05;
    return t;
}

// Options for a manager with the short stop waits and a flush window of 20 ms, so that logged
// output shows up soon after the child prints it.
ProcessManager::Options fastManager()
{
    ProcessManager::Options o;
    o.executorTiming = fastTiming();
    o.flushDelayMs = 20;
    return o;
}

// The description of what a start threw, or nothing when it started.
std::optional<QString> startFailure(QCoro::Task<std::int32_t> task)
{
    // The task is a parameter and not a capture, so it is moved into the coroutine's own frame and
    // lives as long as the coroutine does, whatever happens to the lambda.
    auto run = [](QCoro::Task<std::int32_t> t) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await t;
        } catch (const std::exception &e) {
            // Awaiting a failed start rethrows its exception here, and its description becomes the
            // result. A start that succeeds gives nullopt and its pid is dropped.
            co_return errorDescription(e);
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(run(std::move(task)));
}

// Tells whether a process has ended, counting one that is dead but not yet reaped by its parent.
bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the pid can be signalled.
    if (::kill(pid, 0) != 0) {
        return true;
    }
    // A zombie still answers the call above, but its stat line shows the state Z after the name in
    // brackets, as in "412 (perl) Z 1". When the file cannot be read the answer is false, and
    // callers that poll simply ask again.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// A clock that stands still until the test moves it.
class ManualClock : public ServiceClock {
public:
    QDateTime now() const override { return m_now; }
    // Suspends the caller until advance() reaches the due time, which is fixed now from the
    // clock's present value. Real time plays no part, and even a sleep of zero seconds waits for
    // the next advance().
    QCoro::Task<> sleep(double seconds) override
    {
        auto waiter = std::make_shared<QPromise<void>>();
        // A promise has to be started before it is finished, which advance() does later.
        waiter->start();
        QFuture<void> future = waiter->future();
        m_sleepers.append({m_now.addMSecs(qint64(seconds * 1000)), waiter});
        co_await future;
    }
    // Moves the time first and then wakes every sleeper that is due. A large step wakes a sleeper
    // once, not once per interval: a loop that sleeps one second at a time sees advance(89) as a
    // single jump. Tests turn the event loop afterwards so that the woken coroutines can run.
    void advance(double seconds)
    {
        m_now = m_now.addMSecs(qint64(seconds * 1000));
        // The index moves on only when nothing was removed, because takeAt() shifts the next
        // sleeper into the current place.
        for (qsizetype i = 0; i < m_sleepers.size();) {
            // A sleeper due exactly now is woken too, so a sleep of 2 seconds ends after steps of
            // 1.9 and 0.1.
            if (m_sleepers[i].first <= m_now) {
                // The entry leaves the list before its promise finishes, so a sleep that follows
                // from the wake-up is added to a list that no longer holds the old one.
                m_sleepers.takeAt(i).second->finish();
            } else {
                ++i;
            }
        }
    }
    qsizetype sleeping() const { return m_sleepers.size(); }
    // Whether something sleeps until exactly this far past now: a loop that has finished its tick.
    bool hasSleeperDueIn(double seconds) const
    {
        // The comparison is for equality, so a sleeper due earlier or later does not count. At 89
        // seconds, a loop that has just gone back to sleep for one second is due at 90 and
        // matches.
        const QDateTime due = m_now.addMSecs(qint64(seconds * 1000));
        return std::any_of(m_sleepers.cbegin(), m_sleepers.cend(), [&](const auto &s) { return s.first == due; });
    }

private:
    // A fixed moment in UTC keeps the runs identical and free of clock changes.
    QDateTime m_now = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
    // Each entry pairs a due time with the promise that ends that sleep. The promise is shared
    // with the suspended coroutine.
    QList<std::pair<QDateTime, std::shared_ptr<QPromise<void>>>> m_sleepers;
};

// Stands in for the application around a view model and records what it is told, so tests can
// check events, notifications and failures without showing anything.
struct TestHost : ServiceHost {
    QString shellPath() const override { return QStringLiteral("/bin/sh"); }
    QList<Workspace> workspaces() const override { return spaces; }
    void track(const QString &event, const QVariantMap &values = {}) override
    {
        // The two lists grow together: entry i of eventValues belongs to entry i of events, and
        // QuickRun::valuesOf depends on that.
        events.append(event);
        eventValues.append(values);
    }
    void sendNotification(const QString &title, const QString &, NotificationKind kind,
                          const std::optional<QUuid> &) override
    {
        notifications.append({title, kind});
    }
    void notifyProcessFailure(const QString &name, const QString &, const QString &, ProcessState, const QUuid &,
                              const std::optional<ProcessTermination> &termination) override
    {
        // Name and termination are appended as a pair, so equal indexes describe the same failure.
        failures.append(name);
        terminations.append(termination);
    }
    QList<Workspace> spaces;
    QStringList events;
    QList<QVariantMap> eventValues;
    QList<std::pair<QString, NotificationKind>> notifications;
    QStringList failures;
    QList<std::optional<ProcessTermination>> terminations;
};

// Gives each service an id of its own. The fixed name "web" also appears in the notification title
// that a watchdog test expects.
Service makeService(const QString &command, const QString &folder)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("web");
    s.command = command;
    s.workingDirectory = folder;
    return s;
}

// Reads the lines through a snapshot and returns them as copies, so the result stays the same
// while the buffer goes on filling.
QStringList contents(const LogBuffer &buffer)
{
    QStringList out;
    for (const LogEntry &e : buffer.snapshot().second) {
        out.append(e.content);
    }
    return out;
}

// Matches part of a line, so callers can leave out prefixes and details. It does not tell how
// often the text occurs.
bool logHas(const LogBuffer &buffer, const QString &text)
{
    for (const QString &line : contents(buffer)) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

// One service with its manager, buffer, host and view model.
struct Stack {
    // The view model is built in the body because it needs the folder's path and takes pointers to
    // the manager, buffer and host. It is the last member, so it is destroyed before everything it
    // points to.
    explicit Stack(const QString &command, bool autoRestart = false)
        : manager(fastManager())
        , buffer(1000, 0.01)
    {
        Service s = makeService(command, folder.path());
        s.autoRestart = autoRestart;
        vm = std::make_unique<ServiceViewModel>(s, &manager, &buffer, &host);
        // Set before any start, so that the pauses of restarts, recoveries and the watchdog fall
        // on the manual clock from the beginning.
        vm->setClock(&clock);
    }
    // Ends the child while the view model that receives its reports is still there.
    ~Stack() { manager.stopAll(); }
    test::TempDir folder;
    TestHost host;
    ManualClock clock;
    ProcessManager manager;
    LogBuffer buffer;
    std::unique_ptr<ServiceViewModel> vm;
};

// A run of one command on an executor, recording what it reports.
struct ExecutorRun {
    // Returns only when the start has been answered, so pid is set by the time a test uses the
    // object. A start that throws makes the constructor throw.
    explicit ExecutorRun(const QString &command)
        : executor(std::make_shared<ProcessExecutor>(QUuid::createUuid(), &context, fastTiming()))
    {
        // The empty middle callback is the one for prompts, which these runs do not record.
        executor->setCallbacks(
            {[this](const LogEntry &e) { lines.append(e); }, {}, [this](ProcessState s) { states.append(s); }});
        pid = QCoro::waitFor(executor->start(command, folder.path(), {}, QStringLiteral("/bin/sh")));
    }
    bool ended() const
    {
        // With no state reported yet the run counts as not ended, and the check also keeps last()
        // from being called on an empty list.
        return !states.isEmpty() &&
            (states.last() == ProcessState::stopped || states.last() == ProcessState::failed ||
             states.last() == ProcessState::crashed);
    }
    test::TempDir folder;
    QObject context;
    std::shared_ptr<ProcessExecutor> executor;
    QList<LogEntry> lines;
    QList<ProcessState> states;
    std::int32_t pid = 0;
};

struct EndCase {
    const char *name;
    const char *command;
    ProcessState state;
    const char *termination;
};

class ExecutorEndTest : public ::testing::TestWithParam<EndCase> {};

// Waits for whichever end comes, then checks the verdict and the recorded termination separately.
TEST_P(ExecutorEndTest, FinalStateAndTerminationFollowTheWayTheChildEnded)
{
    const EndCase &c = GetParam();
    ExecutorRun run(QString::fromUtf8(c.command));
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return run.ended(); }));
    // Even a child that exits at once must be reported as running before its final state.
    EXPECT_EQ(run.states.first(), ProcessState::running);
    EXPECT_EQ(run.states.last(), c.state) << enumText(run.states.last()).toStdString();
    ASSERT_TRUE(run.executor->lastTermination());
    EXPECT_EQ(run.executor->lastTermination()->description().toStdString(), std::string(c.termination));
    EXPECT_FALSE(run.executor->isRunning());
}

// The raw value is the wait status: an exit code sits in its second byte, so exit 1 gives 256,
// while a signal sits in the low bits. The normalized value is the exit code, or 128 plus the
// signal, so SIGTERM gives 143 and SIGSEGV 139. The perl cases use exec so that the signal ends
// the watched process itself and not a child of the shell. The last case exits with 0 and still
// fails because of its error line.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExecutorEndTest,
    ::testing::Values(
        EndCase{"exit0", "echo done; exit 0", ProcessState::stopped, "kind=exited raw=0 normalized=0 signal=nil"},
        EndCase{"exit1", "exit 1", ProcessState::failed, "kind=exited raw=256 normalized=1 signal=nil"},
        EndCase{"sigterm", "exec perl -e '$SIG{TERM}=q(DEFAULT); kill q(TERM), $$; sleep 5'", ProcessState::stopped,
                "kind=signaled raw=15 normalized=143 signal=15"},
        EndCase{"sigsegv",
                "exec perl -e 'use POSIX; setrlimit(0,0) if 0; $SIG{SEGV}=q(DEFAULT); kill q(SEGV), $$; sleep 5'",
                ProcessState::crashed, "kind=signaled raw=11 normalized=139 signal=11"},
        EndCase{"errorLineThenExit0", "echo 'error: no config'; exit 0", ProcessState::failed,
                "kind=exited raw=0 normalized=0 signal=nil"}),
    [](const auto &info) { return std::string(info.param.name); });

// Waits for a condition without turning this thread's event loop, so whatever is posted to it stays
// queued meanwhile (a coroutine's resumption, a final report). True when it came true in time.
bool untilWithoutTheLoop(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(test::kProgramDeadlineMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Sleeping between checks leaves the processor to the child and to the threads that have
        // to make the condition true.
        QThread::msleep(2);
    }
    return true;
}

TEST(ExecutorTest, ErrorLinesOfAChildThatEndedBeforeItsStartWasAnsweredStillMakeTheRunFail)
{
    // On a busy machine the child can print, exit and be reported on its own thread before the
    // start resumes here; the start must not forget what the child printed.
    test::TempDir folder;
    QObject context;
    auto executor = std::make_shared<ProcessExecutor>(QUuid::createUuid(), &context, fastTiming());
    QList<ProcessState> states;
    executor->setCallbacks({{}, {}, [&](ProcessState s) { states.append(s); }});
    // The task is kept and not awaited yet. The child runs meanwhile, but this thread cannot take
    // up the answer until the loop turns.
    QCoro::Task<std::int32_t> starting = executor->start(QStringLiteral("echo 'error: no config'; exit 0"),
                                                         folder.path(), {}, QStringLiteral("/bin/sh"));
    // The termination is recorded without this thread's loop, so when this returns the child is
    // known to be dead while the start is still unanswered. An ordinary wait would turn the loop
    // and lose that order.
    ASSERT_TRUE(untilWithoutTheLoop([&] { return executor->lastTermination().has_value(); }));
    // The start still succeeds with the pid, although the process behind it has already ended.
    EXPECT_GT(QCoro::waitFor(std::move(starting)), 0);
    // Both reports have to come, in the usual order: running from the start that resumes late,
    // then the verdict that takes the earlier error line into account.
    ASSERT_TRUE(test::waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(enumText(states[0]), QStringLiteral("running"));
    EXPECT_EQ(enumText(states[1]), QStringLiteral("failed"));
}

TEST(ExecutorTest, ColouredLinesKeepTheirEscapesAndErrorLinesGoToStandardError)
{
    // One line ends in \r\n and the other in \n; neither ending may remain in the content.
    ExecutorRun run(QStringLiteral("printf '\\033[32mready\\033[0m in 12ms\\r\\n\\033[1;31mERROR: boom\\033[0m\\n'"));
    ASSERT_TRUE(test::waitUntil([&] { return run.ended(); }));
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_EQ(run.lines[0].content, QStringLiteral("\x1b[32mready\x1b[0m in 12ms"));
    EXPECT_EQ(run.lines[0].stream, LogEntry::StreamType::standardOutput);
    // The error is recognised although a colour code stands in front of it, and the code stays in
    // the stored text.
    EXPECT_EQ(run.lines[1].content, QStringLiteral("\x1b[1;31mERROR: boom\x1b[0m"));
    EXPECT_EQ(run.lines[1].stream, LogEntry::StreamType::standardError);
}

TEST(ExecutorTest, StopKillsAChildThatIgnoresSignalsAndTheGrandchildHoldingTheTerminal)
{
    // Makes three processes: the exec'd perl, its child and its grandchild. The ignored signals
    // are inherited through fork, so all three survive the polite steps of a stop. Setting $|
    // flushes each line at once, which is needed because the processes then sleep without ending.
    ExecutorRun run(QStringLiteral(
        "exec perl -e '$SIG{TERM}=$SIG{INT}=q(IGNORE); $|=1; if (my $k = fork) { print qq(child $k\\n); sleep 300 } "
        "else { if (my $g = fork) { print qq(grandchild $g\\n); sleep 300 } else { sleep 300 } }'"));
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(run.lines.cbegin(), run.lines.cend(),
                           [](const LogEntry &e) { return e.content.startsWith(u"grandchild"); });
    }));
    // Collects the run's own pid and those the tree printed: from "child 412" the part after the
    // space is taken.
    QList<pid_t> pids{run.pid};
    for (const LogEntry &e : run.lines) {
        pids.append(pid_t(e.content.section(u' ', 1).toInt()));
    }
    ASSERT_EQ(pids.size(), 3);
    QCoro::waitFor(run.executor->stop());
    for (pid_t pid : pids) {
        // Polled, because the kernel and the parent of each process may take a moment to clear it
        // away after the kill.
        EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); })) << pid;
    }
    EXPECT_FALSE(run.executor->isRunning());
    // value() gives a default state when the list is too short, so a missing report fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(run.states.value(1), ProcessState::stopping);
    // A stopped run never reports failed or crashed.
    for (ProcessState s : run.states) {
        EXPECT_FALSE(s.isFailedOrCrashed());
    }
}

TEST(ExecutorTest, AStartWhileRunningIsRefusedAndAMissingShellIsNamed)
{
    ExecutorRun run(QStringLiteral("sleep 30"));
    // The refusal must come as an exception with this text, and the run in progress is left for
    // forceTerminate() to end.
    EXPECT_EQ(
        startFailure(run.executor->start(QStringLiteral("true"), run.folder.path(), {}, QStringLiteral("/bin/sh"))),
        QStringLiteral("Process is already running"));
    run.executor->forceTerminate();
    EXPECT_TRUE(test::waitUntil([&] { return processGone(run.pid); }));

    // A new executor is used because the first has already had a run; this one fails on the
    // missing shell before it has any process to clean up.
    auto other = std::make_shared<ProcessExecutor>(QUuid::createUuid(), &run.context);
    EXPECT_EQ(
        startFailure(other->start(QStringLiteral("true"), run.folder.path(), {}, QStringLiteral("/no/such/shell"))),
        QStringLiteral("Shell not found at /no/such/shell"));
}

TEST(PTYProcessTest, WithoutTheLauncherTheStartFailsAndNoProcessIsLeft)
{
    test::TempDir empty;
    // The folder is a static setting shared by every PTYProcess of the test program. Pointing it
    // at an empty folder makes the launcher impossible to find.
    PTYProcess::setLauncherFolderForTesting(empty.path());
    PTYProcess process;
    EXPECT_EQ(startFailure(process.start(QStringLiteral("true"), empty.path(), {}, QStringLiteral("/bin/sh"))),
              QStringLiteral("PTY launcher not found in the app bundle"));
    // Restores the usual lookup for the tests that follow. The check before it is an EXPECT, so a
    // mismatch does not return early and skip this line.
    PTYProcess::setLauncherFolderForTesting(std::nullopt);
    EXPECT_EQ(process.pid(), 0);
}

TEST(PTYProcessTest, NeverSignalsInitOurselvesOrOurGroup)
{
    // For kill(), 0 means the caller's own process group and -1 every process it may signal, while
    // 1 is init. The last two values are the test program itself and its group.
    for (std::int32_t pid : {0, -1, 1, std::int32_t(getpid()), std::int32_t(getpgrp())}) {
        EXPECT_TRUE(PTYProcess::isRefusedTarget(pid)) << pid;
    }
    ExecutorRun run(QStringLiteral("sleep 30"));
    // The counterpart: an ordinary child must not be refused, or no service could be stopped.
    EXPECT_FALSE(PTYProcess::isRefusedTarget(run.pid));
    run.executor->forceTerminate();
}

TEST(PTYProcessTest, TheServicesOwnValuesWinOverInheritedOnes)
{
    // The first map is the inherited environment, the second the service's own values. MODE is in
    // both and the service wins. TERM is only inherited, and "linux" gives way to xterm-256color.
    // PATH keeps its old folders at the end, behind the added ones.
    const QMap<QString, QString> env = PTYProcess::childEnvironment(
        {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
         {QStringLiteral("TERM"), QStringLiteral("linux")},
         {QStringLiteral("MODE"), QStringLiteral("inherited")}},
        {{QStringLiteral("MODE"), QStringLiteral("service")}, {QStringLiteral("FORCE_COLOR"), QStringLiteral("0")}});
    EXPECT_EQ(env.value(QStringLiteral("MODE")), QStringLiteral("service"));
    EXPECT_EQ(env.value(QStringLiteral("FORCE_COLOR")), QStringLiteral("0"));
    EXPECT_EQ(env.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    EXPECT_TRUE(env.value(QStringLiteral("PATH")).startsWith(u"/home/linuxbrew/.linuxbrew/bin:"));
    EXPECT_TRUE(env.value(QStringLiteral("PATH")).endsWith(u":/usr/bin:/bin"));

    // And what a real child sees: one value per name, the service's.
    qputenv("BRAMBLET_MODE", "inherited");
    test::TempDir folder;
    QObject context;
    auto executor = std::make_shared<ProcessExecutor>(QUuid::createUuid(), &context, fastTiming());
    QStringList lines;
    executor->setCallbacks({[&](const LogEntry &e) { lines.append(e.content); }, {}, {}});
    // The first line shows which value the shell sees. The second counts the entries in the raw
    // environment, because a shell that received the name twice would show one value and hide the
    // other.
    QCoro::waitFor(executor->start(
        QStringLiteral("echo \"mode=$BRAMBLET_MODE term=$TERM\"; env | grep -c '^BRAMBLET_MODE='"), folder.path(),
        {{QStringLiteral("BRAMBLET_MODE"), QStringLiteral("service")}}, QStringLiteral("/bin/sh")));
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() >= 2; }));
    EXPECT_EQ(lines[0], QStringLiteral("mode=service term=xterm-256color"));
    EXPECT_EQ(lines[1], QStringLiteral("1"));
    // Taken out of this program's environment again, since later children would inherit it.
    qunsetenv("BRAMBLET_MODE");
}

TEST(ServiceViewModelTest, APasswordPromptIsAnsweredAndTheSecretNeverReachesTheLog)
{
    // The script turns off the terminal's echo before it asks, as password programs do; otherwise
    // the terminal would send the answer back as output. It then prints only the length of what it
    // read.
    Stack stack(QStringLiteral("stty -echo; printf 'Password: '; read -r answer; stty echo; echo; "
                               "echo \"length ${#answer}\"; sleep 30"));
    ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));
    ASSERT_TRUE(test::waitUntil([&] { return stack.vm->pendingPrompt().has_value(); }));
    EXPECT_EQ(*stack.vm->pendingPrompt(), QStringLiteral("Password: "));
    stack.vm->answerPrompt(QStringLiteral("hunter2"));
    // The question is cleared as soon as it is answered, without waiting for the child to react.
    EXPECT_FALSE(stack.vm->pendingPrompt());
    // Seven characters show that the whole answer arrived and that the line break that sent it was
    // not counted as part of it.
    ASSERT_TRUE(test::waitUntil([&] { return logHas(stack.buffer, QStringLiteral("length 7")); }));
    // The log notes that something was sent and how long it was, and the next check makes sure the
    // text itself is nowhere in it.
    EXPECT_TRUE(logHas(stack.buffer, QStringLiteral("Input sent (7 characters)")));
    EXPECT_FALSE(logHas(stack.buffer, QStringLiteral("hunter2")));
    QCoro::waitFor(stack.vm->stop());
    EXPECT_EQ(stack.vm->project().state, ProcessState::stopped);
    EXPECT_TRUE(logHas(stack.buffer, QStringLiteral("Process stopped")));
}

TEST(ServiceViewModelTest, StartsStopsAndRefusesASecondStart)
{
    Stack stack(QStringLiteral("printf '\\033[36mlistening\\033[0m\\n'; sleep 30"));
    ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));
    EXPECT_EQ(stack.vm->project().state, ProcessState::running);
    ASSERT_TRUE(stack.vm->project().pid);
    // A second start gives false and a log line rather than an exception, and the first run goes
    // on.
    EXPECT_FALSE(QCoro::waitFor(stack.vm->start()));
    EXPECT_TRUE(logHas(stack.buffer, QStringLiteral("Cannot start: process is running")));
    ASSERT_TRUE(test::waitUntil([&] { return logHas(stack.buffer, QStringLiteral("\x1b[36mlistening\x1b[0m")); }));
    // Copied before the stop, because the project forgets its pid once the process has ended.
    const pid_t pid = *stack.vm->project().pid;
    QCoro::waitFor(stack.vm->stop());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }));
    EXPECT_EQ(stack.vm->project().state, ProcessState::stopped);
    EXPECT_FALSE(stack.vm->project().pid);
}

namespace {
// Kept outside the test because a Qt message handler is a plain function pointer and cannot
// capture anything.
QStringList capturedWarnings;
// While installed, it takes the place of the normal handler: warnings are collected and other
// messages are dropped.
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}
} // namespace

// A child that prints about every 10 ms makes it likely that output is still on its way when the
// stop comes. Qt warns when a timer is touched from a thread it does not belong to, and the test
// looks for that warning.
TEST(ServiceViewModelTest, RoundsOfABusyServiceEndWithoutTouchingAnotherThreadsTimers)
{
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    for (int round = 0; round < 3; ++round) {
        // Built and destroyed inside each round, so the teardown is covered as well as the stop.
        Stack stack(QStringLiteral("while :; do echo tick; sleep 0.01; done"));
        ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));
        ASSERT_TRUE(test::waitUntil([&] { return stack.buffer.entries().size() >= 5; }));
        QCoro::waitFor(stack.vm->stop());
        EXPECT_EQ(stack.vm->project().state, ProcessState::stopped);
    }
    // Put back only after the last stack is gone, so warnings from its teardown have been
    // collected too.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(capturedWarnings.filter(QStringLiteral("another thread")).isEmpty())
        << capturedWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(ServiceViewModelTest, AutoRestartBacksOffTwoSecondsAndGivesUpAfterThreeAttempts)
{
    Stack stack(QStringLiteral("echo 'fatal: cannot bind'; exit 3"), true);
    // Counts the starts by their log lines. The first start counts as one, so there are as many
    // lines as the number of the attempt about to be made.
    const auto starts = [&] { return contents(stack.buffer).filter(QStringLiteral("Starting: ")).size(); };
    ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const QString scheduled = QStringLiteral("Auto-restarting in 2s (attempt %1/3)...").arg(attempt);
        ASSERT_TRUE(test::waitUntil([&] { return logHas(stack.buffer, scheduled); })) << attempt;
        // Between attempts the service shows as failed, not as starting or running.
        EXPECT_EQ(stack.vm->project().state, ProcessState::failed);
        // Nothing starts before the back-off has passed.
        stack.clock.advance(1.9);
        // Gives a restart that fired too early the chance to run, so that the unchanged count
        // below means something.
        test::runPostedEvents();
        EXPECT_EQ(starts(), attempt);
        stack.clock.advance(0.1);
        // The last tenth completes the two seconds. On attempt 1 the count goes from 1 to 2, and
        // after attempt 3 it stands at 4.
        ASSERT_TRUE(test::waitUntil([&] { return starts() == attempt + 1; })) << attempt;
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return logHas(stack.buffer, QStringLiteral("Auto-restart disabled: max attempts (3) reached")); }));
    // Giving up sets the count back to 0, so it does not stay at the limit.
    EXPECT_EQ(stack.vm->autoRestartAttempts(), 0);
    EXPECT_EQ(stack.host.events.count(QStringLiteral("processAutoRestarted")), 3);
    // Failures inside the grace after each automatic restart raise no notification.
    EXPECT_EQ(stack.host.failures.size(), 1);
    // The one that is raised says how the process ended.
    ASSERT_EQ(stack.host.terminations.size(), 1);
    ASSERT_TRUE(stack.host.terminations.first().has_value());
    EXPECT_EQ(stack.host.terminations.first()->userText(), QStringLiteral("exited with code 3"));
}

struct EndLineCase {
    const char *name;
    const char *command;
    ProcessState state;
    const char *line;
};

class ServiceEndLineTest : public ::testing::TestWithParam<EndLineCase> {};

// Reads the log as soon as the state has changed, so the closing line has to be written by then. A
// failure prints the whole log.
TEST_P(ServiceEndLineTest, TheLogSaysHowTheProcessEnded)
{
    const EndLineCase &c = GetParam();
    Stack stack(QString::fromLatin1(c.command));
    ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));
    ASSERT_TRUE(test::waitUntil([&] { return stack.vm->project().state == c.state; }));
    EXPECT_TRUE(logHas(stack.buffer, QString::fromUtf8(c.line))) << contents(stack.buffer).join(u'\n').toStdString();
}

// The exit code case expects the number in the text, and the signal case expects the signal's name
// and the word crashed.
const EndLineCase endLineCases[] = {
    {"exitCode", "echo starting; exit 3", ProcessState::failed, "Process failed (exited with code 3)"},
    {"killedBySignal", "exec perl -e '$SIG{SEGV}=q(DEFAULT); kill q(SEGV), $$; sleep 5'", ProcessState::crashed,
     "Process crashed unexpectedly (killed by SIGSEGV)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceEndLineTest, ::testing::ValuesIn(endLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A manager with one real run registered whose flush windows the test closes by hand, so a burst
// lands in one window however slow the machine is; events are fed in with a chosen generation.
class ManagerEventsTest : public ::testing::Test {
protected:
    ManagerEventsTest()
    {
        ProcessManager::Options options = fastManager();
        // Keeps the flush for closeWindow() or the test to run, so the 20 ms delay of
        // fastManager() has no effect here.
        options.scheduleFlush = [this](int, std::function<void()> flush) { windows.append(std::move(flush)); };
        manager = std::make_unique<ProcessManager>(options);
        service = makeService(QStringLiteral("cat"), folder.path());
    }
    // Stops the run before the members go, as the callbacks write to lists that are destroyed
    // before the manager.
    ~ManagerEventsTest() override { manager->stopAll(); }
    void start()
    {
        // The first start gets generation 1, which is why the tests pass that number by hand.
        // After removeProcess() another start gets 2.
        QCoro::waitFor(manager->startProcess(
            service, QStringLiteral("/bin/sh"), [this](const LogEntry &e) { delivered.append(e); },
            [this](const QString &p) { prompts.append(p); },
            [this](ProcessState s) {
                states.append(s);
                // Recorded at the moment of the report, because the final number of lines could
                // not show whether they came before or after the state.
                deliveredBeforeState.append(delivered.size());
            }));
    }
    LogEntry line(int n) const
    {
        LogEntry e;
        e.content = QStringLiteral("line %1").arg(n);
        e.projectId = service.id;
        return e;
    }
    // Runs the flush of the window that the first buffered line opened.
    void closeWindow()
    {
        // The window is asked for through the event loop, so it may not be there right after
        // handleOutput() returns.
        ASSERT_TRUE(test::waitUntil([&] { return !windows.isEmpty(); }));
        windows.takeFirst()();
    }
    // The id in the form the manager uses in its diagnostic lines, so expected lines can be built
    // from it.
    QString idText() const { return json::uuidText(service.id); }

    test::TempDir folder;
    Service service;
    std::unique_ptr<ProcessManager> manager;
    QList<std::function<void()>> windows;
    QList<LogEntry> delivered;
    QStringList prompts;
    QList<ProcessState> states;
    QList<qsizetype> deliveredBeforeState; // how many lines the owner had when each state came
};

// Three lines are buffered with their window left open, and the run is then declared failed. The
// state change itself has to push the lines out.
TEST_F(ManagerEventsTest, LinesStillWaitingForTheirWindowReachTheOwnerBeforeTheRunsEnd)
{
    start();
    for (int n = 1; n <= 3; ++n) {
        manager->handleOutput(line(n), service.id, 1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !windows.isEmpty(); }));
    // The run ends before the window closes: its last lines come first, then the end.
    manager->handleStateChange(ProcessState::failed, service.id, 1);
    test::runPostedEvents();
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered.last().content, QStringLiteral("line 3"));
    // The two states are the running report of the start and the failure sent above.
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.last(), ProcessState::failed);
    // All three lines were with the owner when the failure was reported, not merely by the end of
    // the test.
    EXPECT_EQ(deliveredBeforeState.last(), 3);
    // The window that was open finds nothing left to deliver.
    windows.takeFirst()();
    // The flush that comes late must not deliver the same lines a second time.
    EXPECT_EQ(delivered.size(), 3);
}

// The manager goes away (the program quits, the state is torn down) while a start is still awaited:
// the start ends as cancelled instead of resuming on the freed manager, and the process it had
// already begun is ended rather than left behind.
TEST(ProcessManagerTest, AStartStillAwaitedWhenTheManagerGoesEndsCancelledAndLeavesNoProcess)
{
    test::TempDir folder;
    // A token no other process carries, in the command line of the shell and of what it execs.
    const QString token = QStringLiteral("31.%1").arg(::getpid());
    // Lists the pids whose command line holds the token. It searches all of /proc because the
    // start never hands out a pid here.
    const auto carriers = [&] {
        QList<int> found;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            // Names that are not numbers, such as "self", turn into 0 and are skipped. A process
            // that ends between the listing and the open just fails to open.
            if (entry.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(token.toUtf8())) {
                found.append(entry.toInt());
            }
        }
        return found;
    };
    auto manager = std::make_unique<ProcessManager>(fastManager());
    const Service service = makeService(QStringLiteral("exec sleep %1").arg(token), folder.path());
    // Held without being awaited, so the start is still in progress when the next line destroys
    // the manager.
    QCoro::Task<std::int32_t> starting = manager->startProcess(service, QStringLiteral("/bin/sh"), {}, {}, {});
    manager.reset();
    // The waiting start must end with an exception. Its text is not compared; a start that
    // succeeded or never finished would fail the test.
    const std::optional<QString> failure = startFailure(std::move(starting));
    EXPECT_TRUE(failure.has_value());
    EXPECT_TRUE(test::waitUntil([&] { return carriers().isEmpty(); })) << carriers().size();
}

// A stop still awaited when the manager goes finishes without touching the freed manager.
TEST(ProcessManagerTest, AStopStillAwaitedWhenTheManagerGoesFinishesQuietly)
{
    test::TempDir folder;
    auto manager = std::make_unique<ProcessManager>(fastManager());
    // The shell ignores TERM and INT, so the stop has to sit through its waits and is still
    // unfinished when the manager goes.
    const Service service = makeService(QStringLiteral("trap '' TERM INT; while :; do sleep 1; done"), folder.path());
    const std::int32_t pid = QCoro::waitFor(manager->startProcess(service, QStringLiteral("/bin/sh"), {}, {}, {}));
    QCoro::Task<> stopping = manager->stopProcess(service.id);
    manager.reset();
    // That this returns at all is half of the test: the stop must finish without the manager it
    // was called on.
    QCoro::waitFor(std::move(stopping));
    // The kill has to go ahead too, although nothing is left that would ask for it again.
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); })) << pid;
}

struct ThrottleCase {
    const char *name;
    int lines;
    int throttled; // the count in the throttle line; 0 when none follows
};

class ManagerThrottleTest : public ManagerEventsTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(ManagerThrottleTest, OneWindowDeliversTheOldestLinesThenSaysHowManyWereLeftOut)
{
    const ThrottleCase &c = GetParam();
    start();
    for (int n = 1; n <= c.lines; ++n) {
        manager->handleOutput(line(n), service.id, 1);
    }
    closeWindow();
    // The oldest 220 lines are kept and the rest are only counted: 500 lines leave 280 out.
    const int kept = std::min(c.lines, 220);
    ASSERT_EQ(delivered.size(), kept + (c.throttled > 0 ? 1 : 0));
    for (int n = 1; n <= kept; ++n) {
        ASSERT_EQ(delivered[n - 1].content, QStringLiteral("line %1").arg(n));
    }
    if (c.throttled > 0) {
        const LogEntry &note = delivered.last();
        EXPECT_EQ(note.content, QStringLiteral("[output throttled: %1 lines omitted]").arg(c.throttled));
        EXPECT_EQ(note.stream, LogEntry::StreamType::standardError);
        // The note is made by the manager, so it has to be given the service's id like any line of
        // its output.
        EXPECT_EQ(note.projectId, service.id);
    }
    EXPECT_TRUE(windows.isEmpty()) << "one window per burst";

    // The next burst opens a window of its own and starts counting afresh.
    delivered.clear();
    // The number lies far outside the first burst, so a leftover line cannot pass for it. A count
    // carried over from that burst would add a note and make two entries.
    manager->handleOutput(line(9001), service.id, 1);
    closeWindow();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].content, QStringLiteral("line 9001"));
}

// The cases lie on both sides of the limit of 220. With 600 lines the buffer's own cap is passed
// as well, and the lines it never held must still be counted: 600 - 220 = 380.
INSTANTIATE_TEST_SUITE_P(Bursts, ManagerThrottleTest,
                         ::testing::Values(ThrottleCase{"one", 1, 0}, ThrottleCase{"exactly_220", 220, 0},
                                           ThrottleCase{"221", 221, 1}, ThrottleCase{"500_fills_the_buffer", 500, 280},
                                           ThrottleCase{"600_past_the_cap", 600, 380}),
                         [](const auto &info) { return std::string(info.param.name); });

// One kind of late event, sent with a generation the test chooses, together with the start of the
// line that reports its dropping.
struct StaleCase {
    const char *name;
    std::function<void(ProcessManager &, QUuid, std::uint64_t)> send;
    const char *logged; // the diagnostic line up to " for "
};

class ManagerStaleTest : public ManagerEventsTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(ManagerStaleTest, AnEventOfAReplacedRunIsDroppedWithItsLine)
{
    const StaleCase &c = GetParam();
    start();
    // Removing the run and starting again gives the service generation 2, so events marked 1
    // belong to the run that was replaced.
    manager->removeProcess(service.id);
    start();
    ASSERT_EQ(manager->generation(service.id), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return states.size() == 2; })); // both runs reported running
    // Opened after both starts, so that what they log is not among the captured lines.
    LogCapture capture;
    c.send(*manager, service.id, 1);
    EXPECT_TRUE(capture.lines().contains(
        QStringLiteral("[ProcessManager] %1 for %2 (gen 1 != 2)").arg(QString::fromUtf8(c.logged), idText())))
        << capture.lines().join(u'\n').toStdString();
    // Nothing reaches the owner, nothing is buffered, and the current run goes on.
    test::runPostedEvents();
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(states.size(), 2);
    // Matters most for the stale "stopped": taking it as valid would have ended the bookkeeping of
    // the run that is still going.
    EXPECT_EQ(manager->activeExecutors().size(), 1);

    // Once every generation is forgotten, the current one is printed as 0.
    manager->stopAll();
    c.send(*manager, service.id, 2);
    EXPECT_TRUE(capture.lines().contains(
        QStringLiteral("[ProcessManager] %1 for %2 (gen 2 != 0)").arg(QString::fromUtf8(c.logged), idText())))
        << capture.lines().join(u'\n').toStdString();
}

// Each case calls a different handler of the manager. The state case also expects the name of the
// dropped state in the line.
INSTANTIATE_TEST_SUITE_P(Events, ManagerStaleTest,
                         ::testing::Values(StaleCase{"output",
                                                     [](ProcessManager &m, QUuid id, std::uint64_t gen) {
                                                         LogEntry e;
                                                         e.content = QStringLiteral("late");
                                                         m.handleOutput(e, id, gen);
                                                     },
                                                     "Ignoring stale output"},
                                           StaleCase{"prompt",
                                                     [](ProcessManager &m, QUuid id, std::uint64_t gen) {
                                                         m.handlePrompt(QStringLiteral("Password: "), id, gen);
                                                     },
                                                     "Ignoring stale prompt"},
                                           StaleCase{"final_state",
                                                     [](ProcessManager &m, QUuid id, std::uint64_t gen) {
                                                         m.handleStateChange(ProcessState::stopped, id, gen);
                                                     },
                                                     "Ignoring stale state change 'stopped'"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A real listener in a process of its own, on a port nobody else uses, for the recovery to find
// and perhaps to kill.
class PortHolder {
public:
    PortHolder()
    {
        // Runs in the child before perl starts and gives it a process group of its own. A kill
        // aimed at the holder's group then does not reach the test program.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        // Port 0 lets the system pick a free port, which perl prints once it is listening. The
        // flush is needed because perl then sleeps and would keep the line in its buffer.
        m_process.start(QStringLiteral("/usr/bin/perl"),
                        {QStringLiteral("-MIO::Socket::INET"), QStringLiteral("-e"),
                         QStringLiteral("$s=IO::Socket::INET->new(LocalAddr=>q(127.0.0.1),LocalPort=>0,Listen=>5) "
                                        "or die; $|=1; print $s->sockport, qq(\\n); sleep 60")});
        // Also ends when perl has died, so a listener that could not be opened does not use up the
        // whole wait.
        test::waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        // Without a line the conversion gives 0, which tests check for before they go on.
        port = quint16(m_process.readLine().trimmed().toUInt());
    }
    // Kills a holder that is still listening and waits for its end, so the QProcess is not
    // destroyed with a running child.
    ~PortHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    std::int32_t pid() const { return std::int32_t(m_process.processId()); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port = 0;

private:
    QProcess m_process;
};

TEST(ServiceViewModelTest, PortConflictRecoveryStopsOnlyTheVerifiedStaleHolder)
{
    PortHolder stale;
    PortHolder foreign;
    ASSERT_NE(stale.port, 0);
    ASSERT_NE(foreign.port, 0);
    Stack stack(QStringLiteral("sleep 30"));
    ServicePorts ports = ServicePorts::system();
    // Taken while the holder is alive, because QProcess reports 0 once the process has ended and
    // the comparison in the lambda would then fail.
    const std::int32_t stalePid = stale.pid();
    // Only the verdict on staleness is replaced. The other port functions stay those of the
    // system, so the listeners are really looked up.
    ports.isStaleAppInstance = [stalePid](const PortConflict &c) { return c.pid == stalePid; };
    stack.vm->setPorts(ports);
    ASSERT_TRUE(QCoro::waitFor(stack.vm->start()));

    // Someone else's listener is named and left alone.
    LogEntry foreignLine;
    foreignLine.stream = LogEntry::StreamType::standardError;
    foreignLine.content = QStringLiteral("Error: listen EADDRINUSE: address already in use :::%1").arg(foreign.port);
    // The conflict is announced by handing the line to the view model, since the service behind it
    // only sleeps and prints nothing.
    stack.vm->handleOutput(foreignLine);
    // Waiting for the recovery to finish as well keeps the second conflict below from arriving in
    // the middle of the first.
    ASSERT_TRUE(test::waitUntil([&] {
        return logHas(stack.buffer, QStringLiteral("❌ Port %1 is already in use by perl").arg(foreign.port)) &&
            !stack.vm->isRecovering();
    }));
    EXPECT_TRUE(foreign.running());
    EXPECT_EQ(stack.vm->project().state, ProcessState::running);

    // The stale copy is stopped and the service started again (after the 5-second spacing).
    stack.clock.advance(5);
    LogEntry staleLine = foreignLine;
    staleLine.content = QStringLiteral("EADDRINUSE 127.0.0.1:%1").arg(stale.port);
    stack.vm->handleOutput(staleLine);
    // The recovery must already be sleeping on the clock before the clock moves, because a sleep
    // that begins later is measured from the new time and would not be woken.
    ASSERT_TRUE(test::waitUntil([&] {
        return logHas(stack.buffer, QStringLiteral("Conflicting process killed")) && stack.clock.sleeping() > 0;
    }));
    EXPECT_TRUE(test::waitUntil([&] { return !stale.running(); }));
    stack.clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return stack.host.events.contains(QStringLiteral("processAutoRecovered")); }));
    EXPECT_TRUE(logHas(stack.buffer, QStringLiteral("♻️ Port conflict cleared. Retrying start...")));
    EXPECT_EQ(stack.vm->project().state, ProcessState::running);
    // The second recovery must not have reached the other listener either.
    EXPECT_TRUE(foreign.running());
}

TEST(QuickCommandRunnersTest, ARefusedRunLeavesThePreviousFinishedRunAndItsLog)
{
    ProcessManager manager;
    TestHost host;
    test::TempDir folder;
    const QList<QUuid> commands{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    std::vector<std::unique_ptr<LogBuffer>> buffers;
    QuickCommandRunners runners;
    // Sets a runner's state directly, so no process is started. Each buffer has its own
    // allocation, so the pointers held by the view models stay good when the vector grows.
    const auto addRunner = [&](int i, ProcessState state) {
        buffers.push_back(std::make_unique<LogBuffer>(100, 0.01));
        auto vm = std::make_shared<ServiceViewModel>(makeService(QStringLiteral("make"), folder.path()), &manager,
                                                     buffers.back().get(), &host);
        vm->isQuickCommand = true;
        vm->setState(state);
        runners.insert(commands[i], vm);
        return vm;
    };
    auto finished = addRunner(0, ProcessState::stopped);
    finished->appendLogLine(QStringLiteral("build ok"), LogEntry::StreamType::standardOutput);
    // A buffer passes lines on after a short delay. Flushing makes the line part of the entries
    // before they are compared.
    finished->logBuffer()->flush();
    auto first = addRunner(1, ProcessState::running);
    addRunner(2, ProcessState::starting);

    // Two other commands are active, since one that is starting counts like one that is running,
    // and that is enough to refuse a third.
    const auto refused = runners.admit(commands[0], commands);
    ASSERT_TRUE(std::holds_alternative<QuickCommandRunners::LimitReached>(refused));
    EXPECT_EQ(std::get<QuickCommandRunners::LimitReached>(refused).active, 2);
    EXPECT_EQ(runners.runner(commands[0]), finished.get());
    EXPECT_EQ(contents(*finished->logBuffer()), QStringList{QStringLiteral("build ok")});

    // This command is running while the limit is reached, and the answer is AlreadyRunning: that
    // check comes before the one for the limit.
    EXPECT_TRUE(std::holds_alternative<QuickCommandRunners::AlreadyRunning>(runners.admit(commands[1], commands)));

    // Frees one of the two places, so the same request as before is now admitted.
    first->setState(ProcessState::stopped);
    EXPECT_TRUE(std::holds_alternative<QuickCommandRunners::Admitted>(runners.admit(commands[0], commands)));
    // Being admitted is what removes the old runner and empties its log, unlike the refusal above.
    // The local shared_ptr keeps the old view model alive so its log can still be read.
    EXPECT_EQ(runners.runner(commands[0]), nullptr);
    EXPECT_TRUE(finished->logBuffer()->entries().isEmpty());
}

// A quick-command run through the process manager, its watchdog ticking on the test's clock.
struct QuickRun : Stack {
    explicit QuickRun(const QString &command)
        : Stack(command)
    {
        // Set before the start, which is when the watchdog is set going.
        vm->isQuickCommand = true;
    }
    // Moves the clock and waits until the watchdog has looked at the new time and sleeps again
    // (or has ended, when the run did).
    bool tick(double seconds)
    {
        clock.advance(seconds);
        // The watchdog sleeps one second at a time. After a step from 0 to 89 its old sleep is
        // over, and only a new one due at 90 shows that it has looked at the new time.
        return test::waitUntil([&] { return clock.hasSleeperDueIn(1) || !vm->isQuickCommandWatchdogRunning(); });
    }
    // Counts lines that contain the text, so a warning given twice is noticed where logHas would
    // not show it.
    int count(const QString &text) const { return contents(buffer).filter(text).size(); }
    // Gives the values of the first event of that name. When it never came, the index is -1 and
    // the result is an empty map, which fails the comparison.
    QVariantMap valuesOf(const QString &event) const { return host.eventValues.value(host.events.indexOf(event)); }
};

TEST(QuickCommandWatchdogTest, ASilentRunIsWarnedAboutOncePerSilenceAndKeepsRunning)
{
    // Echoes each line it reads, so the test decides when output resumes.
    QuickRun run(QStringLiteral("stty -echo; echo ready; while read -r line; do echo \"got $line\"; done"));
    ASSERT_TRUE(QCoro::waitFor(run.vm->start()));
    ASSERT_TRUE(test::waitUntil([&] { return run.count(QStringLiteral("ready")) == 1; }));
    ASSERT_TRUE(run.vm->isQuickCommandWatchdogRunning());
    const QString stalled90 = QStringLiteral("⚠️ Quick command appears stalled (90s without progress).");

    // One second short of the limit nothing may happen; the next tick reaches 90 exactly and must
    // warn.
    ASSERT_TRUE(run.tick(89));
    EXPECT_EQ(run.count(QStringLiteral("appears stalled")), 0);
    EXPECT_EQ(run.vm->quickCommandWatchdogState().kind, ServiceViewModel::QuickCommandWatchdogState::Kind::monitoring);
    EXPECT_FALSE(run.vm->stallWarningText());

    ASSERT_TRUE(run.tick(1));
    ASSERT_TRUE(test::waitUntil([&] { return run.count(stalled90) == 1; }));
    EXPECT_EQ(
        run.vm->quickCommandWatchdogState(),
        (ServiceViewModel::QuickCommandWatchdogState{ServiceViewModel::QuickCommandWatchdogState::Kind::warning, 90}));
    EXPECT_EQ(run.vm->stallWarningText(), QStringLiteral("No command progress for 90s."));
    // Both numbers are 90 because the clock did not move between the start and the line "ready".
    EXPECT_EQ(run.valuesOf(QStringLiteral("quickCommandWatchdogWarning")),
              (QVariantMap{{QStringLiteral("idleSeconds"), 90}, {QStringLiteral("runtimeSeconds"), 90}}));
    const auto stallLine = [&] {
        for (const LogEntry &e : run.buffer.snapshot().second) {
            if (e.content == stalled90) {
                return std::optional<LogEntry>(e);
            }
        }
        return std::optional<LogEntry>();
    }();
    ASSERT_TRUE(stallLine);
    EXPECT_EQ(stallLine->stream, LogEntry::StreamType::standardOutput);

    // The same silence is not warned about twice.
    ASSERT_TRUE(run.tick(100));
    ASSERT_TRUE(run.tick(1));
    EXPECT_EQ(run.count(QStringLiteral("appears stalled")), 1);

    // Output clears the warning; a new silence of 90 seconds warns again.
    run.manager.sendInput(run.vm->id(), QStringLiteral("one\n"));
    // The clock may move only after the new output has been noticed; otherwise the output would be
    // dated later and the next silence would fall short of 90 seconds.
    ASSERT_TRUE(test::waitUntil([&] {
        return run.vm->quickCommandWatchdogState().kind ==
            ServiceViewModel::QuickCommandWatchdogState::Kind::monitoring;
    }));
    EXPECT_FALSE(run.vm->stallWarningText());
    // The clock goes from 191 to 281 seconds, so the silence since the answer is 90 again although
    // the run is much older.
    ASSERT_TRUE(run.tick(90));
    ASSERT_TRUE(test::waitUntil([&] { return run.count(stalled90) == 2; }));

    // Stalling never stops a run.
    EXPECT_EQ(run.vm->project().state, ProcessState::running);
    // A warning is not a failure: there is no failure reason and the run status is still running.
    EXPECT_FALSE(run.vm->quickCommandFailureReason());
    EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::running);
    QCoro::waitFor(run.vm->stop());
}

TEST(QuickCommandWatchdogTest, ARunThatReachesTheMaximumRuntimeIsStoppedWithItsWholeGroupAndFails)
{
    // A child that ignores the polite signals and a grandchild: the stop must take both.
    QuickRun run(QStringLiteral("exec perl -e '$SIG{TERM}=$SIG{INT}=q(IGNORE); $|=1; if (my $k = fork) { "
                                "print qq(child $k\\n); while (1) { sleep 1 } } else { while (1) { sleep 1 } }'"));
    ASSERT_TRUE(QCoro::waitFor(run.vm->start()));
    const QRegularExpression childLine(QStringLiteral("^child (\\d+)$"));
    // Finds the pid in the line "child 412" that the forked process caused to be printed, and
    // gives 0 as long as the line has not arrived.
    const auto childPid = [&] {
        for (const QString &line : contents(run.buffer)) {
            if (const auto m = childLine.match(line); m.hasMatch()) {
                return pid_t(m.captured(1).toInt());
            }
        }
        return pid_t(0);
    };
    ASSERT_TRUE(test::waitUntil([&] { return childPid() > 0; }));
    // Copied now, because the project's pid is cleared when the run is stopped.
    const pid_t pid = *run.vm->project().pid;
    const pid_t grandchild = childPid();
    ASSERT_GT(grandchild, 0);

    // One second before the maximum the run must still be going. The single jump also passes the
    // stall limit, which explains the one warning.
    ASSERT_TRUE(run.tick(2699));
    EXPECT_EQ(run.vm->project().state, ProcessState::running);
    // A stall warning came on the way (the run printed nothing since its first line).
    EXPECT_EQ(run.count(QStringLiteral("appears stalled")), 1);

    ASSERT_TRUE(run.tick(1));
    // Waits in real time: the clock stands still here, while the executor goes through its own
    // short waits before it kills.
    ASSERT_TRUE(test::waitUntil([&] { return run.vm->project().state == ProcessState::failed; }));
    const QString stopped = QStringLiteral("❌ Command auto-stopped after 2700s max runtime.");
    ASSERT_TRUE(test::waitUntil([&] { return run.count(stopped) == 1; }));
    for (const LogEntry &e : run.buffer.snapshot().second) {
        if (e.content == stopped) {
            EXPECT_EQ(e.stream, LogEntry::StreamType::standardError);
        }
    }
    EXPECT_EQ(
        run.vm->quickCommandFailureReason(),
        (ServiceViewModel::QuickCommandFailureReason{ServiceViewModel::QuickCommandFailure::maxRuntimeExceeded, 2700}));
    EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::failed);
    // The text that showed the stall now tells why the run was ended.
    EXPECT_EQ(run.vm->stallWarningText(), QStringLiteral("Command auto-stopped after 2700s max runtime."));
    EXPECT_FALSE(run.vm->project().pid);
    EXPECT_TRUE(run.vm->hasFinalizedQuickCommandTerminalState());
    EXPECT_FALSE(run.vm->isQuickCommandWatchdogRunning());
    // Comparing the whole list shows that the stop brought one notification, for the failed
    // action, and none for the stall.
    EXPECT_EQ(run.host.notifications,
              (QList<std::pair<QString, ServiceHost::NotificationKind>>{
                  {QStringLiteral("❌ Action Failed: web"), ServiceHost::quickActionFailed}}));
    // Idle and run time are equal because the only output came before the clock first moved.
    EXPECT_EQ(run.valuesOf(QStringLiteral("quickCommandWatchdogKilled")),
              (QVariantMap{{QStringLiteral("reason"), QStringLiteral("max_runtime_exceeded")},
                           {QStringLiteral("idleSeconds"), 2700},
                           {QStringLiteral("runtimeSeconds"), 2700}}));
    EXPECT_EQ(run.valuesOf(QStringLiteral("quickCommandCompleted")), (QVariantMap{{QStringLiteral("success"), false}}));
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid) && processGone(grandchild); }));
    // The killed run reports nothing more: no second end, no second notification.
    run.manager.handleStateChange(ProcessState::failed, run.vm->id(), *run.manager.generation(run.vm->id()));
    test::runPostedEvents();
    EXPECT_EQ(run.count(QStringLiteral("Process failed")), 0);
    EXPECT_EQ(run.host.notifications.size(), 1);
}

TEST(QuickCommandWatchdogTest, AFinishedRunIsNeverStoppedOrWarnedAboutLater)
{
    QuickRun run(QStringLiteral("sleep 0.2; echo built"));
    ASSERT_TRUE(QCoro::waitFor(run.vm->start()));
    ASSERT_TRUE(test::waitUntil([&] { return run.vm->project().state == ProcessState::stopped; }));
    // The watchdog has to end with the run; no sleeper is then left for the clock to wake.
    EXPECT_FALSE(run.vm->isQuickCommandWatchdogRunning());
    // Goes past both limits, 90 seconds of silence and 2700 of run time, so a watchdog still at
    // work would warn or stop.
    run.clock.advance(3000);
    test::runPostedEvents();
    // The late hours of the clock must not turn the success into a failure.
    EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::succeeded);
    EXPECT_EQ(run.count(QStringLiteral("appears stalled")), 0);
    EXPECT_EQ(run.count(QStringLiteral("auto-stopped")), 0);
    EXPECT_EQ(run.vm->quickCommandWatchdogState().kind, ServiceViewModel::QuickCommandWatchdogState::Kind::monitoring);
}

} // namespace
