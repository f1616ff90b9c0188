/*
 * Builds the one paragraph a user reads before confirming a removal, from values already gathered
 * in the record. The sentences are collected in a fixed order and joined with spaces: the folder
 * and its branch, commits that would be lost, what gets closed, stopped or moved, the files that
 * go with the folder, and last the lock. The folder sentence and the one about ignored files
 * always appear; the others depend on their fields, so each must read well whichever neighbours
 * are left out.
 */
#include "worktrees/WorktreeRemoval.h"

#include "model/Paths.h"

#include <QLocale>

namespace bramblet {

namespace {

// `many` brings its own leading space and `one` is the whole phrase: 1 gives "1 commit" and 3
// gives "3 commits".
QString counted(qint64 count, const QString &one, const QString &many)
{
    return count == 1 ? one : QString::number(count) + many;
}

QString listed(const QStringList &items)
{
    // The sentences are English, so their lists are joined the English way whatever the locale.
    return QLocale(QLocale::English, QLocale::UnitedStates).createSeparatedList(items);
}

} // namespace

QString WorktreeRemoval::confirmationMessage() const
{
    const QString folder = paths::abbreviateTilde(worktree.path);
    QStringList sentences;
    // Only a known count of 0 allows the offer to delete the branch, since its commits are then
    // all on the base as well.
    if (branchStatus && branchStatus->commitsNotInBase == 0) {
        sentences.append(
            QStringLiteral("Bramblet deletes the folder ") + folder + QStringLiteral(". Every commit on ") +
            branchStatus->branch + QStringLiteral(" is also on ") + branchStatus->base +
            QStringLiteral(", so Remove and Delete Branch deletes the branch as well, and Remove keeps it."));
    } else if (branchStatus) {
        // The count isn't 0 here, so the text names what the base lacks and says the branch stays.
        sentences.append(
            QStringLiteral("Bramblet deletes the folder ") + folder + QStringLiteral(" and keeps the branch ") +
            branchStatus->branch + QStringLiteral(", which has ") +
            counted(branchStatus->commitsNotInBase, QStringLiteral("1 commit"), QStringLiteral(" commits")) +
            QStringLiteral(" that ") + branchStatus->base + QStringLiteral(" doesn't have."));
    } else if (worktree.branch) {
        // There is a branch but no comparison with a base, so the text promises only that the
        // branch is kept and says nothing about its commits.
        sentences.append(QStringLiteral("Bramblet deletes the folder ") + folder +
                         QStringLiteral(" and keeps the branch ") + *worktree.branch + QStringLiteral("."));
    } else {
        // Without a branch there is none to keep; commits that only this worktree reaches are
        // covered by the next sentence.
        sentences.append(QStringLiteral("Bramblet deletes the folder ") + folder + QStringLiteral("."));
    }
    if (check.commitsOnNoBranch > 0) {
        sentences.append(QStringLiteral("The worktree has ") +
                         counted(check.commitsOnNoBranch, QStringLiteral("1 commit"), QStringLiteral(" commits")) +
                         QStringLiteral(" on no branch, and once the folder is gone, git deletes those commits in a "
                                        "later cleanup."));
    }
    if (agentCount > 0 || terminalCount > 0) {
        // Agents and terminals share one sentence, and a count of 0 adds no phrase: 1 agent and 2
        // terminals read "the agent and the 2 terminals".
        QStringList phrases;
        if (agentCount > 0) {
            phrases.append(agentCount == 1 ? QStringLiteral("the agent")
                                           : QStringLiteral("the %1 agents").arg(agentCount));
        }
        if (terminalCount > 0) {
            phrases.append(terminalCount == 1 ? QStringLiteral("the terminal")
                                              : QStringLiteral("the %1 terminals").arg(terminalCount));
        }
        sentences.append(QStringLiteral("Bramblet closes ") + listed(phrases) +
                         QStringLiteral(" in that folder first."));
    }
    // One view and several need different grammar throughout, so each has a whole sentence of its
    // own. With no views, neither is added.
    if (viewNames.size() == 1) {
        sentences.append(QStringLiteral("Bramblet closes the view ") + viewNames.first() +
                         QStringLiteral(", whose folder is in this worktree, and every pane in that view."));
    } else if (viewNames.size() > 1) {
        sentences.append(QStringLiteral("Bramblet closes the views ") + listed(viewNames) +
                         QStringLiteral(", whose folders are in this worktree, and every pane in those views."));
    }
    if (!processNames.isEmpty()) {
        sentences.append(QStringLiteral("Bramblet stops the other programs it started that run from that folder: ") +
                         listed(processNames) + QStringLiteral("."));
    }
    if (!serviceNames.isEmpty()) {
        sentences.append(QStringLiteral("Bramblet moves ") + listed(serviceNames) +
                         QStringLiteral(" back to the project folder and restarts whichever of those services are "
                                        "running."));
    }
    if (!check.uncommittedFiles.isEmpty()) {
        sentences.append(QStringLiteral("The folder has ") +
                         counted(check.uncommittedFiles.size(), QStringLiteral("1 file"), QStringLiteral(" files")) +
                         QStringLiteral(" with uncommitted changes, and deleting the folder loses those changes."));
    }
    if (check.hasSubmodules) {
        sentences.append(QStringLiteral("A submodule is checked out in this worktree, and Bramblet deletes the "
                                        "submodule's checkout and git data with the folder, including any submodule "
                                        "commits that aren't pushed."));
    }
    // Added without a condition, since the check record holds no list of ignored files to test.
    sentences.append(QStringLiteral("Bramblet also deletes the files git ignores in that folder, such as build output "
                                    "and .env files."));
    if (check.isLocked) {
        // The reason is free text and gets no full stop after it. Keeping this sentence last stops
        // another one from running on from it.
        sentences.append(check.lockReason ? QStringLiteral("Git has this worktree locked: ") + *check.lockReason
                                          : QStringLiteral("Git has this worktree locked."));
    }
    return sentences.join(u' ');
}

} // namespace bramblet
