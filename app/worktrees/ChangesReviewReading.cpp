// Reading a change review from git: the snapshot of a folder (head, untracked files, tracked
// changes against the head and against the merge base with the default branch), one file's diff,
// and the unified diff parser.

#include "worktrees/ChangesReview.h"

#include "model/Paths.h"
#include "worktrees/WorktreeGit.h"
#include "worktrees/WorktreeStore.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Compares by code unit, not by locale. Tracked and untracked entries are appended one group after
// the other, and this sort merges them into one order.
void sortByPath(QList<GitFileChange> &changes)
{
    std::sort(changes.begin(), changes.end(),
              [](const GitFileChange &a, const GitFileChange &b) { return a.path < b.path; });
}

// Blocks on file reads, so readSnapshot runs it on a pool thread. The cap bounds the work of one
// refresh: with 502 paths the first 500 go to untrackedChange, and those at index 500 and 501 are
// listed with isUncounted set and never opened.
QList<GitFileChange> untrackedEntries(const QStringList &paths, const QString &folder)
{
    QList<GitFileChange> entries;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i < ChangesReview::maxCountedFiles) {
            entries.append(ChangesReview::untrackedChange(paths.at(i), folder));
        } else {
            GitFileChange change;
            change.path = paths.at(i);
            change.status = GitFileChange::Status::untracked;
            change.isUncounted = true;
            entries.append(change);
        }
    }
    return entries;
}

} // namespace

// Each prepend goes in front of the last, so the global options end up before the subcommand,
// where git wants them: --no-optional-locks --literal-pathspecs -C folder diff and so on. Without
// --no-optional-locks a diff may rewrite the index, a write inside the repository that could
// itself ask for another read. Literal pathspecs keep a file named *.txt from matching other
// files.
QCoro::Task<DeviceCommand::Result> ChangesReview::runGit(QStringList arguments, QString folder)
{
    arguments.prepend(folder);
    arguments.prepend(QStringLiteral("-C"));
    arguments.prepend(QStringLiteral("--literal-pathspecs"));
    arguments.prepend(QStringLiteral("--no-optional-locks"));
    co_return co_await WorktreeGit::run(std::move(arguments), WorktreeGit::reviewTimeout);
}

// Counts are set only for a link or for a text file read to its end. The other returns still give
// an entry with path and status, and isUncounted here marks just the files left out for their
// size.
GitFileChange ChangesReview::untrackedChange(const QString &relative, const QString &folder)
{
    GitFileChange change;
    change.path = relative;
    change.status = GitFileChange::Status::untracked;
    const QByteArray path = QFile::encodeName(paths::join(folder, relative));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return change;
    }
    if (S_ISLNK(info.st_mode)) {
        // A link's content is its target: one line, never what it points at.
        change.addedLines = 1;
        change.removedLines = 0;
        return change;
    }
    if (!S_ISREG(info.st_mode)) {
        return change;
    }
    if (info.st_size > maxCountedFileSize) {
        change.isUncounted = true;
        return change;
    }
    // The path may name something else by now than it did at lstat. O_NOFOLLOW refuses a link put
    // in its place, and O_NONBLOCK keeps the open from waiting for a writer if it has become a
    // named pipe.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return change;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return change;
    }
    // Read at most one byte past the limit: a file that grew meanwhile is not counted.
    QByteArray bytes(qsizetype(maxCountedFileSize) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. An error other than EINTR gives up the counts, as a partial one would be
    // wrong.
    while (length < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + length, size_t(bytes.size() - length));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                return change;
            }
            break;
        }
        length += n;
    }
    ::close(fd);
    if (length > maxCountedFileSize) {
        change.isUncounted = true;
        return change;
    }
    bytes.truncate(length);
    // A NUL in the first 8000 bytes marks the file as binary, the same test git makes, so it gets
    // no line counts.
    if (bytes.left(8000).contains('\0')) {
        return change;
    }
    qint64 lines = bytes.count('\n');
    // The last line counts even without a newline: "a\nb" has one newline and gives 2, "a\nb\n"
    // also gives 2, and an empty file stays at 0.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        ++lines;
    }
    change.addedLines = lines;
    change.removedLines = 0;
    return change;
}

