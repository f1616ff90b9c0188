#pragma once

// The getting-started guide's progress: which tasks are done (completed or skipped), which comes
// next and whose control the guide highlights, and the first-launch flow a new profile goes
// through (a welcome stage, then a tour that ends when the first section is done). Feature code
// all over the application completes tasks; this class decides what that does. It keeps no state
// of its own: everything lives in the settings, the file drawer and the window, which it reaches
// through GuideHost (the application state implements it). Main thread only.

#include "model/GuideSettings.h"
#include "model/GuideTask.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace bramblet {

class GuideHost {
public:
    virtual ~GuideHost();

    // The "guide" group of the published settings; setGuide publishes it as one settings change.
    virtual GuideSettings guide() const = 0;
    virtual void setGuide(const GuideSettings &guide) = 0;
    virtual bool mcpEnabled() const = 0;
    virtual bool anyWorkspaceHasService() const = 0;

    // The configuration manager's savers of the guide group.
    virtual void saveGuideTaskCompleted(GuideTask task) = 0;
    virtual void saveGuideTasksCompleted(const QSet<GuideTask> &tasks) = 0;
    virtual void saveGuideTaskSkipped(GuideTask task) = 0;
    virtual void saveGuideClosed() = 0;
    virtual void saveTourSkipped() = 0;
    virtual void saveFirstLaunchStage(std::optional<GuideSettings::FirstLaunchStage> stage) = 0;

    // The file drawer.
    virtual bool drawerVisible() const = 0;
    virtual bool isGuideOpen() const = 0;
    // The drawer shows the guide tab right now.
    virtual bool isShowingGuide() const = 0;
    virtual void setGuideOpen(bool open) = 0;
    virtual void setGuideSelected(bool selected) = 0;
    virtual void setGuideWantsAttention(bool wants) = 0;
    virtual void changeDrawerVisibility(bool visible) = 0;
    virtual void persistDrawer() = 0;

    // The window.
    virtual bool sidebarVisible() const = 0;
    virtual void setSidebarVisible(bool visible, bool animated) = 0;
    virtual void setWorkspaceHeaderVisible(bool visible) = 0;
    virtual void setLayoutTabBarVisible(bool visible) = 0;
    virtual void setStatusBarVisible(bool visible) = 0;
    virtual std::optional<GuideTask> guideTarget() const = 0;
    virtual void setGuideTarget(std::optional<GuideTask> task) = 0;

    // "guideTaskCompleted" {"task"}, "guideOpened", "sidebarToggled" {"visible"}.
    virtual void track(const QString &event, const QVariantMap &properties) = 0;

    // The transient state's flag; markLaunchedBefore sets it and writes the state at once.
    virtual bool hasLaunchedBefore() const = 0;
    virtual void markLaunchedBefore() = 0;
};

class GuideProgress {
public:
    static constexpr int kTaskCount = 40;
    static constexpr int kFirstStepsCount = 17;

    explicit GuideProgress(GuideHost &host);

    void completeGuideTask(GuideTask task);
    // The guide's Skip button: a task not yet done joins the skipped set, which is saved at once;
    // the tour ends when that leaves nothing of the first section open.
    void skipGuideTask(GuideTask task);
    bool isGuideTaskDone(GuideTask task) const;
    // Done tasks of the first section.
    int doneGuideTaskCount() const;
    // The first undone task of the first two sections; none when all 26 are done.
    std::optional<GuideTask> nextGuideTask() const;
    void finishTourIfGuideDone();
    void syncAddServiceGuideTask();
    // After every settings change and every change of the file drawer.
    void refreshGuideProgress();
    void handleGuideClosed();
    void openGuide();
    void toggleSidebar();
    void setTabRowsVisible(bool visible);
    // At load, after the sidebar has been restored.
    void applyFirstLaunchStage();
    void beginTour();
    void skipTour();
    // At the end of the load.
    void checkSessionRestoreGuideTask();

private:
    GuideHost &m_host;
};

} // namespace bramblet
