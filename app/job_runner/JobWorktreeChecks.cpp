/*
 * Answers whether a job worktree may be opened, is still as Bramblet left it, or can be removed.
 * Two process-wide registries, each behind its own mutex and keyed by canonical path, remember the
 * known worktrees and the tests running in them. folderOpenProblem looks a path up in the first
 * and hands a known worktree to openingProblem, which reads the disk and then asks the second. The
 * git questions are coroutines that take their arguments by value, since a caller's reference
 * might not outlive a suspension. Problems come back as sentences to show, with nullopt or an
 * empty list for none; remove throws instead.
 */
#include "job_runner/JobWorktreeChecks.h"

#include "job_runner/JobWorktreeError.h"
#include "job_runner/JobWorktreeGit.h"
#include "job_runner/JobWorktreeIgnored.h"
#include "model/GitWorktree.h"
#include "model/SanitizedText.h"
#include "worktrees/WorktreeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace bramblet::JobWorktree {
namespace {

constexpr double checkGitSeconds = 60;
constexpr double removeGitSeconds = 120;

// Guards knownRegistry, which must not be touched without it. Being a local static, it is built on
// first use, so the order in which source files are initialised doesn't matter.
std::mutex &knownLock()
{
    static std::mutex lock;
    return lock;
}

KnownWorktrees &knownRegistry()
{
    static KnownWorktrees registry;
    return registry;
}

std::mutex &testRegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Maps a worktree to the identities of its running tests. A key exists only while its set has
// members, which lets testsAreRunning ask for the key alone.
QHash<QString, QSet<quintptr>> &testRegistry()
{
    static QHash<QString, QSet<quintptr>> registry;
    return registry;
}

QString shortCommitId(const QString &id)
{
    return id.left(7);
}

void walkForGit(const QString &root, const QString &folder, QStringList &found)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Cuts off the root and the slash after it: with root /w, /w/lib/.git becomes lib/.git.
        // The root must therefore come without a trailing slash.
        const QString relative = entry.filePath().mid(root.size() + 1);
        const bool isGit = comparisonForm(entry.fileName()) == QLatin1String(".git");
        // The worktree's own .git at the top is expected. One further down is reported whether it
        // is a file, a folder or a link.
        if (isGit && relative != QLatin1String(".git"))
            found.append(relative);
        // Links aren't followed, so the walk can't leave the worktree or run in circles, and the
        // inside of a .git folder isn't searched.
        if (isGit || entry.isSymLink() || !entry.isDir())
            continue;
        walkForGit(root, entry.filePath(), found);
    }
}

} // namespace

// Adds new paths and updates known ones, except that a record with a head commit is not replaced
// by one without. Records from jobWorktrees set no head commit, so listing a checkout doesn't wipe
// out what a finished item recorded.
void KnownWorktrees::add(const QList<JobItemWorktree> &records, bool markLoaded)
{
    for (const JobItemWorktree &record : records) {
        const QString key = canonicalPath(record.path);
        auto it = std::find_if(m_byPath.begin(), m_byPath.end(), [&](const auto &entry) { return entry.first == key; });
        if (it == m_byPath.end())
            m_byPath.append({key, record});
        else if (!(it->second.headCommit && !record.headCommit))
            it->second = record;
    }
    // The mark is only ever set here; passing false leaves an earlier true in place.
    if (markLoaded)
        m_isLoaded = true;
}

Known KnownWorktrees::lookup(const QString &canonical) const
{
    // Exact matches are sought through the whole list first, so a worktree lying inside another is
    // reported as itself and not as inside the outer one.
    for (const auto &[key, record] : m_byPath)
        if (key == canonical)
            return {Known::Kind::worktree, record};
    // The added slash keeps neighbours apart: /w/job-10 is not inside /w/job-1.
    for (const auto &[key, record] : m_byPath)
        if (canonical.startsWith(key + u'/'))
            return {Known::Kind::inside, record};
    // Tells "not a job worktree" from "can't say yet", as an unknown path proves nothing before
    // the records are loaded.
    return {m_isLoaded ? Known::Kind::none : Known::Kind::notLoaded, std::nullopt};
}

void registerKnownWorktrees(const QList<JobItemWorktree> &records, bool markLoaded)
{
    const std::lock_guard guard(knownLock());
    knownRegistry().add(records, markLoaded);
}