// Compares the commit with the working tree, so staged and unstaged edits both show. One listing
// carries the status and the other the line counts, and parseNumstat joins them. Keep the options
// of both runs alike, above all -M: a rename found by one run only would leave the lists
// describing different files.
QCoro::Task<QList<GitFileChange>> ChangesReview::changedFiles(QString commit, QString folder)
{
    const QStringList nameStatusArguments{QStringLiteral("diff"),
                                          QStringLiteral("--no-color"),
                                          QStringLiteral("--no-ext-diff"),
                                          QStringLiteral("-M"),
                                          QStringLiteral("--name-status"),
                                          QStringLiteral("-z"),
                                          commit,
                                          QStringLiteral("--")};
    const DeviceCommand::Result nameStatus = co_await runGit(nameStatusArguments, folder);
    const QStringList numstatArguments{QStringLiteral("diff"),
                                       QStringLiteral("--no-color"),
                                       QStringLiteral("--no-ext-diff"),
                                       QStringLiteral("-M"),
                                       QStringLiteral("--numstat"),
                                       QStringLiteral("-z"),
                                       commit,
                                       QStringLiteral("--")};
    const DeviceCommand::Result numstat = co_await runGit(numstatArguments, folder);
    co_return GitFileChange::parseNumstat(nameStatus.outputText(), numstat.outputText());
}

// Settles first what kind of folder this is, since a job worktree is read another way and a folder
// inside one not at all. After that each step only adds to the snapshot, so a repository without a
// commit, a default branch or a merge base still gives its uncommitted list.
QCoro::Task<ChangesReview::Snapshot> ChangesReview::readSnapshot(QString folder,
                                                                 std::shared_ptr<JobWorktreeLookup> jobs)
{
    Snapshot snapshot;
    JobWorktreeLookup::Known known;
    if (jobs) {
        known = jobs->lookupKnown(folder);
    }
    if (known.kind == JobWorktreeLookup::Kind::inside) {
        snapshot.failure =
            QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its item.");
        co_return snapshot;
    }
    if (known.kind == JobWorktreeLookup::Kind::notLoaded) {
        snapshot.failure = QStringLiteral("Bramblet is still reading its job runs.");
        snapshot.waitsForJobRuns = true;
        co_return snapshot;
    }
    if (known.kind == JobWorktreeLookup::Kind::worktree) {
        co_return co_await readJobWorktreeSnapshot(known, jobs);
    }
    const QStringList headArguments{QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                    QStringLiteral("HEAD")};
    const DeviceCommand::Result head = co_await runGit(headArguments, folder);
    const QStringList untrackedArguments{QStringLiteral("ls-files"), QStringLiteral("--others"),
                                         QStringLiteral("--exclude-standard"), QStringLiteral("-z")};
    const DeviceCommand::Result untracked = co_await runGit(untrackedArguments, folder);
    if (!WorktreeGit::succeeded(untracked)) {
        snapshot.failure = WorktreeGit::failureMessage(untracked, QStringLiteral("Git could not read this folder."));
        co_return snapshot;
    }
    // With -z each path ends in a NUL, so the split leaves an empty part after the last one, which
    // is dropped.
    const QStringList untrackedPaths = untracked.outputText().split(u'\0', Qt::SkipEmptyParts);
    QFuture<QList<GitFileChange>> counting =
        QtConcurrent::run([untrackedPaths, folder] { return untrackedEntries(untrackedPaths, folder); });
    const QList<GitFileChange> untrackedChanges = co_await counting;

    // A failed rev-parse is taken as a repository without commits. headCommit then keeps the empty
    // tree it starts with, and the diff below shows each tracked file as added.
    if (WorktreeGit::succeeded(head)) {
        snapshot.headCommit = head.outputText().trimmed();
    }
    snapshot.uncommitted = co_await changedFiles(snapshot.headCommit, folder);
    snapshot.uncommitted += untrackedChanges;
    sortByPath(snapshot.uncommitted);
    if (!WorktreeGit::succeeded(head)) {
        co_return snapshot;
    }
    const WorktreeBranches branches = co_await WorktreeStore::branches(folder);
    const QStringList currentArguments{QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                       QStringLiteral("--short"), QStringLiteral("HEAD")};
    const DeviceCommand::Result current = co_await runGit(currentArguments, folder);
    std::optional<QString> currentBranch;
    if (WorktreeGit::succeeded(current)) {
        currentBranch = current.outputText().trimmed();
    }
    // On a detached head currentBranch is empty, which never equals a set default branch, so the
    // comparison with the base is still made. On the default branch itself it is left out.
    if (!branches.defaultBranch || currentBranch == branches.defaultBranch) {
        co_return snapshot;
    }
    const QStringList mergeBaseArguments{QStringLiteral("merge-base"), *branches.defaultBranch, QStringLiteral("HEAD")};
    const DeviceCommand::Result mergeBase = co_await runGit(mergeBaseArguments, folder);
    if (!WorktreeGit::succeeded(mergeBase)) {
        co_return snapshot;
    }
    snapshot.baseName = branches.defaultBranch;
    snapshot.baseCommit = mergeBase.outputText().trimmed();
    // The diff runs from the merge base to the working tree, so commits on the branch and
    // uncommitted edits appear together. Taking the default branch's tip instead would also show,
    // in reverse, what was added there since the branch left.
    snapshot.sinceBase = co_await changedFiles(*snapshot.baseCommit, folder);
    snapshot.sinceBase += untrackedChanges;
    sortByPath(snapshot.sinceBase);
    co_return snapshot;
}

