#pragma once

// The program's processes that work inside a folder, found before the folder is deleted (a
// worktree's removal), and stopping the ones still there. Folders are compared with links resolved
// on both sides, since the kernel reports a process's folder resolved. A table that cannot be read
// is an error, never "nothing runs there": the caller stops or asks.

#include "processes/ProcessTable.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

// Where the search looks: the table and what counts as the program itself.
struct FolderProcessContext {
    std::shared_ptr<ProcessTable> table; // empty: the machine's
    std::int32_t appPid = 0;             // 0: this process
    QString appFolder;                   // processes started from here are the program's own
    // How old a shared reading of the table may be; 0 asks for a fresh one (a check right before
    // a folder is deleted must see a program started a moment ago).
    double maxAgeSeconds = 1.0;
};

struct FolderProcess {
    using Context = FolderProcessContext;

    std::int32_t pid = 0;
    QString name;
    std::uint64_t startTicks = 0; // as found: a later process with the same pid is left alone

    bool operator==(const FolderProcess &) const = default;

    struct Search {
        std::optional<QString> error; // the process table could not be read
        QList<FolderProcess> processes;
    };

    // Blocking (reads the table no older than the context allows); for a worker thread.
    static Search find(const QString &folder, const QSet<std::int32_t> &excludedPids, const Context &context = {});
    static QCoro::Task<Search> processesWorkingInFolder(QString folder, QSet<std::int32_t> excludedPids,
                                                        Context context = {});

    // SIGTERM to each process still inside the folder, SIGKILL to those still there after the
    // time-out. Blocking; for a worker thread.
    static void terminateBlocking(const QList<FolderProcess> &processes, const QString &folder, double timeoutSeconds,
                                  const Context &context = {});
    static QCoro::Task<void> terminate(QList<FolderProcess> processes, QString folder, double timeoutSeconds,
                                       Context context = {});
};

} // namespace bramblet
