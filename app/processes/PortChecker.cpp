#include "processes/PortChecker.h"

#include "model/Log.h"
#include "model/TestRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace bramblet::PortChecker {

namespace {

// Port work blocks on /proc reads and sleeps; it gets its own threads so it never holds up the
// shared pool.
QThreadPool &portPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

// Runs `work` on the port pool; `onTimeout` answers instead when the work takes longer.
template<typename T, typename Work>
QFuture<T> runWithTimeout(Work work, double timeoutSeconds, T onTimeout)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto delivered = std::make_shared<std::atomic_bool>(false);
    QFuture<T> future = promise->future();
    promise->start();
    auto deliver = [promise, delivered](T value) {
        if (!delivered->exchange(true)) {
            promise->addResult(std::move(value));
            promise->finish();
        }
    };
    portPool().start([deliver, work = std::move(work)]() mutable { deliver(work()); });
    QTimer::singleShot(std::chrono::milliseconds(qint64(timeoutSeconds * 1000)),
                       [deliver, onTimeout = std::move(onTimeout)]() { deliver(onTimeout); });
    return future;
}

void sleepSeconds(double seconds)
{
    QThread::usleep(static_cast<unsigned long>(std::max(0.0, seconds) * 1e6));
}

} // namespace

QString executableName(const QString &command)
{
    const QStringList pieces = command.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return QStringLiteral("Unknown");
    }
    return QFileInfo(pieces.first()).fileName();
}

std::optional<PortConflict> processInfo(std::int32_t pid, std::optional<std::uint16_t> port, ProcessTable &table)
{
    const auto process = table.process(pid);
    if (!process || process->isZombie) {
        return std::nullopt;
    }
    PortConflict conflict;
    conflict.port = port;
    conflict.pid = process->pid;
    conflict.parentPid = process->parentPid;
    conflict.processName = executableName(process->command);
    conflict.user = process->user;
    conflict.startedAt = process->startedAt;
    conflict.fullCommand = process->command;
    conflict.workingDirectory = process->workingDirectory;
    conflict.startTicks = process->startTicks;
    return conflict;
}

CheckResult inspectConflict(std::uint16_t port, ProcessTable &table)
{
    const ProcessTable::Listeners listeners = table.listeners(port);
    if (listeners.error) {
        return CheckResult::makeIndeterminate(*listeners.error);
    }
    if (listeners.pids.isEmpty()) {
        if (listeners.hasHiddenOwner) {
            return CheckResult::makeIndeterminate(
                QStringLiteral("Port %1 is in use by a process that cannot be inspected").arg(port));
        }
        return CheckResult::makeFree();
    }
    const std::int32_t pid = listeners.pids.first();
    if (auto conflict = processInfo(pid, port, table)) {
        return CheckResult::makeConflict(std::move(*conflict));
    }
    return CheckResult::makeIndeterminate(
        QStringLiteral("Port %1 is in use by PID %2, but process inspection failed").arg(port).arg(pid));
}

QCoro::Task<CheckResult> check(std::uint16_t port, std::shared_ptr<ProcessTable> table, double timeoutSeconds)
{
    QFuture<CheckResult> future = runWithTimeout<CheckResult>(
        [port, table]() { return inspectConflict(port, *table); }, timeoutSeconds,
        CheckResult::makeIndeterminate(QStringLiteral("Timed out while checking port %1").arg(port)));
    co_return co_await future;
}

bool isStaleAppInstance(const PortConflict &conflict)
{
    if (conflict.pid == getpid() || isTestRun()) {
        return false;
    }
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty()) {
        return false;
    }
    return QFileInfo(executable).fileName() == conflict.processName;
}

