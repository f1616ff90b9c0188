/*
 * Turns events from the application into guide progress. Changes to the guide settings follow one
 * pattern: copy them from the host, edit the copy, publish it with setGuide, then call the
 * matching saver. Completing and skipping a task both finish by checking whether the tour is over,
 * and that check reads the settings again, so the change must be published first. The first launch
 * leaves the welcome stage through beginTour or skipTour, and the tour stage ends once the first
 * section is done.
 */
#include "state/GuideProgress.h"

namespace bramblet {

namespace {

using Stage = GuideSettings::FirstLaunchStage;

// Built on the first call and kept, so counting and ordering tasks doesn't rebuild the section
// each time.
const QList<GuideTask> &firstSteps()
{
    static const QList<GuideTask> tasks = GuideTask::tasksInSection(GuideTask::Section::firstSteps);
    return tasks;
}

} // namespace

GuideHost::~GuideHost() = default;

GuideProgress::GuideProgress(GuideHost &host)
    : m_host(host)
{}

// Completing a task twice has no effect beyond the first time, so callers may report the same
// action repeatedly. A skipped task can still be completed: it moves from the skipped set to the
// completed one, which keeps the two apart.
void GuideProgress::completeGuideTask(GuideTask task)
{
    GuideSettings guide = m_host.guide();
    if (guide.completedTasks.contains(task)) {
        return;
    }
    guide.completedTasks.insert(task);
    guide.skippedTasks.remove(task);
    m_host.setGuide(guide);
    m_host.saveGuideTaskCompleted(task);
    // Attention is asked for only while the guide is open but another view hides it. The 39th
    // completed task can still raise it; the 40th can't, because nothing is left to do. Skipped
    // tasks don't count here.
    if (m_host.isGuideOpen() && !m_host.isShowingGuide() && guide.completedTasks.size() < kTaskCount) {
        m_host.setGuideWantsAttention(true);
    }
    m_host.track(QStringLiteral("guideTaskCompleted"), {{QStringLiteral("task"), task.id()}});
    finishTourIfGuideDone();
}

bool GuideProgress::isGuideTaskDone(GuideTask task) const
{
    const GuideSettings guide = m_host.guide();
    return guide.completedTasks.contains(task) || guide.skippedTasks.contains(task);
}

int GuideProgress::doneGuideTaskCount() const
{
    int done = 0;
    for (const GuideTask task : firstSteps()) {
        done += isGuideTaskDone(task) ? 1 : 0;
    }
    return done;
}

std::optional<GuideTask> GuideProgress::nextGuideTask() const
{
    static const QList<GuideTask> order = firstSteps() + GuideTask::tasksInSection(GuideTask::Section::basics);
    for (const GuideTask task : order) {
        if (!isGuideTaskDone(task)) {
            return task;
        }
    }
    return std::nullopt;
}

// The count must match kFirstStepsCount exactly, so that constant has to follow the size of the
// first section: with 17 tasks, 16 done keeps the tour going, and a constant larger than the
// section would never let it end. Skipped tasks count as done.
void GuideProgress::finishTourIfGuideDone()
{
    GuideSettings guide = m_host.guide();
    if (guide.firstLaunch != Stage::tour || doneGuideTaskCount() != kFirstStepsCount) {
        return;
    }
    guide.firstLaunch.reset();
    m_host.setGuide(guide);
    m_host.saveFirstLaunchStage(std::nullopt);
}

// Looks at the completed set rather than isGuideTaskDone, so a skipped task still becomes
// completed once some workspace has a service.
void GuideProgress::syncAddServiceGuideTask()
{
    if (!m_host.guide().completedTasks.contains(GuideTask::addService) && m_host.anyWorkspaceHasService()) {
        completeGuideTask(GuideTask::addService);
    }
}

// The calls made here can publish settings themselves, and this runs after settings changes, so it
// has to settle: completing a completed task returns at once, and the target is written only when
// it differs.
void GuideProgress::refreshGuideProgress()
{
    syncAddServiceGuideTask();
    if (m_host.mcpEnabled()) {
        completeGuideTask(GuideTask::connectAgents);
    }
    finishTourIfGuideDone();
    // Without a visible guide there is no target, which removes the highlight from the control it
    // was on.
    const std::optional<GuideTask> target =
        m_host.drawerVisible() && m_host.isShowingGuide() ? nextGuideTask() : std::nullopt;
    if (target != m_host.guideTarget()) {
        m_host.setGuideTarget(target);
    }
}

void GuideProgress::skipGuideTask(GuideTask task)
{
    // A completed task is never moved to the skipped set, and skipping twice saves nothing new.
    if (isGuideTaskDone(task)) {
        return;
    }
    GuideSettings guide = m_host.guide();
    guide.skippedTasks.insert(task);
    m_host.setGuide(guide);
    m_host.saveGuideTaskSkipped(task);
    finishTourIfGuideDone();
}

void GuideProgress::handleGuideClosed()
{
    GuideSettings guide = m_host.guide();
    if (guide.didCloseGuide) {
        return;
    }
    guide.didCloseGuide = true;
    m_host.setGuide(guide);
    m_host.saveGuideClosed();
}

void GuideProgress::openGuide()
{
    m_host.track(QStringLiteral("guideOpened"), {});
    m_host.setGuideOpen(true);
    m_host.setGuideSelected(true);
    m_host.changeDrawerVisibility(true);
    m_host.persistDrawer();
}

void GuideProgress::toggleSidebar()
{
    if (m_host.guide().firstLaunch == Stage::welcome) {
        return; // the welcome screen keeps the sidebar hidden
    }
    const bool visible = !m_host.sidebarVisible();
    m_host.setSidebarVisible(visible, true);
    m_host.track(QStringLiteral("sidebarToggled"), {{QStringLiteral("visible"), visible}});
    // The task depends on the new state: showing the sidebar completes openProjectMenu, hiding it
    // completes hideSidebar. As the tour starts with the sidebar hidden, its first toggle normally
    // completes the former.
    completeGuideTask(visible ? GuideTask::openProjectMenu : GuideTask::hideSidebar);
}

void GuideProgress::setTabRowsVisible(bool visible)
{
    m_host.setWorkspaceHeaderVisible(visible);
    m_host.setLayoutTabBarVisible(visible);
    m_host.setStatusBarVisible(visible);
}

void GuideProgress::applyFirstLaunchStage()
{
    GuideSettings guide = m_host.guide();
    if (guide.firstLaunch == Stage::welcome) {
        m_host.setSidebarVisible(false, false);
        setTabRowsVisible(false);
        m_host.changeDrawerVisibility(false);
        return;
    }
    if (guide.firstLaunch == Stage::tour) {
        // Hidden tab rows aren't restored from elsewhere here, so a restart in mid-tour hides them
        // again until showTabRows is completed or skipped.
        if (!isGuideTaskDone(GuideTask::showTabRows)) {
            setTabRowsVisible(false);
        }
        return;
    }
    // The flow is over (or predates this profile): what the tour would have taught counts as done.
    const QSet<GuideTask> taught{GuideTask::openProjectMenu, GuideTask::showTabRows};
    // True only when both tasks are in the set. If one is missing, both are passed to the saver,
    // and unite leaves the one already present as it is.
    if (guide.completedTasks.contains(taught)) {
        return;
    }
    guide.completedTasks.unite(taught);
    m_host.setGuide(guide);
    m_host.saveGuideTasksCompleted(taught);
}

void GuideProgress::beginTour()
{
    GuideSettings guide = m_host.guide();
    if (guide.firstLaunch != Stage::welcome) {
        return;
    }
    guide.firstLaunch = Stage::tour;
    m_host.setGuide(guide);
    m_host.saveFirstLaunchStage(Stage::tour);
    m_host.setSidebarVisible(false, false);
    setTabRowsVisible(false);
    m_host.setGuideOpen(true);
    m_host.setGuideSelected(true);
    m_host.changeDrawerVisibility(true);
    m_host.persistDrawer();
    m_host.track(QStringLiteral("guideOpened"), {});
}

// Inserts the two tasks directly instead of through completeGuideTask, so skipping sends no
// completion events and asks for no attention; saveTourSkipped stands in for the separate savers.
void GuideProgress::skipTour()
{
    GuideSettings guide = m_host.guide();
    if (guide.firstLaunch != Stage::welcome) {
        return;
    }
    guide.firstLaunch.reset();
    guide.completedTasks.insert(GuideTask::openProjectMenu);
    guide.completedTasks.insert(GuideTask::showTabRows);
    m_host.setGuide(guide);
    m_host.saveTourSkipped();
    setTabRowsVisible(true);
    m_host.setSidebarVisible(true, true);
}

// The first load only sets the launched flag; a later load finds it set and completes the task.
// Setting the flag before the test would complete the task on the very first launch.
void GuideProgress::checkSessionRestoreGuideTask()
{
    if (m_host.guide().completedTasks.contains(GuideTask::sessionRestore)) {
        return;
    }
    if (m_host.hasLaunchedBefore()) {
        completeGuideTask(GuideTask::sessionRestore);
        return;
    }
    m_host.markLaunchedBefore();
}

} // namespace bramblet
