#pragma once

#include "config/GitSyncClock.h"
#include "config/GitSyncError.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

// Points inside a sync with a remote, in order.
enum class GitSyncStep {
    fetched, // the remote was fetched; local changes are committed next, then pulled onto
    pulling, // the pull is about to start
};

struct GitSyncOptions {
    QString gitProgram;                             // empty: the `git` found on PATH
    std::shared_ptr<GitSyncClock> clock;            // null: BootTimeClock
    std::chrono::milliseconds commitDebounce{5000}; // delay of a debounced commit
    std::chrono::milliseconds safetyNetPeriod{60000};
    double gitTimeoutSeconds = 120; // per git command
    // Called at each step of a sync; tests land edits there. Null: nothing.
    std::function<void(GitSyncStep step)> onStep;
};

// Keeps the profile folder under version control with the machine's git: prepares the repository
// and its managed .gitignore, commits changes in debounced batches, and synchronises with the
// remote "origin" (commit, fetch, pull with rebase, push) on request and at 00:00 and 12:00.
//
// Lives on the GUI thread and is held by std::shared_ptr (made by create()): every running git
// operation keeps the engine alive until it ends; dropping the last reference stops the timers.
// Git runs in child processes off the GUI thread, strictly one command at a time.
//
// The configuration manager is the only client: it sets the result callback, calls
// ensureRepository() once, scheduleCommit() after each save, sync() for a manual sync,
// restoreStatus() with the stored last-sync date, start/stopPeriodicSync() and, after a wake
// notice (SystemWakeMonitor), checkOverdueSync(). It stops the schedule before dropping the engine.
class GitSyncManager : public QObject, public std::enable_shared_from_this<GitSyncManager> {
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(bool pendingCommit READ pendingCommit NOTIFY pendingCommitChanged)
    Q_PROPERTY(bool isPeriodicSyncActive READ isPeriodicSyncActive NOTIFY isPeriodicSyncActiveChanged)
    Q_PROPERTY(QStringList conflictedFiles READ conflictedFiles NOTIFY conflictedFilesChanged)

    struct Passkey {};

public:
    // (new last-sync date or none, error description or none)
    using SyncResultCallback = std::function<void(std::optional<QDateTime> date, std::optional<QString> error)>;

    using Options = GitSyncOptions;

    // The way out of a conflict: which version of each conflicting file stays.
    enum class ConflictResolution {
        keepThisMachine,
        takeOther,
    };

    static std::shared_ptr<GitSyncManager> create(const QString &configFolder, Options options = {});
    GitSyncManager(Passkey, const QString &configFolder, Options options);
    ~GitSyncManager() override;

    // True when git starts and answers "--version" with status 0.
    static QCoro::Task<bool> isGitAvailable(QString gitProgram = {});
    // The `git` on PATH, or empty when there is none.
    static QString gitProgramOnPath();

