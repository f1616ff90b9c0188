/*
 * Drives one service or quick command from start to end, keeping its state, pid, log and notices
 * in step. Runs made by start() go through ProcessManager, which reports back to handleOutput(),
 * handlePrompt() and handleStateChange(); quick commands begun by runQuickCommand() live in a
 * terminal of their own and end in finishQuickCommand(). New states are announced through
 * setState(). Coroutines may outlast the object, hence the QPointer checks after waits, and shared
 * Token flags, true for cancelled, end waits that no longer matter.
 */
#include "processes/ServiceViewModel.h"

#include "model/Log.h"
#include "model/ProcessTermination.h"
#include "processes/PTYProcess.h"
#include "processes/ProcessExecutor.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <csignal>

namespace bramblet {

namespace {

QString stateName(ProcessState state)
{
    return enumText(state);
}

// Puts a path into one comparable form: with /home/user as the home folder, `~/app/` and
// `/home/user/app` both become `/home/user/app`. Symbolic links are not resolved, so two names for
// one folder still differ.
QString standardPath(const QString &path)
{
    return QDir::cleanPath(PTYProcess::expandTilde(path));
}

QString abbreviateHome(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash is part of the test so that a sibling folder does not match: with home /home/user,
    // /home/user/app becomes ~/app, while /home/user2/app stays whole.
    if (path.startsWith(home + u'/')) {
        return u'~' + path.mid(home.size());
    }
    return path;
}

} // namespace

ServiceViewModel::ServiceViewModel(Service service, ProcessManager *processManager, LogBuffer *logBuffer,
                                   ServiceHost *host, QObject *parent)
    : QObject(parent)
    , m_id(service.id)
    , m_project(std::move(service))
    , m_processManager(processManager)
    , m_logBuffer(logBuffer)
    , m_host(host)
    , m_clock(&ServiceClock::system())
    , m_ports(ServicePorts::system())
{
    // The buffer's own signal is forwarded, so a listener of changed() hears about the log as
    // well.
    connect(m_logBuffer, &LogBuffer::changed, this, &ServiceViewModel::changed);
}

ServiceViewModel::~ServiceViewModel()
{
    // Coroutines asleep on these tokens hold copies of the shared flag; setting it true ends them
    // when they wake.
    for (Token *token : {&m_watchdogToken, &m_launchToken, &m_launchWarningToken}) {
        if (*token) {
            **token = true;
        }
    }
    // The terminal goes with the view model; nothing it reports may reach it any more.
    if (m_managedTerminal) {
        m_managedTerminal->onOutputReceived = nullptr;
        m_managedTerminal->onProcessExit = nullptr;
        m_managedTerminal->onFocused = nullptr;
    }
}

void ServiceViewModel::setProject(const Service &service)
{
    // State and pid belong to the current run, not to the definition, so they are carried across
    // the assignment. Otherwise editing a running service would replace them with whatever the
    // incoming copy holds.
    const ProcessState state = m_project.state;
    const auto pid = m_project.pid;
    m_project = service;
    m_project.state = state;
    m_project.pid = pid;
    emit changed();
}

void ServiceViewModel::setPendingPrompt(std::optional<QString> prompt)
{
    m_pendingPrompt = std::move(prompt);
    emit changed();
}

ProcessState ServiceViewModel::effectiveState() const
{
    // A stopped service that waits to be resumed is shown as starting. m_project.state itself
    // stays stopped, so canStart() and start() still work from the real state.
    if (m_project.state == ProcessState::stopped && m_host->isPendingResume(m_id)) {
        return ProcessState::starting;
    }
    return m_project.state;
}

bool ServiceViewModel::canStart() const
{
    return m_project.state.canStart() && !m_project.command.isEmpty();
}

bool ServiceViewModel::canRestart() const
{
    return m_project.state.canRestart() && !m_project.command.isEmpty();
}

void ServiceViewModel::setState(ProcessState state)
{
    // Listeners run in a fixed order: changed(), then onStateChange, then the host. They see the
    // pid, failure reason and log as they stand at this moment. For a quick command
    // noteRunFinished() follows every change, starting and running included, so the call alone
    // does not mean that the run has ended.
    m_project.state = state;
    emit changed();
    if (onStateChange) {
        onStateChange(state);
    }
    if (isQuickCommand) {
        m_host->quickCommandRunsChanged();
        m_host->noteRunFinished(*this);
    }
}

void ServiceViewModel::appendLogLine(const QString &text, LogEntry::StreamType stream)
{
    // These lines go straight to the log buffer, past a quick command's pending batch. When output
    // is still batched, flushQuickCommandLogs() has to run first, or this line lands ahead of
    // output that came before it.
    LogEntry entry;
    entry.content = text;
    entry.stream = stream;
    entry.projectId = m_id;
    m_logBuffer->append(std::move(entry));
}

void ServiceViewModel::handleOutput(const LogEntry &entry)
{
    // Quick command output is batched and counts as progress, which holds off the stall warning; a
    // service's lines are appended at once.
    if (isQuickCommand) {
        noteQuickCommandProgress();
        appendQuickCommandLog(entry);
        if (entry.wasTruncated) {
            // The original length falls back to the rendered one when the entry carries none: 80
            // characters kept with no recorded original report 80 for both.
            m_host->track(QStringLiteral("quickCommandOutputTruncated"),
                          {{QStringLiteral("originalLength"), entry.originalLength.value_or(entry.content.size())},
                           {QStringLiteral("renderedLength"), entry.content.size()}});
        }
    } else {
        m_logBuffer->append(entry);
    }
    m_host->noteResumedAppStarted(m_project, entry.content);
    matchLogPatterns(entry);
    // Port recovery reacts to error output of a running service alone, and not while a recovery is
    // under way, because the failing process may repeat its message.
    if (entry.stream == LogEntry::StreamType::standardError && !m_isRecovering &&
        m_project.state == ProcessState::running) {
        detectPortInUse(entry.content);
    }
}

void ServiceViewModel::handlePrompt(const QString &prompt)
{
    setPendingPrompt(prompt);
    // A question counts as progress, so the idle time restarts here. It then runs on while the
    // question stays unanswered, and the stall warning can still come.
    noteQuickCommandProgress();
    if (isQuickCommand) {
        m_host->sendNotification(QStringLiteral("⌨️ Input Required: ") + m_project.name, notificationBody(),
                                 ServiceHost::inputRequired, m_id);
    }
}

void ServiceViewModel::clearRun()
{
    m_project.pid.reset();
    m_pendingPrompt.reset();
}

// Receives the states reported by the process manager, as opposed to those that start() and stop()
// set themselves. For an end state the log line is written and pid and prompt are cleared before
// setState(), so listeners do not see the id of a dead process. Other states are passed straight
// on.
void ServiceViewModel::handleStateChange(ProcessState newState)
{
    const ProcessState old = m_project.state;
    log(u"ProjectVM",
        QStringLiteral("External state change: %1 -> %2 for %3")
            .arg(stateName(old), stateName(newState), m_project.name));
    // Terminal means an end state here, not a terminal window.
    const bool terminal =
        newState == ProcessState::stopped || newState == ProcessState::failed || newState == ProcessState::crashed;
    // Once a quick command's ending has been recorded, a later report of an end state is dropped.
    // Without this, a run already marked as failed could be announced a second time as finished.
    if (isQuickCommand && m_hasFinalizedQuickCommandTerminalState) {
        if (!terminal) {
            setState(newState);
        }
        return;
    }
    if (newState == ProcessState::stopped) {
        // A repeated stopped report logs and notifies nothing; a quick command still has its
        // callbacks released.
        if (old == ProcessState::stopped) {
            if (isQuickCommand) {
                teardownQuickCommandRun();
            }
            return;
        }
        if (isQuickCommand) {
            m_hasFinalizedQuickCommandTerminalState = true;
            stopQuickCommandWatchdog(true);
        }
        appendLogLine(QStringLiteral("Process terminated"), LogEntry::StreamType::standardOutput);
        clearRun();
        setState(ProcessState::stopped);
        if (isQuickCommand) {
            m_host->sendNotification(QStringLiteral("✅ Action Finished: ") + m_project.name, notificationBody(),
                                     ServiceHost::quickActionSucceeded, m_id);
            m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), true}});
            teardownQuickCommandRun();
        }
        return;
    }
    if (newState != ProcessState::failed && newState != ProcessState::crashed) {
        setState(newState);
        return;
    }
    const bool crashed = newState == ProcessState::crashed;
    // Fetched once and used twice: its text goes into the log line, the whole value into
    // notifyProcessFailure().
    const std::optional<ProcessTermination> termination = m_processManager->takeLastTermination(m_id);
    if (isQuickCommand) {
        m_hasFinalizedQuickCommandTerminalState = true;
        stopQuickCommandWatchdog(true);
        // A reason recorded earlier wins, so a more specific cause is not overwritten by the
        // general processCrash.
        if (!m_quickCommandFailureReason) {
            m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::processCrash, std::nullopt};
        }
    }
    // The log says how the process ended, as the notice does.
    QString ended = crashed ? QStringLiteral("Process crashed unexpectedly") : QStringLiteral("Process failed");
    if (termination && !termination->userText().isEmpty())
        ended += QStringLiteral(" (") + termination->userText() + QStringLiteral(")");
    appendLogLine(ended, LogEntry::StreamType::standardError);
    clearRun();
    setState(newState);
    m_host->setProjectRunningState(m_id, false);
    if (isQuickCommand) {
        m_host->sendNotification(
            (crashed ? QStringLiteral("❌ Action Crashed: ") : QStringLiteral("❌ Action Failed: ")) + m_project.name,
            notificationBody(), ServiceHost::quickActionFailed, m_id);
        m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
        teardownQuickCommandRun();
        return;
    }
    if (crashed) {
        m_host->track(QStringLiteral("projectCrashed"));
    } else {
        const auto kind = m_processManager->takeLastExitKind(m_id).value_or(ProcessExitKind::unknown);
        m_host->track(QStringLiteral("projectFailed"), {{QStringLiteral("exitKind"), enumText(kind)}});
    }
    // The grace time set by scheduleAutoRestart() silences repeated notices. A crash at second 0
    // is announced and sets the limit to second 15; a crash at second 8 is then logged and retried
    // without a notice, and that retry moves the limit to 23.
    const bool inGrace = m_startupGraceUntil && *m_startupGraceUntil > m_clock->now();
    if (m_host->showNotificationsOnCrash() && !m_host->isResumingProjects() && !inGrace) {
        m_host->notifyProcessFailure(m_project.name, workspaceName(), layoutNames(), newState, m_id, termination);
    }
    if (m_project.autoRestart) {
        scheduleAutoRestart();
    }
}