Known lookupKnown(const QString &path)
{
    // Worked out before the lock is taken, so other threads wait only for the list lookup. The
    // answer is a copy and stays valid after the lock is released.
    const QString canonical = canonicalPath(path);
    const std::lock_guard guard(knownLock());
    return knownRegistry().lookup(canonical);
}

void resetKnownWorktrees()
{
    const std::lock_guard guard(knownLock());
    // Puts a newly built registry in place, which drops the load mark together with the records.
    knownRegistry() = KnownWorktrees();
}

void addTestProcess(const QString &worktreePath, quintptr identity)
{
    const QString canonical = canonicalPath(worktreePath);
    const std::lock_guard guard(testRegistryLock());
    // Adding the same identity twice counts once, so a single removal ends it.
    testRegistry()[canonical].insert(identity);
}

void removeTestProcess(const QString &worktreePath, quintptr identity)
{
    const QString canonical = canonicalPath(worktreePath);
    const std::lock_guard guard(testRegistryLock());
    auto it = testRegistry().find(canonical);
    if (it == testRegistry().end())
        return;
    it->remove(identity);
    // The empty set has to go, or testsAreRunning would go on saying yes.
    if (it->isEmpty())
        testRegistry().erase(it);
}

bool testsAreRunning(const QString &worktreePath)
{
    const QString canonical = canonicalPath(worktreePath);
    const std::lock_guard guard(testRegistryLock());
    return testRegistry().contains(canonical);
}

std::optional<QString> folderOpenProblem(const QString &path)
{
    const Known known = lookupKnown(path);
    switch (known.kind) {
    case Known::Kind::notLoaded:
    case Known::Kind::none:
        return std::nullopt;
    case Known::Kind::inside:
        return QStringLiteral(
            "This folder is inside a job worktree. Open the worktree with Review Changes on its item.");
    case Known::Kind::worktree:
        // A record without a git directory has nothing for openingProblem to compare with, so it
        // is reported as gone.
        if (known.record->gitDirectory.isEmpty())
            return QStringLiteral("The worktree is gone");
        return openingProblem(*known.record);
    }
    return std::nullopt;
}

