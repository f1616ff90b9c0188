#pragma once

#include "model/LogPatternResolver.h"
#include "model/ProcessState.h"
#include "model/Service.h"
#include "processes/LogBuffer.h"
#include "processes/ProcessManager.h"
#include "processes/QuickCommandTerminal.h"
#include "processes/ServiceHost.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bramblet {

// The run-time side of one service (or one quick-command run) on the GUI thread: the service
// record whose state and pid it keeps, its log, the prompt its process waits on, and every reaction
// to what the process manager reports: log lines, notifications, automatic restarts, port-conflict
// recovery. Views observe it through changed(); it never owns a view.
class ServiceViewModel : public QObject {
    Q_OBJECT

public:
    enum class QuickCommandFailure { maxRuntimeExceeded, processCrash, manualStop, unknown };
    struct QuickCommandFailureReason {
        QuickCommandFailure kind = QuickCommandFailure::unknown;
        std::optional<qint64> value; // seconds run, or the exit code
        bool operator==(const QuickCommandFailureReason &) const = default;
    };
    enum class QuickCommandRunStatus { running, succeeded, failed, stopped };
    // Whether a run is being watched, and how long it had been silent when the stall warning came.
    struct QuickCommandWatchdogState {
        enum class Kind { inactive, monitoring, warning };
        Kind kind = Kind::inactive;
        qint64 idleSeconds = 0; // only for `warning`
        bool operator==(const QuickCommandWatchdogState &) const = default;
    };
    // A run silent this long is warned about (once per silence); one this old is stopped.
    static constexpr qint64 quickCommandStallSeconds = 90;
    static constexpr qint64 quickCommandMaxRuntimeSeconds = 2700;
    // The times of a run's watchdog, launch warning and log batching; tests make them small.
    struct QuickCommandTimings {
        double watchdogTickSeconds = 1;
        double stallSeconds = quickCommandStallSeconds;
        double maxRuntimeSeconds = quickCommandMaxRuntimeSeconds;
        double launchWarningSeconds = 5;
        int logFlushMilliseconds = 100;
        int logFlushEntries = 120;
    };

    static constexpr int maxAutoRestartAttempts = 3;

    // Neither the manager, the buffer nor the host is owned; all must outlive the view model.
    ServiceViewModel(Service service, ProcessManager *processManager, LogBuffer *logBuffer, ServiceHost *host,
                     QObject *parent = nullptr);
    ~ServiceViewModel() override;

    QUuid id() const { return m_id; }
    const Service &project() const { return m_project; }
    // Takes a new definition of the service; its run-time state and pid stay.
    void setProject(const Service &service);
    LogBuffer *logBuffer() const { return m_logBuffer; }
    std::optional<QString> pendingPrompt() const { return m_pendingPrompt; }
    void setPendingPrompt(std::optional<QString> prompt);
    int autoRestartAttempts() const { return m_autoRestartAttempts; }
    std::optional<QDateTime> startupGraceUntil() const { return m_startupGraceUntil; }
    void setStartupGraceUntil(std::optional<QDateTime> until) { m_startupGraceUntil = std::move(until); }
    bool isRecovering() const { return m_isRecovering; }

    bool isQuickCommand = false;
    std::optional<QString> workspaceNameOverride;
    std::optional<QString> layoutNameOverride;
    std::function<void(ProcessState)> onStateChange;

    // Seams for tests: time and the port machinery.
    void setClock(ServiceClock *clock) { m_clock = clock; }
    void setPorts(ServicePorts ports) { m_ports = std::move(ports); }
    void setQuickCommandTimings(const QuickCommandTimings &timings) { m_timings = timings; }
    // Where terminal-mode runs get their terminal; not owned. Default: a terminal without a screen.
    void setTerminalFactory(QuickCommandTerminalFactory *factory) { m_terminalFactory = factory; }

    ProcessState effectiveState() const;
    bool canStart() const;
    bool canRestart() const;
    void setState(ProcessState state);
    void appendLogLine(const QString &text, LogEntry::StreamType stream);

    void handleOutput(const LogEntry &entry);
    void handlePrompt(const QString &prompt);
    void handleStateChange(ProcessState newState);

    QString workspaceName() const;
    QString layoutNames() const;
    QString notificationBody() const;

    // Start, stop and restart.
    QCoro::Task<bool> start();
    QCoro::Task<> stop();
    QCoro::Task<> restartProcess();
    QCoro::Task<bool> checkPortBeforeStart();

    // Output watching, recovery and prompt answers.
    void detectPortInUse(const QString &line);
    QCoro::Task<> recoverFromPortConflict(int port);
    QCoro::Task<bool> reclaimPortFromStaleInstance(PortConflict conflict);
    QString describePortConflict(const PortConflict &conflict, quint16 port) const;
    std::optional<std::pair<Workspace, Service>> findPortConflictOwner(const PortConflict &conflict,
                                                                       quint16 port) const;
    void scheduleAutoRestart();
    void matchLogPatterns(const LogEntry &entry);
    // The merged patterns as they were when the last line was matched (none before any pattern
    // applied), and the last pattern a line matched. The lists are copies taken from the host at
    // each line, so a settings change or a deleted workspace never leaves them pointing anywhere.
    const std::optional<LogPatternResolver> &logPatternResolver() const { return m_logPatternResolver; }
    std::optional<LogPattern> lastLogPatternMatch() const { return m_lastLogPatternMatch; }
    void answerPrompt(const QString &reply);

