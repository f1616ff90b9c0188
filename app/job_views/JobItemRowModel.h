#pragma once

// What a result item row shows and offers, decided without widgets: the short status word, the
// check circle's kind and help, whether the circle may mark the item done, whether the row opens by
// itself, the call waiting in the row, the type tag and the one primary action with its title and
// help. A row stands for a result row of a run and, when the row was filed, the item as stored.

#include "job_views/JobRunPageStore.h"
#include "jobs/JobItem.h"
#include "jobs/JobResult.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

enum class JobCheckKind { open, failed, running, question, done, dismissed };

struct JobItemRowFacts {
    JobResultItem item;
    std::optional<JobItem> lastingItem;
    bool isOnlyRow = false;
    bool isJobsFocus = false; // the application asks the jobs pages to show this item
    JobItemRowState state;
};

// The lasting item while it is new or waiting.
std::optional<JobItem> jobRowOpenItem(const JobItemRowFacts &facts);
// The call action waiting in the row, and whether the row itself chose it.
struct JobPendingCall {
    JobAction action;
    bool chosenByRow = false;
};
std::optional<JobPendingCall> jobRowPendingCall(const JobItemRowFacts &facts, const Job &job);
bool jobRowCanCheck(const JobItemRowFacts &facts, const Job &job);
QString jobRowStatusText(const JobItemRowFacts &facts);
QString jobRowCheckHelp(const JobItemRowFacts &facts, const Job &job);
JobCheckKind jobRowCheckKind(const JobItemRowFacts &facts);
bool jobRowOpensByDefault(const JobItemRowFacts &facts, const Job &job);
// "Diff", "Draft", "Images" or "Check"; empty for notes and questions.
QString jobRowTypeTag(JobItemType type);

enum class JobRowPrimaryKind { approve, call, run, copyAndMarkDone };
struct JobRowPrimary {
    JobRowPrimaryKind kind = JobRowPrimaryKind::run;
    QString title;
    QString help;
    std::optional<JobAction> action; // approve and call
    QString actionName;              // run
};
// `closingCallAction`: the action whose call approving a draft or pictures item makes, if any.
std::optional<JobRowPrimary> jobRowPrimary(const JobItemRowFacts &facts, const Job &job,
                                           const std::optional<JobAction> &closingCallAction);
QString jobRowRunHelp(const Job &job, const QString &actionName);

// The link an item's url opens under the job's link rule; none when it doesn't open.
std::optional<QString> jobRowLinkText(const JobItemRowFacts &facts, const Job &job);
// The url of a row that filed an item when the job's link rule refuses it: shown as text that
// doesn't open. A refused url of a row that filed nothing is not shown.
std::optional<QString> jobRowUnlinkedURL(const JobItemRowFacts &facts, const Job &job);
// Whether the row's "Details" section has anything to show.
bool jobRowHasDetails(const JobItemRowFacts &facts, const Job &job);

// The "More for this item" menu.
enum class JobRowMenuKind {
    call,
    runAction,
    runWithNote,
    divider,
    reject,
    markDone,
    addToTodo,
    dismiss,
    unsnooze,
    snooze,
    workInPane,
    openLink,
    openConversation,
    showRun,
};
struct JobRowMenuEntry {
    JobRowMenuKind kind = JobRowMenuKind::divider;
    QString title;
    QString help;
    bool enabled = true;
    std::optional<QUuid> actionId; // call
    QString actionName;            // runAction, runWithNote
    QString link;                  // openLink
    bool operator==(const JobRowMenuEntry &) const = default;
};
struct JobRowMenuFacts {
    bool hasRun = false;
    bool canOpenConversation = false;
    bool hasShowRun = false;
    bool harnessTakesPrompt = false;
    QDateTime now;
};
QList<JobRowMenuEntry> jobRowMenu(const JobItemRowFacts &facts, const Job &job,
                                  const std::optional<JobRowPrimary> &primary, const JobRowMenuFacts &menuFacts);
// Whether the row shows its "More for this item" button: never while a call waits in the row;
// with an open item, a link that opens, a run or a run to show; otherwise only for a filed item
// whose agent can take it into a pane.
bool jobRowOffersMoreMenu(const JobItemRowFacts &facts, const Job &job, const JobRowMenuFacts &menuFacts);
// Whether the row's action area is the diff buttons: an open change with its worktree.
bool jobRowShowsDiffButtons(const JobItemRowFacts &facts);

// The line under the action area while an action works on the filed item: the action's name when
// the item's last action run names one the job still has. None unless the item is running.
// `lastActionRun`: the run of the item's last action run id, as the runner holds it.
std::optional<QString> jobRowRunningText(const std::optional<JobItem> &lastingItem, const Job &job,
                                         const std::optional<JobRun> &lastActionRun);

// The filed item's status line: its decision, note, refiled count, a source change (while the row
// has no open item to show the change box) and a snooze still ahead, joined by " · "; none without
// any of them.
std::optional<QString> jobRowStatusLine(const JobItemRowFacts &facts, const QDateTime &now);

// The next run the snooze box offers: only while the job's schedule is on and runs on this computer.
std::optional<QDateTime> jobRowSnoozeNextRun(const Job &job, const QDateTime &now);

// The result row a filed item shows as outside its run's result.
JobResultItem jobResultItemFromItem(const JobItem &item);

} // namespace bramblet
