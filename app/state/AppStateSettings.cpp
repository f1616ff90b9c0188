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

void AppState::updateSettings(Configuration::Settings settings, const QString &featureSource)
{
    m_settingsStore->updateSettings(std::move(settings), featureSource);
}

void AppState::setSettings(Configuration::Settings settings)
{
    m_settingsStore->setSettings(std::move(settings));
}

void AppState::saveCustomTheme(const ThemeDefinition &theme)
{
    Configuration::Settings settings = this->settings();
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
    Configuration::Settings settings = this->settings();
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
    if (settings().pomodoro.visualStyle == style) {
        return;
    }
    Configuration::Settings settings = this->settings();
    settings.pomodoro.visualStyle = style;
    updateSettings(settings);
}

void AppState::setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode)
{
    if (settings().systemMetricsDisplayMode == mode) {
        return;
    }
    Configuration::Settings settings = this->settings();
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
    Configuration::Settings settings = this->settings();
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
    Configuration::Settings settings = this->settings();
    settings.mailingList.subscribed = true;
    settings.mailingList.subscribedEmail = email;
    settings.mailingList.bannerDismissed = true;
    m_interfaceFlagStore->setShowsMailingListThanks(true);
    updateSettings(settings);
}

void AppState::dismissMailingListBanner()
{
    m_interfaceFlagStore->setShowsMailingListThanks(false);
    if (settings().mailingList.bannerDismissed) {
        return;
    }
    Configuration::Settings settings = this->settings();
    settings.mailingList.bannerDismissed = true;
    updateSettings(settings);
}

bool AppState::shouldShowMailingListBanner() const
{
    if (!settings().guide.didCloseGuide || m_neighbours.drawer->isGuideOpen()) {
        return false;
    }
    if (m_interfaceFlagStore->showsMailingListThanks()) {
        return true;
    }
    if (settings().mailingList.subscribed) {
        return false;
    }
    return !settings().mailingList.bannerDismissed;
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
    if (m_neighbours.pieces->completeGuideTask(*this, task) || settings().guide.completedTasks.contains(task)) {
        return;
    }
    Configuration::Settings settings = this->settings();
    settings.guide.completedTasks.insert(task);
    setSettings(settings);
    m_configManager->saveGuideTaskCompleted(task);
    m_neighbours.telemetry->track(QStringLiteral("guide_task_completed"), {{QStringLiteral("task"), task.id()}});
}

} // namespace bramblet
