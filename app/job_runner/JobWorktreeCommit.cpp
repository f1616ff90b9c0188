/*
 * Stages what an agent changed in a job worktree, lists it against the base commit, and then
 * either commits it or records why it didn't. The order matters: checks on the disk come before
 * the first git call, staging before the listing, and the listing before the decision to commit.
 * The parsers in between work on git's output as text and run no process themselves. A second
 * entry point repeats the disk check and reads the commit's tree before a review opens the
 * worktree. The worktree record is passed by value, so a caller sees the updates through the
 * returned Inspection.
 */
#include "job_runner/JobWorktreeCommit.h"

#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeGit.h"
#include "job_runner/JobWorktreeIgnored.h"
#include "jobs/JobFiles.h"
#include "model/SanitizedText.h"

#include <QFileInfo>
#include <QHash>

namespace bramblet::JobWorktree {
namespace {

// The long limit goes to add, commit and the full patch, whose work grows with the size of the
// change.
constexpr double commitShortSeconds = 60;
constexpr double commitLongSeconds = 300;

// The status keeps its first letter alone, so a score such as the one in "R100" is dropped. It is
// empty when the header was too short to hold one.
struct RawRecord {
    QString oldMode;
    QString newMode;
    QString status;
    QString path;
};

// With -z a record takes two pieces, a header such as ":100644 120000 <id> <id> T" and then the
// path. The callers' diffs use --no-renames because a rename would have two paths, and the second
// would be skipped here.
QList<RawRecord> rawRecords(const QString &raw)
{
    const QStringList pieces = raw.split(QChar(u'\0'), Qt::SkipEmptyParts);
    QList<RawRecord> records;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (!piece.startsWith(u':') || i + 1 >= pieces.size())
            continue;
        // Advancing the index here consumes the path, so a file whose name starts with a colon
        // isn't taken for the next header.
        const QString path = pieces.at(++i);
        const QStringList fields = piece.mid(1).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        // Fewer than five fields: only the modes are known (enough for the link check).
        records.append(
            RawRecord{fields.at(0), fields.at(1), fields.size() >= 5 ? fields.at(4).left(1) : QString(), path});
    }
    return records;
}

// Git prints "-" in place of the counts of a binary file. That fails to parse and becomes none,
// which keeps "unknown" apart from 0.
std::optional<qint64> numstatCount(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && !text.isEmpty() ? std::optional(value) : std::nullopt;
}

// The added slash keeps "lib2/x" from counting as below "lib". A folder is not below itself.
bool isBelowFolder(const QString &path, const QString &folder)
{
    return path.startsWith(folder + u'/');
}

QString nestedProblem(const QStringList &places)
{
    return QStringLiteral("The worktree has a git repository inside it, at ") + places.join(QStringLiteral(", ")) +
        QStringLiteral(". Bramblet didn't commit the changes, because git would record it as a link to another "
                       "repository and runs that repository's own configuration when it reads it.");
}

} // namespace

// The raw output decides which files appear and in what order; numstat adds line counts by path.
// Both must come from diffs with the same options, or the paths won't match and the counts stay
// none.
QList<JobWorktreeFile> parseChangedFiles(const QString &raw, const QString &numstat,
                                         const QStringList &codeFilePatterns)
{
    QHash<QString, std::pair<std::optional<qint64>, std::optional<qint64>>> counts;
    for (const QString &piece : numstat.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        // Two tabs are looked for and no more, so a tab in the file name stays part of it. For
        // "3<tab>1<tab>a.cpp", first is 1 and second is 3: the counts are "3" and "1", and the
        // path starts at 4.
        const qsizetype first = piece.indexOf(u'\t');
        const qsizetype second = first < 0 ? -1 : piece.indexOf(u'\t', first + 1);
        if (second < 0)
            continue;
        counts.insert(piece.mid(second + 1),
                      {numstatCount(piece.left(first)), numstatCount(piece.mid(first + 1, second - first - 1))});
    }
    QList<JobWorktreeFile> files;
    for (const RawRecord &record : rawRecords(raw)) {
        if (record.status.isEmpty())
            continue;
        JobWorktreeFile file;
        file.path = record.path;
        file.status = record.status;
        const auto found = counts.constFind(record.path);
        if (found != counts.constEnd()) {
            file.addedLines = found->first;
            file.removedLines = found->second;
        }
        // 120000 is git's mode for a symbolic link. A regular file turned into a link counts as
        // new, just like an added link, and is marked as running code whatever the patterns say.
        file.isNewSymlink = record.newMode == QLatin1String("120000") && record.oldMode != QLatin1String("120000");
        file.runsCode = file.isNewSymlink || matchesCodeFilePatterns(record.path, codeFilePatterns);
        files.append(file);
    }
    return files;
}

