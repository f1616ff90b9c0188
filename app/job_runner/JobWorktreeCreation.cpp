/*
 * Turns a planned job worktree into a real one on a new branch, and builds the branch names and
 * the agent's instructions that go with it. Creation first only reads: it checks the checkout,
 * makes sure the branch and folder are free, and resolves the base to a commit id. Then git adds
 * the worktree, its git folder is looked up and the marker is written there. If one of these last
 * two steps reports a failure, the added worktree and branch are taken back before the error is
 * thrown. Problems found on the way are thrown as JobWorktreeError with a text for the user.
 */
#include "job_runner/JobWorktreeCreation.h"

#include "job_runner/JobWorktreeError.h"
#include "job_runner/JobWorktreeGit.h"
#include "jobs/JobDigest.h"
#include "jobs/JobValidation.h"
#include "model/GitWorktree.h"
#include "model/SanitizedText.h"
#include "worktrees/WorktreeRecords.h"
#include "worktrees/WorktreeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace bramblet::JobWorktree {
namespace {

// Adding gets the longest limit because git writes out a whole checkout; the read limit also
// covers deleting a branch.
constexpr double creationReadSeconds = 60;
constexpr double creationAddSeconds = 300;
constexpr double creationRemoveSeconds = 120;

// canonicalFilePath is empty for a path that doesn't exist, and the fallback keeps that empty
// string from travelling on as a path.
QString realPathOr(const QString &path, const QString &fallback)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? fallback : real;
}

// Expands "~" and "~/x" but leaves "~name/x" as it is. cleanPath works on the text alone, so it
// suits a target that doesn't exist yet, but it resolves no links.
QString expandedStandardised(const QString &path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

// exists() follows links and says no for one whose target is gone; isSymLink() catches that case,
// since the name is still taken.
bool existsWithoutFollowing(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Takes back what `worktree add` made when the worktree can't be finished: a worktree without
// its marker would never be offered as a leftover, so it would stay on disk unnoticed.
QCoro::Task<> undoAdd(QString checkout, QString target, QString branch)
{
    // The worktree has to go before the branch, because git refuses to delete a branch that a
    // worktree has checked out. Both results are ignored, so the caller throws the error that led
    // here.
    const QStringList removeAddedArguments{QStringLiteral("worktree"), QStringLiteral("remove"),
                                           QStringLiteral("--force"), target};
    co_await runGitInFolder(checkout, removeAddedArguments, creationRemoveSeconds);
    const QStringList deleteAddedArguments{QStringLiteral("branch"), QStringLiteral("-D"), branch};
    co_await runGitInFolder(checkout, deleteAddedArguments, creationReadSeconds);
}

} // namespace

// Keeps ASCII digits and letters and turns each run of other characters into one dash, with none
// at the start or end: "  Fix: Bug #12!" gives "fix-bug-12". Accented letters count as separators,
// and a text with nothing to keep gives an empty string.
QString slug(const QString &text)
{
    const QString lower = text.toLower();
    QString result;
    bool previousKept = false;
    for (const char32_t scalar : lower.toUcs4()) {
        if ((scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'z')) {
            result.append(QChar(static_cast<char16_t>(scalar)));
            previousKept = true;
        } else {
            if (previousKept)
                result.append(u'-');
            previousKept = false;
        }
    }
    while (result.endsWith(u'-'))
        result.chop(1);
    return result;
}

// The result has at most 40 characters: 31 from the slug, a dash and 8 hash digits. The hash
// covers the whole slug, so long names that share their first 31 characters still differ. Trimming
// the head avoids a double dash where the cut falls on one.
QString branchSlug(const QString &text)
{
    const QString s = slug(text);
    if (s.size() > 40) {
        QString head = s.left(31);
        while (head.endsWith(u'-'))
            head.chop(1);
        return head + u'-' + jobdigest::sha256Hex(s.toUtf8()).left(8);
    }
    if (s.isEmpty())
        return QStringLiteral("item");
    return s;
}

// Gives a prefix, not a full name: "Nightly Tests" becomes "job/nightly-tests/". Git accepts no
// branch that ends in a slash, so the caller has to append a last part.
QString branchName(const QString &jobName)
{
    return QStringLiteral("job/") + branchSlug(jobName) + u'/';
}

// The count is in bytes, so 4 gives 8 digits. Padding to two digits keeps the length fixed: 10
// becomes "0a".
QString randomHex(int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return result;
}

// symbolic-ref fails when HEAD is detached, which gives none. The 11 characters cut off are
// "refs/heads/", so "refs/heads/feature/x" gives "feature/x". A branch without commits still has a
// name here and fails later, when resolveBase looks for its commit.
QCoro::Task<std::optional<QString>> currentBranch(QString folder)
{
    const QStringList readHeadRefArguments{QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                           QStringLiteral("HEAD")};
    const DeviceCommand::Result result = co_await runGitInFolder(folder, readHeadRefArguments, creationReadSeconds);
    const QString text = result.outputText().trimmed();
    if (failed(result) || !text.startsWith(QLatin1String("refs/heads/")))
        co_return std::nullopt;
    co_return text.mid(11);
}

// Returns the name to show and the commit id. The candidates are tried in order and the first that
// resolves wins. Later steps use the id, so the worktree's start doesn't shift if the branch moves
// meanwhile.
QCoro::Task<std::pair<QString, QString>> resolveBase(JobWorktreeBase base, QString checkout)
{
    QStringList candidates;
    QString label;
    switch (base.kind()) {
    case JobWorktreeBase::Kind::defaultBranch: {
        const WorktreeBranches branches = co_await WorktreeStore::branches(checkout);
        if (!branches.defaultBranch)
            throw JobWorktreeError(QStringLiteral("Bramblet couldn't find the default branch of ") + checkout);
        candidates = {*branches.defaultBranch};
        label = *branches.defaultBranch;
        break;
    }
    case JobWorktreeBase::Kind::currentBranch: {
        const std::optional<QString> branch = co_await currentBranch(checkout);
        if (!branch)
            throw JobWorktreeError(
                checkout +
                QStringLiteral(
                    " has no branch checked out, so Bramblet can't start the worktree from the current branch"));
        // The full ref keeps a tag of the same name from being picked instead.
        candidates = {QStringLiteral("refs/heads/") + *branch};
        label = *branch;
        break;
    }
    case JobWorktreeBase::Kind::branch: {
        // The name is checked before it becomes part of a git argument. For "dev" a local branch
        // wins over origin's; the last candidate lets "upstream/dev" name a branch of another
        // remote.
        const QString &name = base.branchName();
        if (!isValidBranchName(name))
            throw JobWorktreeError(sanitizedSingleLine(name) + QStringLiteral(" is not a branch name"));
        candidates = {QStringLiteral("refs/heads/") + name, QStringLiteral("refs/remotes/origin/") + name,
                      QStringLiteral("refs/remotes/") + name};
        label = name;
        break;
    }
    }
    for (const QString &candidate : candidates) {
        // "^{commit}" makes git resolve the ref to a commit and fail if it can't. A candidate that
        // fails is passed over, and the error comes after the last one.
        const QStringList verifyCandidateArguments{QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                                   QStringLiteral("--quiet"), candidate + QStringLiteral("^{commit}")};
        const DeviceCommand::Result result =
            co_await runGitInFolder(checkout, verifyCandidateArguments, creationReadSeconds);
        const QString commit = result.outputText().trimmed();
        if (!failed(result) && !commit.isEmpty())
            co_return std::pair(label, commit);
    }
    if (base.kind() == JobWorktreeBase::Kind::branch)
        throw JobWorktreeError(checkout + QStringLiteral(" has no branch named ") + sanitizedSingleLine(label));
    throw JobWorktreeError(QStringLiteral("Bramblet couldn't read the commit of ") + label);
}

// None means success and a text is the reason for the failure. create reads the answer of its
// markerWrite argument the same way, so a replacement must keep to this.
std::optional<QString> writeMarker(const QString &path, const QByteArray &content)
{
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(content) != content.size())
        return marker.errorString();
    return std::nullopt;
}

