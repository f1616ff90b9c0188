#pragma once

// The one owner of every terminal in which an agent program, or the plain shell of an agent
// session, runs. For each session it makes a widget-free TerminalSession (the program on its
// pseudo-terminal, the screen and scroll-back, the output pipeline) with its
// PaneTerminalCoordinator and starts the program through bramblet-pty-launcher under the user's
// login shell. A pane or floating window that shows the session gets a ManagedTerminalView
// attached to the session; parking drops the view and the session runs on, keeping its size until
// the next view decides it. destroyTerminal ends the session with every per-session record. A
// program that exits leaves its session in place until then.
//
// The operations are spread over files by concern: AgentTerminalManager.cpp (state, creation,
// destruction, lookups), ...Launch.cpp (request, environment, attempts and fallback),
// ...Placement.cpp (park, hide, attach, pin), ...Input.cpp (settling, focus, input, follow mode,
// appearance, the process check). GUI thread only.

#include "agent_terminals/AgentProcessExit.h"
#include "agent_terminals/AgentSessionHealth.h"
#include "agent_terminals/AgentSessionIdCapture.h"
#include "agent_terminals/AgentTerminalOutput.h"
#include "agent_terminals/AgentTerminalRenderProfile.h"
#include "agent_terminals/AgentTerminalTrace.h"
#include "agents/AgentLaunchDiagnostic.h"
#include "agents/SessionStore.h"
#include "model/AgentLaunchSettings.h"
#include "model/AgentSession.h"
#include "model/ProcessTermination.h"
#include "state/PanelUIStore.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class QTimer;
class QWidget;

namespace Gossamvex {
class LocalProcessTerminalView;
class TerminalSession;
enum class TerminalScrollChangeOrigin;
} // namespace Gossamvex

