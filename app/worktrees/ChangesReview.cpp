/*
 * Keeps a snapshot of a checkout's changed files, in two comparisons, along with the expansion,
 * diff and failure of each file. A refresh starts a numbered read, and its snapshot is applied
 * only if no newer read has begun; applying it reconciles the file states and emits changed(). The
 * first refresh also starts a folder watcher, whose signals lead back to a read through a one-shot
 * timer. Diffs are loaded per file on request and land in that file's state, which the review owns
 * as its QObject parent.
 */
#include "worktrees/ChangesReview.h"

#include "model/GitCheckoutLocation.h"
#include "model/Paths.h"
#include "worktrees/FolderTreeWatcher.h"
#include "worktrees/WorktreeGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace bramblet {

ChangedFileState::ChangedFileState(bool expanded, QObject *parent)
    : QObject(parent)
    , m_expanded(expanded)
{}

void ChangedFileState::setExpanded(bool expanded)
{
    if (m_expanded != expanded) {
        m_expanded = expanded;
        emit changed();
    }
}

// Emits at most once per call. An equal diff still has to be announced when it clears a failure,
// or a view would go on showing the old message.
void ChangedFileState::setDiff(const LineDiff &diff)
{
    const bool hadFailure = m_failure.has_value();
    m_failure.reset();
    if (m_diff != diff) {
        m_diff = diff;
        emit changed();
    } else if (hadFailure) {
        emit changed();
    }
}

void ChangedFileState::setFailure(const QString &failure)
{
    // A diff loaded earlier stays visible under the failure.
    if (m_failure != failure) {
        m_failure = failure;
        emit changed();
    }
}

QString ChangesReview::emptyTree()
{
    return QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
}

