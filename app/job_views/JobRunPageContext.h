#pragma once

// What a run's page and its rows are given instead of reaching for the application: the theme, the
// job runner they follow and act through, and the few operations of the application they call. The
// jobs pages fill it from JobOperations (fromOperations) and the window's hooks; tests fill it with
// their own recorders. A missing function does what an application without that part would: no
// review opens, no link opens, nothing is revealed.

#include "jobs/JobApproval.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace bramblet {

class JobOperations;
class JobRunner;
class JobRunPageStore;
class Theme;
struct JobReportEnvironment;

// Where an open item row puts review boxes: above its status line the item itself (its draft,
// pictures or question), below it what acts on the item (a newer filing, the diff buttons, a call,
// the reasons for a rejection).
enum class JobItemBoxesPlace { aboveStatus, belowStatus };

// What an open item row lends the boxes under its status line: Reject of the diff buttons opens the
// row's own closing box, and the row's "More for this item" button stands after the diff buttons.
// Without them the boxes ask for the reason themselves and stand alone.
struct JobItemBoxesRowHooks {
    std::function<void()> onReject;
    std::function<QWidget *(QWidget *parent)> makeDiffTrailing;
    // True while the row shows a call it chose itself: that call row stands alone, so the item's
    // own unfinished call is not shown a second time.
    std::function<bool()> rowShowsChosenCall;
};

struct JobRunPageContext {
    Theme *theme = nullptr;
    QPointer<JobRunner> runner; // required

    // The view state of run pages and item rows, kept across rebuilds; made on first use.
    std::shared_ptr<JobRunPageStore> store;

    // The application.
    std::function<std::optional<Job>(const QUuid &jobId)> jobWithId;
    std::function<JobApprovalStatus(const Job &job)> approvalStatus;
    // Presents the job's review; `afterConfirm` runs once the person confirms there.
    std::function<void(const QUuid &jobId, std::optional<JobReviewFollowUp> followUp,
                       std::function<void()> afterConfirm)>
        requestReview;
    std::function<void(const QString &link)> openLink;
    std::function<bool(const JobRun &run)> canOpenRunConversation;
    std::function<void(const JobRun &run, bool inWindow)> openRunConversation;
    std::function<void(const QUuid &jobId, const QUuid &runId)> showRun;
    // Saves the job; when its stored definition was confirmed, the changed one is confirmed too.
    std::function<void(const Job &job)> updateJobKeepingApproval;
    // The file drawer's Review Changes tab of a folder, and a run's tab.
    std::function<void(const QString &title, const QString &folder)> openChanges;
    std::function<void(const Job &job, const JobRun &run)> openRunInSidebar;
    // Opens the job editor at its Sandbox setting; whether an editor is open already.
    std::function<void(const QUuid &jobId)> editJobSandbox;
    std::function<bool()> isJobSheetOpen;
    // Shows a file selected in the file manager.
    std::function<void(const QString &path)> revealFile;
    // Opens a file in the sidebar (a worktree's test output); a path an item filed for a run, resolved
    // in the run's folders (a folder opens in the file manager instead); an item's pictures in the
    // sidebar's gallery. Empty: nothing opens.
    std::function<void(const QString &path)> openFile;
    std::function<void(const QString &path, const JobRun &run)> openJobPath;
    std::function<void(const JobItem &item)> showItemImages;
    // Our reduce-motion setting.
    std::function<bool()> reduceMotion;
    // The item the jobs pages are to bring forward (a notification's item), and a way to hear of its
    // changes for as long as `receiver` lives. Empty: nothing is ever focused.
    std::function<std::optional<QUuid>()> jobsFocus;
    std::function<void(QObject *receiver, std::function<void()> changed)> followJobsFocus;
    // Scrolls the page around the run's page so the view named by the id shows (the item list's
    // keyboard selection). Empty: keyboard moves don't scroll.
    std::function<void(const QUuid &id)> scrollPageTo;
    // Puts a card for the item on its workspace's To-Do board and marks the item done; `done` gets
    // the refusal's sentence, or none. Empty: the row offers no "Add to To-Do".
    std::function<void(const JobItem &item, std::function<void(std::optional<QString> refusal)> done)> addItemToTodo;
    // Opens an agent pane on the item (after the job's review when it is not confirmed); gives the
    // refusal's sentence. Empty, or false from harnessTakesPrompt: no "Work on This in a Pane".
    std::function<std::optional<QString>(const JobItem &item, const Job &job, bool floating)> openItemInPane;
    std::function<bool(const Job &job)> harnessTakesPrompt;
    // The action whose call approving a draft or pictures item makes; empty: none.
    std::function<std::optional<JobAction>(const JobItem &item, const Job &job)> closingCallAction;
    // A running agent's latest activity lines; empty: the runner's.
    std::function<QStringList(const QUuid &runId)> activity;
    // The display name of a harness; empty: the shared harness registry's.
    std::function<QString(const QString &harnessId)> harnessName;

    // The item list of a run (the review kit's); empty: the page lists the run's items as rows.
    std::function<QWidget *(const Job &job, const JobRun &run, std::function<void(const QUuid &runId)> onShowRun,
                            QWidget *parent)>
        makeItemList;
    // The review boxes inside an open item row (the review kit's), for either side of the row's
    // status line; empty: none.
    std::function<QWidget *(const Job &job, const JobItem &item, JobItemBoxesPlace place,
                            const JobItemBoxesRowHooks &row, QWidget *parent)>
        makeItemReviewBoxes;
    // The call row of a call the person chose on an item, with its Cancel; empty: none.
    std::function<QWidget *(const Job &job, const JobItem &item, const JobAction &action,
                            std::function<void()> onCancel, std::function<void()> onSucceeded, QWidget *parent)>
        makeChosenCallRow;

    // Filled from the application's job operations; the hooks outside them stay empty.
    static JobRunPageContext fromOperations(JobOperations &operations, Theme &theme);

    // What the report views of the page are given.
    JobReportEnvironment reportEnvironment(const Job &job) const;
    QString nameOfHarness(const QString &harnessId) const;
    JobRunPageStore &pageStore();
    bool reducesMotion() const { return reduceMotion && reduceMotion(); }
};

} // namespace bramblet
