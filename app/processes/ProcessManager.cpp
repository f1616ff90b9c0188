/*
 * Starts, tracks and ends service commands and relays their events to the owner's callbacks.
 * startProcess raises the service's generation, registers the callbacks and starts an executor,
 * whose events come back tagged with that generation and are dropped once it is no longer current.
 * Output waits in a per-service buffer for a timed flush, while prompts and state changes are
 * posted to the manager's thread one by one. What the threads share sits in State under one lock,
 * held by shared pointer so that late events and suspended coroutines can outlive the manager.
 * Owner callbacks, signals and kills happen outside that lock.
 */
#include "processes/ProcessManager.h"

#include "model/Json.h"
#include "model/Log.h"
#include "processes/PTYProcess.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace bramblet {

namespace {

QString managerErrorText(ProcessManagerError::Kind kind, const QString &detail)
{
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // kind that lacks a text. The empty string after the switch is reached only by a value outside
    // the enumerators.
    switch (kind) {
    case ProcessManagerError::Kind::alreadyRunning:
        return QStringLiteral("Process is already running");
    case ProcessManagerError::Kind::notRunning:
        return QStringLiteral("Process is not running");
    case ProcessManagerError::Kind::failedToStart:
        return QStringLiteral("Failed to start: ") + detail;
    case ProcessManagerError::Kind::invalidWorkingDirectory:
        return QStringLiteral("Invalid working directory: ") + detail;
    }
    return {};
}

} // namespace

// The argument's value is ignored; its type alone selects this overload among the enumNames
// functions.
EnumNames<ProcessExitKind> enumNames(ProcessExitKind)
{
    static constexpr EnumName<ProcessExitKind> names[] = {{ProcessExitKind::zero, "zero"},
                                                          {ProcessExitKind::nonzero, "nonzero"},
                                                          {ProcessExitKind::signal, "signal"},
                                                          {ProcessExitKind::unknown, "unknown"}};
    return names;
}

ProcessManagerError::ProcessManagerError(Kind kind, QUuid serviceId, QString detail)
    : Error(managerErrorText(kind, detail))
    , m_kind(kind)
    , m_serviceId(serviceId)
{}

// Goes together with code(), which is the position of the kind in its enum: alreadyRunning gives 0
// and invalidWorkingDirectory gives 3. Inserting a kind anywhere but at the end shifts the codes
// after it.
QString ProcessManagerError::domain() const
{
    return QStringLiteral("ProcessManagerError");
}

// Output of one service waiting for its window. entries stops growing at maxBufferedLines, and
// lines beyond that only raise droppedCount. flushScheduled is set by the line that opens a window
// and cleared by the flush, so there is one pending flush per window, not one per line.
struct ProcessManager::Buffer {
    QList<LogEntry> entries;
    qsizetype droppedCount = 0;
    bool flushScheduled = false;
};

// Executors' callbacks hold this weakly and suspended coroutines hold it strongly, so neither
// depends on the manager's lifetime. The maps are read and changed under lock; options is written
// in the constructor only and may be read without it. An entry in generations outlives its run,
// because the next start counts on from it; only stopAll removes it.
struct ProcessManager::State {
    QMutex lock;
    ProcessManager *manager = nullptr; // cleared when the manager goes; guarded by lock
    Options options;
    QHash<QUuid, std::shared_ptr<ProcessExecutor>> executors;
    QHash<QUuid, OutputCallback> outputCallbacks;
    QHash<QUuid, PromptCallback> promptCallbacks;
    QHash<QUuid, StateCallback> stateCallbacks;
    QHash<QUuid, std::uint64_t> generations;
    QHash<QUuid, Buffer> buffers;
    QHash<QUuid, ProcessExitKind> lastExitKinds;
    QHash<QUuid, ProcessTermination> lastTerminations;

    // Runs fn on the manager's (GUI) thread while the manager exists. Lock held.
    void postLocked(std::function<void()> fn)
    {
        // The call is queued even when made on the manager's own thread. A direct call would run
        // owner code with the lock held, and a callback that called back into the manager would
        // deadlock on the non-recursive mutex. Qt discards calls still queued for an object that
        // is destroyed.
        if (manager) {
            QMetaObject::invokeMethod(manager, std::move(fn), Qt::QueuedConnection);
        }
    }