    QString configFolder() const { return m_configFolder; }
    bool isInitialized() const { return m_isInitialized; }
    bool isSyncing() const { return m_isSyncing; }
    // The last sync's pull brought commits of another machine: files of the folder changed.
    bool lastSyncPulledChanges() const { return m_lastSyncPulledChanges; }
    std::optional<QDateTime> lastSyncDate() const { return m_lastSyncDate; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool pendingCommit() const { return m_pendingCommit; }
    bool isPeriodicSyncActive() const { return m_isPeriodicSyncActive; }
    std::optional<QDateTime> nextScheduledSyncDate() const { return m_nextScheduledSyncDate; }
    // Commits as the engine counts them; numbers its commit messages.
    qint64 commitCount() const { return m_commitCount; }
    // The files of the last pull that stopped on a conflict, until it is resolved or a sync
    // succeeds.
    QStringList conflictedFiles() const { return m_conflictedFiles; }

    // Told the outcome of every sync and conflict resolution, failures included.
    void setOnSyncResult(SyncResultCallback callback) { m_onSyncResult = std::move(callback); }

    // Makes the folder a repository (first commit "Initial configuration") or brings an existing
    // one up to date (managed .gitignore, untracking what it now ignores). Throws GitSyncError.
    QCoro::Task<void> ensureRepository();
    // Commits everything with `message` after the debounce delay; a newer request replaces it.
    void scheduleCommit(const QString &message);
    // Drops a pending debounced commit (the supervisor calls it at termination).
    void cancelPendingCommit();
    // One synchronisation; without a remote URL (none or blank) it only commits. Throws
    // GitSyncError; every failure is recorded as the last error and reported through the callback
    // first. Edits saved while it runs are committed before the pull; one that races the pull
    // and collides is put back into its file, and the sync fails.
    QCoro::Task<void> sync(std::optional<QString> remoteURL);
    // Ends a conflict: merges the remote branch, takes this machine's or the other version of
    // every conflicting file, copies the version not chosen into
    // backups/<yyyy-MM-dd-HHmmss>-sync-conflict/, commits and pushes. Throws GitSyncError; the
    // outcome also goes through the callback.
    QCoro::Task<void> resolveConflict(std::optional<QString> remoteURL, ConflictResolution resolution);
    // Seeds the last-sync date from the stored settings.
    void restoreStatus(std::optional<QDateTime> lastSyncDate);

    // The twice-daily schedule (restarting it also stops the safety net).
    void startPeriodicSync(std::optional<QString> remoteURL);
    void stopPeriodicSync();
    // Syncs at once when the last successful sync lies before the latest slot. Never throws.
    QCoro::Task<void> checkOverdueSync(std::optional<QString> remoteURL);

    // Schedule arithmetic, in the local time zone of `now`.
    static double secondsUntilNextScheduledSync(const QDateTime &now);
    static QDateTime latestScheduledSlot(const QDateTime &now);
    // "(in 2h 15m)" for 8100 seconds.
    static QString describeWait(double seconds);

    // The managed .gitignore, the whole file.
    static QString managedGitignore();

signals:
    void isInitializedChanged();
    void isSyncingChanged();
    void lastSyncDateChanged();
    void lastErrorChanged();
    void pendingCommitChanged();
    void isPeriodicSyncActiveChanged();
    void nextScheduledSyncDateChanged();
    void conflictedFilesChanged();

private:
    class GitTurn;
    class GitTurnAwaiter;
    friend class GitTurn;
    friend class GitTurnAwaiter;

    GitTurnAwaiter nextGitTurn();
    void releaseGitTurn();

    QString gitProgram() const;
    QCoro::Task<QString> runGit(QStringList arguments);
    QCoro::Task<void> ensureRepositoryInTurn();
    void writeManagedGitignore();
    QCoro::Task<qint64> countCommits();
    QCoro::Task<void> untrackIgnoredFiles();
    QCoro::Task<void> commitChanges(QString message, bool prepareFirst = true);
    QCoro::Task<std::optional<QString>> operationInProgress(QString status);
    QCoro::Task<void> syncInTurn(std::optional<QString> remoteURL, QString syncId);
    QCoro::Task<QString> chooseSyncBranch(bool remoteChanged, QStringList remoteBranches);
    QCoro::Task<void> pullAndAbortOnConflict(QString branch);
    QCoro::Task<void> restoreStashedEdits(QStringList files, QString upstream);
    QCoro::Task<void> resolveConflictInTurn(QString url, ConflictResolution resolution);
    // `path` exists at `revision`.
    QCoro::Task<bool> hasObject(QString revision, QString path);
    // "workspaces/<folder>" for a file inside a workspace's folder; empty otherwise.
    static QString workspaceFolderOf(const QString &file);
    QCoro::Task<QString> prepareRemote(QString url);
    QString makeConflictBackupFolder() const;
    void reportSyncFailure(const QString &prefix, const Error &error);
    void reportSyncSuccess(const QString &prefix, const QString &line);
    QCoro::Task<void> runDebouncedCommit(QString message, quint64 generation);
    void startSafetyNet();
    void armSafetyNet();
    QCoro::Task<void> runSafetyNetCheck();
    void armPeriodicWait();
    QCoro::Task<void> runScheduledSync(quint64 generation);
    void markSchedulerStopped();
    void log(const QString &message) const;

    void setInitialized(bool value);
    void setSyncing(bool value);
    void setLastSyncDate(std::optional<QDateTime> value);
    void setLastError(std::optional<QString> value);
    void setPendingCommit(bool value);
    void setPeriodicSyncActive(bool value);
    void setNextScheduledSyncDate(std::optional<QDateTime> value);
    void setConflictedFiles(QStringList files);

    QString m_configFolder;
    Options m_options;
    std::shared_ptr<GitSyncClock> m_clock;

    bool m_isInitialized = false;
    bool m_isSyncing = false;
    bool m_lastSyncPulledChanges = false;
    std::optional<QDateTime> m_lastSyncDate;
    std::optional<QString> m_lastError;
    bool m_pendingCommit = false;
    bool m_isPeriodicSyncActive = false;
    std::optional<QDateTime> m_nextScheduledSyncDate;
    SyncResultCallback m_onSyncResult;
    qint64 m_commitCount = 0;
    QStringList m_conflictedFiles;
    QString m_gitDir;

    // Debounced commit: the timer, its message, and a generation that outdates a commit already
    // waiting for its turn.
    QTimer m_commitTimer;
    QString m_commitMessage;
    quint64 m_commitGeneration = 0;

    // Periodic schedule and safety net.
    std::optional<QString> m_periodicRemoteURL;
    std::unique_ptr<GitSyncWait> m_periodicWait;
    quint64 m_periodicGeneration = 0;
    std::unique_ptr<GitSyncWait> m_safetyNetWait;
    bool m_safetyNetActive = false;
    quint64 m_safetyNetGeneration = 0;

    // The serial queue of git work: one holder at a time, the rest resumed in order.
    bool m_gitTurnHeld = false;
    std::deque<std::coroutine_handle<>> m_gitTurnWaiters;
};

} // namespace bramblet
