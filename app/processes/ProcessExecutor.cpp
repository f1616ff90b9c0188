/*
 * Runs one command at a time in a PTYProcess, turns its output lines into log entries and its end
 * into a ProcessState. start wires the terminal's callbacks to this object; handleTermination
 * records the end and wakes waiters at once, then queues reportTermination on the context object,
 * which classifies the end, tells the listener and releases the process. stop escalates signals
 * between waits, while forceTerminate kills without waiting. m_lock guards the run state and
 * m_callbackLock the listeners, and listeners are called with neither held. The object must be
 * owned by a shared_ptr, since callbacks reach it through weak pointers.
 */
#include "processes/ProcessExecutor.h"

#include "model/Json.h"
#include "model/Log.h"
#include "processes/PTYProcess.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QTextBoundaryFinder>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <utility>

namespace bramblet {

namespace {

// The failedToStart text ends in a colon and a blank because failedToStart() appends the
// description of the cause.
QString executorErrorText(ProcessExecutorError::Kind kind)
{
    switch (kind) {
    case ProcessExecutorError::Kind::failedToStart:
        return QStringLiteral("Failed to start process: ");
    case ProcessExecutorError::Kind::alreadyRunning:
        return QStringLiteral("Process is already running");
    case ProcessExecutorError::Kind::invalidWorkingDirectory:
        return QStringLiteral("Invalid working directory");
    case ProcessExecutorError::Kind::commandNotFound:
        return QStringLiteral("Command not found");
    }
    return {};
}

std::chrono::milliseconds millis(double seconds)
{
    // Fractions of a millisecond are cut off: 0.25 becomes 250 ms, 0.0005 becomes 0.
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

QString numberOrNil(const std::optional<std::int32_t> &value)
{
    // Keeps a missing value distinct from a real 0, which is a valid exit code.
    return value ? QString::number(*value) : QStringLiteral("nil");
}

} // namespace

ProcessExecutorError::ProcessExecutorError(Kind kind)
    : Error(executorErrorText(kind))
    , m_kind(kind)
{}

ProcessExecutorError ProcessExecutorError::failedToStart(const std::exception &cause)
{
    ProcessExecutorError error(Kind::failedToStart);
    error.setDescription(executorErrorText(Kind::failedToStart) + errorDescription(cause));
    error.m_cause = std::make_exception_ptr(cause);
    return error;
}

QString ProcessExecutorError::domain() const
{
    return QStringLiteral("ProcessExecutorError");
}

bool ProcessExecutorError::isExpectedStartFailure(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const ProcessExecutorError *>(&error)) {
        if (own->m_kind != Kind::failedToStart) {
            return true;
        }
        if (!own->m_cause) {
            return false;
        }
        try {
            std::rethrow_exception(own->m_cause);
        } catch (const std::exception &cause) {
            return isExpectedStartFailure(cause);
        } catch (...) {
            return false;
        }
    }
    // A missing or unreadable file or folder: the user's set-up, not our failure.
    if (const auto *system = dynamic_cast<const std::system_error *>(&error)) {
        // The numbers are compared with errno constants, so they mean something only in the
        // generic and system categories; other categories number their errors their own way.
        const int code = system->code().value();
        return system->code().category() == std::generic_category() ||
                system->code().category() == std::system_category()
            ? (code == ENOENT || code == EACCES || code == EPERM || code == ENOTDIR)
            : false;
    }
    return false;
}

// One pending waitForTermination call. After a timeout it stays in m_waiters until the process
// ends or the executor is destroyed; finishing it then does no harm.
struct ProcessExecutor::Waiter {
    QPromise<void> promise;
};

// The context receives only the queued final report. Output and prompt callbacks run directly on
// whichever thread PTYProcess calls from.
ProcessExecutor::ProcessExecutor(QUuid projectId, QObject *context, Timing timing)
    : m_projectId(projectId)
    , m_context(context)
    , m_timing(timing)
{}

ProcessExecutor::~ProcessExecutor()
{
    // Finishing the promises lets suspended waiters resume instead of hanging; after resuming they
    // use only their own locals, not this object. The flag makes a report that is still queued
    // return early.
    QMutexLocker guard(&m_lock);
    for (const auto &waiter : std::as_const(m_waiters)) {
        waiter->promise.finish();
    }
    m_waiters.clear();
    if (m_finalizationCancelled) {
        *m_finalizationCancelled = true;
    }
}

void ProcessExecutor::setCallbacks(Callbacks callbacks, OutputBatchCallback onOutputBatch)
{
    // The old ones go when `next` does, after the lock is released.
    auto next = std::make_shared<const Listeners>(Listeners{std::move(callbacks), std::move(onOutputBatch)});
    QMutexLocker guard(&m_callbackLock);
    m_listeners.swap(next);
}

void ProcessExecutor::clearCallbacks()
{
    // Stores an empty Listeners object, not null, because callers dereference the result of
    // listeners() unchecked. A callback already under way on another thread may still finish after
    // this returns.
    setCallbacks({});
}

std::shared_ptr<const ProcessExecutor::Listeners> ProcessExecutor::listeners() const
{
    // The lock covers only the copy of the pointer. The caller then works on an unchanging
    // snapshot, so a listener may itself call setCallbacks without deadlock.
    QMutexLocker guard(&m_callbackLock);
    return m_listeners;
}

bool ProcessExecutor::isRunning() const
{
    QMutexLocker guard(&m_lock);
    return m_isRunning;
}

bool ProcessExecutor::isStopping() const
{
    QMutexLocker guard(&m_lock);
    return m_isStopping;
}

std::optional<ProcessTermination> ProcessExecutor::lastTermination() const
{
    QMutexLocker guard(&m_lock);
    return m_lastTermination;
}

std::optional<std::int32_t> ProcessExecutor::exitCode() const
{
    QMutexLocker guard(&m_lock);
    return m_exitCode;
}

std::int32_t ProcessExecutor::pid() const
{
    QMutexLocker guard(&m_lock);
    // Gives 0 until start has been answered and again after the process is released. Between the
    // child's end and its release the terminal object is still asked, so a nonzero pid does not
    // prove that the process runs.
    return m_ptyProcess ? m_ptyProcess->pid() : 0;
}

// True means the bytes were handed to the terminal, not that the child read them. False means
// there is no terminal to write to.
bool ProcessExecutor::sendInput(const QByteArray &bytes)
{
    QMutexLocker guard(&m_lock);
    if (!m_ptyProcess) {
        return false;
    }
    m_ptyProcess->send(bytes);
    return true;
}

QCoro::Task<std::int32_t> ProcessExecutor::start(QString command, QString workingDirectory,
                                                 QMap<QString, QString> environment, QString shell)
{
    {
        QMutexLocker guard(&m_lock);
        if (m_isRunning) {
            throw ProcessExecutorError(ProcessExecutorError::Kind::alreadyRunning);
        }
        m_isStopping = false;
        m_exitCode.reset();
        m_lastTermination.reset();
        // Cleared before the child runs, not once its start is answered: on a busy machine the
        // child may print its error lines and end before this coroutine resumes.
        m_hadErrors = false;
        m_startTime = QDateTime::currentDateTimeUtc();
    }
    auto pty = std::make_shared<PTYProcess>();
    // The executor owns the terminal object, which owns these callbacks; a shared pointer captured
    // in them would form a cycle and neither would be freed.
    const std::weak_ptr<ProcessExecutor> weak = weak_from_this();
    pty->onOutputLines = [weak](QList<PTYLineSplitter::Line> &lines) {
        if (auto self = weak.lock()) {
            self->handleOutputLines(lines);
        }
    };
    pty->onPrompt = [weak](const QString &prompt) {
        if (auto self = weak.lock()) {
            if (auto onPrompt = self->listeners()->callbacks.onPrompt) {
                onPrompt(prompt);
            }
        }
    };
    pty->onTermination = [weak](const ProcessTermination &termination) {
        if (auto self = weak.lock()) {
            self->handleTermination(termination);
        }
    };
    QCoro::Task<std::int32_t> starting = pty->start(command, workingDirectory, environment, shell);
    // If starting throws, the exception leaves here with m_ptyProcess and m_isRunning untouched,
    // and no running state is reported.
    const std::int32_t pid = co_await std::move(starting);
    {
        QMutexLocker guard(&m_lock);
        m_ptyProcess = pty;
        // A child that ended before its start was answered is already recorded as ended.
        m_isRunning = !m_lastTermination.has_value();
    }
    // The function is copied out because the snapshot from listeners() is a temporary that is gone
    // by the time of the call.
    if (auto onStateChange = listeners()->callbacks.onStateChange) {
        onStateChange(ProcessState::running);
    }
    co_return pid;
}

// Cuts on boundaries of user-perceived characters, so an emoji or a letter with combining marks is
// never split. keptLineLength must lie between 1 and maxLineLength, or cutAt would stay -1 and
// left() would return the whole line.
ProcessExecutor::RenderSafeLine ProcessExecutor::renderSafeLine(const QString &line)
{
    // A line of at most that many UTF-16 units cannot have more user-perceived characters.
    if (line.size() <= maxLineLength) {
        return {line, false, std::nullopt};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype count = 0;
    qsizetype cutAt = -1;
    // Counting goes on past the cut because the full length is reported too. If 10 characters were
    // kept of 50, the suffix would say 40 were truncated.
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == keptLineLength) {
            cutAt = graphemes.position();
        }
    }
    if (count <= maxLineLength) {
        return {line, false, std::nullopt};
    }
    return {line.left(cutAt) + QStringLiteral("… [truncated ") + QString::number(count - keptLineLength) +
                QStringLiteral(" chars]"),
            true, count};
}

