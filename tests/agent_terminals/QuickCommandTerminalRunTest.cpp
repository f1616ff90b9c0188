// Quick-command runs in their own terminal: real commands through the launcher and the login shell
// on real pseudo-terminals, in the terminal views the window shows, and how each ending is judged.

#include "agent_terminals/AgentTerminalTestSupport.h"
#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "processes/LogBuffer.h"
#include "processes/ProcessManager.h"
#include "processes/ServiceViewModel.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/types.h>

namespace bramblet::test {
namespace {

// Stands in for the application behind a view model: it keeps what the view model reports, so a
// test can check how often something was told and not just that it was. Event properties,
// notification bodies and failure details are dropped.
struct RunServiceHost : ServiceHost {
    void track(const QString &event, const QVariantMap & = {}) override { events.append(event); }
    void sendNotification(const QString &title, const QString &, NotificationKind kind,
                          const std::optional<QUuid> &) override
    {
        notifications.append({title, kind});
    }
    void captureFailure(CrashFailureOperation operation, const QString &, const QMap<QString, QString> &) override
    {
        // Kept as text, so a test compares with a plain string such as
        // quick_command_launch_delayed.
        failures.append(enumText(operation));
    }
    void breadcrumb(const QString &level, const QString &message) override
    {
        // Level and message become one string with a space between, for example "warning Quick
        // command could not start".
        breadcrumbs.append(level + u' ' + message);
    }
    void quickCommandTerminalFocused() override { ++focused; }
    QStringList events;
    QStringList breadcrumbs;
    QList<std::pair<QString, NotificationKind>> notifications;
    QStringList failures;
    int focused = 0;
};

// Tells whether a child still runs, from its status file under /proc. Tests poll it after ending a
// run, because the run's state can change before the child is gone.
bool qctermProcessAlive(pid_t pid)
{
    // A zombie has no status file entry "State: Z" we care about: it is gone for the user.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Once a process has ended and been reaped, its /proc folder is gone, so a file that cannot be
    // opened means the process is not alive.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // A child that ended but has not been reaped still has a status file, with Z as its state.
    // Without this check the wait for its end would also depend on when the parent collects it.
    return !status.readAll().contains("State:\tZ");
}

// One runner of a quick command and the terminals it is given, as the application makes them.
struct RunningCommand {
    // Builds the service and its view model but starts nothing, so a test can still change the
    // timings, the project or the terminal factory before runQuickCommand(). A null folder means
    // the temporary one; an empty string that is not null would be used as it stands.
    explicit RunningCommand(const QString &command, const QString &folder = QString())
    {
        // Set for the whole test process, so the shell does not depend on who runs the tests; one
        // test expects "/bin/bash" as the child's $0.
        qputenv("SHELL", "/bin/bash");
        Service service;
        service.id = QUuid::createUuid();
        service.name = QStringLiteral("Build");
        service.command = command;
        service.workingDirectory = folder.isNull() ? dir.path() : folder;
        service.environment.insert(QStringLiteral("QCTERM_OWN"), QStringLiteral("mine"));
        vm = std::make_unique<ServiceViewModel>(service, &manager, &buffer, &host);
        vm->isQuickCommand = true;
        vm->setTerminalFactory(&terminals);
    }
    // Several tests leave a "sleep 30" running at their end. The body runs before the members are
    // destroyed, so the view model and its terminal can still be asked; both may be null.
    ~RunningCommand()
    {
        if (vm && vm->managedTerminal() && vm->managedTerminal()->isRunning())
            vm->managedTerminal()->terminate();
    }
    QuickCommandManagedTerminalView *view() const
    {
        // Null before there is a terminal, and also when another factory made one of a different
        // type, as SlowTerminals does.
        return dynamic_cast<QuickCommandManagedTerminalView *>(vm->managedTerminal());
    }
    bool finished() const
    {
        // Covers both good and bad endings, so callers check the state afterwards. It is asked
        // after runQuickCommand(), which has already moved the state to starting, and that counts
        // as unfinished.
        return vm->project().state == ProcessState::stopped || vm->project().state == ProcessState::failed;
    }
    QStringList log()
    {
        // Flushed first, so that lines the buffer still holds back are among the entries read
        // below.
        buffer.flush();
        QStringList lines;
        for (const LogEntry &entry : buffer.entries())
            lines.append(entry.content);
        return lines;
    }
    bool logHas(const QString &text) { return !log().filter(text).isEmpty(); }