// Returns the first problem found, and the order matters: a changed .git file is reported even
// while tests are running, since waiting for them wouldn't cure it.
std::optional<QString> openingProblem(const JobItemWorktree &worktree)
{
    const QFileInfo folder(worktree.path);
    if (!folder.isDir())
        return QStringLiteral("The worktree is gone");
    const QString changed =
        QStringLiteral("The worktree's .git file or git configuration changed, so Bramblet won't open it");
    const QFileInfo link(worktree.path + QStringLiteral("/.git"));
    // In a linked worktree .git is a plain file that names the git directory. A folder or a link
    // in its place means it was swapped.
    if (link.isSymLink() || !link.isFile())
        return changed;
    QFile file(link.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return changed;
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    // Exactly one non-empty line is accepted: a final line feed is fine, a second line is not.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(lineBreak, Qt::SkipEmptyParts);
    if (lines.size() != 1 || !lines.first().startsWith(QLatin1String("gitdir: ")))
        return changed;
    // Skips the 8 characters of "gitdir: ".
    const QString named = lines.first().mid(8);
    // canonicalFilePath is empty for a path that doesn't exist. Falling back to the path as
    // written keeps two different missing folders from comparing as equal.
    const auto real = [](const QString &path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? path : resolved;
    };
    if (real(named) != real(worktree.gitDirectory))
        return changed;
    // Git can read settings of a single worktree from this file, so its mere presence counts as a
    // changed configuration.
    if (QFileInfo::exists(worktree.gitDirectory + QStringLiteral("/config.worktree")))
        return changed;
    if (testsAreRunning(worktree.path))
        return QStringLiteral("The tests are running in the worktree. Review Changes waits until they end.");
    return std::nullopt;
}

// Collects the problems instead of stopping at the first; an empty list means the worktree is as
// expected. Before Bramblet's commit HEAD, branch and files are held against the base, afterwards
// against that commit.
QCoro::Task<QStringList> checkHead(JobItemWorktree worktree)
{
    const bool afterCommit = worktree.headCommit.has_value();
    const QString expected = afterCommit ? *worktree.headCommit : worktree.baseCommit;
    QString label = QStringLiteral("the base");
    if (afterCommit)
        label = QStringLiteral("Bramblet's commit");
    QStringList problems;

    const QStringList readHeadArguments{QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                        QStringLiteral("--end-of-options"), QStringLiteral("HEAD^{commit}")};
    const DeviceCommand::Result head = co_await runGit(worktree, readHeadArguments, checkGitSeconds);
    if (failed(head))
        problems.append(QStringLiteral("Bramblet couldn't read the worktree's HEAD"));
    else if (head.outputText().trimmed() != expected)
        problems.append(QStringLiteral("HEAD is ") + shortCommitId(head.outputText().trimmed()) +
                        QStringLiteral(", not at ") + label + u' ' + shortCommitId(expected));

    // Asked apart from HEAD, because HEAD may be detached or on another branch while this one has
    // moved. The full refs/heads/ name picks the branch even when a tag has the same name.
    const QStringList readBranchArguments{
        QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--end-of-options"),
        QStringLiteral("refs/heads/") + worktree.branch + QStringLiteral("^{commit}")};
    const DeviceCommand::Result branch = co_await runGit(worktree, readBranchArguments, checkGitSeconds);
    if (failed(branch))
        problems.append(QStringLiteral("The branch ") + worktree.branch + QStringLiteral(" is gone"));
    else if (branch.outputText().trimmed() != expected)
        problems.append(QStringLiteral("The branch ") + worktree.branch + QStringLiteral(" is at ") +
                        shortCommitId(branch.outputText().trimmed()) + QStringLiteral(", not at ") + label + u' ' +
                        shortCommitId(expected));

    // Looked for on disk because the status below ignores submodules and shows an untracked
    // repository as a folder, without the files in it.
    const QStringList nested = nestedGitPaths(worktree.path);
    if (!nested.isEmpty())
        problems.append(QStringLiteral("The worktree has a git repository inside it, at ") +
                        sanitizedSingleLine(nested.first()));

    // With -z the paths come unquoted and separated by null characters, as statusPaths expects.
    // Untracked files are listed singly, not summed up as their folder.
    const QStringList readStatusArguments{QStringLiteral("status"), QStringLiteral("--porcelain=v1"),
                                          QStringLiteral("-z"), QStringLiteral("--untracked-files=all"),
                                          QStringLiteral("--ignore-submodules=all")};
    const DeviceCommand::Result status = co_await runGit(worktree, readStatusArguments, checkGitSeconds);
    if (failed(status)) {
        problems.append(QStringLiteral("Bramblet couldn't read the worktree's files"));
    } else {
        const QStringList paths = statusPaths(status.outputText());
        if (!paths.isEmpty()) {
            // Names at most ten paths: 13 changes give ten names and "and 3 more".
            QString text = QStringLiteral("Changed since ") + label + QStringLiteral(": ") +
                paths.mid(0, 10).join(QStringLiteral(", "));
            if (paths.size() > 10)
                text += QStringLiteral(" and %1 more").arg(paths.size() - 10);
            problems.append(text);
        }
    }
    co_return problems;
}

QStringList nestedGitPaths(const QString &folder)
{
    QStringList found;
    if (QFileInfo(folder).isDir())
        walkForGit(folder, folder, found);
    return found;
}

QStringList statusPaths(const QString &output)
{
    const QStringList pieces = output.split(QChar(u'\0'), Qt::SkipEmptyParts);
    QStringList paths;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece.size() <= 3)
            continue;
        const QString letters = piece.left(2);
        paths.append(piece.mid(3));
        if ((letters.contains(u'R') || letters.contains(u'C')) && i + 1 < pieces.size())
            paths.append(pieces.at(++i));
    }
    return paths;
}