    // Lock held. Logs and returns false for an event of a run that is no longer the service's.
    bool isCurrent(const QUuid &id, std::uint64_t gen, const QString &what)
    {
        // An unknown service reads as 0 here, so the contains test is what keeps an event tagged 0
        // from passing for a service that was never started or that stopAll has forgotten.
        const std::uint64_t current = generations.value(id, 0);
        if (generations.contains(id) && current == gen) {
            return true;
        }
        log(u"ProcessManager",
            QStringLiteral("Ignoring stale %1 for %2 (gen %3 != %4)")
                .arg(what, json::uuidText(id))
                .arg(gen)
                .arg(current));
        return false;
    }
};

ProcessManager::ProcessManager(QObject *parent)
    : ProcessManager(Options{}, parent)
{}

ProcessManager::ProcessManager(Options options, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->manager = this;
    m_state->options = options;
}

ProcessManager::~ProcessManager()
{
    // stopAll takes the lock itself, so it has to come before the guard. Clearing the pointer
    // under the lock settles the race with process threads: one that got there first has queued
    // its call on an object Qt will clean up after, and one that comes later sees null and posts
    // nothing.
    stopAll();
    QMutexLocker guard(&m_state->lock);
    m_state->manager = nullptr;
}

std::optional<std::uint64_t> ProcessManager::generation(QUuid serviceId) const
{
    // Empty for a service not started since the manager was made or since the last stopAll. A
    // run's number is at least 1, as startProcess adds one to a default of 0.
    QMutexLocker guard(&m_state->lock);
    if (!m_state->generations.contains(serviceId)) {
        return std::nullopt;
    }
    return m_state->generations.value(serviceId);
}

// The parameters are taken by value because the coroutine's frame must own them across the wait;
// references could dangle by the time it resumes. Errors thrown in the body, the early checks
// included, reach the caller when it awaits the task.
QCoro::Task<std::int32_t> ProcessManager::startProcess(Service service, QString shellPath, OutputCallback onOutput,
                                                       PromptCallback onPrompt, StateCallback onStateChange)
{
    const QUuid id = service.id;
    {
        QMutexLocker guard(&m_state->lock);
        const auto existing = m_state->executors.value(id);
        if (existing && existing->isRunning()) {
            throw ProcessManagerError(ProcessManagerError::Kind::alreadyRunning, id);
        }
    }
    // Only the expanded form is checked and handed to the executor; the error carries the path as
    // it was configured, which is the text the user can recognise.
    const QString directory = PTYProcess::expandTilde(service.workingDirectory);
    if (!QFileInfo::exists(directory)) {
        throw ProcessManagerError(ProcessManagerError::Kind::invalidWorkingDirectory, id, service.workingDirectory);
    }

    auto executor = std::make_shared<ProcessExecutor>(id, this, m_state->options.executorTiming);
    executor->onBreadcrumb = onBreadcrumb;
    std::uint64_t gen = 0;
    {
        QMutexLocker guard(&m_state->lock);
        // Raising the number makes the previous run's late events stale: if the last run was 3,
        // this one is 4 and anything tagged 3 is dropped. Number and callbacks must be in place
        // before the start, since the new process can deliver output from its own thread while the
        // start is still awaited.
        gen = m_state->generations.value(id, 0) + 1;
        m_state->generations.insert(id, gen);
        m_state->outputCallbacks.insert(id, std::move(onOutput));
        m_state->promptCallbacks.insert(id, std::move(onPrompt));
        m_state->stateCallbacks.insert(id, std::move(onStateChange));
    }
    // A strong pointer here would close a cycle: State owns the executors, they own these
    // callbacks, and the callbacks would own State. With a weak one, an event that arrives after
    // State is gone simply does nothing.
    const std::weak_ptr<State> weak = m_state;
    ProcessExecutor::Callbacks callbacks{
        [weak, id, gen](const LogEntry &entry) {
            if (auto state = weak.lock()) {
                QList<LogEntry> one{entry};
                handleOutput(state, one, id, gen);
            }
        },
        [weak, id, gen](const QString &prompt) {
            if (auto state = weak.lock()) {
                handlePrompt(state, prompt, id, gen);
            }
        },
        [weak, id, gen](ProcessState newState) {
            if (auto state = weak.lock()) {
                handleStateChange(state, newState, id, gen);
            }
        },
    };
    // Output comes a read at a time: one visit under the lock per read rather than per line.
    ProcessExecutor::OutputBatchCallback onOutputBatch = [weak, id, gen](QList<LogEntry> &entries) {
        if (auto state = weak.lock()) {
            handleOutput(state, entries, id, gen);
        }
    };
    executor->setCallbacks(std::move(callbacks), std::move(onOutputBatch));

    // The manager may be destroyed while the start is awaited: from here on only the shared state is
    // touched until it says the manager is still there.
    const std::shared_ptr<State> state = m_state;
    try {
        QCoro::Task<std::int32_t> starting =
            executor->start(service.command, directory, service.environment, shellPath);
        co_await std::move(starting);
    } catch (const CancellationError &) {
        // Cancellation passes through unchanged so that the caller can tell it from a failure;
        // other standard exceptions are wrapped, with their description as the detail.
        throw;
    } catch (const std::exception &error) {
        throw ProcessManagerError(ProcessManagerError::Kind::failedToStart, id, errorDescription(error));
    }

    std::shared_ptr<ProcessExecutor> replaced;
    ProcessManager *manager = nullptr;
    {
        QMutexLocker guard(&state->lock);
        manager = state->manager;
        if (manager) {
            // For a first run operator[] inserts a null pointer, so replaced is null. Otherwise it
            // holds the earlier executor, which is let go further down, after the guard has ended,
            // so that its destructor does not run under the lock.
            replaced = std::exchange(state->executors[id], executor);
        }
    }
    if (!manager) {
        // Nobody owns this run any more: end it rather than leave a process behind.
        executor->clearCallbacks();
        executor->forceTerminate();
        throw CancellationError();
    }
    replaced.reset();
    const std::int32_t pid = executor->pid();
    emit manager->pidStarted(id, pid);
    co_return pid;
}