// 160000 is the mode git gives a link to another repository's commit. Both sides are compared, so
// removing or replacing such a link is reported as well as adding one.
QStringList gitlinkPaths(const QString &raw)
{
    QStringList paths;
    for (const RawRecord &record : rawRecords(raw))
        if (record.oldMode == QLatin1String("160000") || record.newMode == QLatin1String("160000"))
            paths.append(record.path);
    return paths;
}

// Reads `ls-tree -z` pieces of the form "160000 commit <id><tab><path>"; the path is what follows
// the first tab.
QStringList gitlinkPathsInTree(const QString &listing)
{
    QStringList paths;
    for (const QString &piece : listing.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        if (!piece.startsWith(QLatin1String("160000 ")))
            continue;
        const qsizetype tab = piece.indexOf(u'\t');
        if (tab >= 0)
            paths.append(piece.mid(tab + 1));
    }
    return paths;
}

// The time-out is tested first, so that a status that comes with it is not read as an answer.
StagedCheck stagedCheckOf(const DeviceCommand::Result &quietDiff)
{
    if (quietDiff.timedOut)
        return StagedCheck::unknown;
    if (quietDiff.status == 0)
        return StagedCheck::nothingStaged;
    return quietDiff.status == 1 ? StagedCheck::changesStaged : StagedCheck::unknown;
}

// A diff of exactly maxDiffBytes is returned whole. The note comes on top of the limit, so a cut
// diff ends up slightly longer than it.
QByteArray cappedDiff(const QByteArray &diff)
{
    if (diff.size() <= maxDiffBytes)
        return diff;
    return diff.left(maxDiffBytes) + "\n[Bramblet cut the diff at 2 MB. Review Changes shows all of it.]\n";
}

