#pragma once

// The one store of the application's agent sessions: every session by id, the sets its run state
// is derived from, the idle, unread and last-worked marks, and the single gate through which every
// conversation id reaches a session (by the trust of its source). Every change of a session is
// saved through the configuration manager; the unread marks and last-worked times are mirrored
// into its transient state. Terminals are made and destroyed through the terminal manager's narrow
// interface, so the store knows nothing of terminals. Main thread only.

#include "agents/AgentLaunchDiagnostic.h"
#include "agents/HarnessRegistry.h"
#include "config/TimerSource.h"
#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/CrashBreadcrumbCategory.h"
#include "model/EnumText.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class ConfigurationManager;
class PortReadiness;
struct TransientState;

enum class AgentRunState { running, resumed, waiting, paused, stopped };

// Why an agent started (AgentStartOrigin) and how long it ran (DurationBucket) are analytics'
// vocabulary (telemetry/AnalyticsVocabulary.h), as analytics name them ("view_switch", "5_15m").
inline QString analyticsText(AgentStartOrigin origin)
{
    return enumText(origin);
}

// Where a conversation id comes from; values below watcherPreferred are trusted.
enum class SessionIdSource {
    launchAssigned,
    envVerifiedReport,
    hookReport,
    terminalOutput,
    watcherPreferred,
    watcherDetected,
    mcpReport,
    httpApi,
};
// The source's name in log lines ("hook_report").
EnumNames<SessionIdSource> enumNames(SessionIdSource);
inline bool isTrusted(SessionIdSource source)
{
    return int(source) < int(SessionIdSource::watcherPreferred);
}

// What the store needs of the agent terminal manager.
class AgentTerminalLifecycle {
public:
    virtual ~AgentTerminalLifecycle();
    // Makes the session's terminal and launches its agent (resuming `sessionId` when set).
    virtual void createTerminal(const AgentSession &session) = 0;
    // Ends the process and forgets the terminal; an unknown id is fine.
    virtual void destroyTerminal(const QUuid &id) = 0;
};

// What the store needs of the browser manager, which owns the live web views of browser tabs.
class BrowserSessionHost {
public:
    virtual ~BrowserSessionHost();
    virtual void createBrowser(const BrowserSession &session) = 0;
    virtual void destroyBrowser(const QUuid &id) = 0;
    virtual bool hasWebView(const QUuid &id) const = 0;
    virtual bool isWebViewLoading(const QUuid &id) const = 0;
    // Whether the tab may stay without a browser until it is shown.
    virtual bool canSleepSession(const QUuid &id) const = 0;
    virtual void forgetScrollPosition(const QUuid &id) = 0;
    virtual void releaseSessionState(const QUuid &id) = 0;
    virtual void reload(const QUuid &id, bool automatic) = 0;
    virtual void runDeferredReload(const QUuid &id) = 0;
    virtual void forgetDownloads(const QUuid &id) = 0;
};

class SessionStore : public QObject {
    Q_OBJECT
public:
    // The published fields; `changed` names the one written.
    enum class Field {
        agentSessions,
        exitedAgentSessions,
        latestAgentLaunchDiagnostics,
        agentIdleSessionIds,
        agentIdleUnseenSessionIds,
        unreadAgentSessionIds,
        unreadLayoutIds,
        agentLastWorkedAt,
        suspendedAgentSessionIds,
        resumedAgentSessionIds,
        startedAgentSessionIds,
        browserSessions,
        serverReachedSessionIds,
        stoppedBrowserSessions,
    };
    Q_ENUM(Field)

    using Clock = std::function<QDateTime()>;
    // Receives analytics events: name and payload keys.
    using EventSink = std::function<void(const QString &event, const QMap<QString, QString> &payload)>;
    // Receives the store's crash-report breadcrumbs, all of level info.
    using BreadcrumbSink = std::function<void(CrashBreadcrumbCategory category, const QString &message,
                                              const QMap<QString, QString> &data)>;

    struct Options {
        ConfigurationManager *config = nullptr; // null: nothing is saved
        AgentTerminalLifecycle *terminals = nullptr;
        const HarnessRegistry *registry = nullptr; // null: the shared registry
        Clock now;                                 // empty: the wall clock
        EventSink track;
        BreadcrumbSink breadcrumb; // empty: the crash reporter, while it is enabled
        BrowserSessionHost *browsers = nullptr;
        PortReadiness *ports = nullptr;      // null: the shared one
        std::shared_ptr<TimerSource> timers; // null: the event loop's timers
    };