// The public handlers only add m_state and pass on to the static versions. Those work on State
// alone, which lets an executor's callback use them without touching the manager object.
void ProcessManager::handleOutput(const LogEntry &entry, QUuid serviceId, std::uint64_t generation)
{
    QList<LogEntry> one{entry};
    handleOutput(m_state, one, serviceId, generation);
}

void ProcessManager::handleOutputBatch(QList<LogEntry> &entries, QUuid serviceId, std::uint64_t generation)
{
    handleOutput(m_state, entries, serviceId, generation);
}

void ProcessManager::handlePrompt(const QString &prompt, QUuid serviceId, std::uint64_t generation)
{
    handlePrompt(m_state, prompt, serviceId, generation);
}

void ProcessManager::handleStateChange(ProcessState newState, QUuid serviceId, std::uint64_t generation)
{
    handleStateChange(m_state, newState, serviceId, generation);
}

void ProcessManager::handleOutput(const std::shared_ptr<State> &state, QList<LogEntry> &entries, QUuid id,
                                  std::uint64_t gen)
{
    // An empty read must stop here: further on it would open a window with nothing to deliver, or
    // log a stale line that never existed.
    if (entries.isEmpty()) {
        return;
    }
    QMutexLocker guard(&state->lock);
    if (!state->isCurrent(id, gen, QStringLiteral("output"))) {
        // One diagnostic line per line left out, as for lines that come alone.
        for (qsizetype i = 1; i < entries.size(); ++i) {
            state->isCurrent(id, gen, QStringLiteral("output"));
        }
        return;
    }
    // Also catches output that trails the end of a run: its generation is still current, but the
    // callbacks were removed with the end, so the lines vanish without a diagnostic.
    if (!state->outputCallbacks.contains(id)) {
        return; // nobody listens: nothing is buffered
    }
    Buffer &buffer = state->buffers[id];
    // With 490 lines held and a limit of 500, a read of 30 has room for 10: those are appended and
    // droppedCount grows by 20. The oldest lines of a window are the ones kept. The caller's list
    // keeps its length, with moved-from entries in the first places.
    const qsizetype room = std::max<qsizetype>(0, state->options.maxBufferedLines - buffer.entries.size());
    const qsizetype kept = std::min(room, entries.size());
    for (qsizetype i = 0; i < kept; ++i) {
        buffer.entries.append(std::move(entries[i]));
    }
    buffer.droppedCount += entries.size() - kept;
    if (!buffer.flushScheduled) {
        buffer.flushScheduled = true;
        const std::weak_ptr<State> weak = state;
        const int delay = state->options.flushDelayMs;
        ProcessManager *manager = state->manager;
        auto schedule = state->options.scheduleFlush;
        // The timer is set from a posted call because this code may run on a process's thread,
        // while the timer belongs on the manager's. The raw manager pointer is used only inside
        // that call, which Qt drops if the manager goes first; as the timer's context object it
        // also cancels a pending flush.
        state->postLocked([weak, id, gen, delay, manager, schedule] {
            auto flush = [weak, id, gen] {
                if (auto s = weak.lock()) {
                    flushBufferedOutput(s, id, gen);
                }
            };
            if (schedule) {
                schedule(delay, std::move(flush));
            } else {
                QTimer::singleShot(delay, Qt::PreciseTimer, manager, std::move(flush));
            }
        });
    }
}

