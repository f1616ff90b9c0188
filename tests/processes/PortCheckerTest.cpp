// Port checks against real listeners on 127.0.0.1 and ::1, and against a table for what a test
// cannot stage (processes that cannot be inspected, PIDs that changed hands).

#include "processes/PortChecker.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <unistd.h>

namespace bramblet {
namespace {

using PortChecker::CheckResult;
using Kind = PortChecker::CheckResult::Kind;

// A port nobody listens on: bound once by us, then released.
std::uint16_t unusedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The server closes its socket when it goes out of scope, so
    // the number returned was bindable a moment ago and has no listener from here.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A Python listener in a process group of its own (as a service or a stale copy would be), which prints
// its port once it listens.
class Listener {
public:
    explicit Listener(bool ignoreTerm = false, const QString &workingDirectory = QDir::tempPath())
    {
        // %1 becomes either the statement that ignores SIGTERM or an empty line. It runs before
        // the port is printed, so a test that has read the port knows the signal setting is in
        // force. The flush matters because Python buffers output to a pipe, and the port would
        // otherwise stay unseen until the sleep ends.
        const QString script =
            QStringLiteral("import signal, socket, sys, time\n"
                           "%1\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen()\n"
                           "print(s.getsockname()[1], flush=True)\n"
                           "time.sleep(60)\n")
                .arg(ignoreTerm ? QStringLiteral("signal.signal(signal.SIGTERM, signal.SIG_IGN)") : QString());
        // Runs in the child before it executes Python and makes it the leader of a new group. If
        // it stayed in the group of this test program, killAndWait would refuse to stop it, as the
        // 7000 case below shows.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.setWorkingDirectory(workingDirectory);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
        // Ends on the printed port or on the end of the process, whichever comes first. If Python
        // could not start, the line read is empty, toUInt() gives 0 and port stays 0, which the
        // tests assert against before they go on.
        test::waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        port = std::uint16_t(m_process.readLine().trimmed().toUInt());
    }
    ~Listener()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // SIGKILL rather than terminate(), since the script may ignore SIGTERM. Waiting
            // afterwards reaps the child before its QProcess is destroyed.
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    std::int32_t pid() const { return std::int32_t(m_process.processId()); }
    // Call this before exitSignal(): until the process has finished, QProcess reports a normal
    // exit and exitSignal() gives 0.
    bool hasEnded()
    {
        return test::waitUntil([&] { return m_process.state() == QProcess::NotRunning; });
    }
    // On Unix, QProcess puts the signal number in exitCode() when a process was ended by a signal.
    // An ordinary exit gives 0 here, whatever its exit code was.
    int exitSignal() const { return m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0; }