    // Quick-command runs through the process manager.
    std::optional<QuickCommandFailureReason> quickCommandFailureReason() const { return m_quickCommandFailureReason; }
    bool hasFinalizedQuickCommandTerminalState() const { return m_hasFinalizedQuickCommandTerminalState; }
    QuickCommandWatchdogState quickCommandWatchdogState() const { return m_quickCommandWatchdogState; }
    std::optional<QDateTime> quickCommandStartedAt() const { return m_quickCommandStartedAt; }
    std::optional<QDateTime> quickCommandLastProgressAt() const { return m_quickCommandLastProgressAt; }
    void resetQuickCommandRun();
    void noteQuickCommandProgress();
    // The watchdog ticks once a second on the view model's clock while the run is `running`.
    void startQuickCommandWatchdog();
    void stopQuickCommandWatchdog(bool keepState);
    bool isQuickCommandWatchdogRunning() const { return m_watchdogToken && !*m_watchdogToken; }
    QCoro::Task<> autoStopQuickCommand(QuickCommandFailureReason reason, qint64 idleSeconds, qint64 runtimeSeconds);
    void teardownQuickCommandRun();
    void appendQuickCommandLog(const LogEntry &entry);
    void flushQuickCommandLogs();
    QuickCommandRunStatus quickCommandRunStatus() const;
    static QString quickCommandFailureText(const QuickCommandFailureReason &reason);
    // The failure text, else the stall warning, else nothing: the line the run view shows.
    std::optional<QString> stallWarningText() const;

    // Quick-command runs in a terminal of their own (the way the application runs them).
    bool isTerminalMode() const { return m_isTerminalMode; }
    qint64 terminalRestartEpoch() const { return m_terminalRestartEpoch; }
    // The run's terminal; it stays after the run ends (its screen keeps the output) until a re-run.
    QuickCommandTerminal *managedTerminal() const { return m_managedTerminal.get(); }
    void runQuickCommand();
    // Makes the terminal and starts the command in it; nothing while a terminal exists.
    void launchInManagedTerminal();
    // The end of a terminal-mode run, from the child's raw wait status.
    void finishQuickCommand(std::optional<std::int32_t> status);
    // The person closed the run: the command is ended and the run counts as stopped by them.
    void detachManagedTerminal();
    void rerunQuickCommand();
    // What the terminal child of a run gets.
    QuickCommandTerminal::Launch quickCommandLaunch(const QString &launcherPath) const;
    static QMap<QString, QString> quickCommandEnvironment(const QMap<QString, QString> &inherited,
                                                          const QMap<QString, QString> &own);

signals:
    void changed();

private:
    // Cancelled by whoever armed it; the waiting task checks it after its sleep.
    using Token = std::shared_ptr<bool>;
    Token scheduleHangWarning(const QString &step);
    QCoro::Task<> runHangWarning(QString step, Token token);
    QCoro::Task<> runAutoRestart();
    QCoro::Task<> resetAttemptsAfterStableRun();
    QCoro::Task<std::int32_t> startThroughManager();
    void finishQuickCommandFailure();
    QCoro::Task<> runQuickCommandWatchdog(Token token);
    QCoro::Task<> runLaunchWarning(Token token);
    QCoro::Task<> startQuickCommandProcess(Token token, QuickCommandTerminal *terminal);
    void completeQuickCommandLaunch(Token token, QuickCommandTerminal *terminal,
                                    const QuickCommandTerminal::StartOutcome &outcome);
    void warnTerminalLaunchPending();
    void cancelQuickCommandLaunch();
    void retireManagedTerminal();
    void pruneRetiredTerminals();
    void schedulePruneRetiredTerminals();
    void clearRun();

    const QUuid m_id;
    Service m_project;
    ProcessManager *m_processManager;
    LogBuffer *m_logBuffer;
    ServiceHost *m_host;
    ServiceClock *m_clock;
    ServicePorts m_ports;

    std::optional<QString> m_pendingPrompt;
    bool m_isRecovering = false;
    std::optional<QDateTime> m_lastRecoveryAt;
    std::optional<LogPatternResolver> m_logPatternResolver;
    std::optional<LogPattern> m_lastLogPatternMatch;
    int m_autoRestartAttempts = 0;
    std::optional<QDateTime> m_startupGraceUntil;

    std::optional<QuickCommandFailureReason> m_quickCommandFailureReason;
    bool m_hasFinalizedQuickCommandTerminalState = false;
    QList<LogEntry> m_quickCommandPendingLogs;
    QuickCommandWatchdogState m_quickCommandWatchdogState;
    std::optional<QDateTime> m_quickCommandStartedAt;
    std::optional<QDateTime> m_quickCommandLastProgressAt;
    bool m_didEmitQuickCommandStallWarning = false;
    Token m_watchdogToken; // set to true to end the running loop
    QuickCommandTimings m_timings;
    bool m_isTerminalMode = false;
    qint64 m_terminalRestartEpoch = 0;
    QuickCommandTerminalFactory *m_terminalFactory = &QuickCommandTerminalFactory::headless();
    std::unique_ptr<QuickCommandTerminal> m_managedTerminal;
    // Terminals of earlier runs whose child or start has not ended yet; dropped once they have.
    std::vector<std::unique_ptr<QuickCommandTerminal>> m_retiredTerminals;
    QList<QuickCommandTerminal *> m_launching; // starts not yet answered
    Token m_launchToken;
    Token m_launchWarningToken;
};

// A quick command's failure as analytics name it ("max_runtime_exceeded").
EnumNames<ServiceViewModel::QuickCommandFailure> enumNames(ServiceViewModel::QuickCommandFailure);

} // namespace bramblet