    static constexpr qint64 kSwitchIntentSeconds = 10;
    // A tab's page waits this long at most for its server before it loads anyway.
    static constexpr qint64 kServerCheckSeconds = 300;

    explicit SessionStore(Options options, QObject *parent = nullptr);
    ~SessionStore() override;

    void setTerminals(AgentTerminalLifecycle *terminals) { m_options.terminals = terminals; }
    std::function<void(const QUuid &)> onAgentBecameIdle;

    // Published state.
    const QMap<QUuid, AgentSession> &agentSessions() const { return m_agentSessions; }
    std::optional<AgentSession> session(const QUuid &id) const;
    const QSet<QUuid> &exitedAgentSessions() const { return m_exited; }
    const QMap<QUuid, AgentLaunchDiagnostic> &latestAgentLaunchDiagnostics() const { return m_diagnostics; }
    const QSet<QUuid> &agentIdleSessionIds() const { return m_idle; }
    const QSet<QUuid> &agentIdleUnseenSessionIds() const { return m_idleUnseen; }
    const QSet<QUuid> &unreadAgentSessionIds() const { return m_unread; }
    const QSet<QUuid> &unreadLayoutIds() const { return m_unreadLayouts; }
    const QMap<QUuid, QDateTime> &agentLastWorkedAt() const { return m_lastWorkedAt; }
    const QSet<QUuid> &suspendedAgentSessionIds() const { return m_suspended; }
    const QSet<QUuid> &resumedAgentSessionIds() const { return m_resumed; }
    const QSet<QUuid> &startedAgentSessionIds() const { return m_started; }
    const QMap<QUuid, QDateTime> &agentIdleSince() const { return m_idleSince; }
    const QSet<QUuid> &sessionsWithActivity() const { return m_activity; }
    QDateTime launchedAt() const { return m_launchedAt; }

    // Filling at load and the application state's own writes.
    void setAgentSessions(QMap<QUuid, AgentSession> sessions);
    void insertAgentSession(const AgentSession &session, bool save = true);
    void setUnreadAgentSessionIds(QSet<QUuid> ids);
    void setUnreadLayoutIds(QSet<QUuid> ids);
    void setAgentLastWorkedAt(QMap<QUuid, QDateTime> times);
    void setExitedAgentSessions(QSet<QUuid> ids);
    void setAgentIdleUnseenSessionIds(QSet<QUuid> ids);
    void setSuspendedAgentSessionIds(QSet<QUuid> ids);
    void setStoppedBrowserSessions(QSet<QUuid> ids);
    void setServerReachedSessionIds(QSet<QUuid> ids);
    void noteActivity(const QUuid &id);

    // Lifecycle.
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin);
    void startFreshAgentSession(const QUuid &id, const std::optional<QString> &initialPrompt, AgentStartOrigin origin);
    void stopAgentSession(const QUuid &id);
    void closeAgentSession(const QUuid &id);
    void suspendIdleAgentSession(const QUuid &id);
    void renameAgentSession(const QUuid &id, const std::optional<QString> &name);
    // The pane's launch-error banner was answered (retry, start fresh, dismiss).
    void removeLaunchDiagnostic(const QUuid &id);
    void markHasStarted(const QUuid &id);
    void clearAgentSessionId(const QUuid &id);
    void updateShellDirectory(const QUuid &id, const QString &path);
    void updateAgentFolder(const QUuid &id, const QString &folder);
    void detachAgentSessions(const QUuid &serviceId);
    void updateAgentCLITitle(const QUuid &id, const QString &conversationId, const QString &title, bool clearsName);
    void markAgentIdle(const QUuid &id);
    void markAgentRunning(const QUuid &id);
    void noteAgentWorked(const QUuid &id);
    // The agent printed again: it no longer waits for the user. Output reaches the store in
    // batches, up to a fifth of a second late, so output printed before the idle report came
    // (`printedAtMs` on the steady clock of outputClockMs) leaves the idle mark alone.
    void clearAgentIdle(const QUuid &id, std::optional<qint64> printedAtMs = std::nullopt);
    // Milliseconds of the steady clock: the same on every thread, not moved by clock changes.
    static qint64 steadyClockMs();
    void clearResumed(const QUuid &id);

    AgentRunState runState(const QUuid &id) const;
    int runningAgentCount() const;
    QSet<QString> runningAgentKinds() const;
    std::optional<DurationBucket> takeRunDurationBucket(const QUuid &id);

    // The agent's process ended (or could not launch); the terminal stays.
    void handleAgentExit(const QUuid &id, const ProcessTermination &termination,
                         const std::optional<AgentLaunchDiagnostic> &diagnostic);

    // Conversation ids.
    bool updateAgentSessionId(const QUuid &id, const QString &newId, SessionIdSource source);
    void markAgentSessionSwitchIntent(const QUuid &id);
    bool isSwitchIntentActive(const QUuid &id, const QDateTime &now);
    bool isAwaitingSessionId(const QUuid &id);
    bool isSessionIdOwnedByOtherAgent(const QUuid &id, const QString &candidate) const;

    const HarnessRegistry &registry() const;

    // Browser tabs. A woken tab's page loads once its server accepts connections (or the check
    // gives up after five minutes, or the address has no host).
    const QMap<QUuid, BrowserSession> &browserSessions() const { return m_browserSessions; }
    const QSet<QUuid> &serverReachedSessionIds() const { return m_serverReached; }
    const QSet<QUuid> &stoppedBrowserSessions() const { return m_stoppedBrowsers; }
    bool isServerCheckRunning(const QUuid &id) const { return m_serverChecks.contains(id); }
    void setBrowserSessions(QMap<QUuid, BrowserSession> sessions);
    void insertBrowserSession(const BrowserSession &session);
    void startBrowserSession(const QUuid &id, bool force);
    void stopBrowserSession(const QUuid &id);
    void closeBrowserSession(const QUuid &id);
    void updateBrowserSession(const QUuid &id, const QString &address, const QString &pageTitle);
    void setBrowserSessionSleep(const QUuid &id, BrowserSession::TabSleep sleep);
    void saveBrowserSessions();
    void startServerCheck(const BrowserSession &session, bool reloadWhenReached);
    void markServerReached(const QUuid &id, bool reloadWhenReached);
    void cancelServerCheck(const QUuid &id);

    // Where the server check knocks: the address's host and port (443 for https, else 80); none
    // when the address has no host.
    struct ServerEndpoint {
        QString host;
        int port = 0;
        bool operator==(const ServerEndpoint &) const = default;
    };
    static std::optional<ServerEndpoint> serverEndpoint(const QString &address);

