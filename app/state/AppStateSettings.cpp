// The settings' operations: forwarding to the settings store (which runs the fan-out and the small
// setters) and to the service run store (clearing logs), and the live agent metrics.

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

// Passes changes of the settings to the settings store and clearing of logs to the run store, so
// callers need only the application state. The one operation with steps of its own switches on
// live agent metrics: it restarts the given agent sessions and then records the metrics as active
// in a copy of the settings, which goes back through the same update path as other changes.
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
    m_settingsStore->saveCustomTheme(theme);
}

void AppState::deleteCustomTheme(const QString &themeId)
{
    m_settingsStore->deleteCustomTheme(themeId);
}

void AppState::setPomodoroVisualStyle(PomodoroVisualStyle style)
{
    m_settingsStore->setPomodoroVisualStyle(style);
}

void AppState::setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode)
{
    m_settingsStore->setSystemMetricsDisplayMode(mode);
}

// Restarts the given sessions and marks the metrics active for the agent types found among them.
// Repeated ids collapse in the set, so a session is restarted once.
void AppState::enableLiveAgentMetrics(const QList<QUuid> &sessionIds)
{
    const QSet<QUuid> unique(sessionIds.begin(), sessionIds.end());
    // The types are read before the restarts, since a restart may alter the session records. An id
    // without a record adds no type.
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
    // None of the ids had a session record, so there is no agent type to activate and the settings
    // stay untouched.
    if (types.isEmpty()) {
        return;
    }
    // The copy is taken after the restarts, so settings changed on the way are not overwritten by
    // an older copy.
    Configuration::Settings settings = this->settings();
    if (types.contains(QStringLiteral("claude"))) {
        settings.liveAgentMetrics.claude.state = LiveAgentMetricsSettings::State::active;
        settings.liveAgentMetrics.claude.lastUpdatedAt = QDateTime::currentDateTimeUtc();
        // Clearing the error along with the new time keeps an earlier failure from standing beside
        // the active state.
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
    m_settingsStore->recordMailingListSubscription(email);
}

void AppState::dismissMailingListBanner()
{
    m_settingsStore->dismissMailingListBanner();
}

bool AppState::shouldShowMailingListBanner() const
{
    return m_settingsStore->shouldShowMailingListBanner();
}

void AppState::clearAllLogsInView()
{
    m_serviceRunStore->clearAllLogsInView();
}

void AppState::clearServiceLogs(const QUuid &serviceId)
{
    m_serviceRunStore->clearServiceLogs(serviceId);
}

bool AppState::clearActivePaneLogs(std::optional<QUuid> activeProjectId, std::optional<QUuid> activeAgentSessionId)
{
    return m_serviceRunStore->clearActivePaneLogs(activeProjectId, activeAgentSessionId);
}

// Can arrive many times for the same task: serviceStateDidChange calls it on each report of a
// running service, even if the stored state did not change.
void AppState::completeGuideTask(GuideTask task)
{
    m_settingsStore->completeGuideTask(task);
}

} // namespace bramblet
