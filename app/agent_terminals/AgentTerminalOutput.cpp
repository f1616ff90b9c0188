/*
 * Collects terminal output per session on a serial worker queue and passes it to the GUI thread in
 * batches. A chunk goes from enqueueOutput into m_pending; a delayed flush moves all of m_pending
 * into m_inFlight and posts a call that drains it into the deliver callback. applyFlushedOutput
 * then spreads a batch over the host, the byte totals, the recent output and the idle timers.
 * m_pending and m_flushScheduled are used only in queue jobs and need no lock, while m_inFlight is
 * shared between threads and is touched under its own.
 */
#include "agent_terminals/AgentTerminalOutput.h"

#include "agent_terminals/AgentSessionIdCapture.h"
#include "agents/SessionStore.h"

#include <QMetaObject>
#include <QTimer>

namespace bramblet {

EnumNames<TerminalOutputActivityState> enumNames(TerminalOutputActivityState)
{
    static constexpr EnumName<TerminalOutputActivityState> names[] = {
        {TerminalOutputActivityState::idle, "idle"}, {TerminalOutputActivityState::streaming, "streaming"}};
    return names;
}

void appendBounded(QByteArray &bytes, const QByteArray &more, qsizetype limit)
{
    // A chunk that fills the limit alone replaces the old bytes, so they are never copied just to
    // be cut. With limit 4, "abc" plus "defghi" gives "fghi".
    if (more.size() >= limit) {
        bytes = more.right(limit);
        return;
    }
    bytes.append(more);
    // Cuts the overflow from the front: with limit 4, "abc" plus "de" makes five bytes and leaves
    // "bcde". The cut counts bytes, so it may split a UTF-8 character at the start.
    if (bytes.size() > limit)
        bytes.remove(0, bytes.size() - limit);
}

qint64 outputClockMs()
{
    return SessionStore::steadyClockMs();
}

void PendingOutput::append(const QByteArray &chunk, bool captures)
{
    // An empty chunk still counts as output: it sets the flag and the time but adds no bytes.
    hadOutput = true;
    lastChunkAtMs = outputClockMs();
    // Counts the whole chunk even when less is kept: 20000 bytes add 20000 here, but recentBytes
    // holds the last 16384.
    bytes += chunk.size();
    if (!chunk.isEmpty())
        appendBounded(recentBytes, chunk);
    capturesSessionId = captures;
}

void PendingOutput::append(const PendingOutput &newer)
{
    hadOutput = hadOutput || newer.hadOutput;
    lastChunkAtMs = std::max(lastChunkAtMs, newer.lastChunkAtMs);
    bytes += newer.bytes;
    if (!newer.recentBytes.isEmpty())
        appendBounded(recentBytes, newer.recentBytes);
    capturesSessionId = newer.capturesSessionId;
    // The old text was decoded before the newer bytes came, so it no longer matches recentBytes.
    capturableText.reset();
}

void AgentOutputAggregator::InFlight::remove(const QUuid &session)
{
    // A batch may be left empty here; it stays in the queue and is skipped at delivery.
    std::lock_guard guard(lock);
    for (OutputBatch &batch : batches)
        batch.remove(session);
}

AgentOutputAggregator::AgentOutputAggregator(QObject *receiver, std::function<void(OutputBatch)> deliver)
    : m_receiver(receiver)
    , m_deliver(std::move(deliver))
    , m_relay(std::make_unique<QObject>())
{}

// Members go in reverse order of declaration, so m_queue is destroyed first, while the m_pending,
// m_inFlight and m_relay its jobs use still exist. Destroying m_relay then drops calls posted to
// it but not yet run. Keep m_queue declared last.
AgentOutputAggregator::~AgentOutputAggregator() = default;

void AgentOutputAggregator::enqueueOutput(const QUuid &session, const QByteArray &chunk, bool capturesSessionId)
{
    m_queue.submit([this, session, chunk, capturesSessionId] {
        m_pending[session].append(chunk, capturesSessionId);
        scheduleFlush();
    });
}

void AgentOutputAggregator::discardPendingOutput(const QUuid &session)
{
    // A batch already on its way must not bring the session back after its terminal went; a flush
    // that runs before the worker gets to the job below is caught there.
    m_inFlight->remove(session);
    // m_pending belongs to the worker, so its entry goes in a job. Chunks queued before this call
    // are dropped with it; later ones start a new entry.
    m_queue.submit([this, session] {
        m_pending.remove(session);
        m_inFlight->remove(session);
    });
}

void AgentOutputAggregator::discardAll()
{
    // m_flushScheduled is left alone: a flush already scheduled still runs, and clears the flag
    // even if it finds nothing.
    m_queue.submitAndWait([this] {
        m_pending.clear();
        std::lock_guard guard(m_inFlight->lock);
        m_inFlight->batches.clear();
    });
}

std::optional<PendingOutput> AgentOutputAggregator::takePendingOutput(const QUuid &session)
{
    std::optional<PendingOutput> taken;
    // The job may write to the local `taken` by reference because this call waits until the job is
    // done.
    m_queue.submitAndWait([this, session, &taken] {
        // Every flush before this job has put its batch in flight: the older part is there.
        {
            std::lock_guard guard(m_inFlight->lock);
            // In-flight batches are read oldest first and m_pending last, so each append adds
            // newer output, as PendingOutput::append expects.
            for (OutputBatch &batch : m_inFlight->batches) {
                if (auto it = batch.find(session); it != batch.end()) {
                    if (taken)
                        taken->append(*it);
                    else
                        taken = std::move(*it);
                    batch.erase(it);
                }
            }
        }
        if (auto it = m_pending.find(session); it != m_pending.end()) {
            if (taken)
                taken->append(*it);
            else
                taken = std::move(*it);
            m_pending.erase(it);
        }
    });
    // Text from a flushed batch may cover only part of what was merged, so it is made again from
    // the joined bytes.
    if (taken)
        taken->capturableText.reset();
    if (taken && taken->capturesSessionId && !taken->recentBytes.isEmpty())
        taken->capturableText = stripTerminalControlSequences(QString::fromUtf8(taken->recentBytes));
    return taken;
}

void AgentOutputAggregator::scheduleFlush()
{
    // One flush serves all chunks that arrive while it waits: chunks at 0, 50 and 190 ms leave
    // together at about 200 ms.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    m_queue.submitAfter(flushInterval, [this] { flushPendingOutput(); });
}

void AgentOutputAggregator::flushPendingOutput()
{
    // Cleared before the empty check; otherwise a flush that found its entries discarded would
    // leave the flag set and no later chunk could schedule another.
    m_flushScheduled = false;
    if (m_pending.isEmpty())
        return;
    OutputBatch batch;
    batch.swap(m_pending);
    // Decoding and stripping happen here, once per flush, for sessions that capture.
    for (PendingOutput &entry : batch)
        if (entry.capturesSessionId && !entry.recentBytes.isEmpty())
            entry.capturableText = stripTerminalControlSequences(QString::fromUtf8(entry.recentBytes));
    {
        std::lock_guard guard(m_inFlight->lock);
        m_inFlight->batches.push_back(std::move(batch));
    }
    // Each post hands over whatever is in flight by then; a later one may find nothing left.
    QMetaObject::invokeMethod(
        m_relay.get(),
        [receiver = m_receiver, deliver = m_deliver, inFlight = m_inFlight] {
            // The batches are swapped out so that deliver runs without the lock. It may then call
            // discardPendingOutput, which takes the same non-recursive mutex, and the worker can
            // go on flushing.
            std::deque<OutputBatch> batches;
            {
                std::lock_guard guard(inFlight->lock);
                batches.swap(inFlight->batches);
            }
            if (!receiver)
                return;
            for (OutputBatch &batch : batches)
                if (!batch.isEmpty())
                    deliver(std::move(batch));
        },
        Qt::QueuedConnection);
}

AgentTerminalOutputHost::~AgentTerminalOutputHost() = default;

AgentTerminalOutput::AgentTerminalOutput(AgentTerminalOutputHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{}

AgentTerminalOutput::~AgentTerminalOutput() = default;

void AgentTerminalOutput::applyFlushedOutput(const OutputBatch &batch)
{
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const QUuid &session = it.key();
        const PendingOutput &entry = it.value();
        if (entry.hadOutput) {
            m_host.noteSessionOutput(session, entry.lastChunkAtMs);
            markOutputActive(session);
        }
        if (entry.bytes >= 1) {
            m_outputBytes[session] += entry.bytes;
            m_host.recordOutputBytes(session, entry.bytes);
        }
        if (!entry.recentBytes.isEmpty())
            appendBounded(m_recentOutput[session], entry.recentBytes);
        if (entry.capturableText)
            m_host.captureSessionId(session, *entry.capturableText);
    }
}

void AgentTerminalOutput::markOutputActive(const QUuid &session)
{
    if (!m_host.hasTerminal(session) || !m_host.isSessionVisible(session))
        return;
    // The host is told only on the change to streaming, not for each batch. The state is stored
    // first, so outputState is already right if the host asks during the call.
    if (outputState(session) != TerminalOutputActivityState::streaming) {
        m_states.insert(session, TerminalOutputActivityState::streaming);
        m_host.updateRenderProfile(session, QStringLiteral("outputActive"));
    }
    if (QTimer *timer = m_idleTimers.value(session)) {
        timer->start(); // moves the deadline
        return;
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(outputIdleGracePeriod);
    connect(timer, &QTimer::timeout, this, [this, session] { idleTimerFired(session); });
    m_idleTimers.insert(session, timer);
    timer->start();
}

void AgentTerminalOutput::idleTimerFired(const QUuid &session)
{
    // Takes the spent timer out of the map, so the next output makes a new one.
    cancelOutputIdleTimer(session);
    if (outputState(session) == TerminalOutputActivityState::streaming) {
        m_states.insert(session, TerminalOutputActivityState::idle);
        m_host.updateRenderProfile(session, QStringLiteral("outputIdle"));
    }
}

void AgentTerminalOutput::cancelOutputIdleTimer(const QUuid &session)
{
    if (QTimer *timer = m_idleTimers.take(session)) {
        timer->stop();
        // This can run inside the timer's own timeout signal, where deleting it at once would
        // destroy the sender and the lambda still running.
        timer->deleteLater();
    }
}

void AgentTerminalOutput::setIdle(const QUuid &session)
{
    cancelOutputIdleTimer(session);
    m_states.insert(session, TerminalOutputActivityState::idle);
}

void AgentTerminalOutput::resetForLaunch(const QUuid &session)
{
    // Only the counters restart; the activity state and a running idle timer stay as they are.
    m_outputBytes.insert(session, 0);
    m_recentOutput.insert(session, {});
}

void AgentTerminalOutput::remove(const QUuid &session)
{
    cancelOutputIdleTimer(session);
    m_states.remove(session);
    m_outputBytes.remove(session);
    m_recentOutput.remove(session);
}

} // namespace bramblet
