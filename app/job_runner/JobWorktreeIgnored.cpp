/*
 * Brings the requested paths from the checkout into the worktree one at a time. Each passes the
 * checks on its name and source, then git's own check-ignore, and is then copied on a worker
 * thread. The finished copy is walked, and is either removed as a whole or loses its environment
 * files. A refusal becomes a "path: reason" line and the loop goes on, while a copy or file that
 * can't be deleted throws and ends it. Both lists are stored on the worktree only after the last
 * path.
 */
#include "job_runner/JobWorktreeIgnored.h"

#include "job_runner/JobWorktreeError.h"
#include "job_runner/JobWorktreeGit.h"
#include "model/SanitizedText.h"
#include "worktrees/IncludedFileCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::JobWorktree {
namespace {

bool existsLstat(const QString &path)
{
    // lstat doesn't follow links, so a dangling link counts as present, which QFileInfo::exists()
    // would deny.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isInsideOrEqual(const QString &path, const QString &root)
{
    // The added slash keeps "/a/wt2" from passing as inside "/a/wt". The root must come without a
    // slash at its end.
    return path == root || path.startsWith(root + u'/');
}

bool removeCopy(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder needs the second test: it is removed as a link
    // and the folder it points to keeps its content.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Clones or copies a file, a link (as a link) or a whole folder; none, or why it failed.
std::optional<QString> copyItem(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (!info.isDir() || info.isSymLink())
        return IncludedFileCopy::cloneOrCopyItem(source, target);
    // mkdir fails when the folder exists, so a copy never merges into something already there.
    if (!QDir().mkdir(target))
        return QStringLiteral("the folder %1 couldn't be created").arg(sanitizedSingleLine(target));
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The first failure ends the copy and leaves a partial tree, which copyIgnoredPath then clears
    // away.
    for (const QString &name : names)
        if (std::optional<QString> failure = copyItem(source + u'/' + name, target + u'/' + name))
            return failure;
    return std::nullopt;
}

} // namespace

std::optional<QString> ignoredPathSourceProblem(const QString &path, const QString &checkout)
{
    const QString source = checkout + u'/' + path;
    if (!existsLstat(source))
        return QStringLiteral("the path isn't in the checkout");
    if (QFileInfo(source).isSymLink())
        return QStringLiteral("the path is a symbolic link");
    // Resolving both paths catches a link higher up: for "a/b" with "a" linked elsewhere, the real
    // source lies outside. The slash in the test also refuses the checkout itself.
    const QString realSource = QFileInfo(source).canonicalFilePath();
    const QString realCheckout = QFileInfo(checkout).canonicalFilePath();
    if (realSource.isEmpty() || realCheckout.isEmpty() || !realSource.startsWith(realCheckout + u'/'))
        return QStringLiteral("the path leads outside the repository");
    return std::nullopt;
}

// The root must already be a resolved path, since it is compared with resolved ones. An absolute
// target is refused even when it points inside the root.
bool linkStaysInside(const QString &link, const QString &root)
{
    const QByteArray encoded = QFile::encodeName(link);
    char target[4096];
    const ssize_t n = ::readlink(encoded.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    // readlink writes no closing zero, so the length has to come from its result.
    const QString destination = QFile::decodeName(QByteArray(target, n));
    if (destination.startsWith(u'/'))
        return false;
    const QString real = QFileInfo(link).canonicalFilePath();
    if (!real.isEmpty())
        return isInsideOrEqual(real, root);
    // The target doesn't exist, so its text is followed from the link's folder. A link in "/w/a"
    // to "../b/x" goes from "w, a" to "w" to "w, b, x" and stays inside "/w"; "../../x" ends at
    // "/x" and doesn't.
    QStringList parts = QFileInfo(link).absolutePath().split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : destination.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return isInsideOrEqual(u'/' + parts.join(u'/'), root);
}

CopiedFolderCheck checkCopiedFolder(const QString &copy, const QString &path, const QString &worktree)
{
    CopiedFolderCheck check;
    const QFileInfo top(copy);
    // A single file or a link has nothing below it to walk and comes back with an empty result.
    if (!top.isDir() || top.isSymLink())
        return check;
    // Without the FollowSymlinks flag the walk lists links but doesn't enter them.
    QDirIterator it(copy, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QFileInfo info = it.fileInfo();
        // The extra 1 drops the slash: for the copy "/w/deps", "/w/deps/a/.env" becomes "a/.env",
        // and `path` is put in front again when it is listed.
        const QString relative = entry.mid(copy.size() + 1);
        // A file of this name counts as much as a folder, because linked worktrees and submodules
        // have a ".git" file. On a problem the list of environment files may be incomplete, so
        // callers must look at the problem first.
        if (comparisonForm(info.fileName()) == QLatin1String(".git")) {
            check.problem =
                QStringLiteral("the path has a git repository inside it, at ") + sanitizedSingleLine(relative);
            return check;
        }
        if (info.isSymLink() && !linkStaysInside(entry, worktree)) {
            check.problem = QStringLiteral("the symbolic link ") + sanitizedSingleLine(relative) +
                QStringLiteral(" leads outside the worktree");
            return check;
        }
        if (info.isDir() && !info.isSymLink())
            continue;
        if (isEnvironmentFileName(info.fileName()))
            check.environmentFiles.append(path + u'/' + relative);
    }
    return check;
}

CopiedFolderCheck copyIgnoredPath(const QString &path, const QString &checkout, const QString &worktree)
{
    CopiedFolderCheck result;
    const QString destination = worktree + u'/' + path;
    // This must come first: the failure paths below delete the destination, which would otherwise
    // destroy something that was there before the copy.
    if (existsLstat(destination)) {
        result.problem = QStringLiteral("the worktree already has this path");
        return result;
    }
    // Climbs to the nearest parent that exists. For "a/b/c" with only "a" present it tries "a/b"
    // and stops at "a"; the size test ends the climb at the worktree.
    QString existing = QFileInfo(destination).absolutePath();
    while (existing != worktree && existing.size() > worktree.size() && !existsLstat(existing))
        existing = QFileInfo(existing).absolutePath();
    // Resolved before mkpath, which would otherwise create folders through a link that leads out
    // of the worktree. `worktree` must be a resolved path for this comparison.
    const QString realExisting = QFileInfo(existing).canonicalFilePath();
    if (realExisting.isEmpty() || !isInsideOrEqual(realExisting, worktree)) {
        result.problem = QStringLiteral("the path leads outside the worktree");
        return result;
    }
    if (!QDir().mkpath(QFileInfo(destination).absolutePath())) {
        result.problem = QStringLiteral("Bramblet couldn't copy this path: the folder couldn't be created");
        return result;
    }
    if (const std::optional<QString> failure = copyItem(checkout + u'/' + path, destination)) {
        removeCopy(destination);
        result.problem = QStringLiteral("Bramblet couldn't copy this path: ") + *failure;
        return result;
    }
    // The copy is checked, not the source, so the verdict holds for what actually lies in the
    // worktree even if the checkout changed meanwhile.
    const CopiedFolderCheck check = checkCopiedFolder(destination, path, worktree);
    if (check.problem) {
        if (!removeCopy(destination))
            throw JobWorktreeError(QStringLiteral("Bramblet couldn't remove the copy of ") + sanitizedSingleLine(path) +
                                   QStringLiteral(" from the worktree: the files couldn't be deleted"));
        result.problem = check.problem;
        return result;
    }
    // Files are taken out only once the whole copy has passed. A leftover one throws, so the path
    // isn't reported as copied with the file still in it.
    for (const QString &file : check.environmentFiles)
        if (!QFile::remove(worktree + u'/' + file))
            throw JobWorktreeError(QStringLiteral("Bramblet couldn't remove ") + sanitizedSingleLine(file) +
                                   QStringLiteral(" from the worktree: the file couldn't be deleted"));
    result.environmentFiles = check.environmentFiles;
    return result;
}

namespace {

// The checks before git is asked: the path's own rules, then its place in the checkout.
std::optional<QString> ignoredPathPrecheck(const QString &path, const QString &checkout, const QStringList &patterns)
{
    if (std::optional<QString> problem = copyableIgnoredPathProblem(path, patterns))
        return problem;
    return ignoredPathSourceProblem(path, checkout);
}

QString skippedLine(const QString &path, const QString &reason)
{
    return sanitizedSingleLine(path) + QStringLiteral(": ") + reason;
}

} // namespace

QCoro::Task<JobItemWorktree> copyIgnoredPaths(QStringList paths, JobItemWorktree worktree, QStringList codeFilePatterns)
{
    QStringList copied;
    QStringList skipped;
    const QString checkout = worktree.checkout;
    const QString folder = worktree.path;
    for (const QString &path : paths) {
        const std::optional<QString> precheck = ignoredPathPrecheck(path, checkout, codeFilePatterns);
        if (precheck) {
            skipped.append(skippedLine(path, *precheck));
            continue;
        }
        // "--" keeps a path that starts with a dash from being read as an option. With "-q" the
        // answer is the exit status alone: 0 when ignored, 1 when not.
        const QStringList checkIgnore{QStringLiteral("check-ignore"), QStringLiteral("-q"), QStringLiteral("--"), path};
        const DeviceCommand::Result ignored = co_await runGitInFolder(checkout, checkIgnore, 60);
        // A git error or a timeout lands here too, so a path is copied only after a clear yes.
        if (failed(ignored)) {
            skipped.append(skippedLine(path, QStringLiteral("git doesn't ignore this path")));
            continue;
        }
        // The copy and its check run off the caller's thread; an error thrown there comes back as text
        // and is thrown again here.
        QFuture<std::pair<CopiedFolderCheck, std::optional<QString>>> copying =
            QtConcurrent::run([path, checkout, folder]() -> std::pair<CopiedFolderCheck, std::optional<QString>> {
                try {
                    return {copyIgnoredPath(path, checkout, folder), std::nullopt};
                } catch (const JobWorktreeError &error) {
                    return {CopiedFolderCheck{}, error.message()};
                }
            });
        // Each copy is finished before the next path starts, so later paths see earlier results:
        // after "deps", the path "deps/x" is refused as already in the worktree if the copy
        // brought it along.
        const std::pair<CopiedFolderCheck, std::optional<QString>> copiedPath = co_await copying;
        if (copiedPath.second)
            throw JobWorktreeError(*copiedPath.second);
        const CopiedFolderCheck &outcome = copiedPath.first;
        if (outcome.problem) {
            skipped.append(skippedLine(path, *outcome.problem));
            continue;
        }
        copied.append(path);
        // A folder can thus appear in both lists: "deps" as copied, and "deps/a/.env" with its
        // reason as skipped.
        for (const QString &file : outcome.environmentFiles)
            skipped.append(skippedLine(file, QStringLiteral("Bramblet left this environment file out of the copy")));
    }
    worktree.copiedIgnoredPaths = copied;
    // When nothing was skipped, the field keeps the value the worktree came with; the copied list
    // is replaced in every case.
    if (!skipped.isEmpty())
        worktree.skippedIgnoredPaths = skipped;
    co_return worktree;
}

} // namespace bramblet::JobWorktree