QCoro::Task<std::variant<LineDiff, QString>> ChangesReview::readFileDiff(GitFileChange file, QString commit,
                                                                         QString folder)
{
    QStringList arguments{QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff")};
    bool succeeded = false;
    DeviceCommand::Result result;
    // An untracked file has no version in git, so it is compared with /dev/null and its lines come
    // out as added. The relative path works because runGit's -C makes the folder git's current
    // directory.
    if (file.status == GitFileChange::Status::untracked) {
        arguments += {QStringLiteral("--no-index"), QStringLiteral("-U999999"), QStringLiteral("--"),
                      QStringLiteral("/dev/null"), file.path};
        result = co_await runGit(arguments, folder);
        // Git answers 1 when the two differ, which they always do here.
        succeeded = !result.timedOut && (result.status == 0 || result.status == 1);
    } else {
        // The context of 999999 lines makes git print the unchanged lines too, so the view gets
        // the whole file and not just the parts around each change.
        arguments += {QStringLiteral("-M"), QStringLiteral("-U999999"), commit, QStringLiteral("--")};
        // Git applies the path limit before it looks for renames, so with the new path alone it
        // would report a plain added file. Both names let -M pair them.
        if (file.originalPath) {
            arguments.append(*file.originalPath);
        }
        arguments.append(file.path);
        result = co_await runGit(arguments, folder);
        succeeded = WorktreeGit::succeeded(result);
    }
    std::variant<LineDiff, QString> outcome;
    if (succeeded) {
        outcome = parseUnifiedDiff(result.outputText());
    } else {
        outcome = WorktreeGit::failureMessage(result, QStringLiteral("Git could not read this file."));
    }
    co_return outcome;
}

namespace {

// The diff options on a job worktree: paths taken literally, no external diff and no text
// conversion, which would start programs the repository names.
QStringList jobWorktreeDiffArguments()
{
    return {QStringLiteral("--literal-pathspecs"), QStringLiteral("diff"),          QStringLiteral("--no-color"),
            QStringLiteral("--no-ext-diff"),       QStringLiteral("--no-textconv"), QStringLiteral("-M")};
}

// The run's commit against its base: "--name-status" or "--numstat", both as NUL-separated lists.
QStringList jobWorktreeListArguments(QStringView listing, const JobWorktreeLookup::Known &worktree)
{
    // The caller must have made sure that headCommit is set. With two commits named, git compares
    // those and leaves the working tree out, so edits made there after the run's commit don't
    // show.
    QStringList arguments = jobWorktreeDiffArguments();
    arguments += {listing.toString(), QStringLiteral("-z"), worktree.baseCommit,
                  worktree.headCommit.value_or(QString()), QStringLiteral("--")};
    return arguments;
}

GitAccess jobGitAccess(const JobWorktreeLookup::Known &worktree)
{
    return {GitAccess::Kind::job, worktree.path, worktree.gitDirectory, worktree.baseCommit};
}

} // namespace

// Fills sinceBase and leaves uncommitted empty, since only commits are compared. jobWorktree is
// set before the first check, so a snapshot that ends in a failure still tells which worktree it
// is about. The commits and the base name are set last, after both listings have succeeded.
QCoro::Task<ChangesReview::Snapshot> ChangesReview::readJobWorktreeSnapshot(JobWorktreeLookup::Known worktree,
                                                                            std::shared_ptr<JobWorktreeLookup> jobs)
{
    Snapshot snapshot;
    snapshot.jobWorktree = worktree;
    if (const std::optional<QString> problem = co_await jobs->reviewProblem(worktree.path)) {
        snapshot.failure = *problem;
        co_return snapshot;
    }
    if (!worktree.headCommit) {
        snapshot.failure = QStringLiteral("Bramblet didn't commit this run's changes, so there is nothing to review.");
        co_return snapshot;
    }
    const QStringList nameArguments = jobWorktreeListArguments(u"--name-status", worktree);
    const QStringList countArguments = jobWorktreeListArguments(u"--numstat", worktree);
    const GitAccess access = jobGitAccess(worktree);
    const DeviceCommand::Result names = co_await jobs->runJobGit(nameArguments, access);
    const DeviceCommand::Result counts = co_await jobs->runJobGit(countArguments, access);
    const QString fallback = QStringLiteral("Git could not read the worktree's commit.");
    if (!WorktreeGit::succeeded(names)) {
        snapshot.failure = WorktreeGit::failureMessage(names, fallback);
        co_return snapshot;
    }
    if (!WorktreeGit::succeeded(counts)) {
        snapshot.failure = WorktreeGit::failureMessage(counts, fallback);
        co_return snapshot;
    }
    snapshot.sinceBase = GitFileChange::parseNumstat(names.outputText(), counts.outputText());
    sortByPath(snapshot.sinceBase);
    snapshot.headCommit = *worktree.headCommit;
    snapshot.baseName = QStringLiteral("the base commit");
    snapshot.baseCommit = worktree.baseCommit;
    co_return snapshot;
}

QCoro::Task<std::variant<LineDiff, QString>> ChangesReview::readJobWorktreeFileDiff(
    GitFileChange file, JobWorktreeLookup::Known worktree, std::shared_ptr<JobWorktreeLookup> jobs)
{
    std::variant<LineDiff, QString> outcome;
    if (const std::optional<QString> problem = jobs->openingProblem(worktree.path)) {
        outcome = *problem;
        co_return outcome;
    }
    if (!worktree.headCommit) {
        outcome = QStringLiteral("Bramblet didn't commit this run's changes.");
        co_return outcome;
    }
    QStringList arguments = jobWorktreeDiffArguments();
    arguments += {QStringLiteral("-U999999"), worktree.baseCommit, *worktree.headCommit, QStringLiteral("--")};
    // As in readFileDiff, a rename needs both of its names or it would show as an added file.
    if (file.originalPath) {
        arguments.append(*file.originalPath);
    }
    arguments.append(file.path);
    const GitAccess access = jobGitAccess(worktree);
    const DeviceCommand::Result result = co_await jobs->runJobGit(arguments, access);
    if (WorktreeGit::succeeded(result)) {
        outcome = parseUnifiedDiff(result.outputText());
    } else {
        outcome = WorktreeGit::failureMessage(result, QStringLiteral("Git could not read this file."));
    }
    co_return outcome;
}

// Passes over the header up to the first @@ line, because its --- and +++ lines would otherwise
// count as changes, then sorts lines by their first character. For "@@ -1,2 +1,2 @@", " a", "-b",
// "+c" it gives a kept a, a removed b and an added c, with both counts 1. Output without an @@
// line, as for a binary file, gives an empty diff.
LineDiff ChangesReview::parseUnifiedDiff(const QString &text)
{
    LineDiff diff;
    bool inHunk = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (!inHunk) {
            inHunk = line.startsWith(u"@@");
            continue;
        }
        if (line.isEmpty()) {
            continue;
        }
        LineDiff::Kind kind;
        const QChar first = line.front();
        if (first == u'-') {
            kind = LineDiff::Kind::removed;
            ++diff.removedCount;
        } else if (first == u'+') {
            kind = LineDiff::Kind::added;
            ++diff.addedCount;
        } else if (first == u' ') {
            kind = LineDiff::Kind::kept;
        } else {
            continue;
        }
        QStringView body = line.mid(1);
        // Drops the CR of a CRLF ending. A line whose ending alone changed therefore shows as
        // removed and added with the same text.
        if (body.endsWith(u'\r')) {
            body.chop(1);
        }
        diff.lines.append(LineDiff::Line{kind, body.toString()});
    }
    return diff;
}

} // namespace bramblet