// A null lookup is replaced by a default one, so m_jobs can be handed to the readers without a
// check.
ChangesReview::ChangesReview(QString title, QString folder, std::shared_ptr<JobWorktreeLookup> jobs, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_folder(std::move(folder))
    , m_jobs(jobs ? std::move(jobs) : std::make_shared<JobWorktreeLookup>())
{}

ChangesReview::~ChangesReview() = default;

void ChangesReview::setComparison(Comparison comparison)
{
    if (m_comparison != comparison) {
        m_comparison = comparison;
        emit changed();
    }
}

QList<GitFileChange> ChangesReview::shownChanges() const
{
    return m_comparison == Comparison::sinceBase ? m_snapshot.sinceBase : m_snapshot.uncommitted;
}

std::optional<QString> ChangesReview::comparedCommit() const
{
    if (m_comparison == Comparison::sinceBase) {
        return m_snapshot.baseCommit;
    }
    return m_snapshot.headCommit;
}

// The prefix keeps the two comparisons apart: src/a.cpp has one state under "base:src/a.cpp" and
// another under "head:src/a.cpp", each with its own expansion and diff.
QString ChangesReview::fileKey(Comparison comparison, const GitFileChange &file)
{
    return (comparison == Comparison::sinceBase ? QStringLiteral("base:") : QStringLiteral("head:")) + file.path;
}

// Looks up the state under the comparison selected now, creating a collapsed one if there is none
// or the old one was deleted.
ChangedFileState *ChangesReview::fileState(const GitFileChange &file)
{
    const QString key = fileKey(m_comparison, file);
    QPointer<ChangedFileState> &state = m_fileStates[key];
    if (!state) {
        state = new ChangedFileState(false, this);
    }
    return state;
}

void ChangesReview::refresh()
{
    load();
    if (!m_watcher) {
        startWatching();
    }
}

void ChangesReview::load()
{
    read(++m_latestRead);
}

QCoro::Task<> ChangesReview::read(int number)
{
    QPointer<ChangesReview> self(this);
    const Snapshot snapshot = co_await readSnapshot(m_folder, m_jobs);
    // The review may be destroyed while the read is suspended, so self is tested before any
    // member. If read 1 finishes after read 2 has started, m_latestRead is 2 and the older result
    // is dropped.
    if (self && number == self->m_latestRead) {
        self->apply(snapshot);
    }
}

void ChangesReview::apply(const Snapshot &snapshot)
{
    if (snapshot != m_snapshot) {
        m_snapshot = snapshot;
        syncFileStates();
    }
    // Only the first snapshot picks the comparison by content: with nothing uncommitted but
    // changes since the base, it opens on the latter. Later snapshots keep the current choice
    // unless a rule below overrides it.
    if (!m_hasLoaded) {
        m_hasLoaded = true;
        if (snapshot.uncommitted.isEmpty() && !snapshot.sinceBase.isEmpty()) {
            m_comparison = Comparison::sinceBase;
        }
    }
    if (!snapshot.baseCommit) {
        m_comparison = Comparison::uncommitted;
    }
    // Comes after the base check so that it wins: a job worktree is shown since its base on every
    // apply, even without a base commit.
    if (snapshot.jobWorktree) {
        m_comparison = Comparison::sinceBase;
    }
    // Acts as polling: each snapshot that still waits for job runs arms another read.
    if (snapshot.waitsForJobRuns) {
        scheduleRefresh();
    }
    ++m_generation;
    emit changed();
}

// Rebuilds the map from the snapshot, carrying over existing states so that expansion and loaded
// diffs survive a refresh. States whose file has left both lists are deleted later, from the event
// loop.
void ChangesReview::syncFileStates()
{
    QHash<QString, QPointer<ChangedFileState>> states;
    for (const Comparison comparison : {Comparison::uncommitted, Comparison::sinceBase}) {
        const QList<GitFileChange> &files =
            comparison == Comparison::sinceBase ? m_snapshot.sinceBase : m_snapshot.uncommitted;
        // Counts the expanded lines of files earlier in this list, starting afresh for each
        // comparison. Five new files of 400 lines each all open and reach 2000; a sixth with one
        // line would make 2001 and stays collapsed.
        qint64 total = 0;
        for (const GitFileChange &file : files) {
            const qint64 lines = file.addedLines.value_or(0) + file.removedLines.value_or(0);
            const QString key = fileKey(comparison, file);
            if (const QPointer<ChangedFileState> old = m_fileStates.value(key)) {
                states.insert(key, old);
                if (old->isExpanded()) {
                    total += lines;
                }
                continue;
            }
            // Small changes open expanded, as long as the list stays short enough to read.
            const bool expand = file.status != GitFileChange::Status::deleted &&
                (file.addedLines || file.removedLines) && !file.isUncounted && lines <= 400 && total + lines <= 2000;
            if (expand) {
                total += lines;
            }
            states.insert(key, new ChangedFileState(expand, this));
        }
    }
    for (auto it = m_fileStates.cbegin(); it != m_fileStates.cend(); ++it) {
        if (it.value() && !states.contains(it.key())) {
            it.value()->deleteLater();
        }
    }
    m_fileStates = states;
}

QCoro::Task<> ChangesReview::startWatching()
{
    // The whole checkout but what git ignores, the repository's git directory (HEAD, index and
    // refs change there) and, for a linked worktree, its own git directory elsewhere.
    QPointer<ChangesReview> self(this);
    auto *watcher = new FolderTreeWatcher(m_folder, {}, {}, this);
    // This first watcher is neither connected nor started. It marks watching as begun, so a
    // refresh() during the git call starts no second one, and stop() in that time makes the
    // comparison below fail.
    m_watcher = watcher;
    const QSet<QString> ignored = co_await ignoredFolders(m_folder);
    if (!self || m_watcher != watcher) {
        co_return;
    }
    QStringList extras;
    if (const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(m_folder)) {
        if (!paths::folderContains(m_folder, location->commonDirectory)) {
            extras.append(location->commonDirectory);
        }
        QFile dotGit(location->checkout + QStringLiteral("/.git"));
        if (QFileInfo(dotGit.fileName()).isFile() && dotGit.open(QIODevice::ReadOnly)) {
            const QString line = QString::fromUtf8(dotGit.readLine()).trimmed();
            if (line.startsWith(QLatin1String("gitdir: "))) {
                // Drops the eight characters of "gitdir: ". A relative path is resolved against
                // the checkout; an absolute one passes through unchanged.
                extras.append(QDir(location->checkout).absoluteFilePath(line.mid(8)));
            }
        }
    }
    delete m_watcher;
    m_watcher = new FolderTreeWatcher(m_folder, extras, ignored, this);
    connect(m_watcher, &FolderTreeWatcher::changed, this, &ChangesReview::scheduleRefresh);
    m_watcher->start();
}

// With --directory, git lists a wholly ignored folder as one entry ending in a slash, so "build/"
// is kept and "notes.log" skipped. -z separates names by NUL, leaving unusual ones unquoted. If
// git fails the set is empty and no folder is excluded.
QCoro::Task<QSet<QString>> ChangesReview::ignoredFolders(QString folder)
{
    const QStringList listing{QStringLiteral("ls-files"),           QStringLiteral("-z"),
                              QStringLiteral("--others"),           QStringLiteral("--ignored"),
                              QStringLiteral("--exclude-standard"), QStringLiteral("--directory")};
    const DeviceCommand::Result result = co_await runGit(listing, folder);
    QSet<QString> folders;
    if (!WorktreeGit::succeeded(result)) {
        co_return folders;
    }
    for (const QString &entry : result.outputText().split(QChar(0), Qt::SkipEmptyParts)) {
        if (entry.endsWith(u'/')) {
            folders.insert(QDir::cleanPath(paths::join(folder, entry)));
        }
    }
    co_return folders;
}

void ChangesReview::scheduleRefresh()
{
    // A pending timer is not restarted: a burst of changes shares one read, and a steady stream
    // cannot keep postponing it.
    if (m_refreshTimer) {
        return;
    }
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // deleteLater, because this runs inside the timer's own signal; the pointer is cleared so
        // that the next change can arm a new timer.
        m_refreshTimer->deleteLater();
        m_refreshTimer = nullptr;
        load();
    });
    m_refreshTimer->start(refreshDelayMs);
}

void ChangesReview::stop()
{
    delete m_watcher;
    m_watcher = nullptr;
    delete m_refreshTimer;
    m_refreshTimer = nullptr;
}

QCoro::Task<> ChangesReview::loadDiff(GitFileChange file)
{
    const std::optional<QString> commit = comparedCommit();
    if (!commit) {
        co_return;
    }
    // Taken before the wait, so a diff still reaches the right state if the comparison is switched
    // meanwhile. The state is the review's child, so the null check afterwards also covers a
    // destroyed review.
    QPointer<ChangedFileState> state = fileState(file);
    std::variant<LineDiff, QString> result;
    if (m_snapshot.jobWorktree) {
        // Copied because a refresh may replace m_snapshot while the diff is being read.
        const JobWorktreeLookup::Known worktree = *m_snapshot.jobWorktree;
        result = co_await readJobWorktreeFileDiff(file, worktree, m_jobs);
    } else {
        result = co_await readFileDiff(file, *commit, m_folder);
    }
    if (!state) {
        co_return;
    }
    if (const QString *failure = std::get_if<QString>(&result)) {
        state->setFailure(*failure);
    } else {
        state->setDiff(std::get<LineDiff>(result));
    }
}

} // namespace bramblet