    std::uint16_t port = 0;

private:
    QProcess m_process;
};

TEST(PortCheckerTest, FindsARealListenerWithItsProcess)
{
    // Declared before the listener, so it is destroyed after it: the folder is still there for as
    // long as the process runs in it.
    test::TempDir folder;
    Listener listener(false, folder.path());
    ASSERT_NE(listener.port, 0);
    const CheckResult result = QCoro::waitFor(PortChecker::check(listener.port));
    ASSERT_EQ(result.kind, Kind::conflict) << result.reason.toStdString();
    const PortConflict &c = *result.conflict;
    EXPECT_EQ(c.pid, listener.pid());
    EXPECT_EQ(c.parentPid, getpid());
    EXPECT_EQ(c.port, listener.port);
    // The name follows the command as it was started, even where /usr/bin/python3 is a link to a
    // binary with a version in its name.
    EXPECT_EQ(c.processName, QStringLiteral("python3"));
    EXPECT_TRUE(c.fullCommand.startsWith(QStringLiteral("/usr/bin/python3 -c import signal")))
        << c.fullCommand.toStdString();
    // The system reports a working directory with links resolved, so the expected path has to be
    // resolved as well, in case the temporary folder is reached through a link.
    EXPECT_EQ(c.workingDirectory, QDir(folder.path()).canonicalPath());
    ASSERT_TRUE(c.startedAt.has_value());
    // The wide window leaves room for a slow start and for rounding, yet a start time read in the
    // wrong time zone would be an hour or so off and fail.
    EXPECT_LT(std::abs(c.startedAt->secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_TRUE(c.startTicks.has_value());
    EXPECT_FALSE(PortChecker::isStaleAppInstance(c)); // another program's name
}

TEST(PortCheckerTest, FindsOurOwnListenersOnBothAddressFamilies)
{
    // The check is given a port number without an address, so a listener bound to ::1 alone has to
    // be found just like one on 127.0.0.1.
    for (const QHostAddress &address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpServer server;
        if (!server.listen(address, 0)) {
            continue; // no IPv6 on this machine
        }
        SCOPED_TRACE(address.toString().toStdString());
        const CheckResult result = QCoro::waitFor(PortChecker::check(server.serverPort()));
        ASSERT_EQ(result.kind, Kind::conflict) << result.reason.toStdString();
        EXPECT_EQ(result.conflict->pid, getpid());
        // This very process is never a stale copy, even with the same name.
        EXPECT_FALSE(PortChecker::isStaleAppInstance(*result.conflict));
    }
    EXPECT_EQ(QCoro::waitFor(PortChecker::check(unusedPort())).kind, Kind::free);
}

// A table written by the test: listeners per port, processes per PID, and the signals sent.
class FakeTable : public ProcessTable {
public:
    Listeners listeners(std::uint16_t port) override
    {
        std::lock_guard lock(mutex);
        // Makes a lookup outlast the time limit of a check. With the default of 0 the other tests
        // do not wait.
        if (delayMs > 0) {
            usleep(unsigned(delayMs) * 1000);
        }
        // A port without an entry gives a default Listeners with no PIDs and no error, which a
        // check reports as free.
        return table.value(port);
    }
    // Having no entry stands for a process that cannot be inspected, even though its PID may still
    // be named as a listener.
    std::optional<Process> process(std::int32_t pid) override
    {
        std::lock_guard lock(mutex);
        if (processes.contains(pid)) {
            return processes.value(pid);
        }
        return std::nullopt;
    }
    // Notes the signal first, then lets onSignal play the reaction, and only then looks the PID
    // up. When the hook removes the process the answer is therefore ESRCH, and a kill is expected
    // to succeed all the same.
    int sendSignal(std::int32_t pid, int signal) override
    {
        std::lock_guard lock(mutex);
        sent.append({pid, signal});
        if (onSignal) {
            onSignal(pid, signal);
        }
        return processes.contains(pid) ? 0 : ESRCH;
    }

    // Recursive because onSignal runs while sendSignal holds the lock; a hook that calls back into
    // the table on the same thread does not block itself.
    std::recursive_mutex mutex;
    QHash<std::uint16_t, Listeners> table;
    QHash<std::int32_t, Process> processes;
    QList<QPair<std::int32_t, int>> sent;
    // How the process reacts to a signal. Left unset, the process survives each signal and keeps
    // its port.
    std::function<void(std::int32_t, int)> onSignal;
    int delayMs = 0;
};

// The process leads a group of its own, so the refusal of this program's group does not apply. The
// default start ticks equal those of holderOf(), which makes the two describe the same process
// unless a test changes one of them.
ProcessTable::Process fakeProcess(std::int32_t pid, std::uint64_t startTicks = 1000)
{
    ProcessTable::Process p;
    p.pid = pid;
    p.parentPid = 1;
    p.processGroup = pid;
    p.user = QStringLiteral("someone");
    p.startTicks = startTicks;
    p.command = QStringLiteral("/usr/local/bin/node server.js --port 3000");
    return p;
}

TEST(PortCheckerTest, UndecidedWhenTheHolderCannotBeSeen)
{
    auto table = std::make_shared<FakeTable>();
    ProcessTable::Listeners hidden;
    hidden.hasHiddenOwner = true;
    table->table.insert(3000, hidden);
    ProcessTable::Listeners vanished;
    vanished.pids = {4242};
    table->table.insert(3001, vanished);
    ProcessTable::Listeners broken;
    broken.error = QStringLiteral("Could not read the socket tables while checking port 3002");
    table->table.insert(3002, broken);
    ProcessTable::Listeners node;
    // Only 5000 gets a process entry. The conflict expected for port 3003 shows that the first
    // holder is enough and that 5001 need not be readable.
    node.pids = {5000, 5001};
    table->table.insert(3003, node);
    table->processes.insert(5000, fakeProcess(5000));

    const struct {
        std::uint16_t port;
        Kind kind;
        QString reason;
    } cases[] = {
        {3000, Kind::indeterminate, QStringLiteral("Port 3000 is in use by a process that cannot be inspected")},
        {3001, Kind::indeterminate, QStringLiteral("Port 3001 is in use by PID 4242, but process inspection failed")},
        {3002, Kind::indeterminate, QStringLiteral("Could not read the socket tables while checking port 3002")},
        {3003, Kind::conflict, QString()},
        {3004, Kind::free, QString()},
    };
    for (const auto &c : cases) {
        const CheckResult result = QCoro::waitFor(PortChecker::check(c.port, table));
        EXPECT_EQ(result.kind, c.kind) << c.port;
        EXPECT_EQ(result.reason, c.reason);
    }
    const CheckResult conflict = QCoro::waitFor(PortChecker::check(3003, table));
    EXPECT_EQ(conflict.conflict->pid, 5000); // the first of several holders
    EXPECT_EQ(conflict.conflict->processName, QStringLiteral("node"));
    // fakeProcess() sets no folder. A missing folder is passed on as missing and does not turn the
    // conflict into an undecided result.
    EXPECT_FALSE(conflict.conflict->workingDirectory.has_value());

    // The lookup now takes 400 ms against a limit of 50 ms. Port 3004 was reported free above, so
    // the delay alone changes the answer: a check that ran out of time is undecided, not free.
    table->delayMs = 400;
    const CheckResult late = QCoro::waitFor(PortChecker::check(3004, table, 0.05));
    EXPECT_EQ(late.kind, Kind::indeterminate);
    EXPECT_EQ(late.reason, QStringLiteral("Timed out while checking port 3004"));
}

TEST(PortCheckerTest, ExecutableName)
{
    EXPECT_EQ(PortChecker::executableName(QStringLiteral("/usr/local/bin/node server.js")), QStringLiteral("node"));
    EXPECT_EQ(PortChecker::executableName(QStringLiteral("   ")), QStringLiteral("Unknown"));
    EXPECT_EQ(PortChecker::executableName(QString()), QStringLiteral("Unknown"));
    // Leading blanks are skipped and the name ends at the next blank. Taking what follows the last
    // slash of the whole command would give "rails" instead.
    EXPECT_EQ(PortChecker::executableName(QStringLiteral("  ruby  bin/rails")), QStringLiteral("ruby"));
}

// Passed to each kill below, so that the tests which have to get past SIGTERM finish quickly.
const PortChecker::KillTiming quick{0.3, 0.02};

// Stands for what an earlier check reported. The start ticks identify the process: a PID can be
// reused, but the new process would carry other ticks than the ones remembered here.
PortConflict holderOf(std::int32_t pid, std::optional<std::uint16_t> port, std::uint64_t startTicks = 1000)
{
    PortConflict c;
    c.pid = pid;
    c.port = port;
    c.startTicks = startTicks;
    return c;
}

// Nothing that could reach this program, its group or every process is ever signalled.
TEST(PortCheckerTest, RefusesPidsThatAreNotSomeoneElses)
{
    auto table = std::make_shared<FakeTable>();
    auto sameGroup = fakeProcess(7000);
    sameGroup.processGroup = getpgrp();
    table->processes.insert(7000, sameGroup);
    // For kill(), 0 means the caller's own group and -1 every process it may signal; 1 is init.
    // PID 7000 exists and its ticks match, so only its group speaks against it. Nothing listens on
    // port 3000 in this table, yet the answer is a refusal and not "already free", so the refusal
    // has to come before the port is looked at.
    for (const std::int32_t pid : {0, -1, 1, std::int32_t(getpid()), std::int32_t(getpgrp()), 7000}) {
        const auto result = PortChecker::killAndWaitBlocking(holderOf(pid, 3000), 1, *table, quick);
        EXPECT_FALSE(result.succeeded) << pid;
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("Refusing to stop PID %1").arg(pid)))
            << result.message.toStdString();
    }
    EXPECT_TRUE(table->sent.isEmpty());
}

TEST(PortCheckerTest, SignalsOnlyTheVerifiedHolder)
{
    struct Case {
        const char *name;
        std::uint64_t startTicksNow;     // of whatever process has the PID now
        bool listensNow;                 // whether that PID still holds the port
        QList<std::int32_t> otherHolder; // who else listens on the port
        bool succeeded;
        QString message;
        QList<int> expectedSignals;
    };
    // The remembered holder is PID 4242 with 1000 ticks. In the second case 4242 still listens but
    // has 2000 ticks, so it counts as a newcomer that claimed the port and gets no signal.
    const Case cases[] = {
        {"same process, stops on SIGTERM",
         1000,
         true,
         {},
         true,
         QStringLiteral("Conflicting process killed"),
         {SIGTERM}},
        {"PID now names another process",
         2000,
         true,
         {},
         false,
         QStringLiteral("Port 3000 was claimed by PID 4242 before Bramblet could restart the project"),
         {}},
        {"holder let go of the port", 1000, false, {}, true, QStringLiteral("Port 3000 is already free"), {}},
        {"holder let go and another took it",
         1000,
         false,
         {5555},
         false,
         QStringLiteral("Port 3000 was claimed by PID 5555 before Bramblet could restart the project"),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto table = std::make_shared<FakeTable>();
        table->processes.insert(4242, fakeProcess(4242, c.startTicksNow));
        ProcessTable::Listeners listeners;
        if (c.listensNow) {
            listeners.pids.append(4242);
        }
        listeners.pids += c.otherHolder;
        table->table.insert(3000, listeners);
        // The fake process ends on SIGTERM and its socket closes with it.
        table->onSignal = [&](std::int32_t pid, int) {
            table->processes.remove(pid);
            table->table[3000].pids.removeAll(pid);
        };
        const auto result = PortChecker::killAndWaitBlocking(holderOf(4242, 3000), 0.5, *table, quick);
        EXPECT_EQ(result.succeeded, c.succeeded) << result.message.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.message, c.message);
        }
        QList<int> sentSignals;
        for (const auto &s : table->sent) {
            // Also proves that 5555, which took the port in the last case, was left alone.
            EXPECT_EQ(s.first, 4242);
            sentSignals.append(s.second);
        }
        // The exact list matters: once SIGTERM has cleared the port, no SIGKILL may follow.
        EXPECT_EQ(sentSignals, c.expectedSignals);
    }
}

TEST(PortCheckerTest, KillsAfterTheGraceOnlyWhileTheSameProcessLives)
{
    auto table = std::make_shared<FakeTable>();
    table->processes.insert(4242, fakeProcess(4242));
    ProcessTable::Listeners listeners;
    listeners.pids = {4242};
    table->table.insert(3000, listeners);
    // SIGTERM is recorded but changes nothing; only SIGKILL removes the process and frees the
    // port, which forces the second step.
    table->onSignal = [&](std::int32_t pid, int signal) {
        if (signal == SIGKILL) {
            table->processes.remove(pid);
            table->table[3000].pids.clear();
        }
    };
    const auto result = PortChecker::killAndWaitBlocking(holderOf(4242, 3000), 2, *table, quick);
    EXPECT_TRUE(result.succeeded) << result.message.toStdString();
    ASSERT_EQ(table->sent.size(), 2);
    EXPECT_EQ(table->sent[0].second, SIGTERM);
    EXPECT_EQ(table->sent[1].second, SIGKILL);

    // A process that survives everything: a time-out, not a success.
    auto stubborn = std::make_shared<FakeTable>();
    stubborn->processes.insert(4242, fakeProcess(4242));
    // The table holds its own copy, so clearing the PIDs in the first half left this variable with
    // 4242 still in it.
    stubborn->table.insert(3000, listeners);
    // No hook is set, so the port stays held whatever is sent, and the limit of 0.2 ends the wait.
    const auto timedOut = PortChecker::killAndWaitBlocking(holderOf(4242, 3000), 0.2, *stubborn, quick);
    EXPECT_FALSE(timedOut.succeeded);
    EXPECT_EQ(timedOut.message, QStringLiteral("Timed out waiting for port 3000 to clear after killing PID 4242"));
}

TEST(PortCheckerTest, ReclaimsAPortFromARealHolder)
{
    for (const bool ignoreTerm : {false, true}) {
        SCOPED_TRACE(ignoreTerm ? "ignores SIGTERM" : "honours SIGTERM");
        Listener listener(ignoreTerm);
        ASSERT_NE(listener.port, 0);
        const CheckResult found = QCoro::waitFor(PortChecker::check(listener.port));
        ASSERT_EQ(found.kind, Kind::conflict) << found.reason.toStdString();
        // Takes the conflict exactly as the check reported it, so the identity read from the real
        // system must also pass the verification made before the signal.
        const auto result = QCoro::waitFor(PortChecker::killAndWait(*found.conflict, 5, ProcessTable::system(), quick));
        EXPECT_TRUE(result.succeeded) << result.message.toStdString();
        EXPECT_EQ(result.message, QStringLiteral("Conflicting process killed"));
        ASSERT_TRUE(listener.hasEnded());
        // Tells which step ended the process: with SIGTERM ignored only SIGKILL can have done it,
        // and otherwise SIGTERM must have been enough.
        EXPECT_EQ(listener.exitSignal(), ignoreTerm ? SIGKILL : SIGTERM);
        EXPECT_EQ(QCoro::waitFor(PortChecker::check(listener.port)).kind, Kind::free);
    }
}

} // namespace
} // namespace bramblet
