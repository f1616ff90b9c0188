/*
 * Turns live application state into figures for two analytics reports. followLoad ties them to
 * store signals, and both report methods test the stores again themselves, so they can be called
 * at other times too. The daily report hands over callbacks that read the usage tracker on demand.
 * The snapshot is a coroutine that loads the boards one by one and then has snapshotFigures count
 * the rest in a single synchronous pass. Whatever may disappear between callbacks or suspensions
 * is held in a QPointer and tested before use.
 */
#include "shell/ShellAnalyticsReports.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "config/ConfigurationManager.h"
#include "metrics/UsageMetricsStore.h"
#include "metrics/UsageMetricsTracker.h"
#include "model/ThemeDefinition.h"
#include "state/FloatingPaneManager.h"
#include "state/LayoutStore.h"
#include "state/ResumeStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsReports.h"

#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Copies one day's bucket field by field. The exception is activeHours, which is the number of
// entries in hourlyActivity and not a duration: entries for three different hours give 3, however
// long each lasted.
UsageDayFigures usageDayFigures(const UsageMetricsDailyBucket &bucket)
{
    UsageDayFigures day;
    day.eventCount = bucket.eventCount;
    day.activeSeconds = bucket.activeSeconds;
    day.backgroundSeconds = bucket.backgroundSeconds;
    day.appLaunches = bucket.appLaunches;
    day.activeHours = bucket.hourlyActivity.size();
    day.userServiceStarts = bucket.userServiceStarts;
    day.workspaceStarts = bucket.workspaceStarts;
    day.agentSessionsStarted = bucket.agentSessionsStarted;
    day.agentSessionsResumed = bucket.agentSessionsResumed;
    day.peakRunningAgents = bucket.peakRunningAgents;
    day.quickActions = bucket.quickActions;
    day.linkOpensInternal = bucket.linkOpensInternal;
    day.linkOpensExternal = bucket.linkOpensExternal;
    day.apiAgentCalls = bucket.apiAgentCalls;
    day.apiBrowserCalls = bucket.apiBrowserCalls;
    day.apiDeviceCalls = bucket.apiDeviceCalls;
    day.apiJobCalls = bucket.apiJobCalls;
    day.apiOtherCalls = bucket.apiOtherCalls;
    return day;
}

} // namespace