namespace bramblet {

class ManagedTerminalView;
class PaneTerminalCoordinator;
class Theme;

// ScrollFollowMode is the panel UI store's (state/PanelUIStore.h).
QString followModeText(ScrollFollowMode mode);

// What a session's agent pane observes.
class SessionPanelState : public QObject {
    Q_OBJECT
public:
    bool isDetached() const { return m_isDetached; }
    bool isSettling() const { return m_isSettling; }
    bool isStarting() const { return m_isStarting; }
    void setDetached(bool on) { set(m_isDetached, on); }
    void setSettling(bool on) { set(m_isSettling, on); }
    void setStarting(bool on) { set(m_isStarting, on); }
    const AgentSessionHealthSnapshot &healthSnapshot() const { return m_healthSnapshot; }
    void setHealthSnapshot(const AgentSessionHealthSnapshot &snapshot)
    {
        if (m_healthSnapshot != snapshot) {
            m_healthSnapshot = snapshot;
            emit changed();
        }
    }

signals:
    void changed();

private:
    void set(bool &field, bool on)
    {
        if (field != on) {
            field = on;
            emit changed();
        }
    }
    bool m_isDetached = false;
    bool m_isSettling = false;
    bool m_isStarting = false;
    AgentSessionHealthSnapshot m_healthSnapshot = AgentSessionHealthSnapshot::initial();
};

class AgentTerminalManager : public QObject,
                             public AgentTerminalLifecycle,
                             public AgentSessionHealthHost,
                             public AgentTerminalOutputHost {
    Q_OBJECT

public:
    // What the manager needs of the application around it. Every hook is optional.
    struct Host {
        // The global launch defaults and the launch overrides of the session's service.
        std::function<AgentLaunchSettings()> globalLaunchSettings;
        std::function<std::optional<AgentLaunchSettings>(const AgentSession &)> serviceLaunchOverrides;
        // BRAMBLET_API_TOKEN_FILE (when not the default file) and BRAMBLET_API_PORT for the children.
        std::function<QMap<QString, QString>()> apiEnvironment;
        // The agent's process ended or could not launch; empty: the store's handleAgentExit.
        std::function<void(const QUuid &, const ProcessTermination &, const std::optional<AgentLaunchDiagnostic> &)>
            agentProcessExited;
        // A session's terminal took the keyboard: the application state's focus bookkeeping (active
        // agent session, the view's last focused agent, the navigation and drawer focus).
        std::function<void(const QUuid &)> terminalBecameFocused;
        // The pty launcher; empty: the one next to the program. Throws when it is missing.
        std::function<QString()> launcherPath;
        // The folder of Claude Code's transcripts; empty: ~/.claude/projects.
        QString claudeProjectsFolder;
        // An agent started running; the number running now (the day's peak of the usage counts).
        std::function<void(int running)> agentStartedRunning;
        // A file path clicked with Ctrl in a terminal: opened in the file drawer (a folder opens in
        // the system's file manager instead, without this).
        std::function<void(const QString &path)> openFile;
    };

    struct Options {
        SessionStore *store = nullptr;
        const HarnessRegistry *registry = nullptr; // null: the shared registry
        Host host;
        // The developer's trace; none: read from the program's environment.
        std::optional<AgentTerminalTraceConfiguration> trace;
    };

    struct ManagedTerminal {
        std::shared_ptr<Gossamvex::TerminalSession> session;
        // The view while a pane or floating window shows the session; none while parked.
        QPointer<ManagedTerminalView> terminalView;
        std::shared_ptr<PaneTerminalCoordinator> coordinator;
        // The session's folder, tilde expanded: where paths clicked in the terminal are looked up
        // when the program's own current folder does not hold them.
        QString workingFolder;
    };

    struct LaunchAttempt {
        QUuid sessionId;
        AgentType agentType;
        QString commandAttempted;
        QString workingDirectory;
        QDateTime startedAt;
        bool isResumeAttempt = false;
        std::optional<QString> resumeSessionId;
        std::optional<QString> plannedNewSessionId;
        std::optional<QString> firstPrompt;
        bool fallbackAttempted = false;
    };

    struct TerminalLaunchRequest {
        QString executable;
        QStringList args;
        QStringList environment;
        // The folder the program starts in; the launcher's own when empty.
        QString workingDirectory;
        std::optional<LaunchAttempt> launchAttempt;
    };

    // Constants.
    static constexpr double focusWhenShownWindow = 5.0;
    // A new session has the columns and rows a view of this size would show.
    static constexpr int defaultParkedWidth = 600;
    static constexpr int defaultParkedHeight = 400;
    static constexpr double minimumAttachSize = 1.0;
    static constexpr double attachmentFrameTolerance = 1.0;
    static constexpr double immediateLaunchFailureWindow = AgentProcessExit::immediateLaunchFailureWindow;
    static constexpr int settlingByteThreshold = 500;
    static constexpr double settlingQuietDuration = 1.0;
    static constexpr double settlingMinDuration = 1.5;
    static constexpr double settlingMaxDuration = 12.0;
    static constexpr int submitDelayMs = 50;

    explicit AgentTerminalManager(Options options, QObject *parent = nullptr);
    ~AgentTerminalManager() override;

    // --- lifecycle (AgentTerminalLifecycle)
    void createTerminal(const AgentSession &session) override;
    void destroyTerminal(const QUuid &id) override;
    void destroyAllTerminals();

    // --- lookups
    SessionPanelState &panelState(const QUuid &id);
    // The session's view while one is shown; none while parked.
    ManagedTerminalView *terminalView(const QUuid &id) const;
    Gossamvex::TerminalSession *session(const QUuid &id) const;
    std::optional<qint32> processId(const QUuid &id) const;
    bool hasTerminal(const QUuid &id) const override { return m_terminals.contains(id); }
    PaneTerminalCoordinator *coordinator(const QUuid &id) const;
    const QSet<QUuid> &visibleSessions() const { return m_visibleSessions; }
    std::optional<LaunchAttempt> launchAttempt(const QUuid &id) const;
    std::optional<QString> plannedSessionId(const QUuid &id) const;
    bool isLaunchAssignedIdDisabled(const QUuid &id) const { return m_launchAssignedIdDisabled.contains(id); }
    qint64 outputBytes(const QUuid &id) const { return m_output->outputBytes(id); }
    QByteArray recentOutput(const QUuid &id) const { return m_output->recentOutput(id); }
    TerminalOutputActivityState outputState(const QUuid &id) const { return m_output->outputState(id); }

    // --- launch (AgentTerminalManagerLaunch.cpp)
    TerminalLaunchRequest launchAgent(const AgentSession &session, const std::optional<QString> &resumeSessionId);
    bool claudeTranscriptExists(const QString &conversationId) const;
    // The stored conversation id when it can still be resumed; a stale one is cleared in the store.
    std::optional<QString> validatedResumeSessionId(const AgentSession &session);
    bool continueLatestAllowed(const AgentSession &session) const;
    // The process of a session ended: the early-exit fallback or the exit report.
    void handleProcessTermination(const QUuid &id, std::optional<int32_t> exitStatus);

    // --- placement (AgentTerminalManagerPlacement.cpp)
    void parkTerminal(const QUuid &id);
    void hideTerminal(const QUuid &id);
    void attachTerminal(const QUuid &id, QWidget *container, double leadingInset);
    bool isTerminalAttached(const QUuid &id, QWidget *container, double leadingInset) const;
    void pinTerminalView(const QUuid &id, QWidget *container);
    void unpinTerminalView(const QUuid &id, QWidget *container);
    void setFloating(const QUuid &id, bool floating);
    bool isFloating(const QUuid &id) const { return m_floatingPanelSessions.contains(id); }
    void requestFocusWhenShown(const QUuid &id) { m_focusWhenShownRequests.insert(id, currentTime()); }
    void consumeFocusWhenShownRequest(const QUuid &id);

    struct VisibleAttachmentState {
        bool isInTargetContainer = false;
        bool usesAutoLayout = false;
        bool hasExpectedConstraints = false;
        bool frameMatchesBounds = false;
        QString frameDescription;
        QString expectedFrameDescription;
        bool all() const
        {
            return isInTargetContainer && usesAutoLayout && hasExpectedConstraints && frameMatchesBounds;
        }
        QString traceText() const;
    };
    VisibleAttachmentState measureAttachment(QWidget *view, QWidget *container, double leadingInset) const;
    static QString rectDescription(const QRectF &rect);

    // --- settling, focus, input, follow mode, appearance (AgentTerminalManagerInput.cpp)
    void setSettlingProvider(std::function<bool()> provider)
    {
        m_shouldRunInitialSettlingProvider = std::move(provider);
    }
    void finishInitialSettling();
    void beginInitialSettlingIfPending(const QUuid &id);
    void checkSettlingQuiet(const QUuid &id, qint64 bytesPerSecond, const QDateTime &now) override;
    void revealSettlingTerminal(const QUuid &id);
    void stopSettlingWhileHidden(const QUuid &id);
    void clearSettlingState(const QUuid &id);
    bool isSettling(const QUuid &id) const override { return m_settlingSessions.contains(id); }
    bool isSettlingPending(const QUuid &id) const { return m_pendingInitialSettling.contains(id); }

    bool focusTerminal(const QUuid &id);
    std::optional<QUuid> focusedSessionId() const;

    bool sendText(const QUuid &id, const QString &text);
    bool pasteText(const QString &text, const QUuid &id);
    bool isBracketedPasteOn(const QUuid &id) const;
    bool pasteAndSubmit(const QString &text, const QUuid &id);
    // ESC and the C1 controls are taken out first: pasted text is data, never commands.
    static void sendBracketedPaste(const QString &text, Gossamvex::LocalProcessTerminalView &view);
    static void sendBracketedPaste(const QString &text, Gossamvex::TerminalSession &session);
    bool isSessionProcess(qint32 pid, const QUuid &id) const;

    ScrollFollowMode followMode(const QUuid &id) const
    {
        return m_terminalFollowModes.value(id, ScrollFollowMode::following);
    }
    void setFollowMode(const QUuid &id, ScrollFollowMode mode);
    void handleScrollStateChange(const QUuid &id, Gossamvex::TerminalScrollChangeOrigin origin, bool atBottom,
                                 int rowsFromBottom, double position);
    void handleBufferActivated(const QUuid &id, bool alternate);
    void reconcileFollowingViewport(const QUuid &id, Gossamvex::LocalProcessTerminalView &view);
    void reconcileIfFollowing(const QUuid &id, Gossamvex::LocalProcessTerminalView &view);
    void handleTerminalSizeChanged(const QUuid &id, Gossamvex::LocalProcessTerminalView &view, int cols, int rows);

    // The theme's pane colour and terminal colours for every agent terminal; a theme that changes
    // nothing touches no view.
    void applyTheme(const Theme &theme);
    void applyTerminalColors(Gossamvex::LocalProcessTerminalView &view) const;
    const Theme &terminalTheme() const { return *m_theme; }
    void setTerminalFont(const std::optional<QString> &family, double size);
    std::optional<QString> terminalFontFamily() const { return m_fontFamily; }
    double terminalFontSize() const { return m_fontSize; }
    void setPanelZoom(const QUuid &id, double factor);
    void setPanelZoomLevels(const QMap<QUuid, double> &levels);
    double panelZoom(const QUuid &id) const { return m_panelZoomLevels.value(id, 1.0); }
    static QFont makeTerminalFont(const std::optional<QString> &family, double size);
    static QFont fixedPitchFont();

    // --- render profiles and health
    AgentTerminalRenderProfile renderProfile(const QUuid &id);
    void updateRenderProfile(const QUuid &id, const QString &reason) override;
    void enableReducedFidelity(const QUuid &id, AgentSessionHealthStatus status) override;
    void disableReducedFidelity(const QUuid &id) override;
    void snoozeHealthWarning(const QUuid &id, double intervalSeconds);
    AgentTerminalTrace &trace() { return m_trace; }
    AgentTerminalTraceWriter *traceWriter() { return m_trace.writer(); }

    // --- output (called by the output aggregation and the views' hooks)
    bool isSessionVisible(const QUuid &id) const override { return m_visibleSessions.contains(id); }
    void noteSessionOutput(const QUuid &id, qint64 lastChunkAtMs) override;
    void recordOutputBytes(const QUuid &id, qint64 bytes) override;
    void recordDisplayUpdate(const QUuid &id, int rows);
    void captureSessionId(const QUuid &id, const QString &text) override;
    void trackOutboundInput(const QUuid &id, std::span<const uint8_t> bytes);

    // --- health host
    qint64 sessionRuntimeSeconds(const QUuid &id, const QDateTime &now) const override;
    // Off in this program: no session leaves healthy, and render profiles follow only whether a
    // session is shown and whether its output streams.
    bool isHealthMonitoringEnabled() const override { return false; }
    AgentSessionMemoryFigures sampleMemoryFigures() override;
    void publishHealthSnapshot(const QUuid &id, const AgentSessionHealthSnapshot &snapshot) override;
    void reportHealthChange(const QUuid &id, const AgentSessionHealthEvaluation &evaluation) override;

    // A placement record naming the container the terminal goes into (attach, the pane's portal).
    void traceContainerEvent(const QString &event, const QUuid &id, const QWidget *container,
                             const QString &detail = {}) const;
    // Trace lines of the manager ("event session=<id> detail"), for the trace writer and tests.
    std::function<void(const QString &)> traceSink;
    // Tests move the clock.
    std::function<QDateTime()> now;

signals:
    void terminalCreated(const QUuid &id);
    void terminalDestroyed(const QUuid &id);

private:
    friend class AgentTerminalManagerTestAccess;
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }
    const HarnessRegistry &registry() const;
    HarnessDefinition definitionFor(const AgentType &type) const;
    void traceEvent(const QString &event, const QUuid &id, const QString &detail = {}) const;