    TempDir dir;
    Theme theme;
    // Built from theme, which therefore has to be declared above it.
    QuickCommandTerminals terminals{theme};
    ProcessManager manager;
    LogBuffer buffer{1000, 0.01};
    RunServiceHost host;
    // Declared last and so destroyed first: it was given pointers to the manager, the buffer, the
    // host and the terminals, which must outlive it.
    std::unique_ptr<ServiceViewModel> vm;
};

// One way a command can end and the verdict expected for it. A row with success false must carry a
// code, because the test dereferences it to build the expected message.
struct RunEnding {
    const char *name;
    const char *command;
    bool success;
    std::optional<qint64> code; // the failure's exit code
};

class RunEndings : public ::testing::TestWithParam<RunEnding> {};

// Runs one row to its end and checks the state, the status, the warning text and the notification
// together. For the sigkill row the warning must read "Command exited with code 137."
TEST_P(RunEndings, AreJudgedFromTheWaitStatus)
{
    const RunEnding &c = GetParam();
    RunningCommand run(QString::fromUtf8(c.command));
    run.vm->runQuickCommand();
    EXPECT_TRUE(run.vm->isTerminalMode());
    // Checked before events are processed again: the state changes within runQuickCommand()
    // itself, not when the terminal answers.
    EXPECT_EQ(run.vm->project().state, ProcessState::starting);
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, kProgramDeadlineMs)) << run.log().join(u'\n').toStdString();

    EXPECT_TRUE(run.logHas(QStringLiteral("Process started (PID: ")));
    EXPECT_FALSE(run.vm->project().pid);
    // Exactly one completion event and one notification are expected, for failures as well as
    // successes.
    EXPECT_EQ(run.host.events.count(QStringLiteral("quickCommandCompleted")), 1);
    ASSERT_EQ(run.host.notifications.size(), 1);
    if (c.success) {
        EXPECT_EQ(run.vm->project().state, ProcessState::stopped);
        EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::succeeded);
        EXPECT_FALSE(run.vm->stallWarningText());
        EXPECT_EQ(run.host.notifications[0].first, QStringLiteral("✅ Action Finished: Build"));
    } else {
        EXPECT_EQ(run.vm->project().state, ProcessState::failed);
        EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::failed);
        EXPECT_EQ(run.vm->stallWarningText(), QStringLiteral("Command exited with code %1.").arg(*c.code));
        EXPECT_EQ(run.host.notifications[0].first, QStringLiteral("❌ Action Failed: Build"));
    }
    // The output went to the terminal, not the log.
    EXPECT_TRUE(run.log().filter(QStringLiteral("qcterm-said")).isEmpty());
}

// A signal's code is 128 plus its number: SIGKILL is 9, giving 137, and SIGSEGV is 11, giving 139.
// Interrupt and terminate signals count as success, as does exit code 130, but a plain exit code
// 143 is a failure although it equals 128 plus SIGTERM. The exec makes the signalled process
// replace the login shell; otherwise the shell would outlive it and turn the signal into an
// ordinary exit code.
INSTANTIATE_TEST_SUITE_P(QuickCommandTerminalRun, RunEndings,
                         ::testing::Values(RunEnding{"exit0", "echo qcterm-said; exit 0", true, std::nullopt},
                                           RunEnding{"exit130", "echo qcterm-said; exit 130", true, std::nullopt},
                                           RunEnding{"sigint", "exec sh -c 'kill -INT $$'", true, std::nullopt},
                                           RunEnding{"sigterm", "exec sh -c 'kill -TERM $$'", true, std::nullopt},
                                           RunEnding{"exit3", "echo qcterm-said; exit 3", false, 3},
                                           RunEnding{"exit143", "exit 143", false, 143},
                                           RunEnding{"sigkill", "exec sh -c 'kill -KILL $$'", false, 137},
                                           RunEnding{"sigsegv", "exec sh -c 'kill -SEGV $$'", false, 139}),
                         caseName);

