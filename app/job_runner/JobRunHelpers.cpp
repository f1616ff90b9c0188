/*
 * Independent helpers for runs, their result rows, items and worktrees. They keep no state that
 * changes between calls, and they return new values, except sortWorktreesByPath, which reorders
 * the caller's list in place.
 */
#include "job_runner/JobRunHelpers.h"

#include <QRegularExpression>

#include <algorithm>

namespace bramblet {

QString actionRunOutcomeText(const JobRun &run)
{
    switch (run.state) {
    case JobRunState::failed:
        return run.errorMessage.value_or(QStringLiteral("The action run failed"));
    case JobRunState::finished:
        return run.resultError ? QStringLiteral("No result: ") + *run.resultError
                               : QStringLiteral("The action filed nothing");
    default:
        break;
    }
    return run.statusText();
}

JobItemFiling::ItemsByKey latestItemsByKey(const QList<JobItem> &items)
{
    JobItemFiling::ItemsByKey byKey;
    for (const JobItem &item : items) {
        const auto stored = byKey.constFind(item.key);
        // On equal times the item later in the list wins: with two items of one key, both updated
        // at 10:00, the second replaces the first.
        if (stored == byKey.constEnd() || !(stored->updatedAt > item.updatedAt)) {
            byKey.insert(item.key, item);
        }
    }
    return byKey;
}

JobLimits stricterLimits(const JobLimits &a, const JobLimits &b)
{
    JobLimits limits;
    limits.timeoutMinutes = std::min(a.timeoutMinutes, b.timeoutMinutes);
    // A missing budget means no limit. Limits of 30 minutes with 2 USD and 20 minutes without a
    // budget give 20 minutes with 2 USD. Comparing the optionals directly would lose the 2 USD,
    // because an empty optional sorts below any value.
    if (a.maxBudgetUSD && b.maxBudgetUSD) {
        limits.maxBudgetUSD = std::min(*a.maxBudgetUSD, *b.maxBudgetUSD);
    } else {
        limits.maxBudgetUSD = a.maxBudgetUSD ? a.maxBudgetUSD : b.maxBudgetUSD;
    }
    return limits;
}

// An answer run holds its question while it is unfinished, after it fails, and when it finishes
// without rows. Once it files rows, only a question row among them holds one.
bool runHoldsQuestion(const JobRun &run)
{
    if (run.state != JobRunState::finished) {
        return run.trigger == JobRunTrigger::answer;
    }
    const QList<JobResultItem> rows = run.result ? run.result->items : QList<JobResultItem>();
    if (std::any_of(rows.cbegin(), rows.cend(),
                    [](const JobResultItem &row) { return row.type == JobItemType::question; })) {
        return true;
    }
    return run.trigger == JobRunTrigger::answer && rows.isEmpty();
}

QStringList withoutShellStartWarnings(QStringList lines)
{
    // The agent starts through the user's login shell with -i so that their start-up files set
    // its PATH; bash and dash, run in a session without a terminal, say so on their first lines.
    static const QRegularExpression warning(
        QStringLiteral(R"(^\S*sh: (?:cannot set terminal process group \(-?\d+\): .*|no job control in this shell|)"
                       R"(\d+: can't access tty; job control turned off)$)"));
    // Only the first two lines can go, and only from the top, so the same words later in the
    // output stay.
    qsizetype first = 0;
    while (first < lines.size() && first < 2 && warning.match(lines.at(first)).hasMatch())
        ++first;
    lines.remove(0, first);
    return lines;
}

QList<JobResultItem> worktreeResultRows(const QList<JobResultItem> &rows, const JobItemWorktree &worktree,
                                        bool hasChanges)
{
    const auto isDiff = [](const JobResultItem &row) { return row.type == JobItemType::diff; };
    if (!hasChanges) {
        QList<JobResultItem> kept;
        std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(kept),
                     [&isDiff](const JobResultItem &row) { return !isDiff(row); });
        return kept;
    }
    if (std::any_of(rows.cbegin(), rows.cend(), isDiff)) {
        return rows;
    }
    QList<JobResultItem> result = rows;
    JobResultItem changes;
    changes.title = QStringLiteral("Changes without a result row");
    if (!worktree.files.isEmpty()) {
        changes.detail = worktree.changeSummaryText();
    }
    changes.state = JobResultItemState::todo;
    changes.type = JobItemType::diff;
    result.append(changes);
    return result;
}

// The order of worktrees with equal paths isn't fixed, as std::sort isn't stable.
void sortWorktreesByPath(QList<JobItemWorktree> &worktrees)
{
    std::sort(worktrees.begin(), worktrees.end(),
              [](const JobItemWorktree &a, const JobItemWorktree &b) { return a.path < b.path; });
}

} // namespace bramblet
