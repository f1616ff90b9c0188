#pragma once

// What a result item row shows and offers, decided without widgets: the short status word, the
// check circle's kind and help, whether the circle may mark the item done, whether the row opens by
// itself, the call waiting in the row, the type tag and the one primary action with its title and
// help. A row stands for a result row of a run and, when the row was filed, the item as stored.

#include "job_views/JobRunPageStore.h"
#include "jobs/JobItem.h"
#include "jobs/JobResult.h"
#include "model/Job.h"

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

// The result row a filed item shows as outside its run's result.
JobResultItem jobResultItemFromItem(const JobItem &item);

// The text Copy and Mark Done puts on the clipboard: the edited or filed text, or for pictures
// their paths, one a line.
QString jobRowCopyText(const JobItem &item);

} // namespace bramblet
