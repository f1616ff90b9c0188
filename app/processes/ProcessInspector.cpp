/*
 * Runs the sampling loop and the terminate actions as coroutines that hand slow work to worker
 * threads. Each loop pass takes a sample, then schedules the next pass after a pause; a generation
 * number ends passes that belong to an earlier run of the loop. A sample gathers its input from
 * the environment hooks, builds the result on a worker and publishes it with the changed signal.
 * Terminating picks one route, by device, service controls or signals, and samples again
 * afterwards. Because the object may be destroyed during a wait, coroutines hold a shared alive
 * flag and test it before they touch members again.
 */
#include "processes/ProcessInspector.h"

#include "processes/ProcessSampling.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <csignal>
#include <unistd.h>

namespace bramblet {

namespace {

// Starts a one-shot timer owned by the context and returns the function that cancels it.
std::function<void()> scheduleOnLoop(QObject *context, std::chrono::milliseconds delay, std::function<void()> fired)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fired = std::move(fired)] {
        // Deletion is deferred to the event loop, so the timer and the callback stored in its
        // connection outlive the call below.
        timer->deleteLater();
        fired();
    });
    timer->start(delay);
    // The guard turns null once the timer is deleted, which makes a late cancel do nothing.
    QPointer<QTimer> guard(timer);
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

} // namespace

