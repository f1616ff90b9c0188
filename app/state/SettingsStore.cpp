/*
 * Turns one changed settings value into the calls that bring the rest of the application in line
 * with it. updateSettings compares the published value with the requested one, publishes the
 * normalised result through setSettings, then goes through the dependent parts and saves. Starting
 * the API server and moving services home are queued for a later turn of the event loop. The small
 * edits copy m_settings, change the copy and hand it back, so followers see a finished value and
 * no half-made edit.
 */
#include "state/SettingsStore.h"

#include "model/LogLineLimits.h"
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateRecords.h"
#include "telemetry/TelemetryConsent.h"

#include <QDir>
#include <QPointer>

namespace bramblet {

namespace {

const QString kAnalyticsEnabledKey = QStringLiteral("dev.bramblet.analytics.enabled");

} // namespace

// The theme source is seeded from the default settings, so the first setSettings applies a theme
// only when its source differs from the defaults.
SettingsStore::SettingsStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_lastThemeSource(std::make_unique<ThemeSource>(ThemeSource::of(m_settings)))
{}

// Defined here because ThemeSource is only forward declared in the header, and the unique_ptr
// needs the complete type to delete it.
SettingsStore::~SettingsStore() = default;

void SettingsStore::setSettings(Configuration::Settings settings)
{
    m_settings = std::move(settings);
    // The synchronous followers work on the new value only.
    const ThemeSource source = ThemeSource::of(m_settings);
    const bool worktrees = m_settings.experimental.worktrees;
    Q_EMIT settingsChanged();
    // The new source is stored before applyTheme runs, so settings published again while the theme
    // is being applied are compared with the new source and do not apply it twice.
    if (source != *m_lastThemeSource) {
        *m_lastThemeSource = source;
        m_state.applyTheme(source);
    }
    if (worktrees != m_lastWorktreesFlag) {
        m_lastWorktreesFlag = worktrees;
        m_state.neighbours().worktrees->setEnabled(worktrees);
    }
}

// Calls setEnabled without comparing. setSettings alone would not do for a first call: the
// remembered flag starts false, so settings that also say false would tell the worktrees nothing.
void SettingsStore::applyWorktreesSwitch()
{
    m_lastWorktreesFlag = m_settings.experimental.worktrees;
    m_state.neighbours().worktrees->setEnabled(m_lastWorktreesFlag);
}

void SettingsStore::setTheme(const ThemeColors &theme)
{
    if (theme == m_theme) {
        return;
    }
    m_theme = theme;
    Q_EMIT themeChanged();
}

void SettingsStore::updateSettings(Configuration::Settings settings, const QString &featureSource)
{
    // next is the working copy. A startup concurrency of 0 becomes 1 and one of 12 becomes 8, and
    // the steps below use these corrected values, not the requested ones.
    Configuration::Settings next = std::move(settings);
    // Must be a copy: setSettings replaces m_settings halfway down, and the later steps still
    // compare against the value from before.
    const Configuration::Settings old = m_settings;
    const StateNeighbours &neighbours = m_state.neighbours();
    QSettings &userDefaults = m_state.userDefaults();
    ConfigurationManager &configManager = m_state.configManager();

    // 1. Normalise.
    next.resumeStartupConcurrency = std::clamp<qint64>(next.resumeStartupConcurrency, 1, 8);
    next.pomodoro = next.pomodoro.normalized();
    // The log buffers take a count from nothing up to their limit.
    next.maxLogsPerProject = std::clamp(next.maxLogsPerProject, minimumLogLinesKept, maximumLogLinesKept);

    // 3. Services that run from worktree folders go home when worktrees are switched off.
    QList<QUuid> movingHome;
    if (old.experimental.worktrees && !next.experimental.worktrees) {
        // Collected before setSettings switches the worktree tracking off, while
        // effectiveWorkingDirectory is still asked under the old settings.
        for (const Service &service : m_state.allServices()) {
            if (m_state.effectiveWorkingDirectory(service) != service.workingDirectory) {
                movingHome.append(service.id);
            }
        }
    }

    // 4. Connecting agents counts as a guide step the first time.
    if (next.mcp.enabled && !old.mcp.enabled && !next.guide.completedTasks.contains(GuideTask::connectAgents)) {
        // Put into next before it is published and saved, so one update carries both the switch
        // and the guide step. Switching the server off and on again sends no second event.
        next.guide.completedTasks.insert(GuideTask::connectAgents);
        neighbours.telemetry->track(QStringLiteral("guide_task_completed"),
                                    {{QStringLiteral("task"), QStringLiteral("connectAgents")}});
    }

    // 5. Theme changes are counted.
    if (next.theme != old.theme || next.themeAssignments.workspaces != old.themeAssignments.workspaces ||
        next.themeAssignments.views != old.themeAssignments.views) {
        // Editing the colours of a custom theme does not count here; only the chosen theme and the
        // workspace and view assignments are compared.
        neighbours.telemetry->trackFeatureUse(QStringLiteral("themeChanged"), featureSource);
    }

    // 6. Publish.
    setSettings(next);

    // 7.-12. The running parts.
    if (neighbours.voice->isAttached()) {
        neighbours.voice->applyVoiceSettings(next.voice);
    }
    JobPort &jobs = *neighbours.jobs;
    // Read before the new limit replaces it. Going from 2 to 4 runs starts queued ones at once;
    // going from 4 to 2 only sets the limit.
    const qint64 previousRuns = jobs.maxConcurrentRuns();
    jobs.setMaxConcurrentRuns(next.jobs.maxConcurrentRuns);
    if (previousRuns < next.jobs.maxConcurrentRuns) {
        jobs.startQueuedRuns();
    }
    jobs.configure(next.experimental.worktrees, next.jobs.effectiveCodeFilePatterns(), next.jobs.dailyAutomaticLimit);
    neighbours.terminals->setUsesBrandIcons(next.showAgentBrandIcons);
    if (neighbours.terminals->userQuickActions != next.agentQuickActions) {
        neighbours.terminals->setUserQuickActions(next.agentQuickActions);
    }
    // Analytics goes on only by the person's own choice on this computer: a switch in the
    // interface records it here; a value that arrives any other way (an agent, the API) does not.
    const bool analyticsBefore = consent::analyticsAllowed(userDefaults, old.analyticsEnabled);
    if (next.analyticsEnabled != old.analyticsEnabled && featureSource == u"ui") {
        consent::recordAnalyticsChoice(userDefaults, next.analyticsEnabled);
    }
    const bool analyticsAfter = consent::analyticsAllowed(userDefaults, next.analyticsEnabled);
    // Written on each update whatever its source, unlike the recorded choice: this is the value of
    // the setting, not the person's consent.
    userDefaults.setValue(kAnalyticsEnabledKey, next.analyticsEnabled);
    if (analyticsAfter && !analyticsBefore) {
        neighbours.telemetry->installProviders();
    } else if (!analyticsAfter && analyticsBefore) {
        neighbours.telemetry->disable();
    }
    neighbours.pomodoro->updateSettings(next.pomodoro);

    // 13. Persist.
    configManager.updateSettings(next);

    // 14.-17. The configuration folder of metrics and profiler; the memory log follows the
    // settings by itself (MemoryNoticeStore).
    const QString folder = configManager.folderStorage() ? configManager.folderStorage()->configFolderPath()
                                                         : QDir::cleanPath(expandTilde(next.configFolderPath));
    // Both get the same path: that of the folder storage when the manager has one, otherwise the
    // configured path with its tilde expanded and cleaned.
    neighbours.metrics->setConfigFolder(folder);
    neighbours.metrics->setProfilerConfigFolder(folder);
    // The queued calls below run after this method has returned; the guarded pointer turns null if
    // the store is gone by then.
    QPointer<SettingsStore> self(this);

    // 18. The HTTP API server follows its switch and port.
    if (next.mcp.enabled) {
        // Only a server newly switched on or given another port is started. An update that leaves
        // the switch on and the port at, say, 8080 does not touch it.
        if (!(old.mcp.enabled && old.mcp.port == next.mcp.port)) {
            QMetaObject::invokeMethod(
                this,
                [self]() -> void {
                    if (self) {
                        self->m_state.neighbours().pieces->startAPIServer(self->m_state);
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (old.mcp.enabled) {
        neighbours.pieces->stopAPIServer(m_state);
    }

    // 19.-20. Run-folder records; services leaving worktrees restart at home.
    if (!m_settings.experimental.worktrees) {
        // A copy of the keys, since the loop removes entries from the map they come from.
        const QList<QUuid> keys = configManager.transientState().serviceRunFolders.keys();
        for (const QUuid &key : keys) {
            // Services about to move home keep their record here; the queued
            // runServicesFromFolders call below deals with them.
            if (!movingHome.contains(key)) {
                m_state.modifyTransientState([key](TransientState &state) { state.serviceRunFolders.remove(key); });
            }
        }
    }
    if (!movingHome.isEmpty()) {
        QMap<QUuid, QString> home;
        for (const QUuid &id : movingHome) {
            home.insert(id, QString());
        }
        // Queued, so the services move only after the settings are published and saved and the log
        // capacity is set.
        QMetaObject::invokeMethod(
            this,
            [self, home] {
                if (self) {
                    QCoro::connect(self->m_state.runServicesFromFolders(home), self.data(), [] {});
                }
            },
            Qt::QueuedConnection);
    }

    // 21. Log capacity.
    if (old.maxLogsPerProject != next.maxLogsPerProject) {
        // The comparison uses the clamped count: with the old value already at the upper limit,
        // asking for more lines changes nothing.
        m_state.serviceRunStore().applyLogCapacity(next.maxLogsPerProject);
    }
}

// A theme with a known id is replaced where it stands in the list, so its position is kept; an
// unknown id is appended.
void SettingsStore::saveCustomTheme(const ThemeDefinition &theme)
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

// The theme, its workspace and view assignments and its use as the current theme go in one update,
// so followers are not shown settings that still point to the deleted id. If it was in use,
// "graphite" takes its place.
void SettingsStore::deleteCustomTheme(const QString &themeId)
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

void SettingsStore::setPomodoroVisualStyle(PomodoroVisualStyle style)
{
    if (m_settings.pomodoro.visualStyle == style) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.pomodoro.visualStyle = style;
    updateSettings(settings);
}

// Publishes and saves directly: the display mode concerns none of the parts that updateSettings
// would go through.
void SettingsStore::setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode)
{
    if (m_settings.systemMetricsDisplayMode == mode) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.systemMetricsDisplayMode = mode;
    setSettings(settings);
    m_state.configManager().updateSettings(settings);
}

void SettingsStore::recordMailingListSubscription(const QString &email)
{
    Configuration::Settings settings = m_settings;
    settings.mailingList.subscribed = true;
    settings.mailingList.subscribedEmail = email;
    settings.mailingList.bannerDismissed = true;
    // Set before the settings are published, so a follower that asks shouldShowMailingListBanner
    // on settingsChanged already gets the thanks.
    m_state.interfaceFlagStore().setShowsMailingListThanks(true);
    updateSettings(settings);
}

void SettingsStore::dismissMailingListBanner()
{
    // Cleared before the early return: after a subscription bannerDismissed is already true, and
    // this flag alone keeps the banner up.
    m_state.interfaceFlagStore().setShowsMailingListThanks(false);
    if (m_settings.mailingList.bannerDismissed) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.mailingList.bannerDismissed = true;
    updateSettings(settings);
}

// The order of the tests matters. Right after a subscription, subscribed and bannerDismissed are
// both true, yet the thanks flag is tested first and shows the banner; once that flag is cleared,
// the subscribed test hides it.
bool SettingsStore::shouldShowMailingListBanner() const
{
    if (!m_settings.guide.didCloseGuide || m_state.neighbours().drawer->isGuideOpen()) {
        return false;
    }
    if (m_state.interfaceFlagStore().showsMailingListThanks()) {
        return true;
    }
    if (m_settings.mailingList.subscribed) {
        return false;
    }
    return !m_settings.mailingList.bannerDismissed;
}

void SettingsStore::completeGuideTask(GuideTask task)
{
    // The pieces are asked first, even for a task already done; when they answer true, nothing is
    // stored or counted here.
    if (m_state.neighbours().pieces->completeGuideTask(m_state, task) ||
        m_settings.guide.completedTasks.contains(task)) {
        return;
    }
    Configuration::Settings settings = m_settings;
    settings.guide.completedTasks.insert(task);
    setSettings(settings);
    // Saves the one task instead of the whole settings, and so goes around updateSettings and its
    // fan-out.
    m_state.configManager().saveGuideTaskCompleted(task);
    m_state.neighbours().telemetry->track(QStringLiteral("guide_task_completed"),
                                          {{QStringLiteral("task"), task.id()}});
}

} // namespace bramblet