QString ServiceViewModel::workspaceName() const
{
    // A name set on the object wins over the lookup; without one, the first workspace that lists
    // this id gives the name.
    if (workspaceNameOverride) {
        return *workspaceNameOverride;
    }
    for (const Workspace &workspace : m_host->workspaces()) {
        for (const Service &service : workspace.projects) {
            if (service.id == m_id) {
                return workspace.name;
            }
        }
    }
    return QStringLiteral("Unknown Workspace");
}

QString ServiceViewModel::layoutNames() const
{
    if (layoutNameOverride) {
        return *layoutNameOverride;
    }
    return m_host->layoutNames(m_id).join(QStringLiteral(", "));
}

QString ServiceViewModel::notificationBody() const
{
    // Workspace Shop with the views Main and Logs gives `Shop > Main, Logs`; with no views it is
    // just `Shop`.
    const QString layouts = layoutNames();
    return layouts.isEmpty() ? workspaceName() : workspaceName() + QStringLiteral(" > ") + layouts;
}

// Starts a ten-second wait and hands back its flag. QCoro tasks begin to run when they are called,
// so the returned task can be dropped here. The caller sets the flag true when the guarded step
// ends, whatever its outcome.
ServiceViewModel::Token ServiceViewModel::scheduleHangWarning(const QString &step)
{
    auto token = std::make_shared<bool>(false);
    runHangWarning(step, token);
    return token;
}

QCoro::Task<> ServiceViewModel::runHangWarning(QString step, Token token)
{
    QPointer<ServiceViewModel> self(this);
    // Name, kind and host are copied before the sleep, so the message describes the run as it was
    // when the step began.
    const QString name = m_project.name;
    const bool quick = isQuickCommand;
    ServiceHost *host = m_host;
    co_await m_clock->sleep(10);
    if (*token || !self) {
        co_return;
    }
    log(u"ProjectVM",
        QStringLiteral("[%1] WARNING: processManager.%2 has been running for 10+ seconds — possible hang")
            .arg(name, step));
    host->captureFailure(
        CrashFailureOperation::serviceLaunchDelayed, {},
        {{QStringLiteral("step"), step},
         {QStringLiteral("delay_seconds"), QStringLiteral("10")},
         {QStringLiteral("is_quick_command"), quick ? QStringLiteral("true") : QStringLiteral("false")}});
}

QCoro::Task<std::int32_t> ServiceViewModel::startThroughManager()
{
    // The copy carries the effective working folder, so a chosen worktree affects this launch
    // while m_project keeps the folder it was defined with.
    Service run = m_project;
    run.workingDirectory = m_host->effectiveWorkingDirectory(m_project);
    // The manager may call back long after this coroutine is done, so the callbacks test a weak
    // pointer instead of relying on `this`.
    QPointer<ServiceViewModel> weak(this);
    // Named first: GCC 12 mishandles temporaries that live across a co_await.
    ProcessManager::OutputCallback onOutput = [weak](const LogEntry &entry) {
        if (weak) {
            weak->handleOutput(entry);
        }
    };
    ProcessManager::PromptCallback onPrompt = [weak](const QString &prompt) {
        if (weak) {
            weak->handlePrompt(prompt);
        }
    };
    ProcessManager::StateCallback onState = [weak](ProcessState state) {
        if (weak) {
            weak->handleStateChange(state);
        }
    };
    const QString shell = m_host->shellPath();
    QCoro::Task<std::int32_t> task =
        m_processManager->startProcess(run, shell, std::move(onOutput), std::move(onPrompt), std::move(onState));
    const std::int32_t pid = co_await std::move(task);
    co_return pid;
}

// Closes a quick command whose launch threw, for start() and restartProcess(). The callers have
// already set the failed state and written the log line; this adds the reason, shuts out later end
// reports and counts the run as unsuccessful. An ordinary service is left alone.
void ServiceViewModel::finishQuickCommandFailure()
{
    if (!isQuickCommand) {
        return;
    }
    m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::unknown, std::nullopt};
    m_hasFinalizedQuickCommandTerminalState = true;
    stopQuickCommandWatchdog(true);
    m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
}

