/*
 * Finds the application's descendant processes whose working directory lies in a given folder, and
 * ends them on request. A search filters one reading of the process table and yields records of
 * pid, program name and start ticks, which termination later uses to open handles on the same
 * processes. The two blocking functions do the work; the coroutines run them through QtConcurrent
 * and await the result. Folder membership is checked again at every stage, because a process may
 * exit or change directory in between.
 */
#include "processes/FolderProcess.h"

#include "processes/ProcessClassification.h"
#include "processes/ProcessHandle.h"
#include "processes/ProcessSampling.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace bramblet {

namespace {

// Only unset fields are filled, so running this again on a completed context, as the blocking
// functions do after the coroutines, changes nothing. Without a QCoreApplication the folder stays
// empty.
FolderProcess::Context folderContextWithDefaults(FolderProcess::Context context)
{
    if (!context.table)
        context.table = ProcessTable::system();
    if (context.appPid == 0)
        context.appPid = std::int32_t(::getpid());
    if (context.appFolder.isEmpty() && QCoreApplication::instance() != nullptr)
        context.appFolder = QCoreApplication::applicationDirPath();
    return context;
}

// An unreadable working directory counts as outside, so such a process is never listed or
// signalled. The folder must already be canonical; only the process's own directory is converted
// here.
bool isStillInFolder(ProcessTable &table, std::int32_t pid, const QString &canonicalFolder)
{
    const std::optional<QString> cwd = table.workingDirectory(pid);
    return cwd && ProcessSampling::isInsideFolder(ProcessSampling::canonicalFolder(*cwd), canonicalFolder);
}

// Strict descent: the inequality keeps a process from counting as its own descendant.
bool folderRowDescendsFrom(std::int32_t pid, std::int32_t ancestor, const ParentMap &parentOf)
{
    return pid != ancestor && processclass::isInAppTree(pid, ancestor, parentOf);
}

} // namespace

FolderProcess::Search FolderProcess::find(const QString &folder, const QSet<std::int32_t> &excludedPids,
                                          const Context &given)
{
    const Context context = folderContextWithDefaults(given);
    Search search;
    const ProcessTable::Reading reading = context.table->rowsBlocking(context.maxAgeSeconds);
    // The list stays empty here too, so only the error tells a failed reading from a folder
    // without processes.
    if (!reading.isValid()) {
        search.error = reading.error;
        return search;
    }
    const QString canonical = ProcessSampling::canonicalFolder(folder);
    // The trailing slash keeps "/opt/app" from also matching "/opt/app2/tool".
    const QString appFolder = context.appFolder.isEmpty() ? QString() : context.appFolder + u'/';
    const ParentMap parentOf = processclass::parentMap(reading.rows);
    for (const ProcessTableRow &row : reading.rows) {
        if (row.pid == context.appPid || row.isDefunct)
            continue;
        if (!appFolder.isEmpty() && row.command.startsWith(appFolder))
            continue;
        if (row.command.contains(u"bramblet-mcp"))
            continue;
        if (!folderRowDescendsFrom(row.pid, context.appPid, parentOf))
            continue;
        // Excluding a pid excludes its whole subtree: with 200 excluded, its child 300 is skipped
        // as well.
        const bool excluded = std::any_of(excludedPids.cbegin(), excludedPids.cend(), [&](std::int32_t pid) {
            return row.pid == pid || folderRowDescendsFrom(row.pid, pid, parentOf);
        });
        // The directory lookup is made per process, so it comes last, for rows that passed every
        // other test.
        if (excluded || !isStillInFolder(*context.table, row.pid, canonical))
            continue;
        search.processes.append({row.pid, commandProgramName(row.command), row.startTicks});
    }
    return search;
}

QCoro::Task<FolderProcess::Search> FolderProcess::processesWorkingInFolder(QString folder,
                                                                           QSet<std::int32_t> excludedPids,
                                                                           Context context)
{
    context = folderContextWithDefaults(std::move(context));
    QFuture<Search> future =
        QtConcurrent::run([folder, excludedPids, context] { return find(folder, excludedPids, context); });
    co_return co_await future;
}

void FolderProcess::terminateBlocking(const QList<FolderProcess> &processes, const QString &folder,
                                      double timeoutSeconds, const Context &given)
{
    if (processes.isEmpty())
        return;
    const Context context = folderContextWithDefaults(given);
    const QString canonical = ProcessSampling::canonicalFolder(folder);
    struct Held {
        ProcessHandle handle;
    };
    std::vector<Held> kept;
    for (const FolderProcess &process : processes) {
        // Zero start ticks mean unknown, and the handle is then opened by pid alone.
        ProcessHandle handle = ProcessHandle::open(
            process.pid, process.startTicks != 0 ? std::optional<std::uint64_t>(process.startTicks) : std::nullopt);
        if (handle.status() != ProcessHandle::Status::open || !isStillInFolder(*context.table, process.pid, canonical))
            continue;
        handle.signal(SIGTERM);
        kept.push_back({std::move(handle)});
    }
    using Clock = std::chrono::steady_clock;
    // A negative time-out becomes zero, so SIGKILL follows SIGTERM without a pause.
    const auto deadline = Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    // A process that moved out of the folder counts as done and is spared the SIGKILL.
    const auto left = [&](const Held &held) {
        return !held.handle.hasExited() && isStillInFolder(*context.table, held.handle.pid(), canonical);
    };
    while (!kept.empty()) {
        // Tested before each 100 ms sleep, so a 0.25 s time-out kills at about 300 ms. It returns
        // without waiting for the killed processes to end.
        if (Clock::now() >= deadline) {
            for (const Held &held : kept)
                held.handle.signal(SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::erase_if(kept, [&](const Held &held) { return !left(held); });
    }
}

QCoro::Task<void> FolderProcess::terminate(QList<FolderProcess> processes, QString folder, double timeoutSeconds,
                                           Context context)
{
    if (processes.isEmpty())
        co_return;
    context = folderContextWithDefaults(std::move(context));
    QFuture<void> future = QtConcurrent::run([processes, folder, timeoutSeconds, context] {
        terminateBlocking(processes, folder, timeoutSeconds, context);
    });
    co_await future;
}

} // namespace bramblet
