/*
 * Passes the state's telemetry calls on to two process-wide fronts, Analytics and CrashReporter,
 * and owns the crash client and memory-pressure source that serve the second. attach gives
 * analytics its settings and a source of counts, and keeps the settings for the crash tags, so it
 * belongs before crash reports are first turned on. The crash client is made at that first turning
 * on and kept through later switches, so the look back at the previous run happens once. Analytics
 * can outlive the state, so the source of counts holds weak pointers and copies.
 */
#include "shell/ShellTelemetry.h"

#include "agents/MemoryPressureSource.h"
#include "model/Log.h"
#include "shell/InstallIdentifier.h"
#include "state/LayoutStore.h"
#include "state/StartupValues.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/LocalCrashClient.h"
#include "telemetry/TelemetryBuildSettings.h"
#include "telemetry/TelemetryConsent.h"

#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace bramblet {

namespace {

// This run's identifier in crash reports: made once per process.
QString launchIdentifier()
{
    // A function-local static: each caller in this process gets the same value, and the next
    // launch makes a new one.
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return id;
}

} // namespace

// The connection has no receiver object, so it lasts as long as the source. The flag passed on is
// true for critical and false for warning.
void forwardMemoryPressureToCrashReports(MemoryPressureSource &source)
{
    QObject::connect(&source, &MemoryPressureSource::levelChanged, [](MemoryPressure level) {
        if (level != MemoryPressure::normal) {
            CrashReporter::shared().handleMemoryPressure(level == MemoryPressure::critical);
        }
    });
}

// The sentinel path is set here because the check of the previous session, made when crash reports
// first go on, needs it.
ShellTelemetry::ShellTelemetry()
    : m_startedAt(QDateTime::currentDateTimeUtc())
{
    // Written only while crash reports are on; a run that does not end cleanly leaves it behind.
    CrashReporter::shared().setSentinelPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                            QStringLiteral("/.session-active"));
}

ShellTelemetry::~ShellTelemetry()
{
    // The client exists only if crash reports were turned on during this run. The watchdog stops
    // first, so that a flush holding up this thread is not taken for a hang.
    if (m_crashClient) {
        // What is on its way gets a moment, never more than two seconds.
        m_crashClient->stopHangWatchdog();
        m_crashClient->flush(2000);
    }
}

void ShellTelemetry::attach(AppState &state)
{
    // A borrowed pointer, read again when the crash tags are made; the settings must still exist
    // then.
    m_defaults = &userDefaultsOf(state);
    Analytics &analytics = Analytics::shared();
    analytics.setDefaults(&userDefaultsOf(state));
    analytics.setBuild(bundleBuildNumber(), bundleVersionString());
    analytics.setServiceAddress(telemetrybuild::serviceAddress());
    // The function counts when it is called, not now, so the figures are current. It captures the
    // start time by value and does not refer to this object.
    analytics.setContextSource([workspaces = QPointer<WorkspaceStore>(&workspaceStoreOf(state)),
                                layouts = QPointer<LayoutStore>(&layoutStoreOf(state)),
                                sessions = std::weak_ptr<SessionStorePort>(neighboursOf(state).sessions),
                                started = m_startedAt] {
        AnalyticsContext context;
        context.sessionStartedAt = started;
        // The stores go with the state.
        if (!workspaces || !layouts) {
            // With either store gone the context carries the session start and otherwise its
            // initial values.
            return context;
        }
        context.workspaces = workspaces->workspaces().size();
        // Summed over the workspaces: two of them with 3 and 2 projects add 5 to services.
        for (const Workspace &workspace : workspaces->workspaces()) {
            context.services += workspace.projects.size();
            context.runningServices += workspace.runningServiceCount();
        }
        context.views = layouts->layouts().size();
        // The lock keeps the session store alive while it is asked; if it is already gone, the
        // agent count stays at its initial value.
        if (const std::shared_ptr<SessionStorePort> live = sessions.lock()) {
            context.runningAgents = live->runningAgentCount();
        }
        return context;
    });
}

void ShellTelemetry::track(const QString &event, const QMap<QString, QString> &properties)
{
    // Analytics takes variant values, so the text properties are rewrapped under the same keys.
    QVariantMap values;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        values.insert(it.key(), it.value());
    }
    Analytics::shared().track(event, values);
}

void ShellTelemetry::trackFeatureUse(const QString &feature, const QString &source)
{
    // The state names features as in code ("themeChanged"); analytics' own table reads them.
    Analytics::shared().track(QStringLiteral("feature_used"),
                              {{QStringLiteral("feature"), feature}, {QStringLiteral("source"), source}});
}

void ShellTelemetry::installProviders()
{
    std::shared_ptr<AnalyticsProvider> providers = makeAnalyticsProviders();
    if (!providers) {
        log(u"Analytics", u"Turned on, but this build sends analytics nowhere");
    } else {
        log(u"Analytics", u"On");
    }
    // A null result is handed on as well; only the log line differs.
    Analytics::shared().installProviders(std::move(providers));
}