// Resolves to true when the process was launched, and to false when it was refused, blocked by its
// port or failed to launch; the log tells which. The object may be gone after a wait, and then
// false is returned without touching a member.
QCoro::Task<bool> ServiceViewModel::start()
{
    QPointer<ServiceViewModel> self(this);
    const QString name = m_project.name;
    if (!canStart()) {
        log(u"ProjectVM",
            QStringLiteral("Start blocked: canStart=false, state=%1, command=%2 for %3")
                .arg(stateName(m_project.state),
                     m_project.command.isEmpty() ? QStringLiteral("empty") : QStringLiteral("set"), name));
        appendLogLine(QStringLiteral("Cannot start: process is ") + stateName(m_project.state),
                      LogEntry::StreamType::standardError);
        co_return false;
    }
    // Set before the port check, so a second start() during that wait meets starting and not the
    // old state.
    setState(ProcessState::starting);
    log(u"ProjectVM", QStringLiteral("[%1] Checking port before start...").arg(name));
    const bool blocked = co_await checkPortBeforeStart();
    if (!self) {
        co_return false;
    }
    log(u"ProjectVM",
        QStringLiteral("[%1] Port check result: %2")
            .arg(name, blocked ? QStringLiteral("failed") : QStringLiteral("proceed")));
    if (blocked) {
        log(u"ProjectVM", QStringLiteral("Start blocked: preflight failed for ") + name);
        setState(ProcessState::failed);
        co_return false;
    }
    // The reset follows the port check because it starts the run's clock: time spent on checking
    // or freeing a port does not count toward the maximum runtime.
    if (isQuickCommand) {
        resetQuickCommandRun();
    }
    appendLogLine(QStringLiteral("Starting: ") + m_project.command, LogEntry::StreamType::standardOutput);
    m_host->setProjectRunningState(m_id, true);
    log(u"ProjectVM", QStringLiteral("[%1] Calling processManager.startProcess...").arg(name));
    const Token hang = scheduleHangWarning(QStringLiteral("startProcess()"));
    std::int32_t pid = 0;
    QString failure;
    std::exception_ptr error;
    try {
        pid = co_await startThroughManager();
    } catch (const std::exception &caught) {
        // A null string is the sign of success further down, so errorDescription() has to give a
        // non-null text. The exception itself is kept for captureError(), which takes the error
        // and not its text.
        failure = errorDescription(caught);
        error = std::current_exception();
    }
    *hang = true;
    if (!self) {
        co_return false;
    }
    if (!failure.isNull()) {
        log(u"ProjectVM", QStringLiteral("[%1] Start failed: %2").arg(name, failure));
        m_host->captureError(CrashFailureOperation::serviceStart, error);
        setState(ProcessState::failed);
        appendLogLine(QStringLiteral("Failed to start: ") + failure, LogEntry::StreamType::standardError);
        finishQuickCommandFailure();
        co_return false;
    }
    log(u"ProjectVM", QStringLiteral("[%1] Process started with PID %2").arg(name).arg(pid));
    // The pid is stored before running is announced, so listeners to that change can read it.
    m_project.pid = pid;
    appendLogLine(QStringLiteral("Process started (PID: %1)").arg(pid), LogEntry::StreamType::standardOutput);
    setState(ProcessState::running);
    if (isQuickCommand) {
        // Noted here so that idle time is counted from the launch and not from the earlier reset.
        noteQuickCommandProgress();
        startQuickCommandWatchdog();
    }
    co_return true;
}

// Resolves to true when the start must be blocked. No port or a free port lets it pass, and so
// does a check that cannot tell, with a log line, so a failing probe does not keep a service from
// running. A holder blocks the start unless it counts as a stale instance of this application and
// is removed successfully.
QCoro::Task<bool> ServiceViewModel::checkPortBeforeStart()
{
    QPointer<ServiceViewModel> self(this);
    const QString name = m_project.name;
    const auto port = m_project.effectivePort();
    if (!port) {
        log(u"ProjectVM", QStringLiteral("[%1] No port detected, skipping port check").arg(name));
        co_return false;
    }
    log(u"ProjectVM", QStringLiteral("[%1] Checking port %2...").arg(name).arg(*port));
    QCoro::Task<PortChecker::CheckResult> checking = m_ports.check(*port);
    const PortChecker::CheckResult result = co_await std::move(checking);
    if (!self) {
        // With the object gone the value hardly matters: start() checks its own pointer before
        // reading it.
        co_return true;
    }
    switch (result.kind) {
    case PortChecker::CheckResult::Kind::free:
        log(u"ProjectVM", QStringLiteral("[%1] Port %2 is free").arg(name).arg(*port));
        co_return false;
    case PortChecker::CheckResult::Kind::indeterminate:
        log(u"ProjectVM",
            QStringLiteral("[%1] Port %2 check indeterminate: %3 — proceeding with startup")
                .arg(name)
                .arg(*port)
                .arg(result.reason));
        appendLogLine(
            QStringLiteral("Could not verify port %1 availability (%2); starting anyway").arg(*port).arg(result.reason),
            LogEntry::StreamType::standardOutput);
        co_return false;
    case PortChecker::CheckResult::Kind::conflict:
        break;
    }
    // Relies on a conflict result carrying its holder; PortChecker and replacement port functions
    // have to fill it in.
    const PortConflict conflict = *result.conflict;
    log(u"ProjectVM",
        QStringLiteral("[%1] Port %2 conflict: PID %3, process=%4")
            .arg(name)
            .arg(*port)
            .arg(conflict.pid)
            .arg(conflict.processName));
    // This test decides whether a process may be killed. A holder it does not recognise is
    // described in the log and left running.
    if (!m_ports.isStaleAppInstance(conflict)) {
        const QString message = describePortConflict(conflict, *port);
        log(u"ProjectVM", QStringLiteral("[%1] Start blocked: %2").arg(name, message));
        appendLogLine(message, LogEntry::StreamType::standardError);
        co_return true;
    }
    appendLogLine(QStringLiteral("Port %1 is occupied by %2 (PID: %3); reclaiming stale Bramblet process...")
                      .arg(*port)
                      .arg(conflict.processName)
                      .arg(conflict.pid),
                  LogEntry::StreamType::standardOutput);
    const bool reclaimed = co_await reclaimPortFromStaleInstance(conflict);
    if (!self) {
        co_return true;
    }
    log(u"ProjectVM",
        QStringLiteral("[%1] Port reclaim result: %2")
            .arg(name, reclaimed ? QStringLiteral("true") : QStringLiteral("false")));
    if (reclaimed) {
        appendLogLine(QStringLiteral("Port %1 cleared").arg(*port), LogEntry::StreamType::standardOutput);
        co_return false;
    }
    appendLogLine(QStringLiteral("Failed to clear port %1 from %2 (PID: %3)")
                      .arg(*port)
                      .arg(conflict.processName)
                      .arg(conflict.pid),
                  LogEntry::StreamType::standardError);
    co_return true;
}

QCoro::Task<> ServiceViewModel::stop()
{
    QPointer<ServiceViewModel> self(this);
    if (m_isTerminalMode) {
        // The run lives in its terminal, not in the process manager.
        if (m_project.state.isRunningOrStarting()) {
            detachManagedTerminal();
        }
        co_return;
    }
    // In other states nothing is written to the log, so a stop request for a finished service
    // leaves no trace.
    if (m_project.state != ProcessState::starting && m_project.state != ProcessState::running) {
        co_return;
    }
    appendLogLine(QStringLiteral("Stopping process..."), LogEntry::StreamType::standardOutput);
    // Stopping is shown while the manager's stop is awaited. The remembered running flag is
    // cleared before that wait, so it is off even if this object goes away meanwhile.
    setState(ProcessState::stopping);
    m_host->setProjectRunningState(m_id, false);
    co_await m_processManager->stopProcess(m_id);
    if (!self) {
        co_return;
    }
    m_project.pid.reset();
    appendLogLine(QStringLiteral("Process stopped"), LogEntry::StreamType::standardOutput);
    setState(ProcessState::stopped);
    setPendingPrompt(std::nullopt);
    if (isQuickCommand) {
        m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::manualStop, std::nullopt};
        m_hasFinalizedQuickCommandTerminalState = true;
        stopQuickCommandWatchdog(true);
        m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
    }
}