// Nothing is written before `worktree add`, so the checks ahead of it can throw without cleaning
// up. A new step that can fail after it has to call undoAdd first, as the two there do.
QCoro::Task<JobItemWorktree> create(JobItemWorktree plan, JobWorktreeBase base, MarkerWrite markerWrite)
{
    const QString checkout = plan.checkout;
    // Two lines are expected, the top folder and then the shared git folder. Any other number is
    // refused, which includes a path that itself contains a line break.
    const QStringList readTopArguments{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                       QStringLiteral("--show-toplevel"), QStringLiteral("--git-common-dir")};
    const DeviceCommand::Result top = co_await runGitInFolder(checkout, readTopArguments, creationReadSeconds);
    const QStringList lines = top.outputText().split(u'\n', Qt::SkipEmptyParts);
    if (failed(top) || lines.size() != 2)
        throw JobWorktreeError(QStringLiteral("Run in a Worktree needs a folder in a git repository"));
    // Canonical paths are compared, so a checkout reached through a link passes while a subfolder
    // of the repository does not.
    if (QFileInfo(lines.at(0)).canonicalFilePath() != QFileInfo(checkout).canonicalFilePath())
        throw JobWorktreeError(QStringLiteral("Run in a Worktree needs the folder at the top of its git repository"));
    const QString commonDirectory = realPathOr(lines.at(1), lines.at(1));

    // Git succeeds and prints nothing when no branch matches, so a failure has to be told apart
    // from an empty answer.
    const QStringList listBranchArguments{QStringLiteral("branch"), QStringLiteral("--list"), plan.branch};
    const DeviceCommand::Result branches = co_await runGitInFolder(checkout, listBranchArguments, creationReadSeconds);
    if (failed(branches))
        throw JobWorktreeError(gitFailureMessage(branches, QStringLiteral("Git couldn't list the branches")));
    if (!branches.outputText().trimmed().isEmpty())
        throw JobWorktreeError(QStringLiteral("That branch already exists"));

    const QStringList listWorktreesArguments{QStringLiteral("worktree"), QStringLiteral("list"),
                                             QStringLiteral("--porcelain"), QStringLiteral("-z")};
    const DeviceCommand::Result listing =
        co_await runGitInFolder(checkout, listWorktreesArguments, creationReadSeconds);
    if (failed(listing))
        throw JobWorktreeError(gitFailureMessage(listing, QStringLiteral("Git couldn't list the worktrees")));
    const QString target = expandedStandardised(plan.path);
    if (existsWithoutFollowing(target))
        throw JobWorktreeError(QStringLiteral("That branch already exists"));
    // Git may still list a worktree whose folder was deleted, which the disk check above can't
    // see. Both paths go through the same clean-up before they are compared.
    for (const GitWorktree &entry : GitWorktree::parsePorcelain(listing.outputText()))
        if (expandedStandardised(entry.path) == target || entry.branch == plan.branch)
            throw JobWorktreeError(QStringLiteral("That branch already exists"));

    const auto [baseBranch, baseCommit] = co_await resolveBase(base, checkout);

    // -b makes git fail if the branch has appeared since the check, instead of reusing it.
    // --no-track leaves the new branch without an upstream.
    const QStringList addWorktreeArguments{QStringLiteral("worktree"),
                                           QStringLiteral("add"),
                                           QStringLiteral("--no-track"),
                                           QStringLiteral("-b"),
                                           plan.branch,
                                           target,
                                           baseCommit};
    const DeviceCommand::Result added = co_await runGitInFolder(checkout, addWorktreeArguments, creationAddSeconds);
    if (failed(added))
        throw JobWorktreeError(gitFailureMessage(added, QStringLiteral("Git couldn't add the worktree")));

    // The folder exists now, so links in its parent folders can be resolved; before the add this
    // would have given the fallback.
    const QString path = realPathOr(target, target);
    const std::optional<QString> gitDirectory = findWorktreeGitDirectory(path, commonDirectory);
    if (!gitDirectory) {
        co_await undoAdd(checkout, target, plan.branch);
        throw JobWorktreeError(QStringLiteral("Bramblet couldn't find the git folder of the new worktree"));
    }
    // The marker goes into the worktree's git folder and not among its files, so staging the
    // agent's changes doesn't pick it up.
    const std::optional<QString> markFailure =
        markerWrite(*gitDirectory + QStringLiteral("/bramblet-job"), (plan.branch + u'\n').toUtf8());
    if (markFailure) {
        co_await undoAdd(checkout, target, plan.branch);
        throw JobWorktreeError(QStringLiteral("Bramblet couldn't mark the new worktree as its own: ") + *markFailure);
    }

    // Built anew instead of altering the plan, so a plan field that isn't copied here is lost. The
    // path is the resolved one and can differ from plan.path.
    JobItemWorktree made;
    made.path = path;
    made.checkout = plan.checkout;
    made.branch = plan.branch;
    made.baseCommit = baseCommit;
    made.baseBranch = baseBranch;
    made.gitDirectory = *gitDirectory;
    made.commonDirectory = commonDirectory;
    made.runFolder = plan.runFolder;
    co_return made;
}

// The test-first text returns early and leaves out the action's test command. Both texts tell the
// agent not to commit, because commitChanges stages and commits the work afterwards.
QString agentInstructions(const JobAction &action)
{
    if (action.testFirst)
        return QStringLiteral(
            "Work only in this worktree. First write a test that reproduces the reported problem and run it. Change "
            "code only if that test fails for the reason in the report. Then run the full test suite. If you can't "
            "reproduce it, or the suite fails for a reason you can't fix, don't change code: file one item of type "
            "\"question\" that says what you found and what you need. Leave your changes uncommitted; Bramblet commits "
            "them. Don't push and don't merge.");
    QString text =
        QStringLiteral("Work only in this worktree. Make the smallest change that does what the item says. ");
    // Without a test command the sentence is left out, and the text runs straight on to what to do
    // when the work can't be done.
    if (const std::optional<QString> command = action.effectiveTestCommand())
        text += QStringLiteral("Then run the test command: ") + *command + QStringLiteral(". ");
    text += QStringLiteral("If you can't do the work, don't change code: file one item of type \"question\" that says "
                           "what you found and what you need. Leave your changes uncommitted; Bramblet commits them. "
                           "Don't push and don't merge.");
    return text;
}

} // namespace bramblet::JobWorktree