void ProcessExecutor::handleOutputLines(QList<PTYLineSplitter::Line> &lines)
{
    const bool anyError =
        std::any_of(lines.cbegin(), lines.cend(), [](const PTYLineSplitter::Line &line) { return line.isError; });
    // Noted before the check for listeners, because classify needs to know about errors even when
    // nobody receives the output.
    if (anyError) {
        QMutexLocker guard(&m_lock);
        m_hadErrors = true;
    }
    const std::shared_ptr<const Listeners> to = listeners();
    if (!to->onOutputBatch && !to->callbacks.onOutput) {
        return;
    }
    // The lines of one read arrived together and share its time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<LogEntry> entries;
    entries.reserve(lines.size());
    for (PTYLineSplitter::Line &line : lines) {
        RenderSafeLine safe = renderSafeLine(line.text);
        // Drops the full text as soon as its entry is made, so a batch of very long lines is not
        // held twice. The caller's list is left with empty texts.
        line.text = QString();
        LogEntry &entry = entries.emplace_back();
        entry.timestamp = now;
        entry.content = std::move(safe.content);
        entry.stream = line.isError ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
        entry.projectId = m_projectId;
        entry.wasTruncated = safe.wasTruncated;
        entry.originalLength = safe.originalLength;
    }
    // The batch callback takes precedence; a listener that sets both gets no calls for single
    // lines.
    if (to->onOutputBatch) {
        to->onOutputBatch(entries);
        return;
    }
    for (const LogEntry &entry : std::as_const(entries)) {
        to->callbacks.onOutput(entry);
    }
}

