#pragma once

// The files below a set of project folders, for the command palette's file search. A folder is
// listed with git (tracked files and untracked ones no ignore rule excludes) unless it is or lies
// in a job worktree, else by walking it; media, archives, fonts and libraries are left out, and at
// most 50,000 files are kept per folder. Listings run on the thread pool and are stored on the GUI
// thread, only for folders the latest request still names; a folder listed less than 10 s ago is
// not listed again.
//
// A git that does not answer within 30 s has its process group killed and the folder is walked, so
// a hung git never leaves a folder without files.

#include "worktrees/JobWorktreeLookup.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class FileIndex : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumFiles = 50000;
    static constexpr qint64 relistAfterMs = 10000;

    explicit FileIndex(std::shared_ptr<JobWorktreeLookup> jobs = nullptr, QObject *parent = nullptr);
    ~FileIndex() override;

    // Roots as the caller names them ("~" expanded, standardised).
    void request(const QStringList &roots);
    // Relative paths below each listed root, "/" between components, in git's or the walk's order.
    const QHash<QString, QStringList> &filesByRoot() const { return m_filesByRoot; }
    const QSet<QString> &inFlight() const { return m_inFlight; }

    // One root's listing; runs on any thread.
    static QStringList listFiles(const QString &root, bool useGit, const QString &gitProgram, int gitTimeoutMs);
    // None when git cannot start, fails, or does not finish in time (its process group is killed).
    static std::optional<QStringList> gitListing(const QString &root, const QString &gitProgram, int timeoutMs);
    static QStringList walkListing(const QString &root);
    static bool isExcluded(const QString &relativePath);

    // Tests shorten the git time limit, name another git and move the clock.
    int gitTimeoutMs = 30000;
    QString gitProgram; // empty: the git found on PATH
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

signals:
    void filesChanged();

private:
    void storeListing(const QString &root, const QStringList &files);

    std::shared_ptr<JobWorktreeLookup> m_jobs;
    QHash<QString, QStringList> m_filesByRoot;
    QHash<QString, QDateTime> m_lastIndexed;
    QSet<QString> m_inFlight;
    QSet<QString> m_requested;
};

} // namespace bramblet