void ShellTelemetry::disable()
{
    // Asked before disable() changes the answer, so the line is logged only on a real switch from
    // on to off. The stored data is cleared either way.
    if (Analytics::shared().isEnabled()) {
        log(u"Analytics", u"Off");
    }
    Analytics::shared().disable();
    clearStoredAnalyticsData();
}

// Can be called repeatedly. The first turning on makes the client, looks at the last run and sets
// the tags; later ones only restart the watchdog and sending, enable the reporter and set the
// launch context.
void ShellTelemetry::setCrashReportsEnabled(bool on)
{
    CrashReporter &reporter = CrashReporter::shared();
    if (!on) {
        reporter.setEnabled(false);
        // The client is stopped but kept, so turning reports on again does not collect the
        // previous crash a second time.
        if (m_crashClient) {
            m_crashClient->stopHangWatchdog();
            m_crashClient->setSending(false); // what waits is deleted
        }
        return;
    }
    // Nothing to send to in this build: crash reports stay off.
    const QString address = telemetrybuild::crashReportAddress();
    if (address.isEmpty()) {
        log(u"CrashReporter", u"Turned on, but this build sends crash reports nowhere");
        return;
    }
    // Both flags matter only when the client is made in this call: starting selects the one-time
    // steps below, and crashed carries what the old record said to the session check.
    bool starting = false;
    bool crashed = false;
    if (!m_crashClient) {
        LocalCrashClient::Options options;
        options.folder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash-reports");
        options.address = QUrl(address);
        // The filter is reached through shared() and captures nothing, so the client and the
        // reporter do not own each other in a circle.
        options.beforeSend = [](const QStringList &types) { return CrashReporter::shared().filterEvent(types); };
        m_crashClient = std::make_shared<LocalCrashClient>(options);
        // The record of the last run first: installing starts this run's.
        crashed = m_crashClient->collectPreviousCrash();
        m_crashClient->installFatalSignalHandlers();
        reporter.setClient(m_crashClient);
        starting = true;
    }
    m_crashClient->startHangWatchdog();
    m_crashClient->setSending(true);
    reporter.setEnabled(true);
    if (starting) {
        CrashReporter::BuildFacts facts;
        facts.version = bundleVersionString();
        facts.build = bundleBuildNumber();
        facts.launchId = launchIdentifier();
        facts.deviceIdHash = consent::deviceIdHash();
        facts.buildDate = appBuildDate();
        // Before attach there are no settings, and the install identifier and internal flag keep
        // their initial values.
        if (m_defaults) {
            facts.installId = installIdentifier(*m_defaults);
            facts.isInternal = Analytics::shared().isInternal();
        }
        reporter.applyTags(facts);
        // What the last run left behind, before this run's sentinel replaces it.
        reporter.checkPreviousSession(crashed);
        startMemoryPressureSource();
    }
    // Runs at each successful turning on, not just the first.
    reporter.setLaunchContext();
}

void ShellTelemetry::startMemoryPressureSource()
{
    // One source is enough: a second would report each pressure change twice.
    if (m_memoryPressure) {
        return;
    }
    // The kernel's pressure stall figures where it has them, else the share of memory available.
    m_memoryPressure = std::make_unique<MemoryPressureSource>();
    // Connected before the start, so a level reported straight away is not missed.
    forwardMemoryPressureToCrashReports(*m_memoryPressure);
    m_memoryPressure->start();
}

// Translates the state's figures into the reporter's own type; some names differ, such as
// agentKinds, which becomes harnessKinds.
void ShellTelemetry::recordMemoryFootprint(const MemoryFootprint &footprint)
{
    CrashContextSnapshot snapshot;
    snapshot.workspaceCount = footprint.workspaces;
    snapshot.serviceCount = footprint.services;
    snapshot.paneCount = footprint.panes;
    snapshot.runningAgentCount = footprint.runningAgents;
    snapshot.harnessKinds = footprint.agentKinds;
    snapshot.activePaneType = footprint.activePaneKind;
    CrashReporter::shared().recordMemoryFootprint(snapshot);
}

void ShellTelemetry::recordLaunchPhase(const QString &phase)
{
    CrashReporter &reporter = CrashReporter::shared();
    // This phase is passed on with the process start and the current time, so the reporter has
    // both ends of the launch. The early return keeps it from also being recorded as an ordinary
    // phase.
    if (phase == u"main_window_visible") {
        reporter.markMainWindowVisible(CrashReporter::processStartTime(), QDateTime::currentDateTimeUtc());
        return;
    }
    reporter.recordLaunchPhase(phase);
}

// Like the two methods below, this goes to analytics alone and leaves crash reports untouched.
void ShellTelemetry::recordInstallDate(const std::optional<QDate> &earlier, const QDateTime &now)
{
    Analytics::shared().recordInstallDate(earlier, now);
}

void ShellTelemetry::trackBuildChange(qint64 build)
{
    Analytics::shared().trackBuildChange(build);
}

void ShellTelemetry::reportFirstLaunch()
{
    Analytics::shared().reportFirstLaunch();
}

} // namespace bramblet