KillResult killAndWaitBlocking(const PortConflict &holder, double timeoutSeconds, ProcessTable &table,
                               const KillTiming &timing)
{
    const std::int32_t pid = holder.pid;
    const std::optional<std::uint16_t> port = holder.port;
    // kill(0) and kill(-1) reach our own group or every process we may signal; 1 is init.
    if (pid <= 1 || pid == getpid() || pid == getpgrp()) {
        return {false, QStringLiteral("Refusing to stop PID %1: it is not a separate process").arg(pid)};
    }

    QElapsedTimer clock;
    clock.start();

    // The holder counts as gone once no process with its PID and start time is left (a zombie
    // has ended; a new process under the same PID is someone else).
    const auto gone = [&]() {
        const auto p = table.process(pid);
        return !p || p->isZombie || (holder.startTicks && p->startTicks != *holder.startTicks);
    };
    // Checked right before every signal: still the same process, and still holding the port.
    const auto stillHolder = [&]() {
        if (gone()) {
            return false;
        }
        return !port || table.listeners(*port).pids.contains(pid);
    };

    if (const auto p = table.process(pid); p && !p->isZombie && p->processGroup == getpgrp()) {
        return {false, QStringLiteral("Refusing to stop PID %1: it belongs to this program's process group").arg(pid)};
    }

    bool signalled = false;
    if (stillHolder()) {
        const int termError = table.sendSignal(pid, SIGTERM);
        if (termError != 0 && termError != ESRCH) {
            return {false, QStringLiteral("Failed to kill conflicting PID %1").arg(pid)};
        }
        signalled = true;
        QElapsedTimer grace;
        grace.start();
        while (!gone() && grace.elapsed() < timing.graceSeconds * 1000) {
            sleepSeconds(timing.pollSeconds);
        }
        // It may have let go of the port while it shuts down; the start time still names it.
        if (!gone()) {
            const int killError = table.sendSignal(pid, SIGKILL);
            if (killError != 0 && killError != ESRCH) {
                return {false, QStringLiteral("Failed to kill conflicting PID %1").arg(pid)};
            }
        }
    }

    if (!port) {
        while (!gone() && clock.elapsed() < timeoutSeconds * 1000) {
            sleepSeconds(timing.pollSeconds);
        }
        if (!gone()) {
            return {false, QStringLiteral("Timed out waiting for PID %1 to exit").arg(pid)};
        }
        return {true,
                signalled ? QStringLiteral("Conflicting process killed")
                          : QStringLiteral("Conflicting process had already exited")};
    }

    QString lastError;
    while (clock.elapsed() < timeoutSeconds * 1000) {
        // Gone first: its sockets are closed by the time it is gone, so a listener seen after
        // that is really someone else's.
        const bool holderGone = gone();
        const ProcessTable::Listeners listeners = table.listeners(*port);
        if (listeners.error) {
            if (holderGone) {
                const QString note =
                    QStringLiteral("Conflicting process killed; port verification became indeterminate after "
                                   "PID %1 exited, proceeding")
                        .arg(pid);
                log(u"PortChecker", note + QStringLiteral(": ") + *listeners.error);
                return {true, note};
            }
            lastError = *listeners.error;
        } else if (listeners.isFree()) {
            return {true,
                    signalled ? QStringLiteral("Conflicting process killed")
                              : QStringLiteral("Port %1 is already free").arg(*port)};
        } else if (listeners.pids.isEmpty() && signalled) {
            // A listener no process shows is still being released: a killed program whose main
            // thread has ended reads as a zombie while its other threads close the descriptors.
            lastError = QStringLiteral("Port %1 is still held by a process that cannot be inspected").arg(*port);
        } else if (holderGone || !signalled) {
            // Sockets close when a process ends, and a holder we left alone had already let go:
            // whoever listens now is someone else.
            const QString other = listeners.pids.isEmpty() ? QStringLiteral("a process that cannot be inspected")
                                                           : QStringLiteral("PID %1").arg(listeners.pids.first());
            return {false,
                    QStringLiteral("Port %1 was claimed by %2 before Bramblet could restart the project")
                        .arg(*port)
                        .arg(other)};
        }
        sleepSeconds(timing.pollSeconds);
    }
    if (!gone()) {
        QString message =
            QStringLiteral("Timed out waiting for port %1 to clear after killing PID %2").arg(*port).arg(pid);
        if (!lastError.isEmpty()) {
            message += QStringLiteral(": ") + lastError;
        }
        return {false, message};
    }
    const QString note =
        QStringLiteral("Conflicting process killed; port verification timed out after PID %1 exited, proceeding")
            .arg(pid);
    log(u"PortChecker", lastError.isEmpty() ? note : note + QStringLiteral(": ") + lastError);
    return {true, note};
}

QCoro::Task<KillResult> killAndWait(PortConflict holder, double timeoutSeconds, std::shared_ptr<ProcessTable> table,
                                    KillTiming timing)
{
    auto promise = std::make_shared<QPromise<KillResult>>();
    QFuture<KillResult> future = promise->future();
    promise->start();
    portPool().start([promise, holder = std::move(holder), timeoutSeconds, table, timing]() {
        promise->addResult(killAndWaitBlocking(holder, timeoutSeconds, *table, timing));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace bramblet::PortChecker
