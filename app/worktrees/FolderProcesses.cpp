/*
 * Finds the processes whose working directory lies in a folder, and ends a given list of them. The
 * search first takes one picture of the process table and then filters it, so parent chains are
 * followed within that picture and not in a table that moves on. Stopping trusts no earlier
 * result: each entry is looked up again right before a signal is sent. The async forms run the
 * same blocking code on a pool thread, with a copy of the object that shares the table, so they
 * don't need the original during the work.
 */
#include "worktrees/FolderProcesses.h"

#include "model/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <csignal>
#include <unistd.h>

namespace bramblet {

namespace {

QList<std::int32_t> allPids()
{
    QList<std::int32_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && pid > 0) {
            pids.append(pid);
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The kernel's own name for the process comes first. When comm can't be read or is blank, the
// first word of the command is used, so "/usr/bin/python3 a.py" gives python3.
QString executableName(std::int32_t pid, const QString &command)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return paths::lastComponent(command.section(u' ', 0, 0));
}

} // namespace

FolderProcesses::FolderProcesses(std::shared_ptr<ProcessTable> table)
    : m_table(std::move(table))
{}

QList<WorktreeProcess> FolderProcesses::inFolder(const QString &folder, const QSet<std::int32_t> &excluded) const
{
    const std::int32_t self = ::getpid();
    const QString ownFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QHash<std::int32_t, ProcessTable::Process> table;
    const QList<std::int32_t> pids = allPids();
    for (const std::int32_t pid : pids) {
        if (std::optional<ProcessTable::Process> process = m_table->process(pid)) {
            table.insert(pid, *process);
        }
    }
    // A process descends from an excluded one when an excluded pid is on its parent chain.
    const auto descendsFromExcluded = [&table, &excluded](std::int32_t pid) {
        // The walk starts at the pid itself, so an excluded process is left out along with its
        // descendants. It ends at pid 1 or at a parent missing from the picture, and the limit of
        // 128 steps ends it even if pids reused during the read have formed a loop.
        for (int step = 0; step < 128 && pid > 1; ++step) {
            if (excluded.contains(pid)) {
                return true;
            }
            const auto it = table.constFind(pid);
            if (it == table.cend()) {
                return false;
            }
            pid = it->parentPid;
        }
        return false;
    };
    QList<WorktreeProcess> found;
    for (const std::int32_t pid : pids) {
        const auto it = table.constFind(pid);
        if (it == table.cend() || it->isZombie || !it->workingDirectory || pid == self) {
            continue;
        }
        if (!paths::folderContains(folder, *it->workingDirectory)) {
            continue;
        }
        // The slash after ownFolder keeps /opt/app from matching a program in /opt/app2.
        if (it->command.contains(QLatin1String("bramblet-mcp")) ||
            (!ownFolder.isEmpty() && it->command.startsWith(ownFolder + u'/')) || descendsFromExcluded(pid)) {
            continue;
        }
        found.append(WorktreeProcess{pid, executableName(pid, it->command), it->startTicks});
    }
    return found;
}

QCoro::Task<QList<WorktreeProcess>> FolderProcesses::inFolderAsync(QString folder, QSet<std::int32_t> excluded) const
{
    const FolderProcesses reader(m_table);
    QFuture<QList<WorktreeProcess>> reading =
        QtConcurrent::run([reader, folder, excluded] { return reader.inFolder(folder, excluded); });
    co_return co_await reading;
}

bool FolderProcesses::isStillInFolder(const WorktreeProcess &process, const QString &folder) const
{
    // A process that ended, became a zombie or left the folder counts as gone, and so does one
    // whose pid now belongs to another: pid 70 started at tick 500 is not pid 70 started at tick
    // 900.
    const std::optional<ProcessTable::Process> now = m_table->process(process.pid);
    return now && !now->isZombie && now->startTicks == process.startTicks && now->workingDirectory &&
        paths::folderContains(folder, *now->workingDirectory);
}

void FolderProcesses::stop(const QList<WorktreeProcess> &processes, const QString &folder, double graceSeconds) const
{
    QList<WorktreeProcess> signalled;
    for (const WorktreeProcess &process : processes) {
        // Only processes whose SIGTERM was delivered are waited for; one that couldn't be
        // signalled gets no SIGKILL either.
        if (isStillInFolder(process, folder) && m_table->sendSignal(process.pid, SIGTERM) == 0) {
            signalled.append(process);
        }
    }
    QElapsedTimer waited;
    waited.start();
    while (!signalled.isEmpty()) {
        QList<WorktreeProcess> remaining;
        for (const WorktreeProcess &process : std::as_const(signalled)) {
            if (isStillInFolder(process, folder)) {
                remaining.append(process);
            }
        }
        signalled = remaining;
        // The time is looked at after the check, so even a grace of 0 gives one check. With 0.25
        // the checks come at about 0, 100, 200 and 300 ms, and the last one ends the wait.
        if (signalled.isEmpty() || waited.elapsed() >= qint64(graceSeconds * 1000)) {
            break;
        }
        QThread::msleep(100);
    }
    for (const WorktreeProcess &process : std::as_const(signalled)) {
        if (isStillInFolder(process, folder)) {
            m_table->sendSignal(process.pid, SIGKILL);
        }
    }
}

QCoro::Task<> FolderProcesses::stopAsync(QList<WorktreeProcess> processes, QString folder, double graceSeconds) const
{
    const FolderProcesses stopper(m_table);
    QFuture<void> stopping = QtConcurrent::run(
        [stopper, processes, folder, graceSeconds] { stopper.stop(processes, folder, graceSeconds); });
    co_await stopping;
}

} // namespace bramblet