signals:
    void changed(bramblet::SessionStore::Field field);

private:
    QDateTime now() const;
    void store(const AgentSession &session);
    void save(const AgentSession &session);
    void breadcrumb(CrashBreadcrumbCategory category, const QString &message, const QMap<QString, QString> &data = {});
    void track(const QString &event, const QMap<QString, QString> &payload);
    QString kind(const QUuid &id) const;
    bool isClaude(const AgentSession &session) const;
    void removeFrom(QSet<QUuid> &set, Field field, const QUuid &id);
    void insertInto(QSet<QUuid> &set, Field field, const QUuid &id);
    // Writes one field of the machine-local state when it differs, and schedules the save.
    template<typename T>
    void persistTransientField(T TransientState::*field, const T &value);
    void persistUnreadAgentSessionIds();
    void persistUnreadLayoutIds();
    void persistAgentLastWorkedAt();
    void createTerminal(const AgentSession &session);
    void destroyTerminal(const QUuid &id);
    struct ServerCheck;
    void saveBrowser(const BrowserSession &session);
    void probeServer(const std::shared_ptr<ServerCheck> &check);
    void waitForServer(const std::shared_ptr<ServerCheck> &check, std::chrono::milliseconds delay, bool settling);

    Options m_options;
    QDateTime m_launchedAt;
    QMap<QUuid, AgentSession> m_agentSessions;
    QSet<QUuid> m_exited;
    QMap<QUuid, AgentLaunchDiagnostic> m_diagnostics;
    QSet<QUuid> m_idle;
    QSet<QUuid> m_idleUnseen;
    QSet<QUuid> m_unread;
    QSet<QUuid> m_unreadLayouts;
    QMap<QUuid, QDateTime> m_lastWorkedAt;
    QMap<QUuid, QDateTime> m_idleSince;
    QHash<QUuid, qint64> m_idleMarkedAtMs; // steadyClockMs() of each idle mark
    QSet<QUuid> m_suspended;
    QSet<QUuid> m_resumed;
    QSet<QUuid> m_started;
    QMap<QUuid, QDateTime> m_runStartedAt;
    QSet<QUuid> m_activity;
    QMap<QUuid, QDateTime> m_switchIntentAt;
    QMap<QUuid, BrowserSession> m_browserSessions;
    QSet<QUuid> m_serverReached;
    QSet<QUuid> m_stoppedBrowsers;
    // The only owner of each check: removing the entry cancels its wait and its pending probe.
    QMap<QUuid, std::shared_ptr<ServerCheck>> m_serverChecks;
};

} // namespace bramblet
