#pragma once

// One change review ("Review Changes") of a folder under git: its uncommitted changes against the
// head commit and, when the repository has a default branch the folder's branch left, everything
// since the merge base with it. The drawer's tab owns the review and its view shows it: showing
// calls `refresh` (read now, watch the folder tree but what git ignores, FolderTreeWatcher), hiding
// calls `stop`. Reads run in the background, any number may be in flight and only the newest is
// applied; notices from the folder coalesce into one read a second later. Each listed file keeps
// a small state (expanded, its line diff), and small changes open expanded.
//
// Untracked files are read only to count their lines, and only what can be read safely: regular
// files up to 5,000,000 bytes (a link counts as one line, its target; anything else is listed
// without counts), so a link to a device or a huge file never stalls or fills memory.

#include "model/GitFileChange.h"
#include "model/LineDiff.h"
#include "processes/DeviceCommand.h"
#include "worktrees/JobWorktreeLookup.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

class QTimer;

namespace bramblet {

class FolderTreeWatcher;

// The view state of one listed file under one comparison.
class ChangedFileState : public QObject {
    Q_OBJECT

public:
    explicit ChangedFileState(bool expanded, QObject *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const std::optional<LineDiff> &diff() const { return m_diff; }
    const std::optional<QString> &failure() const { return m_failure; }
    void setDiff(const LineDiff &diff);
    void setFailure(const QString &failure);

signals:
    void changed();

private:
    bool m_expanded;
    std::optional<LineDiff> m_diff;
    std::optional<QString> m_failure;
};

class ChangesReview : public QObject {
    Q_OBJECT

public:
    enum class Comparison { uncommitted, sinceBase };

    struct Snapshot {
        QList<GitFileChange> uncommitted; // against headCommit, sorted by path
        QList<GitFileChange> sinceBase;   // against baseCommit, sorted by path
        QString headCommit = emptyTree();
        std::optional<QString> baseName;
        std::optional<QString> baseCommit;
        std::optional<QString> failure; // why the folder can't be reviewed; the lists are empty then
        std::optional<JobWorktreeLookup::Known> jobWorktree; // when the folder is a job item's worktree
        bool waitsForJobRuns = false;

        bool operator==(const Snapshot &) const = default;
    };

    // Git's empty tree: the "head" of a repository without commits.
    static QString emptyTree();
    // Untracked files larger than this are listed without reading them.
    static constexpr qint64 maxCountedFileSize = 5'000'000;
    // Only this many untracked files are read to count their lines.
    static constexpr int maxCountedFiles = 500;

    ChangesReview(QString title, QString folder, std::shared_ptr<JobWorktreeLookup> jobs = nullptr,
                  QObject *parent = nullptr);
    ~ChangesReview() override;

    QUuid id() const { return m_id; }
    const QString &title() const { return m_title; }
    const QString &folder() const { return m_folder; }
    Comparison comparison() const { return m_comparison; }
    void setComparison(Comparison comparison);
    const Snapshot &snapshot() const { return m_snapshot; }
    bool hasLoaded() const { return m_hasLoaded; }
    int generation() const { return m_generation; }
    bool isWatching() const { return m_watcher != nullptr; }
    const FolderTreeWatcher *watcher() const { return m_watcher; }

    QList<GitFileChange> shownChanges() const;
    std::optional<QString> comparedCommit() const;
    // The state of the file under the current comparison, made (collapsed) when it has none.
    ChangedFileState *fileState(const GitFileChange &file);

    void refresh();
    void load();
    void scheduleRefresh();
    void stop();
    // Loads the file's line diff under the current comparison into its state.
    QCoro::Task<> loadDiff(GitFileChange file);

    // How long notices wait before the read they ask for (tests shorten it).
    int refreshDelayMs = 1000;

    // ---- Reading from git (any thread's event loop; no shared state)
    static QCoro::Task<Snapshot> readSnapshot(QString folder, std::shared_ptr<JobWorktreeLookup> jobs);
    static QCoro::Task<DeviceCommand::Result> runGit(QStringList arguments, QString folder);
    static QCoro::Task<QList<GitFileChange>> changedFiles(QString commit, QString folder);
    // Blocking: reads the file to count its lines.
    static GitFileChange untrackedChange(const QString &relative, const QString &folder);
    static QCoro::Task<std::variant<LineDiff, QString>> readFileDiff(GitFileChange file, QString commit,
                                                                     QString folder);
    // A job item's worktree: the commit Bramblet made at the end of the run against the commit the
    // run started from, read with the job runner's git.
    static QCoro::Task<Snapshot> readJobWorktreeSnapshot(JobWorktreeLookup::Known worktree,
                                                         std::shared_ptr<JobWorktreeLookup> jobs);
    static QCoro::Task<std::variant<LineDiff, QString>> readJobWorktreeFileDiff(
        GitFileChange file, JobWorktreeLookup::Known worktree, std::shared_ptr<JobWorktreeLookup> jobs);
    static LineDiff parseUnifiedDiff(const QString &text);

signals:
    void changed();

private:
    static QString fileKey(Comparison comparison, const GitFileChange &file);
    QCoro::Task<> read(int number);
    void apply(const Snapshot &snapshot);
    void syncFileStates();
    QCoro::Task<> startWatching();
    // The folders git ignores in the checkout (build output, dependencies), as absolute paths.
    static QCoro::Task<QSet<QString>> ignoredFolders(QString folder);

    QUuid m_id = QUuid::createUuid();
    QString m_title;
    QString m_folder;
    std::shared_ptr<JobWorktreeLookup> m_jobs;
    Comparison m_comparison = Comparison::uncommitted;
    Snapshot m_snapshot;
    bool m_hasLoaded = false;
    int m_generation = 0;
    QHash<QString, QPointer<ChangedFileState>> m_fileStates;
    FolderTreeWatcher *m_watcher = nullptr;
    QTimer *m_refreshTimer = nullptr;
    int m_latestRead = 0;
};

} // namespace bramblet
