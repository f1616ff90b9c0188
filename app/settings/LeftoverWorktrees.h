#pragma once

// The Jobs page's group of job worktrees no item uses any more. The list and the removal belong to
// the job runner, reached through JobsSettingsPort; without one the group is not shown. Removing
// deletes what is not committed in the worktree, so when `git status --porcelain` lists anything
// the group asks first, saying how many files would be lost.

#include "model/ConfirmationRequest.h"
#include "model/Job.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet {

struct LeftoverWorktree {
    QString path;
    QString branch;
    bool operator==(const LeftoverWorktree &) const = default;
};

// What the settings window needs of the job runner. The leftover worktrees are required; the
// rest has plain forms for a runner that offers only those.
class JobsSettingsPort {
public:
    virtual ~JobsSettingsPort() = default;
    virtual QList<LeftoverWorktree> leftoverWorktrees() const = 0;
    virtual QCoro::Task<> refreshLeftoverWorktrees() = 0;
    // Throws bramblet::Error with the reason the worktree stays.
    virtual QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree worktree) = 0;

    // Pausing all jobs; a failed pause or resume leaves its text in pauseFailure().
    virtual bool isPaused() const { return false; }
    virtual std::optional<QString> pauseFailure() const { return std::nullopt; }
    virtual void setPaused(bool paused) { (void)paused; }
    // The bytes under the jobs folder, measured off the GUI thread.
    virtual QCoro::Task<qint64> measureDiskUsage();
    // Deletes the finished runs started before the cutoff that no open item refers to; how many.
    virtual int deleteRunsFinishedBefore(const QDateTime &cutoff)
    {
        (void)cutoff;
        return 0;
    }
    virtual QList<Job> allJobs() const { return {}; }
    virtual bool runsOnThisComputer(const Job &job) const
    {
        (void)job;
        return false;
    }

    // Called whenever the leftover list changes.
    std::function<void()> onChange;
    // Called whenever the pause or the jobs change.
    std::function<void()> onJobsChange;
};

// How many files `git status --porcelain` lists in the worktree; none when git cannot tell.
QCoro::Task<std::optional<int>> uncommittedFileCount(QString worktreePath);

// The question before removing a worktree whose files would be lost.
ConfirmationRequest leftoverRemovalRequest(const LeftoverWorktree &worktree, int uncommittedFiles);

class Theme;

class LeftoverWorktreesGroup : public QWidget {
    Q_OBJECT

public:
    using Ask = std::function<std::optional<int>(const ConfirmationRequest &, const Theme &)>;
    LeftoverWorktreesGroup(Theme &theme, JobsSettingsPort &jobs, Ask ask, QWidget *parent = nullptr);

    // Starts the removal of the row's worktree (after asking, when files would be lost).
    void remove(const LeftoverWorktree &worktree);
    bool isRemoving(const QString &path) const { return m_removing.contains(path); }
    std::optional<QString> failure(const QString &path) const;

signals:
    // A removal finished, declined or failed.
    void removalSettled(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QCoro::Task<> runRemoval(LeftoverWorktree worktree);

    Theme &m_theme;
    JobsSettingsPort &m_jobs;
    Ask m_ask;
    QSet<QString> m_removing;
    QMap<QString, QString> m_failures;
    QWidget *m_content = nullptr;
};

} // namespace bramblet
