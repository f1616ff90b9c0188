#pragma once

// Signed confirmations of job settings, one per job in {jobs}/{jobId}/approved.json. An approval is
// bound to the confirmed definition by its SHA-256 and to this computer by an HMAC-SHA-256 whose key
// lives in the user's keyring (service ".jobApprovals", account "hmacKey"), so a file copied from
// another job, profile or computer, or edited by hand, is not trusted.
//
// A main-thread object. The keyring is only reached through its asynchronous calls: lookUpKey()
// reads the key once (until then every approval file reads as unverified, so nothing runs on an
// unchecked approval), and approve() creates the key when there is none. status() is answered from
// the file and the key read before; a repeated call costs one stat and one comparison.

#include "jobs/JobApproval.h"
#include "model/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class JobApprovalError : public Error {
public:
    enum class Kind { noKey };
    // The keyring's own reason, when it gave one ("the keyring is locked").
    explicit JobApprovalError(Kind kind, const QString &reason = {});
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class JobApprovalStore {
public:
    explicit JobApprovalStore(QString jobsFolder);

    // Reads the signing key from the keyring, once per store.
    QCoro::Task<> lookUpKey();
    bool hasLookedUpKey() const { return m_keyLookedUp; }

    JobApprovalStatus status(const QUuid &jobId, const JobDefinition &current);
    // Signs the definition (the date truncated to a whole second) and writes approved.json.
    // Creates the key when there is none. Throws JobApprovalError, StorageError or JsonError; on
    // failure nothing is written and the previous approval stays.
    QCoro::Task<> approve(QUuid jobId, JobDefinition definition, JobActor actor, QDateTime date);
    // Deletes approved.json; a missing one is no error. Throws StorageError.
    void removeApproval(const QUuid &jobId);

    QString approvalPath(const QUuid &jobId) const;

    // The keyring account of the marker that the pass after an update ran for this folder:
    // "upgraded:" and the first 32 hexadecimal characters of the SHA-256 of the standardised path.
    static QString upgradeKey(const QString &folder);
    // The one-time pass after an update, for the profile folder: writes its marker when it is
    // missing and answers whether it did. It approves nothing: job files travel with sync and
    // import while approvals and the key stay on their computer, so each job is confirmed by a
    // person on each computer.
    static QCoro::Task<bool> runAfterUpdatePass(QString profileFolder);

private:
    // What identifies one version of approved.json: none when the file is missing.
    struct FileStamp {
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        qint64 size = 0;
        bool operator==(const FileStamp &) const = default;
    };
    struct CachedFile {
        std::optional<FileStamp> stamp;
        std::optional<JobApproval> approval;
    };
    struct CachedStatus {
        std::optional<FileStamp> stamp;
        std::optional<QByteArray> key;
        JobDefinition definition;
        JobApprovalStatus status;
    };

    std::optional<FileStamp> fileStamp(const QUuid &jobId) const;
    std::optional<JobApproval> loadApproval(const QUuid &jobId, const std::optional<FileStamp> &stamp);
    bool verify(const JobApproval &approval, const QUuid &jobId) const;
    JobApprovalStatus computeStatus(const QUuid &jobId, const JobDefinition &current,
                                    const std::optional<FileStamp> &stamp);

    QString m_jobsFolder;
    std::optional<QByteArray> m_key;
    bool m_keyLookedUp = false;
    QHash<QUuid, CachedFile> m_files;
    QHash<QUuid, CachedStatus> m_statuses;
};

} // namespace bramblet