// Stops and launches again under one restarting mark on the host, which both the failure and the
// success path take off. Unlike start(), it makes no port check. A terminal-mode run has no
// process in the manager and is handed to rerunQuickCommand().
QCoro::Task<> ServiceViewModel::restartProcess()
{
    QPointer<ServiceViewModel> self(this);
    if (m_isTerminalMode) {
        rerunQuickCommand();
        co_return;
    }
    if (!canRestart()) {
        log(u"ProjectVM",
            QStringLiteral("Restart blocked: canRestart=false, state=%1, command=%2")
                .arg(stateName(m_project.state),
                     m_project.command.isEmpty() ? QStringLiteral("empty") : QStringLiteral("set")));
        co_return;
    }
    m_host->setRestarting(m_id, true);
    appendLogLine(QStringLiteral("Restarting process..."), LogEntry::StreamType::standardOutput);
    setState(ProcessState::stopping);
    setPendingPrompt(std::nullopt);
    if (isQuickCommand) {
        resetQuickCommandRun();
    }
    m_host->setProjectRunningState(m_id, true);
    const Token hang = scheduleHangWarning(QStringLiteral("restartProcess()"));
    std::int32_t pid = 0;
    QString failure;
    try {
        co_await m_processManager->stopProcess(m_id);
        // The half second leaves the old process time to let go of what it held, such as its port.
        co_await m_clock->sleep(0.5);
        if (!self) {
            co_return;
        }
        pid = co_await startThroughManager();
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    *hang = true;
    if (!self) {
        co_return;
    }
    if (!failure.isNull()) {
        setState(ProcessState::failed);
        appendLogLine(QStringLiteral("Failed to restart: ") + failure, LogEntry::StreamType::standardError);
        finishQuickCommandFailure();
        m_host->setRestarting(m_id, false);
        co_return;
    }
    m_project.pid = pid;
    appendLogLine(QStringLiteral("Process restarted (PID: %1)").arg(pid), LogEntry::StreamType::standardOutput);
    setState(ProcessState::running);
    if (isQuickCommand) {
        noteQuickCommandProgress();
        startQuickCommandWatchdog();
    }
    m_host->setRestarting(m_id, false);
}

void ServiceViewModel::detectPortInUse(const QString &line)
{
    if (!line.contains(QStringLiteral("EADDRINUSE"))) {
        return;
    }
    static const QRegularExpression portExpression(QStringLiteral(R"((?::::|port:?\s*|:)(\d{2,5}))"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = portExpression.match(line);
    if (!match.hasMatch() || match.captured(1).isEmpty()) {
        return;
    }
    const int port = match.captured(1).toInt();
    QPointer<ServiceViewModel> self(this);
    // Queued, because this runs inside the output callback of the very process that recovery will
    // stop; the work begins once control is back in the event loop.
    QMetaObject::invokeMethod(
        this,
        [self, port] {
            if (self) {
                self->recoverFromPortConflict(port);
            }
        },
        Qt::QueuedConnection);
}

// Frees a port that the service just failed to bind and starts the service again. m_isRecovering
// stays set through the waits, the nested start() included, so further error lines do not begin a
// second recovery. An exit with the object still alive must call finish(), or recovery stays
// switched off.
QCoro::Task<> ServiceViewModel::recoverFromPortConflict(int port)
{
    QPointer<ServiceViewModel> self(this);
    if (m_isRecovering) {
        co_return;
    }
    const QDateTime now = m_clock->now();
    // Damps bursts of errors: after an attempt at second 0, one at 3200 ms is ignored, while one
    // at 5000 ms goes ahead.
    if (m_lastRecoveryAt && m_lastRecoveryAt->msecsTo(now) < 5000) {
        co_return;
    }
    m_isRecovering = true;
    m_lastRecoveryAt = now;
    const auto finish = [self] {
        if (self) {
            self->m_isRecovering = false;
        }
    };
    // Tested before the cast to quint16, which would wrap: 70000 would become 4464, and the holder
    // of an unrelated port would be examined.
    if (port >= 65536) {
        appendLogLine(QStringLiteral("❌ Failed to recover: invalid port %1.").arg(port),
                      LogEntry::StreamType::standardError);
        finish();
        co_return;
    }
    QCoro::Task<PortChecker::CheckResult> checking = m_ports.check(quint16(port));
    const PortChecker::CheckResult result = co_await std::move(checking);
    if (!self) {
        co_return;
    }
    if (result.kind == PortChecker::CheckResult::Kind::free) {
        appendLogLine(QStringLiteral("ℹ️ Port %1 is no longer occupied. No recovery action was needed.").arg(port),
                      LogEntry::StreamType::standardOutput);
        finish();
        co_return;
    }
    // An unclear check ends the recovery, whereas checkPortBeforeStart() goes on after one:
    // without a known holder there is nothing to remove.
    if (result.kind == PortChecker::CheckResult::Kind::indeterminate) {
        appendLogLine(QStringLiteral("❌ Failed to recover port %1: %2").arg(port).arg(result.reason),
                      LogEntry::StreamType::standardError);
        finish();
        co_return;
    }
    const PortConflict conflict = *result.conflict;
    if (!m_ports.isStaleAppInstance(conflict)) {
        // Anyone else's process is only named, never stopped.
        appendLogLine(QStringLiteral("❌ ") + describePortConflict(conflict, quint16(port)),
                      LogEntry::StreamType::standardError);
        finish();
        co_return;
    }
    appendLogLine(QStringLiteral("⚠️ Detected port %1 in use. Attempting to kill conflicting process...").arg(port),
                  LogEntry::StreamType::standardOutput);
    const bool reclaimed = co_await reclaimPortFromStaleInstance(conflict);
    if (!self) {
        co_return;
    }
    if (!reclaimed) {
        appendLogLine(QStringLiteral("❌ Failed to recover: could not clear port %1.").arg(port),
                      LogEntry::StreamType::standardError);
        finish();
        co_return;
    }
    co_await m_clock->sleep(1);
    if (!self) {
        co_return;
    }
    appendLogLine(QStringLiteral("♻️ Port conflict cleared. Retrying start..."),
                  LogEntry::StreamType::standardOutput);
    // The service's own process may still be up after its failed bind, so it is stopped too. Then
    // the pid is dropped and the state put back to stopped, because start() asks canStart() about
    // that state.
    co_await m_processManager->stopProcess(m_id);
    if (!self) {
        co_return;
    }
    clearRun();
    setState(ProcessState::stopped);
    co_await start();
    if (!self) {
        co_return;
    }
    // start() can end blocked or failed, so the recovery is counted just when the service is
    // running again.
    if (m_project.state == ProcessState::running) {
        m_host->track(QStringLiteral("processAutoRecovered"));
    }
    finish();
}

// Kills the holder, with a timeout of 5 passed to killAndWait, and logs the result. Both callers
// have asked isStaleAppInstance() beforehand; it is not asked again here, so a new caller must do
// the same.
QCoro::Task<bool> ServiceViewModel::reclaimPortFromStaleInstance(PortConflict conflict)
{
    QPointer<ServiceViewModel> self(this);
    appendLogLine(QStringLiteral("Killing %1 (PID: %2)...").arg(conflict.processName).arg(conflict.pid),
                  LogEntry::StreamType::standardOutput);
    QCoro::Task<PortChecker::KillResult> killing = m_ports.killAndWait(conflict, 5);
    const PortChecker::KillResult result = co_await std::move(killing);
    if (!self) {
        co_return false;
    }
    if (!result.succeeded) {
        appendLogLine(result.message, LogEntry::StreamType::standardError);
        co_return false;
    }
    appendLogLine(result.message.isEmpty() ? QStringLiteral("Conflicting process killed") : result.message,
                  LogEntry::StreamType::standardOutput);
    co_return true;
}

// Looks for the service behind a port in two passes. The folder comes first because it is taken
// from the process holding the port, while a port number merely shows who is set up to use it.
// With a holder in /srv/api on port 3000, a service in /srv/api set to 4000 is chosen over one
// elsewhere set to 3000. This service itself is left out, and the first match in workspace order
// wins.
std::optional<std::pair<Workspace, Service>> ServiceViewModel::findPortConflictOwner(const PortConflict &conflict,
                                                                                     quint16 port) const
{
    const QList<Workspace> workspaces = m_host->workspaces();
    if (conflict.workingDirectory) {
        const QString holder = standardPath(*conflict.workingDirectory);
        for (const Workspace &workspace : workspaces) {
            for (const Service &service : workspace.projects) {
                if (service.id != m_id && standardPath(m_host->effectiveWorkingDirectory(service)) == holder) {
                    return std::make_pair(workspace, service);
                }
            }
        }
    }
    for (const Workspace &workspace : workspaces) {
        for (const Service &service : workspace.projects) {
            if (service.id != m_id && service.effectivePort() == port) {
                return std::make_pair(workspace, service);
            }
        }
    }
    return std::nullopt;
}

// Chooses the most specific message it can give: another known service and its workspace, then
// some process in this service's own folder, then the process name with its folder, and last the
// process name alone. It builds text and stops nothing.
QString ServiceViewModel::describePortConflict(const PortConflict &conflict, quint16 port) const
{
    if (const auto owner = findPortConflictOwner(conflict, port)) {
        return QStringLiteral("Port %1 is already in use by project '%2' in workspace '%3' (PID: %4). Stop that "
                              "project or change one of the ports.")
            .arg(port)
            .arg(owner->second.name, owner->first.name)
            .arg(conflict.pid);
    }
    if (conflict.workingDirectory) {
        const QString holder = standardPath(*conflict.workingDirectory);
        const QString mine = standardPath(m_host->effectiveWorkingDirectory(m_project));
        if (holder == mine) {
            return QStringLiteral("Port %1 is already in use by another process in %2's working directory (PID: %3). "
                                  "Stop it manually and try again.")
                .arg(port)
                .arg(m_project.name)
                .arg(conflict.pid);
        }
        return QStringLiteral("Port %1 is already in use by %2 (PID: %3, %4). Bramblet will not kill that process "
                              "automatically.")
            .arg(port)
            .arg(conflict.processName)
            .arg(conflict.pid)
            .arg(abbreviateHome(*conflict.workingDirectory));
    }
    return QStringLiteral(
               "Port %1 is already in use by %2 (PID: %3). Bramblet will not kill that process automatically.")
        .arg(port)
        .arg(conflict.processName)
        .arg(conflict.pid);
}

// Called for a failed or crashed service with autoRestart on. If the maximum were 3, failures one
// to three would be retried and the fourth would write the disabled line. That fourth call also
// sets the counter back to zero, so a later start by hand gets a fresh set of attempts.
void ServiceViewModel::scheduleAutoRestart()
{
    if (m_autoRestartAttempts >= maxAutoRestartAttempts) {
        appendLogLine(QStringLiteral("Auto-restart disabled: max attempts (%1) reached").arg(maxAutoRestartAttempts),
                      LogEntry::StreamType::standardError);
        m_autoRestartAttempts = 0;
        return;
    }
    ++m_autoRestartAttempts;
    appendLogLine(QStringLiteral("Auto-restarting in %1s (attempt %2/%3)...")
                      .arg(2)
                      .arg(m_autoRestartAttempts)
                      .arg(maxAutoRestartAttempts),
                  LogEntry::StreamType::standardOutput);
    m_host->track(QStringLiteral("processAutoRestarted"));
    // Fifteen seconds cover the two-second delay and the first part of the new run;
    // handleStateChange() reads this limit when it decides on a notice.
    m_startupGraceUntil = m_clock->now().addSecs(15);
    runAutoRestart();
}

QCoro::Task<> ServiceViewModel::runAutoRestart()
{
    QPointer<ServiceViewModel> self(this);
    co_await m_clock->sleep(2);
    if (!self) {
        co_return;
    }
    // The state is read again after the delay, since the service may have been started or stopped
    // by hand; then this attempt gives way.
    if (!m_project.state.isFailedOrCrashed()) {
        m_autoRestartAttempts = 0; // someone acted meanwhile
        co_return;
    }
    co_await start();
    // A successful launch does not prove a stable service. The counter returns to zero after ten
    // more seconds if the state is running then, so a service that keeps dying right after launch
    // still reaches the maximum.
    if (self && m_project.state == ProcessState::running) {
        resetAttemptsAfterStableRun();
    }
}

QCoro::Task<> ServiceViewModel::resetAttemptsAfterStableRun()
{
    QPointer<ServiceViewModel> self(this);
    co_await m_clock->sleep(10);
    if (self && m_project.state == ProcessState::running) {
        m_autoRestartAttempts = 0;
    }
}

void ServiceViewModel::matchLogPatterns(const LogEntry &entry)
{
    const QList<LogPattern> global = m_host->globalLogPatterns();
    QList<LogPattern> workspacePatterns;
    // The first workspace that holds this service supplies the workspace patterns; later ones are
    // not looked at.
    for (const Workspace &workspace : m_host->workspaces()) {
        const bool holds = std::any_of(workspace.projects.cbegin(), workspace.projects.cend(),
                                       [this](const Service &s) { return s.id == m_id; });
        if (holds) {
            workspacePatterns = workspace.logPatterns;
            break;
        }
    }
    if (global.isEmpty() && workspacePatterns.isEmpty() && m_project.logPatterns.isEmpty()) {
        // Patterns removed since the last line take no part any more.
        m_logPatternResolver.reset();
        return;
    }
    // The resolver is kept between lines and rebuilt when one of the three lists differs from what
    // it was built from, so heavy output does not cost a rebuild per line while edited patterns
    // still apply from the next line on.
    if (!m_logPatternResolver || !m_logPatternResolver->isBuiltFrom(global, workspacePatterns, m_project.logPatterns)) {
        m_logPatternResolver.emplace(global, workspacePatterns, m_project.logPatterns);
    }
    if (const auto pattern = m_logPatternResolver->match(entry.content)) {
        m_lastLogPatternMatch = pattern;
        m_host->track(QStringLiteral("featureUsed"),
                      {{QStringLiteral("feature"), QStringLiteral("logPatternMatched")},
                       {QStringLiteral("source"), QStringLiteral("automatic")}});
        m_host->bufferLogPatternMatch(*pattern, entry, m_project.name, m_id);
    }
}

void ServiceViewModel::answerPrompt(const QString &reply)
{
    // A program reading a line waits for its end, so a missing newline is added: `yes` goes out as
    // `yes` plus newline, and a reply that already ends in one is sent unchanged.
    const QString sent = reply.endsWith(u'\n') ? reply : reply + u'\n';
    m_processManager->sendInput(m_id, sent);
    // Answers are often passwords and logs are served to agents: record that input went, never what.
    QString typed = reply;
    // One trailing newline is taken off before counting, so `yes` is logged as 3 characters with
    // or without it.
    if (typed.endsWith(u'\n')) {
        typed.chop(1);
    }
    LogEntry echo;
    echo.content = QStringLiteral("Input sent (%1 characters)").arg(typed.size());
    echo.stream = LogEntry::StreamType::standardOutput;
    echo.projectId = m_id;
    // For a quick command the note joins the pending batch and so stays behind output that arrived
    // earlier but has not been flushed yet.
    if (isQuickCommand) {
        appendQuickCommandLog(echo);
        noteQuickCommandProgress();
    } else {
        m_logBuffer->append(echo);
    }
    setPendingPrompt(std::nullopt);
    m_host->track(QStringLiteral("processInputSent"));
}

void ServiceViewModel::resetQuickCommandRun()
{
    if (!isQuickCommand) {
        return;
    }
    // Old output is written out first, then the previous ending and its reason are forgotten and
    // both clocks begin at the same moment. The finalized flag has to be cleared, as otherwise
    // handleStateChange() and finishQuickCommand() would ignore the end of the new run.
    stopQuickCommandWatchdog(false);
    m_hasFinalizedQuickCommandTerminalState = false;
    m_didEmitQuickCommandStallWarning = false;
    m_quickCommandFailureReason.reset();
    m_quickCommandWatchdogState = {QuickCommandWatchdogState::Kind::monitoring, 0};
    m_quickCommandStartedAt = m_clock->now();
    m_quickCommandLastProgressAt = m_quickCommandStartedAt;
}

void ServiceViewModel::noteQuickCommandProgress()
{
    if (!isQuickCommand) {
        return;
    }
    m_quickCommandLastProgressAt = m_clock->now();
    // Progress takes back a shown stall warning and allows a new one, so a command that stalls
    // twice is warned about twice. changed() is emitted here just when a warning disappears, not
    // for each chunk of output.
    if (m_quickCommandWatchdogState.kind == QuickCommandWatchdogState::Kind::warning) {
        m_quickCommandWatchdogState = {QuickCommandWatchdogState::Kind::monitoring, 0};
        m_didEmitQuickCommandStallWarning = false;
        emit changed();
    }
}

void ServiceViewModel::startQuickCommandWatchdog()
{
    if (!isQuickCommand) {
        return;
    }
    // Loops are told apart by their tokens. The earlier one is cancelled before its token is
    // replaced, so one run is not watched by two loops.
    if (m_watchdogToken) {
        *m_watchdogToken = true;
    }
    m_watchdogToken = std::make_shared<bool>(false);
    runQuickCommandWatchdog(m_watchdogToken);
}

// Ends the loop and writes out batched output, so that it stands before a closing line logged
// afterwards. With keepState true, the watchdog state and failure reason remain for display; with
// false, as resetQuickCommandRun() asks, both are cleared for the next run.
void ServiceViewModel::stopQuickCommandWatchdog(bool keepState)
{
    if (!isQuickCommand) {
        return;
    }
    if (m_watchdogToken) {
        *m_watchdogToken = true;
        m_watchdogToken.reset();
    }
    flushQuickCommandLogs();
    if (!keepState) {
        m_quickCommandWatchdogState = {};
        m_quickCommandFailureReason.reset();
    }
}

// Wakes once per tick and compares the elapsed time with two limits. Ticks pass without a check
// while the state is not running. The loop ends when its token is cancelled, the view model is
// gone, the run has been finalized or the runtime limit is reached.
QCoro::Task<> ServiceViewModel::runQuickCommandWatchdog(Token token)
{
    QPointer<ServiceViewModel> self(this);
    // Clock and timings are copied so that the loop touches no member before it has tested the
    // weak pointer.
    ServiceClock *clock = m_clock;
    const QuickCommandTimings timings = m_timings;
    while (!*token) {
        co_await clock->sleep(timings.watchdogTickSeconds);
        // Gone or replaced while asleep: the loop belongs to a run that no longer exists.
        if (!self || *token || !isQuickCommand) {
            co_return;
        }
        if (m_project.state != ProcessState::running) {
            continue;
        }
        if (m_hasFinalizedQuickCommandTerminalState) {
            co_return;
        }
        if (!m_quickCommandStartedAt) {
            continue;
        }
        const QDateTime now = clock->now();
        // Compared exactly, reported in whole seconds.
        const double runtimeExact = double(m_quickCommandStartedAt->msecsTo(now)) / 1000.0;
        const double idleExact =
            double(m_quickCommandLastProgressAt.value_or(*m_quickCommandStartedAt).msecsTo(now)) / 1000.0;
        // With a stall limit of 60, for example, 59.9 idle seconds give no warning, while 60.4
        // give one that reports 60.
        const qint64 runtime = qint64(runtimeExact);
        const qint64 idle = qint64(idleExact);
        // The runtime limit is tested first and ends the loop, so a command that is both too old
        // and idle is stopped without a stall warning on that tick.
        if (runtimeExact >= timings.maxRuntimeSeconds) {
            // The call cancels this loop's own token through stopQuickCommandWatchdog(); the
            // shared copy in the parameter keeps the flag alive meanwhile.
            co_await autoStopQuickCommand({QuickCommandFailure::maxRuntimeExceeded, runtime}, idle, runtime);
            co_return;
        }
        if (idleExact >= timings.stallSeconds && !m_didEmitQuickCommandStallWarning) {
            // Stays set until progress arrives, so one stall gives one warning. The stored idle
            // value does not grow either: it remains what it was when the warning was given.
            m_didEmitQuickCommandStallWarning = true;
            m_quickCommandWatchdogState = {QuickCommandWatchdogState::Kind::warning, idle};
            appendLogLine(QStringLiteral("⚠️ Quick command appears stalled (%1s without progress).").arg(idle),
                          LogEntry::StreamType::standardOutput);
            m_host->track(QStringLiteral("quickCommandWatchdogWarning"),
                          {{QStringLiteral("idleSeconds"), idle}, {QStringLiteral("runtimeSeconds"), runtime}});
            emit changed();
        }
    }
}

QCoro::Task<> ServiceViewModel::autoStopQuickCommand(QuickCommandFailureReason reason, qint64 idleSeconds,
                                                     qint64 runtimeSeconds)
{
    if (!isQuickCommand || m_hasFinalizedQuickCommandTerminalState) {
        co_return;
    }
    // Order matters. The run is finalized before its child is ended, so the exit that follows is
    // not announced as a second ending. The reason is in place before setState(), and the teardown
    // that drops onStateChange comes last.
    m_hasFinalizedQuickCommandTerminalState = true;
    m_quickCommandFailureReason = reason;
    stopQuickCommandWatchdog(true);
    if (m_isTerminalMode) {
        // The terminal ends the child's whole group; its late exit report is ignored.
        if (m_managedTerminal && m_managedTerminal->isRunning()) {
            m_managedTerminal->terminate();
        }
    } else {
        // Ends the whole process group at once and silences the run's reports.
        m_processManager->removeProcess(m_id);
    }
    clearRun();
    appendLogLine(QStringLiteral("❌ ") + quickCommandFailureText(reason), LogEntry::StreamType::standardError);
    setState(ProcessState::failed);
    m_host->sendNotification(QStringLiteral("❌ Action Failed: ") + m_project.name, notificationBody(),
                             ServiceHost::quickActionFailed, m_id);
    m_host->track(QStringLiteral("quickCommandWatchdogKilled"),
                  {{QStringLiteral("reason"), enumText(reason.kind)},
                   {QStringLiteral("idleSeconds"), idleSeconds},
                   {QStringLiteral("runtimeSeconds"), runtimeSeconds}});
    m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
    teardownQuickCommandRun();
}

// Cuts a finished run off from its listeners. Since onStateChange is cleared here, a caller that
// wants the end reported has to call setState() first.
void ServiceViewModel::teardownQuickCommandRun()
{
    stopQuickCommandWatchdog(true);
    flushQuickCommandLogs();
    onStateChange = nullptr;
    m_processManager->unregisterCallbacks(m_id);
}

// Writes output in batches: the first entry arms a timer, and reaching logFlushEntries flushes at
// once. With a limit of 50, a quick burst of 120 lines is written as 50 and 50, and the last 20
// wait for a timer. A timer from an earlier batch may flush a newer one sooner, which costs some
// batching but no lines.
void ServiceViewModel::appendQuickCommandLog(const LogEntry &entry)
{
    m_quickCommandPendingLogs.append(entry);
    if (m_quickCommandPendingLogs.size() >= m_timings.logFlushEntries) {
        flushQuickCommandLogs();
    } else if (m_quickCommandPendingLogs.size() == 1) {
        QPointer<ServiceViewModel> self(this);
        QTimer::singleShot(m_timings.logFlushMilliseconds, this, [self] {
            if (self) {
                self->flushQuickCommandLogs();
            }
        });
    }
}

void ServiceViewModel::flushQuickCommandLogs()
{
    for (LogEntry &entry : m_quickCommandPendingLogs) {
        m_logBuffer->append(std::move(entry));
    }
    m_quickCommandPendingLogs.clear();
}

ServiceViewModel::QuickCommandRunStatus ServiceViewModel::quickCommandRunStatus() const
{
    if (m_project.state.isRunningOrStarting()) {
        return QuickCommandRunStatus::running;
    }
    // Asked before the reason in general, because the last line would otherwise call a user's stop
    // a failure. A run that ended as stopped counts as succeeded when no reason was recorded.
    if (m_quickCommandFailureReason && m_quickCommandFailureReason->kind == QuickCommandFailure::manualStop) {
        return QuickCommandRunStatus::stopped;
    }
    if (m_project.state.isFailedOrCrashed()) {
        return QuickCommandRunStatus::failed;
    }
    return m_quickCommandFailureReason ? QuickCommandRunStatus::failed : QuickCommandRunStatus::succeeded;
}

// The value's meaning depends on the kind: seconds for maxRuntimeExceeded, an exit code for
// processCrash. processCrash with 2 reads `Command exited with code 2.`; without a value the text
// just says that the process exited unexpectedly.
QString ServiceViewModel::quickCommandFailureText(const QuickCommandFailureReason &reason)
{
    switch (reason.kind) {
    case QuickCommandFailure::maxRuntimeExceeded:
        return QStringLiteral("Command auto-stopped after %1s max runtime.").arg(reason.value.value_or(0));
    case QuickCommandFailure::processCrash:
        return reason.value ? QStringLiteral("Command exited with code %1.").arg(*reason.value)
                            : QStringLiteral("Command process exited unexpectedly.");
    case QuickCommandFailure::manualStop:
        return QStringLiteral("Command stopped by user.");
    case QuickCommandFailure::unknown:
        return QStringLiteral("Command failed unexpectedly.");
    }
    // Reached for a value outside the enumerators, since the cases above all return.
    return {};
}

EnumNames<ServiceViewModel::QuickCommandFailure> enumNames(ServiceViewModel::QuickCommandFailure)
{
    using Failure = ServiceViewModel::QuickCommandFailure;
    // autoStopQuickCommand() sends the kind through enumText() into a usage record, so these texts
    // are data and not display text. A new kind needs a row here and a case in
    // quickCommandFailureText().
    static constexpr EnumName<Failure> names[] = {{Failure::maxRuntimeExceeded, "max_runtime_exceeded"},
                                                  {Failure::processCrash, "process_crash"},
                                                  {Failure::manualStop, "manual_stop"},
                                                  {Failure::unknown, "unknown"}};
    return names;
}

std::optional<QString> ServiceViewModel::stallWarningText() const
{
    // A recorded ending outranks the stall warning. Both can be present, as
    // stopQuickCommandWatchdog(true) leaves the warning state in place.
    if (m_quickCommandFailureReason) {
        return quickCommandFailureText(*m_quickCommandFailureReason);
    }
    if (m_quickCommandWatchdogState.kind == QuickCommandWatchdogState::Kind::warning) {
        return QStringLiteral("No command progress for %1s.").arg(m_quickCommandWatchdogState.idleSeconds);
    }
    return std::nullopt;
}

// ---- Terminal-mode runs.

QMap<QString, QString> ServiceViewModel::quickCommandEnvironment(const QMap<QString, QString> &inherited,
                                                                 const QMap<QString, QString> &own)
{
    // The order of insertion decides who wins: inherited values, then the four fixed ones, then
    // the service's own. A service that sets TERM to `dumb` gets `dumb`, while an inherited TERM
    // is replaced by xterm-256color.
    QMap<QString, QString> env = inherited;
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    env.insert(QStringLiteral("HOME"), QDir::homePath());
    env.insert(QStringLiteral("DISABLE_AUTO_UPDATE"), QStringLiteral("true"));
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        env.insert(it.key(), it.value());
    }
    return env;
}

QuickCommandTerminal::Launch ServiceViewModel::quickCommandLaunch(const QString &launcherPath) const
{
    QuickCommandTerminal::Launch launch;
    launch.executable = PTYProcess::loginShell();
    // The command is a single argument to -c, so the shell itself parses its pipes and quotes; -i
    // makes that shell interactive.
    launch.arguments = {QStringLiteral("-i"), QStringLiteral("-c"), m_project.command};
    launch.environment =
        PTYProcess::environmentList(quickCommandEnvironment(PTYProcess::processEnvironment(), m_project.environment));
    launch.workingDirectory = PTYProcess::expandTilde(m_project.workingDirectory);
    launch.launcherPath = launcherPath;
    return launch;
}

void ServiceViewModel::runQuickCommand()
{
    if (!isQuickCommand) {
        return;
    }
    // Terminal mode switches stop() and restartProcess() from the process manager to the terminal.
    // The reset precedes the state change, so listeners to starting no longer see an old failure
    // reason.
    m_isTerminalMode = true;
    resetQuickCommandRun();
    setState(ProcessState::starting);
    launchInManagedTerminal();
}

void ServiceViewModel::launchInManagedTerminal()
{
    // One managed terminal at a time: rerunQuickCommand() first moves the old one out, which
    // leaves this pointer null.
    if (m_managedTerminal) {
        return;
    }
    m_managedTerminal = m_terminalFactory->create();
    // The raw pointer identifies this launch later: completeQuickCommandLaunch() compares it with
    // m_managedTerminal to tell whether a re-run has taken its place.
    QuickCommandTerminal *terminal = m_managedTerminal.get();
    QPointer<ServiceViewModel> self(this);
    terminal->onProcessExit = [self](std::optional<std::int32_t> status) {
        if (self) {
            self->finishQuickCommand(status);
        }
    };
    terminal->onOutputReceived = [self] {
        if (self) {
            self->noteQuickCommandProgress();
        }
    };
    terminal->onFocused = [self] {
        if (self) {
            self->m_host->quickCommandTerminalFocused();
        }
    };

    if (m_launchWarningToken) {
        *m_launchWarningToken = true;
    }
    // Two separate tokens are used: this one silences the message about a slow launch,
    // m_launchToken cancels the launch itself.
    m_launchWarningToken = std::make_shared<bool>(false);
    runLaunchWarning(m_launchWarningToken);

    if (m_launchToken) {
        *m_launchToken = true;
    }
    m_launchToken = std::make_shared<bool>(false);
    startQuickCommandProcess(m_launchToken, terminal);
    emit changed();
}

// Prepares the service's browsers, finds the launcher and starts the child. While the view model
// lives, reattach() follows on each path, cancelled and failed launches included, so the
// preparation is always undone.
QCoro::Task<> ServiceViewModel::startQuickCommandProcess(Token token, QuickCommandTerminal *terminal)
{
    QPointer<ServiceViewModel> self(this);
    const QUuid id = m_id;
    // Kept alive through the waits below even when a re-run retires it.
    m_launching.append(terminal);
    // Browsers of the service let go of their pages before the child starts.
    const bool prepared = co_await m_host->resetServiceBrowserRetries(id);
    if (!self) {
        co_return;
    }
    const auto reattach = [self, id, prepared] {
        if (self) {
            self->m_host->reattachServiceBrowsers(id, prepared);
        }
    };
    if (*token || terminal != m_managedTerminal.get()) {
        // Cancelled or replaced while the browsers were prepared: this child never starts.
        m_launching.removeOne(terminal);
        schedulePruneRetiredTerminals();
        reattach();
        co_return;
    }
    QString launcher;
    try {
        launcher = PTYProcess::launcherPath();
    } catch (const std::exception &error) {
        m_launching.removeOne(terminal);
        // A launcher that cannot be found becomes an outcome with pid 0 and an error, so it is
        // handled in the same place as a child that failed to start.
        completeQuickCommandLaunch(token, terminal,
                                   {0, errorDescription(error), ProcessExecutorError::isExpectedStartFailure(error)});
        reattach();
        co_return;
    }
    terminal->start(quickCommandLaunch(launcher),
                    [self, token, terminal, reattach](const QuickCommandTerminal::StartOutcome &outcome) {
                        if (self) {
                            // Taken off the list before the outcome is handled. The terminal still
                            // stays valid through that call, because pruning is posted to the
                            // event loop.
                            self->m_launching.removeOne(terminal);
                            self->completeQuickCommandLaunch(token, terminal, outcome);
                            reattach();
                        }
                    });
}

// Sorts out whether the start worked and whether it is still wanted. A wanted child goes to
// running and a wanted failure ends the run; an unwanted child is terminated and an unwanted
// failure just schedules pruning, so a cancelled launch does not overwrite the state of the run
// that replaced it.
void ServiceViewModel::completeQuickCommandLaunch(Token token, QuickCommandTerminal *terminal,
                                                  const QuickCommandTerminal::StartOutcome &outcome)
{
    // A stop cancels the token while the terminal stays the same, so comparing the pointers alone
    // would let that child run on.
    const bool current = !*token && terminal == m_managedTerminal.get();
    if (!outcome.error) {
        if (!current) {
            // Cancelled or replaced by a re-run while it started: this child must not run on.
            terminal->onOutputReceived = nullptr;
            terminal->onProcessExit = nullptr;
            if (terminal->isRunning()) {
                terminal->terminate();
            }
            schedulePruneRetiredTerminals();
            return;
        }
        if (m_launchWarningToken) {
            *m_launchWarningToken = true;
            m_launchWarningToken.reset();
        }
        // Dropped without being set true: the launch is over and there is nothing left to cancel.
        m_launchToken.reset();
        terminal->sendCurrentSizeToProcess();
        // A pid of 0 is the outcome's default and means that no id was given; the run still counts
        // as started, without a pid.
        if (outcome.pid >= 1) {
            m_project.pid = outcome.pid;
            appendLogLine(QStringLiteral("Process started (PID: %1)").arg(outcome.pid),
                          LogEntry::StreamType::standardOutput);
        } else {
            m_project.pid.reset();
            appendLogLine(QStringLiteral("Process started"), LogEntry::StreamType::standardOutput);
        }
        setState(ProcessState::running);
        noteQuickCommandProgress();
        startQuickCommandWatchdog();
        m_host->breadcrumb(QStringLiteral("info"), QStringLiteral("Quick command started"));
        return;
    }
    if (!current) {
        schedulePruneRetiredTerminals();
        return;
    }
    if (m_launchWarningToken) {
        *m_launchWarningToken = true;
        m_launchWarningToken.reset();
    }
    m_launchToken.reset();
    m_project.pid.reset();
    m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::unknown, std::nullopt};
    m_hasFinalizedQuickCommandTerminalState = true;
    stopQuickCommandWatchdog(true);
    appendLogLine(QStringLiteral("Failed to start: ") + *outcome.error, LogEntry::StreamType::standardError);
    setState(ProcessState::failed);
    m_host->sendNotification(QStringLiteral("❌ Action Failed: ") + m_project.name, notificationBody(),
                             ServiceHost::quickActionFailed, m_id);
    m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
    // An expected set-up mistake leaves a breadcrumb; another failure goes to the crash reporter
    // with its text.
    if (outcome.expectedFailure) {
        m_host->breadcrumb(QStringLiteral("warning"), QStringLiteral("Quick command could not start"));
    } else {
        m_host->captureFailure(CrashFailureOperation::quickCommandStart, *outcome.error, {});
    }
}

QCoro::Task<> ServiceViewModel::runLaunchWarning(Token token)
{
    QPointer<ServiceViewModel> self(this);
    co_await m_clock->sleep(m_timings.launchWarningSeconds);
    if (self && !*token) {
        warnTerminalLaunchPending();
    }
}

void ServiceViewModel::warnTerminalLaunchPending()
{
    // A run that has left starting needs no message, even if its warning was not cancelled in
    // time.
    if (m_project.state != ProcessState::starting || !m_isTerminalMode) {
        return;
    }
    appendLogLine(QStringLiteral("Quick command startup is still waiting on terminal launch."),
                  LogEntry::StreamType::standardOutput);
    m_host->captureFailure(CrashFailureOperation::quickCommandLaunchDelayed, QString(),
                           {{QStringLiteral("delay_seconds"), QStringLiteral("5.0")}});
}

void ServiceViewModel::finishQuickCommand(std::optional<std::int32_t> status)
{
    // The guard drops the exit of a run that was already closed, by autoStopQuickCommand() or
    // detachManagedTerminal() for example, so a run is settled once.
    if (!m_isTerminalMode || !isQuickCommand || m_hasFinalizedQuickCommandTerminalState) {
        return;
    }
    m_launchToken.reset();
    if (m_launchWarningToken) {
        *m_launchWarningToken = true;
        m_launchWarningToken.reset();
    }
    m_hasFinalizedQuickCommandTerminalState = true;
    stopQuickCommandWatchdog(true);

    const ProcessTermination termination = ProcessTermination::fromWaitStatus(status);
    bool success = false;
    // Interrupting a command counts as a normal finish. Exit code 130 is the shell's way of saying
    // the same, 128 + 2 for SIGINT, so Ctrl+C succeeds whether the shell dies of the signal or
    // returns 130. Exit code 1 becomes processCrash with value 1, and without a code the reason is
    // unknown.
    if (termination.kind == ProcessTerminationKind::signaled &&
        (termination.signal == SIGINT || termination.signal == SIGTERM)) {
        success = true;
    } else if (termination.kind == ProcessTerminationKind::exited &&
               (termination.normalizedExitCode == 0 || termination.normalizedExitCode == 130)) {
        success = true;
    } else if (termination.normalizedExitCode) {
        m_quickCommandFailureReason =
            QuickCommandFailureReason{QuickCommandFailure::processCrash, qint64(*termination.normalizedExitCode)};
    } else {
        m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::unknown, std::nullopt};
    }
    clearRun();
    // No teardown follows, unlike in handleStateChange(): terminal and onStateChange stay, so the
    // output remains available and a re-run still reports its states.
    setState(success ? ProcessState::stopped : ProcessState::failed);
    if (success) {
        m_host->sendNotification(QStringLiteral("✅ Action Finished: ") + m_project.name, notificationBody(),
                                 ServiceHost::quickActionSucceeded, m_id);
    } else {
        m_host->sendNotification(QStringLiteral("❌ Action Failed: ") + m_project.name, notificationBody(),
                                 ServiceHost::quickActionFailed, m_id);
    }
    m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), success}});
}

