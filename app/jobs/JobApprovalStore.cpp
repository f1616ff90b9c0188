/*
 * Keeps one signed approval file per job and tells whether a job's current definition is the one
 * confirmed on this computer. The signing key comes from the keyring through an asynchronous
 * lookup, while status() is synchronous and works with whatever key has been loaded, so
 * lookUpKey() has to finish before a stored approval can verify. Parsed files and computed
 * statuses are cached against the file's stamp; approving or removing drops both entries. A
 * separate marker in the same keyring service lets a pass after an update run once per profile
 * folder.
 */
#include "jobs/JobApprovalStore.h"

#include "config/Keychain.h"
#include "config/StorageError.h"
#include "jobs/JobDigest.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "model/Json.h"
#include "model/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

// The same keyring service also holds the markers from upgradeKey(); their "upgraded:" prefix
// keeps them apart from this account.
const QString keyAccount = QStringLiteral("hmacKey");

} // namespace

JobApprovalError::JobApprovalError(Kind kind, const QString &reason)
    : Error(QStringLiteral("Bramblet couldn't read or create its key in the keyring") +
            (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason))
    , m_kind(kind)
{}

QString JobApprovalError::domain() const
{
    return QStringLiteral("JobApprovalError");
}

JobApprovalStore::JobApprovalStore(QString jobsFolder)
    : m_jobsFolder(std::move(jobsFolder))
{}

QString JobApprovalStore::approvalPath(const QUuid &jobId) const
{
    return m_jobsFolder + u'/' + json::uuidText(jobId) + QStringLiteral("/approved.json");
}

// Reads the keyring until one lookup completes, then returns at once. Finding no key counts as a
// completed lookup too, and approve() is then what creates one.
QCoro::Task<> JobApprovalStore::lookUpKey()
{
    if (m_keyLookedUp)
        co_return;
    std::optional<QByteArray> key = co_await keychainReadDataAsync(keychainJobApprovalsService(), keyAccount);
    // Another call may have created the key meanwhile; that one stands.
    if (m_keyLookedUp)
        co_return;
    m_key = std::move(key);
    m_keyLookedUp = true;
}