void ProcessExecutor::handleTermination(const ProcessTermination &termination)
{
    log(u"Executor", QStringLiteral("Process terminated: ") + termination.description());
    // Each end gets its own flag, shared by the queued report and m_finalizationCancelled, so
    // cancelling one report cannot affect that of a later run.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        QMutexLocker guard(&m_lock);
        m_lastTermination = termination;
        m_exitCode = termination.normalizedExitCode;
        m_isRunning = false;
        // waitForTermination checks m_isRunning and adds its waiter under the same lock, so a
        // waiter is either in this list or sees that the process has ended.
        for (const auto &waiter : std::as_const(m_waiters)) {
            waiter->promise.finish();
        }
        m_waiters.clear();
        m_finalizationCancelled = cancelled;
    }
    QObject *context = m_context.data();
    // Without a context the end is recorded and the waiters are woken, but no final state is
    // reported.
    if (!context) {
        return;
    }
    const std::weak_ptr<ProcessExecutor> weak = weak_from_this();
    // Every line the child wrote has been handed on by now (the terminal reports the end behind the
    // output), and the owner delivers what it still holds before the end: no wait is needed.
    QMetaObject::invokeMethod(
        context,
        [weak, cancelled, termination] {
            if (*cancelled) {
                return;
            }
            if (auto self = weak.lock()) {
                self->reportTermination(termination);
            }
        },
        Qt::QueuedConnection);
}