void ServiceViewModel::cancelQuickCommandLaunch()
{
    // Setting the flag reaches the copies held by coroutines and start callbacks; the reset then
    // drops this object's share. A reset alone would cancel nothing.
    for (Token *token : {&m_launchToken, &m_launchWarningToken}) {
        if (*token) {
            **token = true;
            token->reset();
        }
    }
}

void ServiceViewModel::detachManagedTerminal()
{
    if (!m_isTerminalMode) {
        return;
    }
    cancelQuickCommandLaunch();
    // The exit callback goes before terminate(), so the child's end is not taken for a normal
    // finish with a success notice. The terminal object stays in m_managedTerminal, so its output
    // can still be shown.
    if (m_managedTerminal) {
        m_managedTerminal->onOutputReceived = nullptr;
        m_managedTerminal->onProcessExit = nullptr;
        if (m_managedTerminal->isRunning()) {
            m_managedTerminal->terminate();
        }
    }
    // A stopped state without a reason reads as succeeded in quickCommandRunStatus(), so the
    // manual stop is recorded before setState() tells the host.
    m_quickCommandFailureReason = QuickCommandFailureReason{QuickCommandFailure::manualStop, std::nullopt};
    m_hasFinalizedQuickCommandTerminalState = true;
    stopQuickCommandWatchdog(true);
    clearRun();
    setState(ProcessState::stopped);
    m_host->track(QStringLiteral("quickCommandCompleted"), {{QStringLiteral("success"), false}});
}

