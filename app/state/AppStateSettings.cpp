// The one door for changed settings (the fan-out to every running part), the small setters built
// on it, and clearing logs.

#include "state/AppState.h"
#include "state/SelectionStore.h"

#include "model/Log.h"
#include "model/LogLineLimits.h"
#include "state/InterfaceFlagStore.h"
#include "state/ServiceRunStore.h"
#include "telemetry/TelemetryConsent.h"

#include <QDir>
#include <QPointer>

namespace bramblet {

namespace {

const QString kAnalyticsEnabledKey = QStringLiteral("dev.bramblet.analytics.enabled");

} // namespace

void AppState::updateSettings(Configuration::Settings settings, const QString &featureSource)
{
    Configuration::Settings next = std::move(settings);
    const Configuration::Settings old = m_settings;

    // 1. Normalise.
    next.resumeStartupConcurrency = std::clamp<qint64>(next.resumeStartupConcurrency, 1, 8);
    next.pomodoro = next.pomodoro.normalized();
    // The log buffers take a count from nothing up to their limit.
    next.maxLogsPerProject = std::clamp(next.maxLogsPerProject, minimumLogLinesKept, maximumLogLinesKept);

    // 3. Services that run from worktree folders go home when worktrees are switched off.
    QList<QUuid> movingHome;
    if (old.experimental.worktrees && !next.experimental.worktrees) {
        for (const Service &service : allServices()) {
            if (effectiveWorkingDirectory(service) != service.workingDirectory) {
                movingHome.append(service.id);
            }
        }
    }

    // 4. Connecting agents counts as a guide step the first time.
    if (next.mcp.enabled && !old.mcp.enabled && !next.guide.completedTasks.contains(GuideTask::connectAgents)) {
        next.guide.completedTasks.insert(GuideTask::connectAgents);
        m_neighbours.telemetry->track(QStringLiteral("guide_task_completed"),
                                      {{QStringLiteral("task"), QStringLiteral("connectAgents")}});
    }

    // 5. Theme changes are counted.
    if (next.theme != old.theme || next.themeAssignments.workspaces != old.themeAssignments.workspaces ||
        next.themeAssignments.views != old.themeAssignments.views) {
        m_neighbours.telemetry->trackFeatureUse(QStringLiteral("themeChanged"), featureSource);
    }

    // 6. Publish.
    setSettings(next);

    // 7.-12. The running parts.
    if (m_neighbours.voice->isAttached()) {
        m_neighbours.voice->applyVoiceSettings(next.voice);
    }
    JobPort &jobs = *m_neighbours.jobs;
    const qint64 previousRuns = jobs.maxConcurrentRuns();
    jobs.setMaxConcurrentRuns(next.jobs.maxConcurrentRuns);
    if (previousRuns < next.jobs.maxConcurrentRuns) {
        jobs.startQueuedRuns();
    }
    jobs.configure(next.experimental.worktrees, next.jobs.effectiveCodeFilePatterns(), next.jobs.dailyAutomaticLimit);
    m_neighbours.terminals->setUsesBrandIcons(next.showAgentBrandIcons);
    if (m_neighbours.terminals->userQuickActions != next.agentQuickActions) {
        m_neighbours.terminals->setUserQuickActions(next.agentQuickActions);
    }
    // Analytics goes on only by the person's own choice on this computer: a switch in the
    // interface records it here; a value that arrives any other way (an agent, the API) does not.
    const bool analyticsBefore = consent::analyticsAllowed(*m_userDefaults, old.analyticsEnabled);
    if (next.analyticsEnabled != old.analyticsEnabled && featureSource == u"ui") {
        consent::recordAnalyticsChoice(*m_userDefaults, next.analyticsEnabled);
    }
    const bool analyticsAfter = consent::analyticsAllowed(*m_userDefaults, next.analyticsEnabled);
    m_userDefaults->setValue(kAnalyticsEnabledKey, next.analyticsEnabled);
    if (analyticsAfter && !analyticsBefore) {
        m_neighbours.telemetry->installProviders();
    } else if (!analyticsAfter && analyticsBefore) {
        m_neighbours.telemetry->disable();
    }
    m_neighbours.pomodoro->updateSettings(next.pomodoro);

    // 13. Persist.
    m_configManager->updateSettings(next);

    // 14.-17. The configuration folder of metrics, profiler and memory log.
    const QString folder = m_configManager->folderStorage() ? m_configManager->folderStorage()->configFolderPath()
                                                            : QDir::cleanPath(expandTilde(next.configFolderPath));
    m_neighbours.metrics->setConfigFolder(folder);
    m_neighbours.metrics->setProfilerConfigFolder(folder);
    QPointer<AppState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, folder] {
            if (self) {
                self->m_neighbours.metrics->setMemoryLogFile(folder + QStringLiteral("/metrics/memory.jsonl"));
            }
        },
        Qt::QueuedConnection);

    // 18. The HTTP API server follows its switch and port.
    if (next.mcp.enabled) {
        if (!(old.mcp.enabled && old.mcp.port == next.mcp.port)) {
            QMetaObject::invokeMethod(
                this,
                [self]() -> void {
                    if (self) {
                        self->m_neighbours.pieces->startAPIServer(*self);
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (old.mcp.enabled) {
        m_neighbours.pieces->stopAPIServer(*this);
    }

    // 19.-20. Run-folder records; services leaving worktrees restart at home.
    if (!m_settings.experimental.worktrees) {
        const QList<QUuid> keys = m_configManager->transientState().serviceRunFolders.keys();
        for (const QUuid &key : keys) {
            if (!movingHome.contains(key)) {
                modifyTransientState([key](TransientState &state) { state.serviceRunFolders.remove(key); });
            }
        }
    }
    if (!movingHome.isEmpty()) {
        QMap<QUuid, QString> home;
        for (const QUuid &id : movingHome) {
            home.insert(id, QString());
        }
        QMetaObject::invokeMethod(
            this,
            [self, home] {
                if (self) {
                    self->m_neighbours.layoutOps->runServicesFromFolders(home);
                }
            },
            Qt::QueuedConnection);
    }

    // 21. Log capacity.
    if (old.maxLogsPerProject != next.maxLogsPerProject) {
        m_serviceRunStore->applyLogCapacity(next.maxLogsPerProject);
    }
}

void AppState::saveCustomTheme(const ThemeDefinition &theme)
{
    Configuration::Settings settings = m_settings;
    auto it = std::find_if(settings.customThemes.begin(), settings.customThemes.end(),
                           [&](const ThemeDefinition &t) { return t.id == theme.id; });
    if (it != settings.customThemes.end()) {
        *it = theme;
    } else {
        settings.customThemes.append(theme);
    }
    updateSettings(settings);
}

void AppState::deleteCustomTheme(const QString &themeId)
{
    Configuration::Settings settings = m_settings;
    settings.customThemes.removeIf([&](const ThemeDefinition &t) { return t.id == themeId; });
    settings.themeAssignments.workspaces.removeIf([&](const auto &entry) { return entry.value() == themeId; });
    settings.themeAssignments.views.removeIf([&](const auto &entry) { return entry.value() == themeId; });
    if (settings.theme == themeId) {
        settings.theme = QStringLiteral("graphite");
    }
    updateSettings(settings);
}

void AppState::setPomodoroVisualStyle(PomodoroVisualStyle style)
{
    if (m_settings.pomodoro.visualStyle == style) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.pomodoro.visualStyle = style;
    updateSettings(settings);
}

void AppState::setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode)
{
    if (m_settings.systemMetricsDisplayMode == mode) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.systemMetricsDisplayMode = mode;
    setSettings(settings);
    m_configManager->updateSettings(settings);
}

void AppState::enableLiveAgentMetrics(const QList<QUuid> &sessionIds)
{
    const QSet<QUuid> unique(sessionIds.begin(), sessionIds.end());
    QSet<QString> types;
    for (const QUuid &id : unique) {
        if (const auto it = m_neighbours.sessions->agentSessions.constFind(id);
            it != m_neighbours.sessions->agentSessions.cend()) {
            types.insert(it->agentType.id());
        }
    }
    for (const QUuid &id : unique) {
        restartAgentSession(id);
    }
    if (types.isEmpty()) {
        return;
    }
    Configuration::Settings settings = m_settings;
    if (types.contains(QStringLiteral("claude"))) {
        settings.liveAgentMetrics.claude.state = LiveAgentMetricsSettings::State::active;
        settings.liveAgentMetrics.claude.lastUpdatedAt = QDateTime::currentDateTimeUtc();
        settings.liveAgentMetrics.claude.lastError = std::nullopt;
    }
    updateSettings(settings);
}

QCoro::Task<> AppState::connectLiveAgentMetrics()
{
    throw AgentMetricsError();
    co_return;
}

void AppState::recordMailingListSubscription(const QString &email)
{
    Configuration::Settings settings = m_settings;
    settings.mailingList.subscribed = true;
    settings.mailingList.subscribedEmail = email;
    settings.mailingList.bannerDismissed = true;
    m_interfaceFlagStore->setShowsMailingListThanks(true);
    updateSettings(settings);
}

void AppState::dismissMailingListBanner()
{
    m_interfaceFlagStore->setShowsMailingListThanks(false);
    if (m_settings.mailingList.bannerDismissed) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.mailingList.bannerDismissed = true;
    updateSettings(settings);
}

bool AppState::shouldShowMailingListBanner() const
{
    if (!m_settings.guide.didCloseGuide || m_neighbours.drawer->isGuideOpen()) {
        return false;
    }
    if (m_interfaceFlagStore->showsMailingListThanks()) {
        return true;
    }
    if (m_settings.mailingList.subscribed) {
        return false;
    }
    return !m_settings.mailingList.bannerDismissed;
}

void AppState::clearAllLogsInView()
{
    QList<QUuid> ids;
    if (const auto layout =
            m_selectionStore->selectedLayoutId() ? layoutWithId(*m_selectionStore->selectedLayoutId()) : std::nullopt) {
        ids = layout->root.projectIds();
    } else if (m_selectionStore->selectedProjectId()) {
        ids = {*m_selectionStore->selectedProjectId()};
    }
    for (const QUuid &id : ids) {
        if (LogBuffer *buffer = logBuffer(id)) {
            buffer->clear();
        }
    }
    if (!ids.isEmpty()) {
        m_neighbours.telemetry->track(QStringLiteral("all_logs_cleared"));
    }
}

void AppState::clearServiceLogs(const QUuid &serviceId)
{
    if (LogBuffer *buffer = logBuffer(serviceId)) {
        buffer->clear();
    }
    m_neighbours.telemetry->track(QStringLiteral("logs_cleared"));
}

bool AppState::clearActivePaneLogs(std::optional<QUuid> activeProjectId, std::optional<QUuid> activeAgentSessionId)
{
    if (activeProjectId) {
        if (ServiceViewModel *model = viewModel(*activeProjectId)) {
            model->logBuffer()->clear();
            return true;
        }
    }
    if (activeAgentSessionId) {
        if (m_neighbours.sessions->exitedAgentSessions.contains(*activeAgentSessionId)) {
            return false;
        }
        return m_neighbours.terminals->sendText(*activeAgentSessionId, QStringLiteral("\x0c"));
    }
    return false;
}

void AppState::completeGuideTask(GuideTask task)
{
    if (m_neighbours.pieces->completeGuideTask(*this, task) || m_settings.guide.completedTasks.contains(task)) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.guide.completedTasks.insert(task);
    setSettings(settings);
    m_configManager->saveGuideTaskCompleted(task);
    m_neighbours.telemetry->track(QStringLiteral("guide_task_completed"), {{QStringLiteral("task"), task.id()}});
}

} // namespace bramblet
