#pragma once

// Small decisions several runner operations share: the note an ended action run leaves on its
// item, one item per key, the runs that still own open items, the stricter of two limits, whether a
// run holds a question open, and the rows a worktree run files. Pure functions over records.

#include "jobs/JobItem.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobResult.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace bramblet {

// The note an ended action run leaves on its item.
QString actionRunOutcomeText(const JobRun &run);
// Per key the item with the latest update; among equal dates the later one in the list.
JobItemFiling::ItemsByKey latestItemsByKey(const QList<JobItem> &items);
// The runs that created items still open.
template<typename Items>
QSet<QUuid> openItemRunIds(const Items &items)
{
    QSet<QUuid> ids;
    for (const JobItem &item : items) {
        if (item.status != JobItemStatus::done && item.status != JobItemStatus::dismissed) {
            ids.insert(item.createdByRunId);
        }
    }
    return ids;
}
// The smaller time limit and the smallest budget given.
JobLimits stricterLimits(const JobLimits &a, const JobLimits &b);
// Whether the run keeps a question open, so its worktree stays for the answer.
bool runHoldsQuestion(const JobRun &run);
// The agent's error output without the warnings an interactive login shell prints first when it
// has no terminal to control (bash's "no job control in this shell", dash's "can't access tty"):
// they name no failure of the agent's, and an error shown to the user would otherwise open with them.
QStringList withoutShellStartWarnings(QStringList lines);
// With changes and no diff row, one row for the changes is added; without changes, diff rows go.
QList<JobResultItem> worktreeResultRows(const QList<JobResultItem> &rows, const JobItemWorktree &worktree,
                                        bool hasChanges);
void sortWorktreesByPath(QList<JobItemWorktree> &worktrees);

} // namespace bramblet