ProcessState ProcessExecutor::classify(const ProcessTermination &termination, bool hadErrors,
                                       std::optional<double> secondsRun, double earlyExitWindowSeconds)
{
    bool clean = false;
    ProcessState outcome = ProcessState::failed;
    switch (termination.kind) {
    case ProcessTerminationKind::exited: {
        const auto code = termination.normalizedExitCode;
        // Shells report death by a signal as 128 plus its number, so 130 is SIGINT and 143 is
        // SIGTERM. Both count as a requested end, just like the raw signals below, while an exit
        // with 1 is failed and a SIGKILL is crashed.
        clean = code && (*code == 0 || *code == 130 || *code == 143);
        outcome = ProcessState::failed;
        break;
    }
    case ProcessTerminationKind::signaled:
        clean = termination.signal && (*termination.signal == SIGINT || *termination.signal == SIGTERM);
        outcome = ProcessState::crashed;
        break;
    case ProcessTerminationKind::unknown:
        outcome = ProcessState::failed;
        break;
    }
    if (!clean) {
        return outcome;
    }
    if (!hadErrors) {
        return ProcessState::stopped;
    }
    // A clean end after error lines is judged by run time. With a window of 5 seconds, exit 0
    // after 1.2 seconds is failed and after 9 seconds is stopped; an unknown run time counts as
    // failed.
    if (!secondsRun) {
        return ProcessState::failed;
    }
    return *secondsRun < earlyExitWindowSeconds ? ProcessState::failed : ProcessState::stopped;
}