ProcessInspector::ProcessInspector(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_samplingInterval(m_options.samplingInterval)
    , m_historyLimit(std::max<qint64>(120, m_options.historyLimit))
{
    // Empty options are filled in here, so the rest of the class can use the table, the pid and
    // the scheduler without checking them.
    if (!m_options.table)
        m_options.table = ProcessTable::system();
    if (m_options.appPid == 0)
        m_options.appPid = std::int32_t(::getpid());
    if (!m_options.schedule)
        m_options.schedule = [this](std::chrono::milliseconds delay, std::function<void()> fired) {
            return scheduleOnLoop(this, delay, std::move(fired));
        };
}

ProcessInspector::~ProcessInspector()
{
    *m_alive = false;
    // The pause is cancelled explicitly because a scheduler passed in through the options need not
    // tie its callback to this object's life.
    if (m_cancelPause)
        m_cancelPause();
}

void ProcessInspector::setEnvironment(Environment environment)
{
    m_environment = std::move(environment);
}

QDateTime ProcessInspector::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void ProcessInspector::observeAppActivity()
{
    if (m_isSampling)
        return;
    m_isSampling = true;
    emit changed();
    updateSampling();
}

void ProcessInspector::stopObservingAppActivity()
{
    m_isSampling = false;
    emit changed();
    updateSampling();
}

void ProcessInspector::setWindowsVisible(bool visible)
{
    m_windowsVisible = visible;
    updateSampling();
}

// Brings the loop in line with the two switches, sampling and window visibility. Calling it again
// without a change has no effect.
void ProcessInspector::updateSampling()
{
    if (m_isSampling && m_windowsVisible) {
        if (m_loopRunning)
            return;
        // The new generation tells this run from a pass still waiting in its sample: start gives
        // 1, stop 2 and restart 3, so the pass of generation 1 ends although the loop is running
        // again.
        m_loopRunning = true;
        (void)loopPass(++m_loopGeneration);
        return;
    }
    if (m_loopRunning) {
        m_loopRunning = false;
        ++m_loopGeneration;
        if (m_cancelPause) {
            m_cancelPause();
            m_cancelPause = {};
        }
    }
}

QCoro::Task<void> ProcessInspector::loopPass(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await refresh();
    // The alive flag must be tested first, as the other two conditions read members of an object
    // that may be gone.
    if (!*alive || !m_loopRunning || generation != m_loopGeneration)
        co_return;
    // The interval is read anew before every pause: the Process Manager changes it while open.
    m_cancelPause = m_options.schedule(m_samplingInterval, [this, alive, generation] {
        if (!*alive || generation != m_loopGeneration)
            return;
        // The pause is over, so its cancel function is dropped before the next pass begins.
        m_cancelPause = {};
        (void)loopPass(generation);
    });
}

QCoro::Task<void> ProcessInspector::refresh()
{
    // A second caller returns without waiting for the sample in progress, so the entries it then
    // reads may still be the previous ones.
    if (m_isRefreshing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_isRefreshing = true;
    emit changed();

    ProcessSampling::Input input;
    input.appPid = m_options.appPid;
    // The hooks that supply data are called here, on the inspector's own thread, before the first
    // wait. Only the device search is passed along for the worker to call.
    if (m_environment.servicePids)
        input.servicePids = m_environment.servicePids();
    if (m_environment.harnessBinaries)
        input.harnessBinaries = m_environment.harnessBinaries();
    const QSet<QString> folders =
        m_environment.serviceWorkingDirectories ? m_environment.serviceWorkingDirectories() : QSet<QString>{};
    if (m_environment.deviceSnapshot)
        input.deviceSnapshot = m_environment.deviceSnapshot();
    input.findDevices = m_environment.findDevices;
    std::shared_ptr<ProcessTable> table = m_options.table;
    input.reading = co_await table->rows(0);
    if (!*alive)
        co_return;

    // The worker gets its own input, folders and a share in the table and never refers to the
    // inspector, so it can finish even if the inspector is destroyed meanwhile.
    QFuture<ProcessSampling::Result> future = QtConcurrent::run([input = std::move(input), folders, table]() mutable {
        for (const QString &folder : folders) {
            if (!folder.isEmpty())
                input.workingDirectories.insert(ProcessSampling::canonicalFolder(folder));
        }
        input.workingDirectoryOf = [table](std::int32_t pid) { return table->workingDirectory(pid); };
        return ProcessSampling::buildSample(input);
    });
    ProcessSampling::Result result = co_await future;
    if (!*alive)
        co_return;

    const QDateTime time = now();
    m_lastError = result.error;
    // After a failed sample the list is emptied, so old entries are not shown as current. The
    // history still receives a point, built from the empty list.
    m_entries = result.error ? QList<ProcessInspectorEntry>{} : std::move(result.entries);
    m_sampledAt = time;
    appendHistoryPoint(m_entries, time);
    m_isRefreshing = false;
    emit changed();
}

void ProcessInspector::appendHistoryPoint(const QList<ProcessInspectorEntry> &entries, const QDateTime &time)
{
    m_history.append(ProcessSampling::historyPoint(entries, time));
    // Drops the oldest points first: with a limit of 900, the 901st point pushes out one. The
    // constructor keeps the limit at 120 or more.
    if (m_history.size() > m_historyLimit)
        m_history.remove(0, m_history.size() - m_historyLimit);
}

// Tries the routes in a fixed order: a blocked entry is refused, a device goes to its own
// shut-down, an active service in our tree is stopped by its controls, and the rest is signalled.
// The entry is taken by value because the sampled list can change during the waits.
QCoro::Task<std::pair<TerminateOutcome, QString>> ProcessInspector::terminate(ProcessInspectorEntry entry)
{
    if (!entry.isKillAllowed) {
        co_return std::pair{
            TerminateOutcome::blocked,
            entry.killRestrictionReason.value_or(QStringLiteral("Termination is blocked for this process."))};
    }
    const std::shared_ptr<bool> alive = m_alive;
    if (entry.device)
        co_return co_await shutDownDevice(*entry.device);
    if (entry.projectId && entry.ownership == ProcessOwnership::inTree && m_environment.isServiceActive &&
        m_environment.stopService && m_environment.isServiceActive(*entry.projectId)) {
        co_await m_environment.stopService(*entry.projectId);
        if (!*alive)
            co_return std::pair{TerminateOutcome::failed, QString()};
        co_await refresh();
        // Pid and start time must both match, so a new process that got the old pid does not count
        // as the one still running. If the entry is still listed, control goes on to the signals
        // below.
        const bool stillListed = std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const ProcessInspectorEntry &e) {
            return e.pid == entry.pid && e.startTicks == entry.startTicks;
        });
        if (!stillListed)
            co_return std::pair{TerminateOutcome::stoppedViaProjectControls,
                                QStringLiteral("Stopped via project controls.")};
    }
    const double timeout = m_options.terminateTimeoutSec;
    const ExitWait wait = m_options.waitForExit;
    // A start time of zero is passed on as none, and the handle then opens without comparing start
    // times.
    const std::optional<std::uint64_t> startTicks =
        entry.startTicks != 0 ? std::optional<std::uint64_t>(entry.startTicks) : std::nullopt;
    // The blocking wait runs on a worker with copies of all it needs, which keeps the event loop
    // free and the work independent of this object.
    QFuture<SignalTerminationResult> future = QtConcurrent::run(
        [pid = entry.pid, startTicks, timeout, wait] { return signalTerminate(pid, startTicks, timeout, wait); });
    const SignalTerminationResult result = co_await future;
    if (!*alive)
        co_return std::pair{TerminateOutcome::failed, result.message};
    co_await refresh();
    switch (result.kind) {
    case SignalTerminationResult::Kind::terminatedGracefully:
        co_return std::pair{TerminateOutcome::terminated, QStringLiteral("Terminated gracefully.")};
    case SignalTerminationResult::Kind::forceKilled:
        co_return std::pair{TerminateOutcome::forceKilled, QStringLiteral("Force killed after timeout.")};
    case SignalTerminationResult::Kind::failed:
        break;
    }
    co_return std::pair{TerminateOutcome::failed, result.message};
}