    // Launch.
    struct ResumeCheck {
        std::optional<QString> resumeId;
        QString staleLine; // the log line of a resume id whose conversation is gone
    };
    // Any thread: reads only the file system.
    static ResumeCheck checkResumeId(const AgentSession &session, const QString &claudeProjectsFolder);
    static bool transcriptExists(const QString &projectsFolder, const QString &conversationId);
    void applyResumeCheck(const AgentSession &session, const ResumeCheck &check);
    QString claudeProjectsFolder() const;
    void startLaunch(const std::shared_ptr<Gossamvex::TerminalSession> &terminal, const AgentSession &session);
    void runLaunch(std::weak_ptr<Gossamvex::TerminalSession> terminal, const AgentSession &session, const QUuid &token,
                   const QString &launcherPath, const std::optional<QString> &resumeId);
    bool isCurrentLaunch(const QUuid &id, const Gossamvex::TerminalSession *terminal, const QUuid &token) const;
    void finishLaunch(const QUuid &id, const Gossamvex::TerminalSession *terminal, const QUuid &token);
    void cancelLaunch(const QUuid &id);
    void reportLaunchFailure(const AgentSession &session, const QString &description,
                             const std::optional<LaunchAttempt> &attempt);
    bool applyEarlyExitFallback(const QUuid &id, const ProcessTermination &termination);
    AgentLaunchPhase phaseFor(const std::optional<LaunchAttempt> &attempt) const;
    QString outputSnippet(const QUuid &id) const;
    void resetOutputCounters(const QUuid &id);
    void reportExit(const QUuid &id, const ProcessTermination &termination,
                    const std::optional<AgentLaunchDiagnostic> &diagnostic);
    QString launcherPath() const;