// nullopt means git couldn't be asked, while an empty list means the checkout has no job
// worktrees.
QCoro::Task<std::optional<QList<JobItemWorktree>>> jobWorktrees(QString checkout)
{
    const QStringList readCommonArguments{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                          QStringLiteral("--git-common-dir")};
    const DeviceCommand::Result common = co_await runGitInFolder(checkout, readCommonArguments, checkGitSeconds);
    const QString commonText = common.outputText().trimmed();
    if (failed(common) || commonText.isEmpty())
        co_return std::nullopt;
    // Resolved so that links in the path don't upset later comparisons; git's own text is kept if
    // that fails.
    const QString realCommon = QFileInfo(commonText).canonicalFilePath();
    const QString commonDirectory = realCommon.isEmpty() ? commonText : realCommon;
    const QStringList listWorktreesArguments{QStringLiteral("worktree"), QStringLiteral("list"),
                                             QStringLiteral("--porcelain"), QStringLiteral("-z")};
    const DeviceCommand::Result listing = co_await runGitInFolder(checkout, listWorktreesArguments, checkGitSeconds);
    if (failed(listing))
        co_return std::nullopt;
    QList<JobItemWorktree> records;
    for (const GitWorktree &entry : GitWorktree::parsePorcelain(listing.outputText())) {
        // Passes over bare and prunable entries, detached ones without a branch, and branches
        // outside job/.
        if (entry.isBare || entry.isPrunable || !entry.branch || !entry.branch->startsWith(QLatin1String("job/")))
            continue;
        const QString path = canonicalPath(entry.path);
        const std::optional<QString> gitDirectory = findWorktreeGitDirectory(path, commonDirectory);
        // The branch name alone isn't enough, as a user may have a job/ branch too; the marker
        // file in the git directory has to be there as well.
        if (!gitDirectory || gitDirectory->isEmpty() ||
            !QFileInfo::exists(*gitDirectory + QStringLiteral("/bramblet-job")))
            continue;
        JobItemWorktree record;
        record.path = path;
        record.checkout = checkout;
        record.branch = *entry.branch;
        // Git's listing doesn't tell which commit the work began from, so a fixed id fills the
        // field.
        record.baseCommit = QString::fromUtf16(emptyTreeId);
        record.gitDirectory = *gitDirectory;
        record.commonDirectory = commonDirectory;
        records.append(record);
    }
    co_return records;
}

// Path and branch must both match one entry, so a folder since reused for another branch doesn't
// count. A failed git call also answers false, which makes remove refuse.
QCoro::Task<bool> isListedByGit(JobItemWorktree worktree)
{
    const QStringList listForMatchArguments{QStringLiteral("worktree"), QStringLiteral("list"),
                                            QStringLiteral("--porcelain"), QStringLiteral("-z")};
    const DeviceCommand::Result listing =
        co_await runGitInFolder(worktree.checkout, listForMatchArguments, checkGitSeconds);
    if (failed(listing))
        co_return false;
    const QString real = QFileInfo(worktree.path).canonicalFilePath();
    const QString own = real.isEmpty() ? worktree.path : real;
    for (const GitWorktree &entry : GitWorktree::parsePorcelain(listing.outputText()))
        if (entry.branch && canonicalPath(entry.path) == own && *entry.branch == worktree.branch)
            co_return true;
    co_return false;
}

QCoro::Task<> remove(JobItemWorktree worktree, bool deleteBranch)
{
    // Comes before the forced removal, so that a folder git doesn't list with this branch is left
    // alone.
    if (!co_await isListedByGit(worktree))
        throw JobWorktreeError(QStringLiteral("The worktree isn't where this item left it"));
    // Without --force git refuses to remove a worktree that has changed or untracked files.
    const QStringList removeWorktreeArguments{QStringLiteral("worktree"), QStringLiteral("remove"),
                                              QStringLiteral("--force"), worktree.path};
    const DeviceCommand::Result removed =
        co_await runGitInFolder(worktree.checkout, removeWorktreeArguments, removeGitSeconds);
    if (failed(removed))
        throw JobWorktreeError(gitFailureMessage(removed, QStringLiteral("Git couldn't remove the worktree")));
    // Done after the removal, because git won't delete a branch that is checked out in a worktree.
    // -D drops it even when unmerged, hence the limit to job/ names. If this throws, the worktree
    // is already gone.
    if (deleteBranch && worktree.branch.startsWith(QLatin1String("job/"))) {
        const QStringList deleteBranchArguments{QStringLiteral("branch"), QStringLiteral("-D"), worktree.branch};
        const DeviceCommand::Result branch =
            co_await runGitInFolder(worktree.checkout, deleteBranchArguments, checkGitSeconds);
        if (failed(branch))
            throw JobWorktreeError(gitFailureMessage(branch, QStringLiteral("Git couldn't delete the branch")));
    }
}

bool hasJobMarker(const QString &gitDirectory)
{
    if (gitDirectory.isEmpty())
        return false;
    const QFileInfo marker(gitDirectory + QStringLiteral("/bramblet-job"));
    // exists follows links and is false for a dangling one, so the link test makes that count as a
    // marker too.
    return marker.exists() || marker.isSymLink();
}

QString plannedPath(const QString &checkout, const QString &branch)
{
    if (const std::optional<QString> suggested = WorktreeStore::suggestedFolder(checkout, branch))
        return *suggested;
    // The fallback ignores the branch: /src/app gives /src/app-job for all of them.
    return checkout + QStringLiteral("-job");
}

} // namespace bramblet::JobWorktree