namespace {

// The lines a window delivers, capped, and a note of how many were left out.
void deliverBufferedOutput(const ProcessManager::OutputCallback &callback, QList<LogEntry> taken, qsizetype dropped,
                           qsizetype maxLines, QUuid id)
{
    if (!callback) {
        return;
    }
    // The second cap, on top of the one for buffering. With 500 lines taken, 20 already dropped
    // and a limit of 220, the first 220 are delivered and the note reports 280 + 20 = 300 omitted.
    if (taken.size() > maxLines) {
        dropped += taken.size() - maxLines;
        taken.resize(maxLines);
    }
    for (const LogEntry &entry : std::as_const(taken)) {
        callback(entry);
    }
    if (dropped > 0) {
        LogEntry note;
        note.content = QStringLiteral("[output throttled: %1 lines omitted]").arg(dropped);
        note.stream = LogEntry::StreamType::standardError;
        note.projectId = id;
        callback(note);
    }
}

} // namespace

void ProcessManager::flushBufferedOutput(const std::shared_ptr<State> &state, QUuid id, std::uint64_t gen)
{
    QList<LogEntry> taken;
    qsizetype dropped = 0;
    OutputCallback callback;
    {
        QMutexLocker guard(&state->lock);
        const bool current = state->generations.contains(id) && state->generations.value(id) == gen;
        auto it = state->buffers.find(id);
        if (!current) {
            if (it != state->buffers.end() && it->flushScheduled) {
                state->buffers.erase(it);
            }
            return;
        }
        // A run that ended, was removed or lost its callbacks takes its buffer along, yet the
        // timer of its last window still fires and finds nothing to do here.
        if (it == state->buffers.end()) {
            return;
        }
        // Lines, count and callback are taken in one visit under the lock, and clearing
        // flushScheduled lets the next line open a new window. Delivery happens after the guard
        // ends, so the callback may call the manager and process threads are not held up by it.
        taken.swap(it->entries);
        it->entries.reserve(taken.size()); // keeps its storage for the next window
        dropped = std::exchange(it->droppedCount, 0);
        it->flushScheduled = false;
        callback = state->outputCallbacks.value(id);
    }
    deliverBufferedOutput(callback, std::move(taken), dropped, state->options.maxLinesPerFlush, id);
}

void ProcessManager::handlePrompt(const std::shared_ptr<State> &state, const QString &prompt, QUuid id,
                                  std::uint64_t gen)
{
    QMutexLocker guard(&state->lock);
    if (!state->isCurrent(id, gen, QStringLiteral("prompt"))) {
        return;
    }
    // The posted call carries its own copy of the callback, so a prompt already queued is still
    // delivered if the callbacks are unregistered in the meantime.
    if (PromptCallback callback = state->promptCallbacks.value(id)) {
        state->postLocked([callback, prompt] { callback(prompt); });
    }
}

