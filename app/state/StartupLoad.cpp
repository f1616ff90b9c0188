/*
 * Takes a profile from its stored configuration to a running session in one long coroutine, and
 * holds the AppState functions that begin, complete and resume it. AppState::loadInitialState
 * passes a gate and awaits StartupLoad::run, which loads and adopts the configuration, then
 * restores view models, selection and sessions in an order where later steps read what earlier
 * ones set. The state can go during a wait, so run tests a QPointer before touching it again. What
 * ran last time comes from the transient state's running marks through servicesToResume; the
 * stored preference decides whether those services start, are offered or are forgotten.
 */
#include "state/StartupLoad.h"

#include "model/Log.h"
#include "state/AppState.h"
#include "state/BrowserPaneStore.h"
#include "state/DeferredAgentResume.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutReconciliation.h"
#include "state/ResumeScheduler.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "state/StartupValues.h"
#include "state/WorkspaceStore.h"
#include "telemetry/TelemetryConsent.h"

#include <QPointer>

#include <algorithm>

namespace bramblet {

StartupLoad::StartupLoad(AppState &state)
    : m_state(state)
{}

// Suspends at up to four points: the configuration load, the binary install, the API server and
// the resume. The early returns after them happen only when the state has been destroyed, so they
// leave the loading and resuming flags as they are.
QCoro::Task<> StartupLoad::run()
{
    AppState &s = m_state;
    // The reference s cannot tell that the state has gone; this pointer can. It is a local of the
    // coroutine, so it stays readable after a wait even when s no longer is.
    QPointer<AppState> alive(&s);
    TelemetryPort &telemetry = *s.m_neighbours.telemetry;

    // 1. First load or reload.
    m_reload = s.hasCompletedInitialLoad();
    // Completion decides, not the start: while hasCompletedInitialLoad is false a run counts as a
    // first load, even if the started flag is already set.
    if (m_reload) {
        telemetry.breadcrumb(CrashBreadcrumbCategory::lifecycle, QStringLiteral("warning"),
                             QStringLiteral("Reloading app state after initial load"),
                             {{QStringLiteral("has_started_initial_load"),
                               s.hasStartedInitialLoad() ? QStringLiteral("true") : QStringLiteral("false")},
                              {QStringLiteral("has_completed_initial_load"), QStringLiteral("true")}});
    } else {
        s.m_workspaceStore->setStartedInitialLoad(true);
        telemetry.breadcrumb(CrashBreadcrumbCategory::launch, QStringLiteral("info"),
                             QStringLiteral("App state load started"));
    }

    // 2.-4. The profile.
    s.m_workspaceStore->setLoading(true);
    co_await s.m_configManager->load();
    if (!alive) {
        co_return;
    }
    telemetry.breadcrumb(CrashBreadcrumbCategory::lifecycle, QStringLiteral("info"),
                         QStringLiteral("Configuration loaded"));
    // Has to follow the load at once, because the steps below read settings, workspaces and
    // layouts from the state and not from the configuration manager.
    adoptConfiguration();

    // 5.-10. Interface state and the parts that take settings at start.
    if (!m_reload) {
        // A reload leaves this out, so the drawer and the panels do not get their restore call,
        // with its stored values and change callback, a second time.
        restoreInterfaceState();
    }
    s.m_neighbours.terminals->setUserQuickActions(s.settings().agentQuickActions);
    s.clearAutoPickedLayoutColors();
    const MCPSettings mcp = s.settings().mcp;
    // Three cases: enabled and managing the agent setup waits for the binary; managing but not
    // enabled only starts a copy in the background; not managing does neither, whether enabled or
    // not.
    if (mcp.enabled && mcp.managesAgentSetup) {
        co_await s.m_neighbours.pieces->awaitMCPBinaryInstall(s);
        if (!alive) {
            co_return;
        }
    } else if (mcp.managesAgentSetup) {
        s.m_neighbours.pieces->startBackgroundBinaryCopy(s);
    }
    s.m_neighbours.pomodoro->restore(s.settings().pomodoro, QDateTime::currentDateTimeUtc());
    s.m_neighbours.terminals->setUsesBrandIcons(s.settings().showAgentBrandIcons);

    // 11. The first workspace of a new profile, then What's New.
    s.createStartViewIfNeeded();
    s.m_neighbours.pieces->showWhatsNewIfNewRelease(s);

    // 12.-13. Usage metrics and the profiler move to the active profile.
    recordLaunch();

    // 14. One view model per service.
    for (const Workspace &workspace : s.storedWorkspaces()) {
        // Has to come before restoreSelection, which accepts some remembered projects only when
        // viewModel finds a model for them.
        for (const Service &service : workspace.projects) {
            s.makeServiceViewModel(service);
        }
    }

    // 15. Process groups left by the previous run.
    s.m_resumeStore->setResumingProjects(true);
    // The resuming flag set just above stays on through the waits below and is dropped in the
    // tail.
    s.m_neighbours.pieces->reapOrphanedProcessGroups(s);

    // 16.-18. Sidebar, first-launch stage, selection and expansion.
    const TransientState transient = s.m_configManager->transientState();
    // These values come from the copy made above, so a write to the stored transient state during
    // the following steps does not change what is restored.
    s.m_interfaceFlagStore->setSidebarVisible(transient.sidebarVisible);
    s.m_neighbours.pieces->applyFirstLaunchStage(s);
    restoreSelection();
    s.m_interfaceFlagStore->restoreExpansion(transient);

    // 19.-21. Sessions, zoom levels, reconciliation.
    SessionStorePort &sessions = *s.m_neighbours.sessions;
    s.restoreAgentSessions(transient);
    s.browserPaneStore().restoreBrowserSessions();
    s.m_neighbours.panels->setPanelZoomLevels(transient.panelZoomLevels);
    s.m_neighbours.terminals->setPanelZoomLevels(transient.panelZoomLevels);
    // The two counts are read here, after both restore calls, so they are the session numbers as
    // restored and not those from before the load.
    LayoutReconciliation(s, sessions.agentSessions.size(), sessions.browserSessions.size()).run();

    // 22. What waits to be resumed.
    const Configuration::SessionResumePreference preference = s.settings().sessionResumePreference;
    QSet<QUuid> pending;
    // Only alwaysResume fills the set. With the other preferences it is stored empty, which also
    // replaces whatever an earlier load left there.
    if (preference == Configuration::SessionResumePreference::alwaysResume) {
        for (const AppState::ResumeGroup &group : s.servicesToResume()) {
            for (const Service &service : group.projects) {
                pending.insert(service.id);
            }
        }
    }
    s.m_resumeStore->setPendingResumeProjectIds(pending);
    s.m_neighbours.layoutOps->markResumingMobileRuns();

    // 23.-24. Completion; the splash goes, and the agents the view on screen shows start.
    s.didCompleteInitialLoad(!m_reload);
    s.m_workspaceStore->setLoading(false);
    // Runs after the loading flag is off and the pending ids are stored, since it deals with what
    // is on screen once the splash has gone.
    DeferredAgentResume::of(s).startShown();
    if (!m_reload) {
        // The state owns this timer, so it outlives the coroutine: run goes on at once and the
        // refresh comes about half a second later. The callback still checks the state before
        // using it.
        s.m_refreshEpochTimer = std::make_unique<OneShotTimer>(s.m_timers, std::chrono::milliseconds(500));
        s.m_refreshEpochTimer->setCallback([alive] {
            if (alive) {
                alive->m_neighbours.panels->bumpRefreshEpoch();
            }
        });
        s.m_refreshEpochTimer->start();
    }

    // 25.-29. The late parts.
    s.m_neighbours.voice->attach(s.configFolderPath());
    s.m_neighbours.desktop->installKeyboardMonitor();
    s.m_neighbours.pieces->installRunTool(s);
    // Asks the settings again and does not use the copy called mcp, which was taken before a
    // possible wait. The test further down asks once more, as starting the server is another wait
    // in which they may change.
    if (s.settings().mcp.enabled) {
        s.completeGuideTask(GuideTask::connectAgents);
        co_await s.m_neighbours.pieces->startAPIServer(s);
        if (!alive) {
            co_return;
        }
    }
    if (s.settings().mcp.enabled && s.settings().mcp.managesAgentSetup) {
        s.m_neighbours.pieces->runBackgroundMCPSetup(s);
    }

    // 30. Resume, as the stored preference says.
    co_await resumeAsPreferred();
    if (!alive) {
        co_return;
    }

    // 31. Tail.
    s.m_neighbours.pieces->checkSessionRestoreGuideTask(s);
    s.m_resumeStore->setResumingProjects(false);
    if (s.m_neighbours.voice->isAttached()) {
        s.m_neighbours.voice->applyRetention(s.settings().voice);
    }
    // The flags are settled again at the end because other work may have run during the waits
    // since step 23. For the completion call this changes nothing once the load is marked
    // complete.
    s.didCompleteInitialLoad(!m_reload);
    s.m_workspaceStore->setLoading(false);
}

// Moves the loaded configuration into the state. Settings go in before the consent checks, which
// read them back from the state, and layouts before their index is rebuilt. Runs on a reload too,
// so a profile with other settings switches telemetry on or off again.
void StartupLoad::adoptConfiguration()
{
    AppState &s = m_state;
    const Configuration &configuration = s.m_configManager->configuration();
    s.setWorkspaces(configuration.workspaces);
    s.setSettings(configuration.settings);
    // Only now, with the profile read, may anything be installed: analytics and crash reports go
    // on only when the person turned them on on this computer.
    s.m_userDefaults->setValue(QStringLiteral("dev.bramblet.analytics.enabled"), s.settings().analyticsEnabled);
    TelemetryPort &telemetry = *s.m_neighbours.telemetry;
    if (consent::analyticsAllowed(*s.m_userDefaults, s.settings().analyticsEnabled)) {
        telemetry.installProviders();
    } else {
        // Called explicitly and not just skipped, because on a reload the providers may be
        // installed from the run before.
        telemetry.disable();
    }
    telemetry.setCrashReportsEnabled(consent::crashReportsAllowed(*s.m_userDefaults));
    s.setLayouts(configuration.layouts);
    s.rebuildLayoutIndex();
}

// Hands each part its stored state together with a callback through which later changes flow back
// into the transient state. The callbacks hold the state weakly, as the drawer and the panels may
// call them after it has gone.
void StartupLoad::restoreInterfaceState()
{
    AppState &s = m_state;
    QPointer<AppState> alive(&s);
    const TransientState &transient = s.m_configManager->transientState();
    s.m_neighbours.drawer->restore(transient.fileDrawer, [alive](const FileDrawerState &state) {
        if (alive) {
            // Replaces this one field, so the rest of the transient state, such as the running
            // marks, is kept.
            alive->modifyTransientState([&](TransientState &t) { t.fileDrawer = state; });
        }
    });
    s.m_neighbours.panels->restore(transient.interface, [alive](const InterfaceState &state) {
        if (alive) {
            alive->modifyTransientState([&](TransientState &t) { t.interface = state; });
        }
    });
}

// The metrics get their folder before the launch is recorded, and the profiler gets its own before
// handleAppLaunch, so both work on the active profile. Run calls this on reloads as well.
void StartupLoad::recordLaunch()
{
    AppState &s = m_state;
    const QString folder = s.configFolderPath();
    MetricsPort &metrics = *s.m_neighbours.metrics;
    metrics.setConfigFolder(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The telemetry events depend on this answer: when it is false, none of the four calls below
    // is made. The same time goes to both recordAppLaunched and recordInstallDate, so the two
    // cannot fall on different days around midnight.
    if (metrics.recordAppLaunched(now)) {
        TelemetryPort &telemetry = *s.m_neighbours.telemetry;
        telemetry.recordInstallDate(metrics.earliestUsageDay(), now);
        telemetry.track(QStringLiteral("app_launched"));
        telemetry.trackBuildChange(bundleBuildNumber());
        telemetry.reportFirstLaunch();
    }
    metrics.setProfilerConfigFolder(folder);
    metrics.handleAppLaunch();
}

// Picks the workspace first, then a layout or project inside it. The transient state's id wins
// over the one in the settings; if it names no workspace, the first stored workspace is taken and
// the settings' id is not tried.
void StartupLoad::restoreSelection()
{
    AppState &s = m_state;
    const TransientState &transient = s.m_configManager->transientState();
    const std::optional<QUuid> candidate =
        transient.lastSelectedWorkspaceId ? transient.lastSelectedWorkspaceId : s.settings().lastSelectedWorkspaceId;
    const bool exists = candidate &&
        std::any_of(s.storedWorkspaces().begin(), s.storedWorkspaces().end(),
                    [&](const Workspace &w) { return w.id == *candidate; });
    // The focus workspace is accepted by its id alone, without being looked up among the stored
    // workspaces. With no usable candidate and no stored workspace, the selection stays as it is.
    if (candidate && (*candidate == AppState::focusWorkspaceId || exists)) {
        s.selectionStore().setSelectedWorkspaceId(candidate);
    } else if (!s.storedWorkspaces().isEmpty()) {
        s.selectionStore().setSelectedWorkspaceId(s.storedWorkspaces().first().id);
    }
    // Goes on only when nothing is selected inside the workspace yet, so a layout or project that
    // is already selected, as on a reload, is not replaced.
    if (!s.m_selectionStore->selectedLayoutId() && !s.m_selectionStore->selectedProjectId() &&
        s.m_selectionStore->selectedWorkspaceId()) {
        restoreLayoutSelection();
    }
}

// Tries the remembered choices from the most to the least specific and stops at the first that
// still holds: this workspace's layout, its project, the last layout and project in the transient
// state, the same two in the settings, then the workspace's first layout. A workspace must be
// selected, as the optional is read unchecked; restoreSelection tests that before the call.
void StartupLoad::restoreLayoutSelection()
{
    AppState &s = m_state;
    const QUuid workspace = *s.m_selectionStore->selectedWorkspaceId();
    const TransientState &transient = s.m_configManager->transientState();
    const Configuration::Settings &settings = s.settings();
    // An absent id counts as not found here and in hasModel, so the fallbacks below can pass their
    // optionals without a test of their own.
    auto layoutExists = [&](const std::optional<QUuid> &id) { return id && s.layoutWithId(*id).has_value(); };
    auto hasModel = [&](const std::optional<QUuid> &id) { return id && s.viewModel(*id) != nullptr; };

    if (const auto it = transient.lastLayoutPerWorkspace.constFind(workspace);
        it != transient.lastLayoutPerWorkspace.cend()) {
        // Existing is not enough: a layout that has since moved to another workspace is passed
        // over, and the search goes on with the project.
        if (const auto layout = s.layoutWithId(*it); layout && layout->workspaceId == workspace) {
            s.selectionStore().setSelectedLayoutId(*it);
            return;
        }
    }
    // A remembered project counts only while this same workspace still contains it.
    if (const auto it = transient.lastProjectPerWorkspace.constFind(workspace);
        it != transient.lastProjectPerWorkspace.cend() && s.workspaceContainingService(*it) == workspace) {
        s.selectionStore().setSelectedProjectId(*it);
        return;
    }
    if (layoutExists(transient.lastSelectedLayoutId)) {
        s.selectionStore().setSelectedLayoutId(transient.lastSelectedLayoutId);
        return;
    }
    if (hasModel(transient.lastSelectedProjectId)) {
        s.selectionStore().setSelectedProjectId(transient.lastSelectedProjectId);
        return;
    }
    if (layoutExists(settings.lastSelectedLayoutId)) {
        s.selectionStore().setSelectedLayoutId(settings.lastSelectedLayoutId);
        return;
    }
    if (hasModel(settings.lastSelectedProjectId)) {
        s.selectionStore().setSelectedProjectId(settings.lastSelectedProjectId);
        return;
    }
    // The last resort. In a workspace without layouts nothing gets selected.
    const QList<Layout> layouts = s.layoutsInWorkspace(workspace);
    if (!layouts.isEmpty()) {
        s.selectionStore().setSelectedLayoutId(layouts.first().id);
    }
}

// Collects the services again and does not reuse the ids from step 22, because run may have waited
// for the API server since then and the marks or the preference may have changed.
QCoro::Task<> StartupLoad::resumeAsPreferred()
{
    AppState &s = m_state;
    const QList<AppState::ResumeGroup> groups = s.servicesToResume();
    qsizetype count = 0;
    for (const AppState::ResumeGroup &group : groups) {
        // Counts services and not groups, for the log line: two workspaces with 2 and 3 marked
        // services give 5.
        count += group.projects.size();
    }
    const Configuration::SessionResumePreference preference = s.settings().sessionResumePreference;
    log(u"AppState",
        QStringLiteral("Resume check: %1 projects to resume, preference: %2").arg(count).arg(enumText(preference)));
    // Nothing is marked as running, so the preference does not matter; the ids stored in step 22
    // are dropped.
    if (groups.isEmpty()) {
        s.m_resumeStore->setPendingResumeProjectIds({});
        co_return;
    }
    switch (preference) {
    case Configuration::SessionResumePreference::neverResume:
        // The user said never: nothing starts, and the marks go so a crash now resumes nothing.
        s.m_resumeStore->setPendingResumeProjectIds({});
        s.clearRememberedRunningState();
        break;
    case Configuration::SessionResumePreference::alwaysAsk:
        // The resume sheet offers them; its actions resume or skip.
        s.m_resumeStore->setPendingResumeProjectIds({});
        // Stays stored until the person answers: resumePreviousSession starts these groups,
        // skipResume forgets them, and both then reset the data.
        s.m_resumeStore->setPendingResumeData(groups);
        break;
    case Configuration::SessionResumePreference::alwaysResume:
        // The one branch that does not clear the pending ids itself. The load ends only after this
        // wait.
        co_await s.resumeServices(groups);
        break;
    }
}

// The AppState side: the load, completion and resume entry points.

QCoro::Task<> AppState::loadInitialState()
{
    // A reload asked for while a load is suspended runs after it, never interleaved with it.
    AsyncGate::Hold hold = co_await m_loadGate.enter();
    // Lives in this coroutine's frame until run is done, which it must, as run uses its members
    // after each wait. The gate's hold was created earlier and is therefore released after it.
    StartupLoad load(*this);
    co_await load.run();
}

// Does its work once: run calls it twice, and the guard turns away reloads and any call after the
// completed flag is set. The order below matters, as the job handlers and runs have to be in place
// before the scheduler starts.
void AppState::didCompleteInitialLoad(bool isInitialLoad)
{
    if (!isInitialLoad || hasCompletedInitialLoad()) {
        return;
    }
    m_workspaceStore->setCompletedInitialLoad(true);
    m_neighbours.terminals->finishInitialSettling();
    m_neighbours.sessions->startTitleMonitor();
    JobPort &jobs = *m_neighbours.jobs;
    const qint64 previous = jobs.maxConcurrentRuns();
    jobs.setMaxConcurrentRuns(settings().jobs.maxConcurrentRuns);
    // Queued runs get a push only when the limit goes up. From 2 to 4 there is room for more; from
    // 4 to 2, or with no change, there is none to fill.
    if (previous < settings().jobs.maxConcurrentRuns) {
        jobs.startQueuedRuns();
    }
    jobs.configure(settings().experimental.worktrees, settings().jobs.effectiveCodeFilePatterns(),
                   settings().jobs.dailyAutomaticLimit);
    // The handlers hold the state weakly: the runner may outlive it at quit.
    QPointer<AppState> self(this);
    JobRunnerHandlers handlers;
    // The hook is looked up at the time of the call and not copied here, so hooks set or cleared
    // later take effect. An empty hook is skipped.
    handlers.onRunFinished = [self](const FinishedJobRun &run, const Job &job) {
        if (self && self->m_jobNotificationHooks.runFinished) {
            self->m_jobNotificationHooks.runFinished(run, job);
        }
    };
    handlers.onScheduleTurnedOff = [self](const QUuid &jobId) {
        if (self && self->m_jobNotificationHooks.scheduleTurnedOff) {
            self->m_jobNotificationHooks.scheduleTurnedOff(jobId);
        }
    };
    handlers.onRunAutomaticallyTurnedOff = [self](const Job &job, const JobAction &action,
                                                  JobRunAutomaticallyTurnOff reason,
                                                  const std::optional<QUuid> &runId) {
        if (self) {
            self->notifyRunAutomaticallyTurnedOff(job, action, reason, runId);
        }
    };
    jobs.installHandlers(std::move(handlers));
    jobs.loadRuns();
    jobs.reapproveAfterUpdate();
    jobs.logChangesSinceLastSeen();
    DrawerPort &drawer = *m_neighbours.drawer;
    // Has to come after loadRuns, since the test needs the known runs. A tab is closed when either
    // its job or its run is missing.
    for (const DrawerPort::JobTab &tab : drawer.jobTabs()) {
        if (!jobs.hasJob(tab.jobId) || !jobs.hasRun(tab.runId)) {
            drawer.closeTab(tab.tabId);
        }
    }
    drawer.closeUnopenableChangesTabs();
    jobs.startScheduler();
    m_neighbours.telemetry->recordLaunchPhase(QStringLiteral("app_state_load_completed"));
}

void AppState::notifyRunAutomaticallyTurnedOff(const Job &job, const JobAction &action,
                                               JobRunAutomaticallyTurnOff reason,
                                               const std::optional<QUuid> &runId) const
{
    // The return type is spelled out so that the lambda hands on a reference; without it the
    // settings would be returned as a copy.
    RunAutomaticallyOffNotifier([this]() -> const Configuration::Settings & { return settings(); },
                                m_jobNotificationHooks.centre)
        .notify(job, action, reason, runId);
}

// Filters the stored workspaces by the running marks and keeps their order. A service without a
// mark counts as not running, and a mark whose service has gone is ignored. Workspaces with
// nothing marked are left out, so an empty list means there is nothing to resume: with 2 of 3
// services marked in one workspace and none in another, the result is one group of two.
QList<AppState::ResumeGroup> AppState::servicesToResume() const
{
    const QMap<QUuid, bool> running = m_configManager->transientState().projectRunningState;
    QList<ResumeGroup> groups;
    for (const Workspace &workspace : storedWorkspaces()) {
        QList<Service> services;
        for (const Service &service : workspace.projects) {
            if (running.value(service.id, false)) {
                services.append(service);
            }
        }
        if (!services.isEmpty()) {
            groups.append(ResumeGroup{workspace, services});
        }
    }
    return groups;
}

// Takes the groups by value because it suspends at the gate before reading them; a reference could
// outlive the caller's list.
QCoro::Task<> AppState::resumeServices(QList<ResumeGroup> groups)
{
    // The load's resume and the sheet's never run side by side.
    AsyncGate::Hold hold = co_await m_resumeGate.enter();
    QList<Service> services;
    for (const ResumeGroup &group : groups) {
        // Flattens the groups in order: services a and b in one workspace and c in the next become
        // a, b, c for the scheduler.
        services.append(group.projects);
    }
    ResumeScheduler scheduler(*this);
    co_await scheduler.run(services);
}

// Works on a copy of the offered groups, as the stored ones may change during the wait. The offer
// is withdrawn only after the resume has finished, and only if the state is still there.
QCoro::Task<> AppState::resumePreviousSession()
{
    if (!m_resumeStore->pendingResumeData()) {
        co_return;
    }
    const QList<ResumeGroup> groups = *m_resumeStore->pendingResumeData();
    QPointer<AppState> alive(this);
    co_await resumeServices(groups);
    if (alive) {
        m_resumeStore->setPendingResumeData(std::nullopt);
    }
}

// Without rememberChoice the preference stays as it was and only this offer is dropped. With it,
// neverResume is stored and later loads no longer ask.
void AppState::skipResume(bool rememberChoice)
{
    if (rememberChoice) {
        Configuration::Settings settings = this->settings();
        settings.sessionResumePreference = Configuration::SessionResumePreference::neverResume;
        updateSettings(settings);
    }
    clearRememberedRunningState();
    m_resumeStore->setPendingResumeData(std::nullopt);
}

// Clears the marks in memory first, then on disk when there is a folder storage. Changes a copy
// and puts it back whole, so the other transient values are kept.
void AppState::clearRememberedRunningState()
{
    TransientState state = m_configManager->transientState();
    state.projectRunningState.clear();
    m_configManager->setTransientState(state);
    if (FolderStorageManager *folder = m_configManager->folderStorage()) {
        try {
            folder->saveTransientState(state); // at once: a crash right after resumes nothing
        } catch (const std::exception &) {
            // The next debounced save writes it.
        }
    }
}

} // namespace bramblet