// Failures up to the listing return at once with the problem set. A failed check or commit further
// down doesn't return, so the head and the patch are still recorded for it.
QCoro::Task<std::optional<Inspection>> commitChanges(JobItemWorktree worktree, QString message,
                                                     QStringList codeFilePatterns)
{
    if (!QFileInfo(worktree.path).isDir())
        co_return std::nullopt;
    // Git can read extra settings from this file, and settings can name programs to run, so the
    // test has to stay ahead of the first runGit call.
    if (QFileInfo::exists(worktree.gitDirectory + QStringLiteral("/config.worktree"))) {
        worktree.problem =
            QStringLiteral("The worktree has its own git configuration, so Bramblet didn't run git in it");
        co_return Inspection{worktree};
    }
    // An entry such as "lib/x/.git" becomes the folder "lib/x". Both lists are kept: the folders
    // for the exclusions and messages, the entries for the matching further down.
    const QStringList nestedEntries = nestedGitPaths(worktree.path);
    QStringList nestedFolders;
    for (const QString &entry : nestedEntries) {
        const qsizetype slash = entry.lastIndexOf(u'/');
        nestedFolders.append(slash < 0 ? entry : entry.left(slash));
    }

    // Without the exclusions git would stage a nested repository as a link. "literal" makes a
    // folder named "a[1]" match itself instead of acting as a pattern.
    QStringList stage{QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral(".")};
    for (const QString &folder : nestedFolders)
        stage.append(QStringLiteral(":(exclude,literal)") + folder);
    const DeviceCommand::Result staged = co_await runGit(worktree, stage, commitLongSeconds);
    if (failed(staged)) {
        worktree.problem = gitFailureMessage(staged, QStringLiteral("Git couldn't stage the changes"));
        co_return Inspection{worktree};
    }

    // The index is compared with the base commit, not with HEAD, so commits the agent made itself
    // are listed too. --no-ext-diff and --no-textconv keep configured diff programs from running,
    // and --ignore-submodules=none overrides settings that would hide links.
    const QStringList common{
        QStringLiteral("diff"),          QStringLiteral("--cached"),      QStringLiteral("--ignore-submodules=none"),
        QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"), QStringLiteral("--no-renames")};
    const QStringList rawArguments =
        common + QStringList{QStringLiteral("--raw"), QStringLiteral("-z"), worktree.baseCommit};
    const QStringList numstatArguments =
        common + QStringList{QStringLiteral("--numstat"), QStringLiteral("-z"), worktree.baseCommit};
    const DeviceCommand::Result raw = co_await runGit(worktree, rawArguments, commitShortSeconds);
    const DeviceCommand::Result numstat = co_await runGit(worktree, numstatArguments, commitShortSeconds);
    if (failed(raw) || failed(numstat)) {
        worktree.problem =
            gitFailureMessage(failed(raw) ? raw : numstat, QStringLiteral("Git couldn't list the changes"));
        co_return Inspection{worktree};
    }
    worktree.files = parseChangedFiles(raw.outputText(), numstat.outputText(), codeFilePatterns);
    // The totals start over because the record passed in may already hold some. Files without
    // counts add nothing.
    worktree.addedLines = 0;
    worktree.removedLines = 0;
    for (const JobWorktreeFile &file : worktree.files) {
        worktree.addedLines += file.addedLines.value_or(0);
        worktree.removedLines += file.removedLines.value_or(0);
    }

    const QStringList links = gitlinkPaths(raw.outputText());
    // Either sign stops the commit: a link in the diff, or a nested .git on the disk. Excluded
    // folders may be missing from the diff, so they are added to the list by hand for the user to
    // see.
    if (!links.isEmpty() || !nestedFolders.isEmpty()) {
        for (const QString &folder : nestedFolders) {
            bool listed = false;
            for (const JobWorktreeFile &file : worktree.files)
                listed = listed || file.path == folder || isBelowFolder(folder, file.path);
            if (!listed)
                worktree.files.append(
                    JobWorktreeFile{folder, QStringLiteral("A"), std::nullopt, std::nullopt, false, false});
        }
        // With the entry "lib/.git", a listed "lib" is marked as running code, and so is a listed
        // parent of a deeper nested repository.
        for (JobWorktreeFile &file : worktree.files) {
            bool holdsRepository = links.contains(file.path);
            for (const QString &entry : nestedEntries)
                holdsRepository = holdsRepository || entry == file.path || isBelowFolder(entry, file.path);
            if (holdsRepository)
                file.runsCode = true;
        }
        // Names a place once. If "lib" is a link and "lib/.git" exists, the link is left out here
        // and "lib" comes from the nested folders.
        QStringList places;
        for (const QString &link : links) {
            bool holdsNested = false;
            for (const QString &entry : nestedEntries)
                holdsNested = holdsNested || isBelowFolder(entry, link);
            if (!holdsNested)
                places.append(sanitizedSingleLine(link));
        }
        for (const QString &folder : nestedFolders)
            places.append(sanitizedSingleLine(folder));
        worktree.problem = nestedProblem(places);
        // Resets the index to HEAD and leaves the files alone, so the refused changes don't stay
        // staged. Its result is ignored because the problem is already set.
        const QStringList unstage{QStringLiteral("read-tree"), QStringLiteral("HEAD")};
        co_await runGit(worktree, unstage, commitShortSeconds);
        co_return Inspection{worktree};
    }
    if (worktree.files.isEmpty())
        co_return Inspection{worktree};

    // This diff is against HEAD, unlike the listing. If the agent committed everything itself,
    // files are listed but nothing is staged: no commit is made, and the head and patch are still
    // recorded.
    const QStringList quiet{QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")};
    const DeviceCommand::Result check = co_await runGit(worktree, quiet, commitShortSeconds);
    const StagedCheck stagedState = stagedCheckOf(check);
    if (stagedState == StagedCheck::changesStaged) {
        // --no-verify skips the repository's pre-commit and commit-msg hooks.
        const QStringList commit{QStringLiteral("commit"), QStringLiteral("--no-verify"), QStringLiteral("--quiet"),
                                 QStringLiteral("-m"), message};
        const DeviceCommand::Result committed = co_await runGit(worktree, commit, commitLongSeconds);
        if (failed(committed))
            worktree.problem = gitFailureMessage(committed, QStringLiteral("Git couldn't commit the changes"));
    } else if (stagedState == StagedCheck::unknown) {
        // Neither "nothing staged" nor "changes staged": whether there is anything to commit is
        // unknown, and the item must not look as if the run changed nothing.
        worktree.problem = gitFailureMessage(check, QStringLiteral("Git couldn't check the staged changes"));
    }

    const QStringList head{QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")};
    const DeviceCommand::Result headResult = co_await runGit(worktree, head, commitShortSeconds);
    if (!failed(headResult))
        worktree.headCommit = headResult.outputText().trimmed();

    // Without --cached this compares the working files with the base commit, so the patch covers
    // the agent's own commits and also changes that failed to commit.
    const QStringList diff{QStringLiteral("diff"), QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                           QStringLiteral("--no-color"), worktree.baseCommit};
    const DeviceCommand::Result diffResult = co_await runGit(worktree, diff, commitLongSeconds);
    if (!failed(diffResult)) {
        const QString diffPath = worktree.runFolder + QStringLiteral("/changes.diff");
        try {
            jobfiles::writePrivateFile(cappedDiff(diffResult.output), diffPath);
            worktree.diffPath = diffPath;
        } catch (const std::exception &) {
            // The patch is a convenience; Review Changes reads the commit itself.
        }
    }
    co_return Inspection{worktree};
}

// The disk is scanned before this function runs git itself. Without a recorded head commit there
// is no tree to read, and the answer is none.
QCoro::Task<std::optional<QString>> commitLinkProblem(JobItemWorktree worktree)
{
    if (const std::optional<QString> problem = openingProblem(worktree))
        co_return problem;
    const QStringList nested = nestedGitPaths(worktree.path);
    if (!nested.isEmpty())
        co_return QStringLiteral("The worktree has a git repository inside it, at ") +
            sanitizedSingleLine(nested.first()) + QStringLiteral(", so Bramblet won't open it");
    if (!worktree.headCommit)
        co_return std::nullopt;
    // Lists the whole tree, not the change, so a link that was already in the base commit is
    // refused too.
    const QStringList tree{QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"),
                           QStringLiteral("--full-tree"), *worktree.headCommit};
    const DeviceCommand::Result listing = co_await runGit(worktree, tree, commitShortSeconds);
    if (failed(listing))
        co_return gitFailureMessage(listing, QStringLiteral("Git couldn't read Bramblet's commit"));
    const QStringList links = gitlinkPathsInTree(listing.outputText());
    if (!links.isEmpty())
        co_return QStringLiteral("Bramblet's commit has a link to another repository, at ") +
            sanitizedSingleLine(links.first()) + QStringLiteral(", so Bramblet won't open it");
    co_return std::nullopt;
}

} // namespace bramblet::JobWorktree