    AgentTerminalTraceSnapshot traceSnapshot(const QUuid &id) const;
    void emitTraceLine(const QString &event, const QUuid &id, const QString &detail) const;

    // Placement.
    void stopShowing(const QUuid &id);
    void becameVisible(const QUuid &id, ManagedTerminalView *view);
    void detachTerminalView(QWidget *view);
    // A view of the session, made when a container first shows it, with the manager's hooks,
    // colours, font and render profile.
    ManagedTerminalView *makeView(const QUuid &id, QWidget *container);
    // Ctrl-clicked paths: resolved against the terminal's current folder and the session's, opened
    // through the host.
    void installPathHooks(ManagedTerminalView &view, const std::shared_ptr<Gossamvex::TerminalSession> &session,
                          const QString &workingFolder);
    // The view goes; the session runs on.
    void dropView(const QUuid &id);
    // A view destroyed with its container: the session is no longer shown.
    void viewDestroyed(const QUuid &id, QObject *view);
    std::shared_ptr<Gossamvex::TerminalSession> makeSession(const QUuid &id, bool capturesSessionId);

    // Focus bookkeeping of a terminal that took the keyboard.
    void terminalTookFocus(const QUuid &id);

    Options m_options;
    QMap<QUuid, ManagedTerminal> m_terminals;
    QSet<QUuid> m_visibleSessions;
    QSet<QUuid> m_floatingPanelSessions;
    QMap<QUuid, QDateTime> m_focusWhenShownRequests;
    QMap<QUuid, ScrollFollowMode> m_terminalFollowModes;
    QMap<QUuid, SessionPanelState *> m_sessionPanelStates;
    QMap<QUuid, double> m_panelZoomLevels;
    QMap<QUuid, LaunchAttempt> m_launchAttempts;
    QMap<QUuid, QUuid> m_launchTokens;
    QMap<QUuid, QString> m_plannedSessionIds;
    QSet<QUuid> m_launchAssignedIdDisabled;
    QSet<QUuid> m_pendingInitialSettling;
    QSet<QUuid> m_settlingSessions;
    QMap<QUuid, QTimer *> m_settlingQuietTimers;
    QMap<QUuid, QTimer *> m_settlingMaxTimers;
    QMap<QUuid, QDateTime> m_settlingStartTimes;
    std::function<bool()> m_shouldRunInitialSettlingProvider = [] { return false; };
    std::unique_ptr<Theme> m_theme;
    std::optional<QString> m_fontFamily;
    double m_fontSize = 12;
    std::optional<QUuid> m_traceActiveSessionId;
    mutable AgentTerminalTrace m_trace; // records from const lookups too
    AgentTerminalRenderProfiles m_renderProfiles;
    AgentSessionHealthRecords m_health;
    AgentSessionIdCapture m_idCapture;
    AgentOutboundInput m_outboundInput;
    std::unique_ptr<AgentTerminalOutput> m_output;
    // Last: made after and destroyed before what its batches reach.
    std::unique_ptr<AgentOutputAggregator> m_aggregator;
};

} // namespace bramblet