void ProcessExecutor::reportTermination(const ProcessTermination &termination)
{
    bool stopping = false;
    bool hadErrors = false;
    std::optional<QDateTime> startTime;
    {
        QMutexLocker guard(&m_lock);
        stopping = m_isStopping;
        hadErrors = m_hadErrors;
        startTime = m_startTime;
    }
    ProcessState state = ProcessState::stopped;
    // An end that stop or forceTerminate asked for is reported as stopped whatever the exit code
    // or signal, so their own SIGKILL is not taken for a crash.
    if (!stopping) {
        std::optional<double> secondsRun;
        if (startTime) {
            // Measured up to the moment this queued call runs, so a busy event loop adds to the
            // run time.
            secondsRun = double(startTime->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
        }
        state = classify(termination, hadErrors, secondsRun, m_timing.earlyExitWindowSeconds);
    }
    if (state == ProcessState::failed || state == ProcessState::crashed) {
        const QString word = state == ProcessState::crashed ? QStringLiteral("crashed") : QStringLiteral("failed");
        log(u"ProcessExecutor",
            QStringLiteral("Process %1 with %2 (project: %3)")
                .arg(word, termination.description(), json::uuidText(m_projectId)));
        if (onBreadcrumb) {
            onBreadcrumb(state == ProcessState::crashed ? QStringLiteral("Process crashed")
                                                        : QStringLiteral("Process failed"),
                         {{QStringLiteral("exit_code_normalized"), numberOrNil(termination.normalizedExitCode)},
                          {QStringLiteral("exit_code_raw"), numberOrNil(termination.rawStatus)},
                          {QStringLiteral("termination_kind"), enumText(termination.kind)},
                          {QStringLiteral("signal"), numberOrNil(termination.signal)},
                          {QStringLiteral("state"), word}});
        }
    }
    if (auto onStateChange = listeners()->callbacks.onStateChange) {
        onStateChange(state);
    }
    // Comes after the listener, which can therefore still ask for the pid of the ended process.
    releaseProcess();
}

std::shared_ptr<PTYProcess> ProcessExecutor::takeProcess()
{
    QMutexLocker guard(&m_lock);
    m_isRunning = false;
    // Taking the pointer out under the lock gives it to one caller only; when stop and a final
    // report both release, the second finds null and does nothing.
    return std::exchange(m_ptyProcess, nullptr);
}

void ProcessExecutor::releaseProcess()
{
    // Destroyed outside the lock: the process's thread may be waiting for it in a callback.
    if (auto pty = takeProcess()) {
        pty->terminate();
    }
}

// True once the process has ended or was not running, false when the time runs out first.
QCoro::Task<bool> ProcessExecutor::waitForTermination(double timeoutSeconds)
{
    QFuture<void> future;
    {
        QMutexLocker guard(&m_lock);
        if (!m_isRunning) {
            co_return true;
        }
        auto waiter = std::make_shared<Waiter>();
        waiter->promise.start();
        future = waiter->promise.future();
        m_waiters.append(waiter);
    }
    QFutureWatcher<void> watcher;
    watcher.setFuture(future);
    if (future.isFinished()) {
        co_return true;
    }
    const auto result = co_await qCoro(&watcher, &QFutureWatcher<void>::finished, millis(timeoutSeconds));
    // The second check catches an end that coincides with the timeout.
    co_return result.has_value() || future.isFinished();
}

QCoro::Task<> ProcessExecutor::stop()
{
    std::shared_ptr<PTYProcess> pty;
    {
        QMutexLocker guard(&m_lock);
        if (!m_isRunning || !m_ptyProcess) {
            co_return;
        }
        // Set before the first signal, so that a child ending at once is already reported as
        // stopped. The local pointer keeps the terminal object alive when the final report
        // releases m_ptyProcess during one of the waits.
        m_isStopping = true;
        pty = m_ptyProcess;
    }
    // The executor must outlive its own stop even if its owner lets go meanwhile.
    const auto keepAlive = shared_from_this();
    if (auto onStateChange = listeners()->callbacks.onStateChange) {
        onStateChange(ProcessState::stopping);
    }
    pty->signalService(SIGINT);
    bool ended = co_await waitForTermination(m_timing.interruptWaitSeconds);
    // The child may have ended although its termination has not arrived here yet; the next signal
    // is then skipped.
    if (!ended && !pty->childHasEnded()) {
        pty->signalService(SIGTERM);
        ended = co_await waitForTermination(m_timing.terminateWaitSeconds);
        if (!ended && !pty->childHasEnded()) {
            pty->signalService(SIGKILL);
        }
    }
    // What the child started may outlive it in its group or session.
    if (pty->pid() > 0 && pty->serviceHasMembers()) {
        pty->signalService(SIGTERM);
        // Waits at most sweepChecks times the interval, for example 10 checks of 0.1 seconds make
        // one second, and leaves early once no members remain.
        for (int check = 0; check < m_timing.sweepChecks; ++check) {
            if (pty->pid() <= 0 || !pty->serviceHasMembers()) {
                break;
            }
            co_await QCoro::sleepFor(millis(m_timing.sweepIntervalSeconds));
        }
    }
    pty->terminateProcessTree();
    {
        QMutexLocker guard(&m_lock);
        // Drops a final report that is still queued; one that ran during the waits above has
        // already told the listener.
        if (m_finalizationCancelled) {
            *m_finalizationCancelled = true;
            m_finalizationCancelled.reset();
        }
    }
    releaseProcess();
}

// The caller must hold m_lock, since this reads m_ptyProcess and the cancel flag without locking.
// It only sends signals and waits for nothing.
void ProcessExecutor::killNow()
{
    if (m_ptyProcess && m_ptyProcess->pid() > 0) {
        m_ptyProcess->signalService(SIGKILL);
        m_ptyProcess->terminateProcessTree();
    }
    if (m_finalizationCancelled) {
        *m_finalizationCancelled = true;
        m_finalizationCancelled.reset();
    }
}

// The immediate counterpart of stop: no grace period, no suspension and no stopping state sent to
// the listener. It does nothing when the process is not running.
void ProcessExecutor::forceTerminate()
{
    {
        QMutexLocker guard(&m_lock);
        if (!m_isRunning) {
            return;
        }
        m_isStopping = true;
        killNow();
    }
    // Outside the block above because takeProcess acquires m_lock itself.
    releaseProcess();
}

} // namespace bramblet
