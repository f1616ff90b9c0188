#pragma once

// What the review boxes of a job item are given instead of reaching for the application state: the
// theme and runner, whether a job is confirmed on this computer, how to open the job's review with
// what waits for it, the job as the state holds it now, the link rule and the clock. The job pages
// fill it from AppState and JobOperations; tests fill it with their own. A missing function acts
// as an application that is gone would: nothing is confirmed, opened or found.

#include "jobs/JobApproval.h"
#include "model/ConfirmationRequest.h"
#include "model/Job.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class JobClosingCalls;
class JobRunner;
class Theme;

struct JobItemReviewEnvironment {
    Theme *theme = nullptr;
    QPointer<JobRunner> runner;
    // Whether the job's current definition is confirmed on this computer.
    std::function<bool(const Job &job)> isApproved;
    // Opens the job's review saying what confirming goes on to do; `afterConfirm` runs once the
    // person confirmed.
    std::function<void(const QUuid &jobId, const JobReviewFollowUp &followUp, std::function<void()> afterConfirm)>
        openReview;
    std::function<std::optional<Job>(const QUuid &jobId)> jobWithId;
    // The jobs' one link rule: http and https links to the job's link hosts (any host when it lists
    // none) open, through openJobLink; nothing else does.
    std::function<void(const QString &link)> openJobLink;
    std::function<QDateTime()> clock;
    bool reduceMotion = false;
    // Opens the Changes tab of a worktree folder (the file drawer's); none when it opened, else why
    // not.
    std::function<std::optional<QString>(const QString &title, const QString &folder)> openChanges;
    // Opens a file in the sidebar.
    std::function<void(const QString &path)> openFile;
    // Opens a path of a run in the sidebar (a folder in the file manager instead).
    std::function<void(const QString &path, const QUuid &runId)> openJobPath;
    // Opens an item's pictures in the sidebar.
    std::function<void(const QUuid &jobId, const QUuid &itemId)> showItemImages;
    // The closing calls of items; null: no call can be previewed or made.
    QPointer<JobClosingCalls> calls;
    // Asks a question over the window and answers the chosen button (none: closed); empty: the
    // kit's confirmation panel.
    std::function<void(const ConfirmationRequest &request, std::function<void(std::optional<int>)> answer)> ask;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }
    Job currentJob(const Job &job) const
    {
        if (jobWithId)
            if (std::optional<Job> current = jobWithId(job.id))
                return *current;
        return job;
    }
    bool approved(const Job &job) const { return isApproved && isApproved(job); }
    static bool linkOpens(const QUrl &url, const Job &job);
};

// Takes a widget out of the view at once and deletes it once the event loop returns, so that a
// rebuild started by one of its own buttons is safe and nothing looks for it afterwards.
inline void discardWidgetLater(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace bramblet