// Moves the current terminal aside for a re-run. Its callbacks are replaced before terminate(), so
// the old child's end cannot finish the new run. If that child is already gone, no exit will come,
// which is why the last line schedules the pruning itself.
void ServiceViewModel::retireManagedTerminal()
{
    if (!m_managedTerminal) {
        return;
    }
    QuickCommandTerminal *old = m_managedTerminal.get();
    old->onOutputReceived = nullptr;
    old->onFocused = nullptr;
    QPointer<ServiceViewModel> self(this);
    // Kept until its child has ended, so the child is never left behind; then dropped.
    old->onProcessExit = [self](std::optional<std::int32_t>) {
        if (self) {
            self->schedulePruneRetiredTerminals();
        }
    };
    if (old->isRunning()) {
        old->terminate();
    }
    m_retiredTerminals.push_back(std::move(m_managedTerminal));
    schedulePruneRetiredTerminals();
}

// Never from inside a terminal's own callback: the terminal may still be on the stack.
void ServiceViewModel::schedulePruneRetiredTerminals()
{
    QPointer<ServiceViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->pruneRetiredTerminals();
        }
    });
}

void ServiceViewModel::pruneRetiredTerminals()
{
    // A terminal is dropped when its child has ended and no launch still holds its raw pointer.
    // During a launch there may be no running child yet, so isRunning() alone would free the
    // terminal too early.
    std::erase_if(m_retiredTerminals, [this](const std::unique_ptr<QuickCommandTerminal> &terminal) {
        return !terminal->isRunning() && !m_launching.contains(terminal.get());
    });
}

void ServiceViewModel::rerunQuickCommand()
{
    if (!m_isTerminalMode) {
        return;
    }
    // The order counts. The pending launch is cancelled while its token is still at hand; retiring
    // leaves m_managedTerminal null, without which launchInManagedTerminal() would return at once;
    // and the reset reopens the run before the new terminal can report anything.
    cancelQuickCommandLaunch();
    retireManagedTerminal();
    clearRun();
    resetQuickCommandRun();
    setState(ProcessState::starting);
    ++m_terminalRestartEpoch;
    launchInManagedTerminal();
}

} // namespace bramblet
