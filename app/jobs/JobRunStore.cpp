/*
 * Keeps each job's runs and state as JSON files under one root folder. Runs are read from disk on
 * every call, while states pass through an in-memory cache guarded by a mutex; the cache sits
 * behind a shared pointer, so copies of a store see the same states. Paths for a job start from
 * jobFolder, and pruneRuns relies on the newest-first order that readRuns returns. Exceptions from
 * decoding a run or from saving are logged and reported here, and become a skipped entry or a
 * false result.
 */
#include "jobs/JobRunStore.h"

#include "config/FileOps.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace bramblet {

namespace {

// Counts positions in the newest-first list, so unfinished and specially kept runs among the
// newest use up places too.
constexpr int keptRuns = 200;

// The action text tells apart the failures that share the one jobRunStore operation.
void reportRunStoreFailure(const char *action, const std::exception &error)
{
    CrashReporter::shared().captureFailure(CrashFailureOperation::jobRunStore, failureInfo(error), CrashLevel::error,
                                           {{QStringLiteral("action"), QString::fromLatin1(action)}});
}

} // namespace

JobRunStore::JobRunStore(QString rootPath)
    : m_root(std::move(rootPath))
    , m_cache(std::make_shared<StateCache>())
{}

QString JobRunStore::jobFolder(const QUuid &jobId) const
{
    return m_root + u'/' + json::uuidText(jobId);
}

int JobRunStore::tightenPermissions() const
{
    int changed = 0;
    // lstat describes a link itself rather than its target, so a link fails the type test and
    // chmod is not reached for it. Sockets, pipes and devices fail the same test. An entry that
    // can't be examined or changed is passed over and not counted.
    const auto tighten = [&](const QString &path, bool folder) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        if (::lstat(native.constData(), &st) != 0)
            return;
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            return;
        const mode_t wanted = folder ? 0700 : 0600;
        // The mask takes in the set-id and sticky bits as well as the permissions, so a folder
        // with mode 02700 counts as different from 0700 and is reset.
        if ((st.st_mode & 07777) == wanted)
            return;
        if (::chmod(native.constData(), wanted) == 0)
            ++changed;
    };
    // The iterator below returns only what lies under the root, so the root needs its own call.
    tighten(m_root, true);
    QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        tighten(path, info.isDir());
    }
    return changed;
}

QList<QUuid> JobRunStore::jobIds() const
{
    QList<QUuid> ids;
    for (const QString &name : QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (const std::optional<QUuid> id = json::parseUuid(name))
            ids.append(*id);
    }
    return ids;
}

QList<JobRun> JobRunStore::readRuns(const QUuid &jobId) const
{
    const QDir runs(jobFolder(jobId) + QStringLiteral("/runs"));
    QList<JobRun> result;
    for (const QString &entry : runs.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString path = runs.filePath(entry) + QStringLiteral("/run.json");
        QFile file(path);
        // A run folder without a readable run.json is skipped without a report. saveRun creates
        // the folder before it writes the file, so such a folder can exist for a moment in normal
        // use.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            result.append(JobRun::fromJson(jobfile::parse(file.readAll())));
        } catch (const std::exception &error) {
            log(u"JobRunStore",
                QStringLiteral("Failed to read ") + path + QStringLiteral(": ") + errorDescription(error));
            reportRunStoreFailure("read_run", error);
        }
    }
    // Runs with the same start time keep the order of the folder listing.
    std::stable_sort(result.begin(), result.end(),
                     [](const JobRun &a, const JobRun &b) { return a.startedAt > b.startedAt; });
    return result;
}

void JobRunStore::pruneRuns(const QUuid &jobId, const QSet<QUuid> &keep) const
{
    const QList<JobRun> runs = readRuns(jobId);
    // With 203 runs only indexes 200 to 202 are looked at; with 200 or fewer the loop doesn't run.
    // An active or kept run in that range stays without another being deleted for it, so more than
    // 200 can remain. Runs that don't decode are missing from the list and therefore neither count
    // nor get picked.
    for (qsizetype i = keptRuns; i < runs.size(); ++i) {
        const JobRun &run = runs[i];
        if (run.isActive() || keep.contains(run.id))
            continue;
        QDir(jobFolder(jobId) + QStringLiteral("/runs/") + json::uuidText(run.id)).removeRecursively();
    }
}