TEST(QuickCommandTerminalRun, TheChildGetsTheShellTheFolderAndTheEnvironment)
{
    // The command writes to a relative path, so finding seen.txt in the chosen folder already
    // shows where it ran. One value goes on each line, in the order compared below.
    RunningCommand run(QStringLiteral(
        "printf '%s\\n' \"$TERM\" \"$COLORTERM\" \"$DISABLE_AUTO_UPDATE\" \"$QCTERM_OWN\" \"$PWD\" \"$0\" > seen.txt"));
    // The space in the name checks that the path survives the launcher and the shell unsplit.
    const QString folder = run.dir.filePath(QStringLiteral("work dir"));
    QDir().mkpath(folder);
    Service changed = run.vm->project();
    changed.workingDirectory = folder;
    run.vm->setProject(changed);
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, kProgramDeadlineMs));
    EXPECT_EQ(run.vm->project().state, ProcessState::stopped) << run.log().join(u'\n').toStdString();
    QFile seen(folder + QStringLiteral("/seen.txt"));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last newline. A variable that was unset would
    // also vanish, leaving fewer than six entries, so the comparison would still fail.
    EXPECT_EQ(QString::fromUtf8(seen.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("xterm-256color"), QStringLiteral("truecolor"), QStringLiteral("true"),
                           QStringLiteral("mine"), folder, QStringLiteral("/bin/bash")}));

    // The run's own variables win over the fixed ones.
    const QMap<QString, QString> env = ServiceViewModel::quickCommandEnvironment(
        {{QStringLiteral("PATH"), QStringLiteral("/bin")}, {QStringLiteral("TERM"), QStringLiteral("dumb")}},
        {{QStringLiteral("DISABLE_AUTO_UPDATE"), QStringLiteral("false")}});
    // Three layers meet here: the inherited TERM "dumb" loses to the fixed value, the fixed
    // DISABLE_AUTO_UPDATE "true" loses to the run's own "false", and PATH, set in neither later
    // layer, passes through.
    EXPECT_EQ(env.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    EXPECT_EQ(env.value(QStringLiteral("DISABLE_AUTO_UPDATE")), QStringLiteral("false"));
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/bin"));
}

TEST(QuickCommandTerminalRun, ACommandThatCannotStartFailsWithTheReason)
{
    RunningCommand run(QStringLiteral("echo never"), QStringLiteral("/nonexistent/qcterm-folder"));
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, kProgramDeadlineMs));
    EXPECT_EQ(run.vm->project().state, ProcessState::failed);
    EXPECT_TRUE(run.vm->hasFinalizedQuickCommandTerminalState());
    // No process ran, so there is no exit code to show and the general text is used instead.
    EXPECT_EQ(run.vm->stallWarningText(), QStringLiteral("Command failed unexpectedly."));
    const QStringList failed = run.log().filter(QStringLiteral("Failed to start: "));
    ASSERT_EQ(failed.size(), 1) << run.log().join(u'\n').toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("No such file or directory"))) << failed[0].toStdString();
    EXPECT_EQ(run.host.notifications.value(0).first, QStringLiteral("❌ Action Failed: Build"));
    // A missing folder is the set-up's fault, not ours: a breadcrumb, no captured failure.
    EXPECT_TRUE(run.host.failures.isEmpty());
    EXPECT_EQ(run.host.breadcrumbs, QStringList{QStringLiteral("warning Quick command could not start")});
    // A late report of the same run changes nothing.
    run.vm->finishQuickCommand(0);
    // Code 0 would otherwise count as success and give the stopped state. The first ending stands,
    // and no second notification is sent.
    EXPECT_EQ(run.vm->project().state, ProcessState::failed);
    EXPECT_EQ(run.host.notifications.size(), 1);
}

TEST(QuickCommandTerminalRun, ClosingTheRunEndsTheCommandAsStoppedByTheUser)
{
    RunningCommand run(QStringLiteral("echo qcterm-ready; sleep 30"));
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    // Taken while the command runs, since a finished run no longer has a pid in its project.
    const pid_t pid = *run.vm->project().pid;
    // Running means the child exists, not that it has printed yet; closing the run before the text
    // arrives would leave no output to keep.
    ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(*run.view()).find("qcterm-ready") != std::string::npos; }));

    run.vm->detachManagedTerminal();
    // Read straight after the call: the run counts as stopped at once, without waiting for the
    // child to die.
    EXPECT_EQ(run.vm->project().state, ProcessState::stopped);
    EXPECT_EQ(run.vm->quickCommandRunStatus(), ServiceViewModel::QuickCommandRunStatus::stopped);
    EXPECT_EQ(run.vm->stallWarningText(), QStringLiteral("Command stopped by user."));
    EXPECT_TRUE(run.host.notifications.isEmpty());
    // The terminal stays with its output; its child is gone.
    ASSERT_NE(run.view(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !qctermProcessAlive(pid); }, kProgramDeadlineMs));
    // Asked again after the child's death, whose own report must neither change the verdict nor
    // send a notification.
    EXPECT_EQ(run.vm->project().state, ProcessState::stopped);
    EXPECT_TRUE(run.host.notifications.isEmpty());
}