// Keeps a reference to the state, which therefore has to outlive this object. The functions in the
// sources may be empty and are tested before each call.
ShellAnalyticsReports::ShellAnalyticsReports(AppState &state, Sources sources, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_sources(std::move(sources))
{}

// Call once per object: a second call would connect both signals again, and each later signal
// would then run its handler twice.
void ShellAnalyticsReports::followLoad()
{
    connect(&workspaceStoreOf(m_state), &WorkspaceStore::loadFlagsChanged, this, [this] {
        if (m_reportedLoad || !workspaceStoreOf(m_state).hasCompletedInitialLoad()) {
            return;
        }
        // The flags signal can arrive again after the load, so this latch lets the handler report
        // a single time. It is set before the report, so a signal raised from within the report
        // finds it already set.
        m_reportedLoad = true;
        reportDailyUsage(QDateTime::currentDateTime());
    });
    // Fires on both the start and the end of a resume; the test lets only the end through.
    connect(&resumeStoreOf(m_state), &ResumeStore::resumingChanged, this, [this] {
        if (!resumeStoreOf(m_state).isResumingProjects()) {
            reportStateSnapshot(QDateTime::currentDateTime());
        }
    });
}

void ShellAnalyticsReports::reportDailyUsage(const QDateTime &now)
{
    if (!workspaceStoreOf(m_state).hasCompletedInitialLoad()) {
        return;
    }
    UsageMetricsTracker *tracker = m_sources.usage ? m_sources.usage() : nullptr;
    if (tracker) {
        // Also while analytics is off: the peak is the usage statistics' own figure.
        const qint64 running = neighboursOf(m_state).sessions ? neighboursOf(m_state).sessions->runningAgentCount() : 0;
        tracker->recordPeakRunningAgents(running, now);
    }
    DailyUsageSources sources;
    // With no tracker this pointer is null from the start: the checkpoint then does nothing and
    // each day is answered with nullopt, but the report is still handed on.
    QPointer<UsageMetricsTracker> alive(tracker);
    sources.checkpoint = [alive, now] {
        if (alive) {
            alive->checkpoint(now);
        }
    };
    sources.day = [alive](const QString &key) -> std::optional<UsageDayFigures> {
        if (!alive) {
            return std::nullopt;
        }
        // Looked up afresh at each call, so a day asked for after the checkpoint is read from the
        // tracker's current rollups.
        const auto &days = alive->store().rollups().dailyBuckets;
        const auto it = days.constFind(key);
        if (it == days.cend()) {
            // No bucket for the key is told apart from a bucket whose figures are zero.
            return std::nullopt;
        }
        return usageDayFigures(*it);
    };
    Analytics::shared().reportDailyUsage(now, sources);
}

void ShellAnalyticsReports::reportStateSnapshot(const QDateTime &now)
{
    if (!workspaceStoreOf(m_state).hasCompletedInitialLoad() || resumeStoreOf(m_state).isResumingProjects()) {
        return;
    }
    // Claimed after the load and resume tests, so a call that comes too early returns without
    // having made a claim.
    if (!Analytics::shared().claimStateSnapshot(now)) {
        return;
    }
    // The boards are loaded one after another; the rest is counted once the last one is in.
    [](QPointer<ShellAnalyticsReports> self, QList<QUuid> workspaces) -> QCoro::Task<> {
        // The lambda captures nothing on purpose: its closure is a temporary that is gone after
        // the first suspension, while parameters are kept in the coroutine's own frame. The ids
        // are a copy too, so workspaces may be added or removed while boards load.
        qint64 openTasks = 0;
        qint64 columns = 0;
        for (const QUuid &id : workspaces) {
            // Tested in each round, because this object can be destroyed while a board is loading.
            if (!self) {
                co_return;
            }
            QPointer<KanbanBoardStore> store = configManagerOf(self->m_state).kanbanBoardStore(id);
            if (!store) {
                continue;
            }
            co_await store->loadBoard();
            // The store can vanish during its own load. Its board is then left out and the loop
            // goes on with the next workspace.
            if (!store) {
                continue;
            }
            if (const std::optional<KanbanBoard> board = store->cachedBoard()) {
                // Cards are summed over the boards, while columns keep the largest board's count.
                // Boards with 4 cards in 3 columns and 6 cards in 5 columns give 10 tasks and 5
                // columns.
                openTasks += board->cards.size();
                columns = std::max<qint64>(columns, board->columns.size());
            }
        }
        if (!self) {
            co_return;
        }
        Analytics::shared().track(QStringLiteral("state_snapshot"),
                                  analyticsreports::stateSnapshotProperties(self->snapshotFigures(openTasks, columns)));
    }(this, [this] {
        // Runs at once, before the coroutine starts, and supplies its second argument.
        QList<QUuid> ids;
        for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
            ids.append(workspace.id);
        }
        return ids;
    }());
}