bool JobRunStore::saveRun(const JobRun &run) const
{
    try {
        // The path follows from the job's and the run's identifiers, so saving a run again as it
        // progresses writes to the same run.json.
        const QString folder = jobFolder(run.jobId) + QStringLiteral("/runs/") + json::uuidText(run.id);
        jobfiles::createPrivateDirectory(folder);
        jobfiles::writePrivateFile(jobfile::fileBytes(run.toJson()), folder + QStringLiteral("/run.json"));
        return true;
    } catch (const std::exception &error) {
        log(u"JobRunStore",
            QStringLiteral("Failed to save run ") + json::uuidText(run.id) + QStringLiteral(": ") +
                errorDescription(error));
        reportRunStoreFailure("save_run", error);
        return false;
    }
}

JobState JobRunStore::state(const QUuid &jobId) const
{
    {
        // The lock covers the lookup only and is released before the file is read, so other jobs'
        // lookups don't wait for the disk.
        std::lock_guard guard(m_cache->lock);
        const auto it = m_cache->states.constFind(jobId);
        if (it != m_cache->states.constEnd())
            return *it;
    }
    JobState state;
    QFile file(jobFolder(jobId) + QStringLiteral("/state.json"));
    if (file.open(QIODevice::ReadOnly)) {
        try {
            state = JobState::fromJson(jobfile::parse(file.readAll()));
        } catch (const std::exception &) {
            // The empty state goes into the cache below like a decoded one, and so does the state
            // of a missing file. Later calls then answer from memory and don't notice a state.json
            // changed by other means.
            state = JobState();
        }
    }
    std::lock_guard guard(m_cache->lock);
    // The returned copy is made while the guard still holds the lock, so another thread can't
    // change the hash under the reference.
    return *m_cache->states.insert(jobId, state);
}

bool JobRunStore::saveState(const JobState &state, const QUuid &jobId) const
{
    const QString path = jobFolder(jobId) + QStringLiteral("/state.json");
    try {
        jobfiles::createPrivateDirectory(jobFolder(jobId));
        // A file that does not decode is kept beside the new one rather than overwritten.
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = existing.readAll();
            existing.close();
            try {
                // Decoded only to see whether it throws; the result is dropped. This has to come
                // before the write below, which replaces the bytes being tested.
                JobState::fromJson(jobfile::parse(bytes));
            } catch (const JsonError &) {
                if (const std::optional<QString> copy = fileops::copyAside(path, QDateTime::currentDateTime(), true))
                    log(u"JobRunStore",
                        QStringLiteral("Kept the unreadable state of job ") + json::uuidText(jobId) +
                            QStringLiteral(" as ") + *copy);
            }
        }
        jobfiles::writePrivateFile(jobfile::fileBytes(state.toJson()), path);
    } catch (const std::exception &error) {
        log(u"JobRunStore",
            QStringLiteral("Failed to save state for job ") + json::uuidText(jobId) + QStringLiteral(": ") +
                errorDescription(error));
        reportRunStoreFailure("save_state", error);
        return false;
    }
    // Reached only after the write succeeded. When a save fails, state() goes on giving what it
    // gave before, in line with the false result.
    std::lock_guard guard(m_cache->lock);
    m_cache->states.insert(jobId, state);
    return true;
}

void JobRunStore::removeJob(const QUuid &jobId) const
{
    // The folder goes before the cache entry. The other way round, a state() call in between could
    // load the old file back into the cache.
    QDir(jobFolder(jobId)).removeRecursively();
    std::lock_guard guard(m_cache->lock);
    m_cache->states.remove(jobId);
}

qint64 JobRunStore::diskUsage() const
{
    qint64 total = 0;
    QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        // st_blocks counts units of 512 bytes, so a one-byte file that occupies 8 blocks adds
        // 4096. A link adds its own blocks, not its target's, and the root folder itself is not
        // part of the sum.
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    }
    return total;
}

} // namespace bramblet