TEST(QuickCommandTerminalRun, ARerunGetsANewTerminalAndEndsTheOldChild)
{
    RunningCommand run(QStringLiteral("echo qcterm-ready; sleep 30"));
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    const pid_t first = *run.vm->project().pid;
    // A QPointer turns null when the view is deleted, which lets the test see the old terminal go
    // without touching freed memory.
    QPointer<QuickCommandManagedTerminalView> old = run.view();
    EXPECT_EQ(run.vm->terminalRestartEpoch(), 0);

    run.vm->rerunQuickCommand();
    EXPECT_EQ(run.vm->terminalRestartEpoch(), 1);
    EXPECT_EQ(run.vm->project().state, ProcessState::starting);
    ASSERT_NE(run.view(), nullptr);
    EXPECT_NE(run.view(), old.data());
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    EXPECT_NE(*run.vm->project().pid, first);
    EXPECT_TRUE(waitUntil([&] { return !qctermProcessAlive(first); }, kProgramDeadlineMs));
    // The old child's end is not this run's end; the old terminal goes once its child has.
    EXPECT_EQ(run.vm->project().state, ProcessState::running);
    // The old view may outlive the rerun for a while, so its deletion is waited for rather than
    // expected at once.
    EXPECT_TRUE(waitUntil([&] { return old.isNull(); }, kProgramDeadlineMs));
    EXPECT_TRUE(run.host.notifications.isEmpty());
}

TEST(QuickCommandTerminalRun, ARerunDuringTheStartKeepsOnlyTheNewRun)
{
    RunningCommand run(QStringLiteral("sleep 30"));
    run.vm->runQuickCommand();
    // Replaced before its start was answered: that child is ended as soon as it exists.
    run.vm->rerunQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    // A single line shows that the replaced start was never reported as a started process, even if
    // its child came to exist briefly.
    EXPECT_EQ(run.log().filter(QStringLiteral("Process started")).size(), 1);
    EXPECT_EQ(run.vm->terminalRestartEpoch(), 1);
}

TEST(QuickCommandTerminalRun, ASilentRunIsWarnedAboutAndOutputClearsTheWarning)
{
    // The command blocks in read without printing, so it stays silent until the test sends a line.
    RunningCommand run(QStringLiteral("read line; echo \"qcterm-got-$line\"; sleep 30"));
    ServiceViewModel::QuickCommandTimings timings;
    timings.watchdogTickSeconds = 0.02;
    // Shortened so the test need not wait long; the limit spans seven full ticks of 0.02 seconds,
    // so the watchdog looks several times before it may warn.
    timings.stallSeconds = 0.15;
    run.vm->setQuickCommandTimings(timings);
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    ASSERT_TRUE(waitUntil([&] {
        return run.vm->quickCommandWatchdogState().kind == ServiceViewModel::QuickCommandWatchdogState::Kind::warning;
    }));
    EXPECT_EQ(run.log().filter(QStringLiteral("⚠️ Quick command appears stalled (")).size(), 1);
    EXPECT_TRUE(run.vm->stallWarningText()->startsWith(QStringLiteral("No command progress for ")));
    EXPECT_EQ(run.host.events.count(QStringLiteral("quickCommandWatchdogWarning")), 1);

    // Output returns the run to being watched; the run was never stopped for being quiet.
    run.view()->process().send(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>("go\n"), 3));
    // The newline sent above completes the read, and the echoed answer shows that the command got
    // the input and produced new output.
    ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(*run.view()).find("qcterm-got-go") != std::string::npos; }));
    // The return to monitoring can last little more than 0.15 seconds, short enough for polling to
    // miss. A second warning in the log is accepted as well, because it can follow only after the
    // first was cleared.
    ASSERT_TRUE(waitUntil([&] {
        return run.vm->quickCommandWatchdogState().kind ==
            ServiceViewModel::QuickCommandWatchdogState::Kind::monitoring ||
            run.log().filter(QStringLiteral("⚠️ Quick command appears stalled (")).size() == 2;
    }));
    // Quiet again after the output: a second warning follows.
    ASSERT_TRUE(waitUntil(
        [&] { return run.log().filter(QStringLiteral("⚠️ Quick command appears stalled (")).size() == 2; }));
    EXPECT_EQ(run.vm->project().state, ProcessState::running);
}

