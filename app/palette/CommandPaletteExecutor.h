#pragma once

// Running the item the user chose: the use is recorded for the ranking, the palette closes, then
// the item's action is handed to the application through CommandPaletteActions. The Ctrl key
// matters only for files and links: with it they open outside the application. Links that leave
// the application go through the link opener, so anything but a web page is confirmed first. A
// job runs only while its current definition is approved; otherwise the review is asked for, and
// its confirmation reads the job again and starts it only if it is approved then. A change review
// that is refused says why.

#include "palette/CommandPaletteItem.h"

#include "model/GuideTask.h"
#include "state/PanelUIStore.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

// What running an item asks of the application. The live form is StatePaletteActions; tests record.
class CommandPaletteActions {
public:
    virtual ~CommandPaletteActions() = default;

    virtual void recordUse(const QString &key) = 0;
    virtual void closePalette() = 0;
    virtual void completeGuideTask(GuideTask task) = 0;

    virtual void runQuickCommand(const ProjectAction &action) = 0;
    virtual void startAllInLayout(const Layout &layout) = 0;
    virtual void stopAllInLayout(const Layout &layout) = 0;
    virtual void restartLayout(const Layout &layout) = 0;
    virtual void startService(const QUuid &serviceId) = 0;
    virtual void stopService(const QUuid &serviceId) = 0;
    virtual void restartService(const QUuid &serviceId) = 0;
    virtual void startAgentInWorktree(const AgentType &type, const GitWorktree &worktree, const Project &project) = 0;
    // Starts a session and shows it in the current view.
    virtual void startAgentSession(const std::optional<QUuid> &serviceId, const AgentType &type,
                                   const QString &directory) = 0;
    virtual void openLinkInPane(const ProjectLink &link, const QUuid &serviceId) = 0;
    // Leaves the application: web pages directly, anything else only after the user confirms.
    virtual void openOutside(const QUrl &url) = 0;
    virtual void openFileInDrawer(const QString &path) = 0;
    // The file in the desktop's application for its type.
    virtual void openFileOutside(const QString &path) = 0;
    virtual void selectWorkspace(const QUuid &workspaceId) = 0;
    virtual void revealLayout(const Layout &layout) = 0;
    virtual void showWorktreeSheet(const WorktreeSheet &sheet) = 0;
    virtual void beginWorktreeRemoval(const GitWorktree &worktree, const Project &project) = 0;
    // A refusal text, or none when the review opened.
    virtual std::optional<QString> openChangesReview(const QString &folder, const QString &title) = 0;
    virtual void openNewBrowserTab() = 0;
    virtual void showNotice(const QString &text) = 0;

    virtual void showJobs() = 0;
    virtual void newJob() = 0;
    virtual void pauseJobs() = 0;
    virtual void resumeJobs() = 0;
    // The job as stored now, found by id in the workspaces.
    virtual std::optional<Job> currentJob(const QUuid &jobId) const = 0;
    virtual bool isApproved(const Job &job) const = 0;
    // A manual run; its id, or none when the runner started nothing.
    virtual std::optional<QUuid> startJobRun(const Job &job) = 0;
    virtual void showJobInDashboard(const QUuid &jobId, const std::optional<QUuid> &runId) = 0;
    virtual void requestJobReview(const QUuid &jobId, std::function<void()> afterConfirm) = 0;
    virtual void openLastConversation(const Job &job) = 0;
};

namespace palette {

void runItem(const CommandPaletteItem &item, bool commandHeld, const std::shared_ptr<CommandPaletteActions> &actions);
// Starts a manual run of the job as stored now, if its definition is approved, and shows it.
void startApprovedJobRun(const QUuid &jobId, CommandPaletteActions &actions);

} // namespace palette

} // namespace bramblet