// Counts synchronously from the stores and changes nothing in them. The two board counts are
// passed in because they need loading first.
StateSnapshotFigures ShellAnalyticsReports::snapshotFigures(qint64 openTasks, qint64 kanbanColumns) const
{
    StateSnapshotFigures f;
    const Configuration::Settings &settings = settingsStoreOf(m_state).settings();
    const HarnessRegistry &harnesses = HarnessRegistry::shared();
    const QList<Workspace> &workspaces = workspaceStoreOf(m_state).workspaces();
    f.workspaces = workspaces.size();
    // Filled in the workspace loop and needed complete by the pane loop below, which counts a
    // service pane only when its id is in here.
    QSet<QUuid> serviceIds;
    for (const Workspace &workspace : workspaces) {
        f.folders += workspace.folders.size();
        f.services += workspace.projects.size();
        // Quick commands and log patterns are gathered at several levels into one sum: the
        // workspace's own, those of each service, and for log patterns also the ones in the
        // notification settings.
        f.quickCommands += workspace.quickCommands.size();
        f.logPatterns += workspace.logPatterns.size();
        for (const Service &service : workspace.projects) {
            serviceIds.insert(service.id);
            f.quickCommands += service.quickCommands.size();
            f.links += service.links.size();
            f.logPatterns += service.logPatterns.size();
        }
        for (const Job &job : workspace.jobs) {
            ++f.jobs;
            // Scheduled jobs are a subset of enabled ones. Of three jobs with two switched on, one
            // of them manual, this gives 3 jobs, 2 enabled and 1 scheduled.
            if (job.isScheduleOn) {
                ++f.enabledJobs;
                if (job.schedule.kind() != JobSchedule::Kind::manual) {
                    ++f.scheduledJobs;
                }
            }
        }
    }
    f.logPatterns += settings.notifications.logPatterns.size();
    const QList<Layout> &views = layoutStoreOf(m_state).layouts();
    f.views = views.size();
    for (const Layout &view : views) {
        const QList<LayoutNode::PanelNode> panes = view.root.allPanels();
        // The largest number of panes in one view, not a total: views with 2 and 5 panes give 5.
        f.maxPanesInView = std::max<qint64>(f.maxPanesInView, panes.size());
        for (const LayoutNode::PanelNode &pane : panes) {
            if (const auto *project = pane.content.asProject()) {
                // An empty pane names no service.
                if (serviceIds.contains(project->id)) {
                    ++f.servicePanes;
                }
            } else if (pane.content.asBrowser()) {
                ++f.browserPanes;
            } else if (pane.content.asDevice()) {
                ++f.devicePanes;
            } else if (const auto *agent = pane.content.asAgent()) {
                // A harness that names no program is a plain terminal; an unknown one counts as an agent.
                const std::optional<HarnessDefinition> definition = harnesses.definition(agent->agentType.id());
                if (definition && definition->binary.isEmpty()) {
                    ++f.terminalPanes;
                } else {
                    ++f.agentPanes;
                }
            }
        }
    }
    if (const auto &sessions = neighboursOf(m_state).sessions) {
        for (const AgentSession &session : std::as_const(sessions->agentSessions)) {
            const QString kind = AgentTypeInfo::analyticsKind(session.agentType, harnesses);
            // Shell sessions are skipped, so they appear in none of the four session counts.
            if (kind == u"shell") {
                continue;
            }
            if (kind == u"claude") {
                ++f.claudeSessions;
            } else if (kind == u"codex") {
                ++f.codexSessions;
            } else if (kind == u"custom") {
                ++f.customHarnessSessions;
            } else {
                ++f.otherBuiltinSessions;
            }
        }
    }
    // Counts the harnesses the user has defined, whether or not a session uses them;
    // customHarnessSessions above counts sessions.
    for (const HarnessDefinition &definition : harnesses.sortedDefinitions()) {
        if (harnesses.isUserDefined(definition.id)) {
            ++f.customHarnesses;
        }
    }
    f.openJobItems = m_sources.openJobItems ? m_sources.openJobItems() : 0;
    f.openTasks = openTasks;
    f.kanbanColumns = kanbanColumns;
    f.focusViews = settings.focusLayoutIds.size();
    const AgentLaunchSettings &launch = settings.agentLaunchDefaults;
    // A single non-empty value or override, for either tool, is enough.
    f.customAgentLaunchDefaults = !launch.claude.values.isEmpty() || !launch.claude.advancedOverride.isEmpty() ||
        !launch.codex.values.isEmpty() || !launch.codex.advancedOverride.isEmpty();
    f.mcpEnabled = settings.mcp.enabled;
    // True for an id that matches no built-in theme, so also for one that can't be found in the
    // custom themes. The appearance below then falls back to the graphite theme.
    f.usesCustomTheme = std::none_of(ThemeDefinition::builtIns().cbegin(), ThemeDefinition::builtIns().cend(),
                                     [&](const ThemeDefinition &theme) { return theme.id == settings.theme; });
    f.lightAppearance =
        ThemeDefinition::lookup(settings.theme, settings.customThemes).value_or(ThemeDefinition::graphite()).isLight();
    f.usesWorktrees = settings.experimental.worktrees;
    f.hasFloatingWindow = !floatingPanelManagerOf(m_state).detachedPanels().isEmpty();
    f.voiceConfigured = settings.voice.whisperMethod.has_value();
    f.pomodoroConfigured = settings.pomodoro.enabled;
    f.menuBarMode = enumText(settings.menuBarIconMode);
    f.sessionResumePreference = enumText(settings.sessionResumePreference);
    f.gitSyncEnabled = settings.gitSync.enabled;
    f.notificationsEnabled = settings.notifications.enabled;
    f.launchAtLogin = m_sources.launchAtLogin && m_sources.launchAtLogin();
    f.shellPath = settings.shellPath;
    return f;
}

} // namespace bramblet