// Identifies a version of the file by modification time in nanoseconds, inode and size; 5 s and 20
// ns become 5000000020. The inode also tells apart a file that was replaced by another of equal
// size and time. Any stat failure counts as no file.
std::optional<JobApprovalStore::FileStamp> JobApprovalStore::fileStamp(const QUuid &jobId) const
{
    struct stat st {};
    if (::stat(QFile::encodeName(approvalPath(jobId)).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, quint64(st.st_ino),
                     qint64(st.st_size)};
}

// The outcome is cached even when it is empty, so a file that can't be decoded is not parsed again
// until its stamp changes.
std::optional<JobApproval> JobApprovalStore::loadApproval(const QUuid &jobId, const std::optional<FileStamp> &stamp)
{
    const auto cached = m_files.constFind(jobId);
    if (cached != m_files.constEnd() && cached->stamp == stamp)
        return cached->approval;
    std::optional<JobApproval> approval;
    if (stamp) {
        QFile file(approvalPath(jobId));
        if (file.open(QIODevice::ReadOnly)) {
            try {
                approval = JobApproval::fromJson(jobfile::parse(file.readAll()));
            } catch (const std::exception &) {
                // A file that doesn't decode is untrusted; the status says so.
            }
        }
    }
    m_files.insert(jobId, CachedFile{stamp, approval});
    return approval;
}

// The job id is compared first, so an approval copied from another job's folder doesn't count. The
// hash is recomputed from the stored definition instead of being taken from the file, and the
// signature is checked last, over bytes rebuilt from the parsed record. Without a loaded key
// nothing verifies.
bool JobApprovalStore::verify(const JobApproval &approval, const QUuid &jobId) const
{
    if (approval.jobId != jobId)
        return false;
    const QString hash = approval.definition.hash();
    if (hash.isEmpty() || hash != approval.hash)
        return false;
    if (!m_key)
        return false;
    const QByteArray signedBytes = approval.signedBytes();
    if (signedBytes.isEmpty())
        return false;
    return constantTimeEquals(hmacSHA256Hex(*m_key, signedBytes), approval.hmac);
}

// No file means not approved; a file that can't be decoded or verified means unverified. Only a
// verified record is compared with the current definition: equal hashes give approved, anything
// else gives changed together with the definition that was confirmed.
JobApprovalStatus JobApprovalStore::computeStatus(const QUuid &jobId, const JobDefinition &current,
                                                  const std::optional<FileStamp> &stamp)
{
    const std::optional<JobApproval> approval = loadApproval(jobId, stamp);
    if (!approval)
        return stamp ? JobApprovalStatus::unverified() : JobApprovalStatus::notApproved();
    if (!verify(*approval, jobId))
        return JobApprovalStatus::unverified();
    const QString hash = current.hash();
    if (!hash.isEmpty() && hash == approval->hash)
        return JobApprovalStatus::approved();
    return JobApprovalStatus::changed(approval->definition);
}

// The file is stat'ed on every call, so a change on disk is noticed without a notification. The
// key is part of the cache check because a status computed before the key was loaded would
// otherwise remain unverified afterwards.
JobApprovalStatus JobApprovalStore::status(const QUuid &jobId, const JobDefinition &current)
{
    const std::optional<FileStamp> stamp = fileStamp(jobId);
    const auto cached = m_statuses.constFind(jobId);
    if (cached != m_statuses.constEnd() && cached->stamp == stamp && cached->key == m_key &&
        cached->definition == current)
        return cached->status;
    const JobApprovalStatus status = computeStatus(jobId, current, stamp);
    m_statuses.insert(jobId, CachedStatus{stamp, m_key, current, status});
    return status;
}

// Takes its arguments by value because the coroutine can suspend, and references to the caller's
// objects might not outlive that. Throws before anything is written if there is no key or the
// definition can't be hashed.
QCoro::Task<> JobApprovalStore::approve(QUuid jobId, JobDefinition definition, JobActor actor, QDateTime date)
{
    co_await lookUpKey();
    if (!m_key) {
        m_key = co_await createJobApprovalKeyAsync();
        // Stays false when creation failed, so the next attempt asks the keyring again.
        m_keyLookedUp = m_key.has_value();
        if (!m_key) {
            // Said to the person who confirmed: why the keyring held no key for us.
            const KeychainReadResult probe = co_await keychainReadAsync(keychainJobApprovalsService(), keyAccount);
            QString reason;
            // Success and itemNotFound explain nothing to the person, so the error then carries no
            // reason.
            if (probe.status != KeychainStatus::success && probe.status != KeychainStatus::itemNotFound)
                reason = keychainStatusMessage(probe.status);
            throw JobApprovalError(JobApprovalError::Kind::noKey, reason);
        }
    }

    JobApproval approval;
    approval.jobId = jobId;
    approval.definition = std::move(definition);
    // Cut to whole seconds in UTC, so 12:00:00.750 is signed as 12:00:00. The signature is later
    // checked against the date read back from the file.
    approval.approvedAt = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
    approval.actor = actor;
    // The hash has to be set before signedBytes() is called, since the signature covers it.
    approval.hash = approval.definition.hash();
    if (approval.hash.isEmpty())
        throw JsonError(QStringLiteral("the job's settings can't be written"));
    const QByteArray signedBytes = approval.signedBytes();
    if (signedBytes.isEmpty())
        throw JsonError(QStringLiteral("the job's approval can't be written"));
    approval.hmac = hmacSHA256Hex(*m_key, signedBytes);

    const QString folder = m_jobsFolder + u'/' + json::uuidText(jobId);
    jobfiles::createPrivateDirectory(folder);
    jobfiles::writePrivateFile(jobfile::fileBytes(approval.toJson()), approvalPath(jobId));
    // Dropped explicitly, so the next status() reads the new file whatever its stamp.
    m_files.remove(jobId);
    m_statuses.remove(jobId);
}

void JobApprovalStore::removeApproval(const QUuid &jobId)
{
    const QByteArray path = QFile::encodeName(approvalPath(jobId));
    // A file that is already gone counts as removed. On any other failure the caches stay, as the
    // file does.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        // Saved first, because the calls that build the message may overwrite errno.
        const int error = errno;
        throw StorageError(QStringLiteral("Couldn't remove %1: %2")
                               .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))),
                           UnderlyingError::fromErrno(error));
    }
    m_files.remove(jobId);
    m_statuses.remove(jobId);
}

// The path is standardized before hashing, so spellings that standardize alike share one marker.
// 32 hexadecimal characters keep 128 bits of the digest.
QString JobApprovalStore::upgradeKey(const QString &folder)
{
    return QStringLiteral("upgraded:") + jobdigest::sha256Hex(paths::standardize(folder).toUtf8()).left(32);
}

// True means the caller should run the pass now. The marker is written before returning, so a pass
// that is interrupted is not offered again. If the marker can't be written the answer is false,
// which skips the pass instead of repeating it at each start.
QCoro::Task<bool> JobApprovalStore::runAfterUpdatePass(QString profileFolder)
{
    const QString account = upgradeKey(profileFolder);
    if (co_await jobApprovalKeyExistsAsync(account))
        co_return false;
    const KeychainStatus written =
        co_await keychainWriteStringAsync(QStringLiteral("1"), keychainJobApprovalsService(), account);
    co_return written == KeychainStatus::success;
}

} // namespace bramblet