void ProcessManager::handleStateChange(const std::shared_ptr<State> &state, ProcessState newState, QUuid id,
                                       std::uint64_t gen)
{
    // Declared outside the guarded block so that, should this be the last reference, the executor
    // is destroyed only after the lock is released.
    std::shared_ptr<ProcessExecutor> released;
    {
        QMutexLocker guard(&state->lock);
        if (!state->isCurrent(id, gen, QStringLiteral("state change '%1'").arg(enumText(newState)))) {
            return;
        }
        if (newState == ProcessState::failed || newState == ProcessState::crashed) {
            // How the run ended goes with the failure to the user's notice.
            const auto executor = state->executors.value(id);
            const auto termination = executor ? executor->lastTermination() : std::nullopt;
            // Recorded before the state callback is posted, so the owner can call
            // takeLastTermination from it. Without a termination the old entry is removed, as it
            // would otherwise describe an earlier run.
            if (termination) {
                state->lastTerminations.insert(id, *termination);
            } else {
                state->lastTerminations.remove(id);
            }
        }
        if (newState == ProcessState::failed) {
            // Kept for failed runs only, not for crashed ones. Exit code 0 gives zero, 1 gives
            // nonzero, a signal gives signal. It stays unknown when there is no termination, for
            // instance when the failure arrives during the start, before startProcess has put the
            // executor into the map.
            ProcessExitKind kind = ProcessExitKind::unknown;
            const auto executor = state->executors.value(id);
            const auto termination = executor ? executor->lastTermination() : std::nullopt;
            if (termination) {
                switch (termination->kind) {
                case ProcessTerminationKind::exited:
                    kind = termination->normalizedExitCode == 0 ? ProcessExitKind::zero : ProcessExitKind::nonzero;
                    break;
                case ProcessTerminationKind::signaled:
                    kind = ProcessExitKind::signal;
                    break;
                case ProcessTerminationKind::unknown:
                    kind = ProcessExitKind::unknown;
                    break;
                }
            }
            state->lastExitKinds.insert(id, kind);
        }
        const bool ended =
            newState == ProcessState::stopped || newState == ProcessState::failed || newState == ProcessState::crashed;
        if (ended) {
            // The run's last lines may still wait for their window: they go to the owner first, so
            // the end never overtakes the output that led to it.
            auto it = state->buffers.find(id);
            // The timer's flush will find no buffer once it is removed below, so what is left is
            // handed over here, under the same cap and with the same note. Queued calls run in
            // order: these lines, then the state, then pidForgotten.
            if (it != state->buffers.end() && (!it->entries.isEmpty() || it->droppedCount > 0)) {
                state->postLocked([callback = state->outputCallbacks.value(id), taken = std::move(it->entries),
                                   dropped = it->droppedCount, maxLines = state->options.maxLinesPerFlush,
                                   id] { deliverBufferedOutput(callback, taken, dropped, maxLines, id); });
            }
        }
        if (StateCallback callback = state->stateCallbacks.value(id)) {
            state->postLocked([callback, newState] { callback(newState); });
        }
        // Must follow the posts above, which copy the callbacks they need out of these maps. The
        // generation stays, so the next start gets a higher number.
        if (ended) {
            released = state->executors.take(id);
            state->outputCallbacks.remove(id);
            state->promptCallbacks.remove(id);
            state->stateCallbacks.remove(id);
            state->buffers.remove(id);
            if (ProcessManager *manager = state->manager) {
                state->postLocked([manager, id] { emit manager->pidForgotten(id); });
            }
        }
    }
}

std::shared_ptr<ProcessExecutor> ProcessManager::forgetRun(QUuid serviceId)
{
    // Leaves the generation in place: late events of the run still count as current but find no
    // callbacks.
    QMutexLocker guard(&m_state->lock);
    auto executor = m_state->executors.take(serviceId);
    m_state->outputCallbacks.remove(serviceId);
    m_state->promptCallbacks.remove(serviceId);
    m_state->stateCallbacks.remove(serviceId);
    m_state->buffers.remove(serviceId);
    return executor;
}