QCoro::Task<std::pair<TerminateOutcome, QString>> ProcessInspector::shutDownDevice(DeviceProcess device)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The hooks are copied: the environment may be replaced while the shut-down waits.
    const auto shutDown = m_environment.shutDownDevice;
    const auto forget = m_environment.forgetDevice;
    // With no hook set, the result is a failure with its own sentence, not a silent success.
    const std::optional<QString> failure = shutDown
        ? co_await shutDown(device)
        : std::optional<QString>(QStringLiteral("Devices can't be shut down here."));
    if (!*alive)
        co_return std::pair{TerminateOutcome::failed, failure.value_or(QString())};
    // The device is forgotten only after a successful shut-down; after a failure it stays on
    // record.
    if (!failure && forget)
        forget(device.platform, device.id);
    co_await refresh();
    if (failure)
        co_return std::pair{TerminateOutcome::failed, *failure};
    co_return std::pair{TerminateOutcome::terminated, QStringLiteral("Shut down ") + device.name + u'.'};
}

SignalTerminationResult ProcessInspector::signalTerminate(std::int32_t pid, std::optional<std::uint64_t> startTicks,
                                                          double timeoutSeconds, const ExitWait &waitForExit)
{
    using Kind = SignalTerminationResult::Kind;
    if (pid <= 0)
        return {Kind::failed, QStringLiteral("Invalid PID.")};
    const ProcessHandle handle = ProcessHandle::open(pid, startTicks);
    // A process that has already ended is the result the caller wanted, so this is a success and
    // no signal is sent.
    if (handle.status() == ProcessHandle::Status::gone)
        return {Kind::terminatedGracefully, {}};
    if (handle.status() == ProcessHandle::Status::replaced)
        return {Kind::failed,
                QStringLiteral("The process has already exited; its PID now belongs to another process.")};
    const auto wait = [&](double seconds) {
        return waitForExit ? waitForExit(handle, seconds) : handle.waitForExit(seconds);
    };
    const auto send = [&](int signalNumber) {
        const int error = handle.signalGroupOrProcess(signalNumber);
        // ESRCH means that the process ended after the handle was opened. That is no failure, and
        // the wait that follows reports the exit.
        return error == 0 || error == ESRCH;
    };
    if (!send(SIGTERM))
        return {Kind::failed, QStringLiteral("Failed to send SIGTERM.")};
    if (wait(timeoutSeconds))
        return {Kind::terminatedGracefully, {}};
    if (!send(SIGKILL))
        return {Kind::failed, QStringLiteral("Failed to send SIGKILL.")};
    // SIGKILL gets a fixed second to take effect, so with a 3 second time-out the two waits last
    // about 4 seconds at most.
    if (wait(1.0))
        return {Kind::forceKilled, {}};
    return {Kind::failed, QStringLiteral("Process did not exit after SIGKILL.")};
}

} // namespace bramblet
