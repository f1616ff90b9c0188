#pragma once

// The programs whose current folder lies in a folder (a worktree about to be removed), read from
// the machine's process table, and stopping exactly those. A process is known by its pid and its
// start time together: a pid that ended and was taken by a new process is a different program,
// and stopping never reaches it. Blocking reads of /proc: call from a worker thread or through
// the coroutine forms.

#include "processes/ProcessTable.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>

namespace bramblet {

struct WorktreeProcess {
    std::int32_t pid = 0;
    QString name;                 // the executable's name
    std::uint64_t startTicks = 0; // with the pid, names this one process

    bool isSameProcess(const WorktreeProcess &other) const
    {
        return pid == other.pid && startTicks == other.startTicks;
    }
    bool operator==(const WorktreeProcess &) const = default;
};

class FolderProcesses {
public:
    explicit FolderProcesses(std::shared_ptr<ProcessTable> table = ProcessTable::system());

    // Processes working in `folder`, in pid order, leaving out this program, the MCP server,
    // programs run from this program's own folder, and `excluded` with all their descendants.
    QList<WorktreeProcess> inFolder(const QString &folder, const QSet<std::int32_t> &excluded) const;
    QCoro::Task<QList<WorktreeProcess>> inFolderAsync(QString folder, QSet<std::int32_t> excluded) const;

    // SIGTERM to each listed process that is still that same process in the folder; SIGKILL to
    // those still there after the grace period (checked every 100 ms). Nothing else is signalled.
    void stop(const QList<WorktreeProcess> &processes, const QString &folder, double graceSeconds) const;
    QCoro::Task<> stopAsync(QList<WorktreeProcess> processes, QString folder, double graceSeconds) const;

    // The process as the table shows it now, when it is still the same one and works in the folder.
    bool isStillInFolder(const WorktreeProcess &process, const QString &folder) const;

private:
    std::shared_ptr<ProcessTable> m_table;
};

} // namespace bramblet