TEST(QuickCommandTerminalRun, ARunPastTheMaximumRuntimeIsEndedAndFails)
{
    RunningCommand run(QStringLiteral("sleep 30"));
    ServiceViewModel::QuickCommandTimings timings;
    timings.watchdogTickSeconds = 0.02;
    // Far below the command's 30 seconds, so the limit and not the command's own end must finish
    // the run.
    timings.maxRuntimeSeconds = 0.2;
    run.vm->setQuickCommandTimings(timings);
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    const pid_t pid = *run.vm->project().pid;
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }));
    EXPECT_EQ(run.vm->project().state, ProcessState::failed);
    ASSERT_TRUE(run.vm->quickCommandFailureReason());
    EXPECT_EQ(run.vm->quickCommandFailureReason()->kind, ServiceViewModel::QuickCommandFailure::maxRuntimeExceeded);
    EXPECT_EQ(run.log().filter(QStringLiteral("❌ Command auto-stopped after ")).size(), 1);
    // The run is already failed when its child is told to end, so the process needs a wait of its
    // own before the checks for a late report mean anything.
    EXPECT_TRUE(waitUntil([&] { return !qctermProcessAlive(pid); }, kProgramDeadlineMs));
    // The child's own end, reported later, is ignored.
    EXPECT_EQ(run.vm->project().state, ProcessState::failed);
    EXPECT_EQ(run.host.notifications.size(), 1);
    EXPECT_EQ(run.host.events.count(QStringLiteral("quickCommandCompleted")), 1);
}

// A terminal whose start is answered only when the test says so: a launch that hangs.
struct SlowTerminal : QuickCommandTerminal {
    // The stored answer. Until the test calls it, the view model sees a start that has not
    // returned.
    std::function<void(StartOutcome)> pending;
    void start(const Launch &, std::function<void(StartOutcome)> done) override { pending = std::move(done); }
    void sendCurrentSizeToProcess() override {}
    // Stays false even after the answer, since no process stands behind it; the destructor of
    // RunningCommand therefore does not call terminate().
    bool isRunning() const override { return false; }
    void terminate() override {}
};

struct SlowTerminals : QuickCommandTerminalFactory {
    // Not owned: create() hands the terminal to its caller, so the pointer is good only while that
    // owner keeps it. Null until the first create().
    SlowTerminal *last = nullptr;
    std::unique_ptr<QuickCommandTerminal> create() override
    {
        auto terminal = std::make_unique<SlowTerminal>();
        // Taken before the return moves the ownership away.
        last = terminal.get();
        return terminal;
    }
};

TEST(QuickCommandTerminalRun, ASlowLaunchIsWarnedAboutOnceAndStillCompletes)
{
    RunningCommand run(QStringLiteral("true"));
    SlowTerminals slow;
    run.vm->setTerminalFactory(&slow);
    ServiceViewModel::QuickCommandTimings timings;
    timings.launchWarningSeconds = 0.05;
    run.vm->setQuickCommandTimings(timings);
    run.vm->runQuickCommand();
    const QString warning = QStringLiteral("Quick command startup is still waiting on terminal launch.");
    ASSERT_TRUE(waitUntil([&] { return run.logHas(warning); }));
    // The delay is captured as a failure for the application, yet the run itself goes on in the
    // starting state.
    EXPECT_EQ(run.host.failures, QStringList{QStringLiteral("quick_command_launch_delayed")});
    EXPECT_EQ(run.vm->project().state, ProcessState::starting);

    ASSERT_NE(slow.last, nullptr);
    ASSERT_TRUE(slow.last->pending);
    // Answers the start with a made-up pid, 4242, and an empty second field. The view model
    // handles the answer within this call, so the checks below need no wait.
    slow.last->pending({4242, std::nullopt});
    EXPECT_EQ(run.vm->project().state, ProcessState::running);
    EXPECT_EQ(run.vm->project().pid, 4242);
    EXPECT_TRUE(run.logHas(QStringLiteral("Process started (PID: 4242)")));
    // Counted again after the start was answered, to show that the late answer adds no second
    // warning.
    EXPECT_EQ(run.log().filter(warning).size(), 1);
}

TEST(QuickCommandTerminalRun, ClickingIntoTheTerminalTellsTheApplication)
{
    RunningCommand run(QStringLiteral("sleep 30"));
    run.vm->runQuickCommand();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    column->addWidget(field);
    // Adding the view to the layout makes the window its parent, and a window deletes its
    // children. Since the window is destroyed before the runner, the view has to be taken out
    // again at the end or it would be deleted twice.
    column->addWidget(run.view());
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus is first put elsewhere, so the click really moves it into the terminal. The zero
    // count below shows that opening the window reported nothing.
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(run.host.focused, 0);
    QTest::mouseClick(run.view(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(waitUntil([&] { return run.host.focused == 1; }));
    EXPECT_TRUE(run.view()->hasFocus());
    // The terminal is the runner's, not the window's.
    run.view()->setParent(nullptr);
}

} // namespace
} // namespace bramblet::test