QCoro::Task<> ProcessManager::stopProcess(QUuid serviceId)
{
    std::shared_ptr<ProcessExecutor> executor;
    {
        QMutexLocker guard(&m_state->lock);
        executor = m_state->executors.value(serviceId);
    }
    if (!executor) {
        co_return;
    }
    // With the executor's callbacks cleared no state change will clean up after this run, so this
    // method does so itself once the stop is over. Until then the run stays in the map, and a
    // start is refused as long as it is still running. Lines already buffered can still be flushed
    // during the wait.
    executor->clearCallbacks();
    // The manager may go while the stop is awaited (its own end stops every run); only the shared
    // state is safe to look at until it says the manager is still there.
    const std::shared_ptr<State> state = m_state;
    co_await executor->stop();
    std::shared_ptr<ProcessExecutor> current;
    {
        QMutexLocker guard(&state->lock);
        // Only the run that was stopped is forgotten; a start meanwhile made a new one.
        if (!state->manager || state->executors.value(serviceId) != executor) {
            co_return;
        }
    }
    current = forgetRun(serviceId);
    current.reset();
    emit pidForgotten(serviceId);
}

void ProcessManager::removeProcess(QUuid serviceId)
{
    std::shared_ptr<ProcessExecutor> executor;
    {
        QMutexLocker guard(&m_state->lock);
        if (!m_state->executors.contains(serviceId)) {
            return;
        }
    }
    executor = forgetRun(serviceId);
    executor->clearCallbacks();
    executor->forceTerminate();
    executor.reset();
    emit pidForgotten(serviceId);
}

void ProcessManager::sendInput(QUuid serviceId, const QString &text)
{
    std::shared_ptr<ProcessExecutor> executor;
    {
        QMutexLocker guard(&m_state->lock);
        executor = m_state->executors.value(serviceId);
    }
    // The pointer copied under the lock keeps the executor alive for the write, which runs
    // unlocked so that it cannot hold up other services' output. Without a run the text is dropped
    // silently.
    if (executor) {
        executor->sendInput(text.toUtf8());
    }
}

// A snapshot in no particular order. The shared pointers keep the executors alive for the caller,
// but a run may end right after the lock is released.
QList<QPair<QUuid, std::shared_ptr<ProcessExecutor>>> ProcessManager::activeExecutors() const
{
    QList<QPair<QUuid, std::shared_ptr<ProcessExecutor>>> out;
    QMutexLocker guard(&m_state->lock);
    for (auto it = m_state->executors.cbegin(); it != m_state->executors.cend(); ++it) {
        if (it.value()->isRunning()) {
            out.append({it.key(), it.value()});
        }
    }
    return out;
}

// The run itself goes on: its executor and generation stay, later output is discarded, and its end
// still frees the executor and emits pidForgotten.
void ProcessManager::unregisterCallbacks(QUuid serviceId)
{
    QMutexLocker guard(&m_state->lock);
    m_state->outputCallbacks.remove(serviceId);
    m_state->promptCallbacks.remove(serviceId);
    m_state->stateCallbacks.remove(serviceId);
    m_state->buffers.remove(serviceId);
}

void ProcessManager::stopAll()
{
    QHash<QUuid, std::shared_ptr<ProcessExecutor>> executors;
    {
        QMutexLocker guard(&m_state->lock);
        // The executors are moved out first and killed after the lock is released. With the
        // generations gone as well, events still on their way from any of these runs fail
        // isCurrent. Recorded exit kinds and terminations are left for the owner to take.
        executors.swap(m_state->executors);
        m_state->outputCallbacks.clear();
        m_state->promptCallbacks.clear();
        m_state->stateCallbacks.clear();
        m_state->generations.clear();
        m_state->buffers.clear();
    }
    for (const auto &executor : std::as_const(executors)) {
        executor->clearCallbacks();
        executor->forceTerminate();
    }
    executors.clear();
    emit allPidsForgotten();
}

std::optional<ProcessTermination> ProcessManager::takeLastTermination(QUuid serviceId)
{
    QMutexLocker guard(&m_state->lock);
    if (!m_state->lastTerminations.contains(serviceId)) {
        return std::nullopt;
    }
    return m_state->lastTerminations.take(serviceId);
}

// Reading removes the value, so a second call returns nothing until another run fails. A new start
// does not clear it: a value nobody took stays until a later failure overwrites it.
std::optional<ProcessExitKind> ProcessManager::takeLastExitKind(QUuid serviceId)
{
    QMutexLocker guard(&m_state->lock);
    if (!m_state->lastExitKinds.contains(serviceId)) {
        return std::nullopt;
    }
    return m_state->lastExitKinds.take(serviceId);
}

} // namespace bramblet
