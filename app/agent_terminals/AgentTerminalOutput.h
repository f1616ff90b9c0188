#pragma once

// The output of agent terminals, in two steps. Each chunk a terminal receives is merged, off the
// GUI thread, into its session's pending entry (a byte count and the newest 16 KiB); a batch of all
// sessions leaves for the GUI thread 0.2 s after the first chunk since the previous batch, so the
// GUI thread handles at most five batches a second however many agents print. There each batch
// marks the sessions active, counts their bytes, keeps their newest output and looks for their
// conversation id; a visible session counts as streaming until 0.45 s pass without output. A
// hidden session costs one map update per chunk and one entry per batch: no timers, no profile.
//
// AgentOutputAggregator is the worker side (enqueueOutput, the flush); AgentTerminalOutput is the
// GUI-thread side (applyFlushedOutput, markOutputActive, the idle timers). What they need of the
// manager comes through AgentTerminalOutputHost.

#include "agent_terminals/SerialWorkQueue.h"
#include "model/EnumText.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace bramblet {

enum class TerminalOutputActivityState { idle, streaming };
EnumNames<TerminalOutputActivityState> enumNames(TerminalOutputActivityState);

inline constexpr qsizetype recentOutputByteLimit = 16384;

// The output of one session since the last flush.
struct PendingOutput {
    bool hadOutput = false;
    qint64 bytes = 0;
    QByteArray recentBytes; // newest last, at most recentOutputByteLimit
    bool capturesSessionId = false;
    std::optional<QString> capturableText; // filled by the flush for sessions that capture
    qint64 lastChunkAtMs = 0;              // steady clock (outputClockMs) of the newest chunk

    void append(const QByteArray &chunk, bool captures);
    // Adds what came after this entry.
    void append(const PendingOutput &newer);
};

using OutputBatch = QHash<QUuid, PendingOutput>;

// The clock output and idle reports are ordered by: milliseconds of the steady clock, the same on
// every thread.
qint64 outputClockMs();

// Keeps the newest `limit` bytes of what is appended.
void appendBounded(QByteArray &bytes, const QByteArray &more, qsizetype limit = recentOutputByteLimit);

class AgentOutputAggregator {
public:
    static constexpr std::chrono::milliseconds flushInterval{200};

    // Batches are handed to `deliver` on the thread that makes the aggregator, the receiver's;
    // none arrive once the receiver or the aggregator is gone.
    AgentOutputAggregator(QObject *receiver, std::function<void(OutputBatch)> deliver);
    ~AgentOutputAggregator();

    // Any thread; returns at once. The terminal view's onDataChunk hook.
    void enqueueOutput(const QUuid &session, const QByteArray &chunk, bool capturesSessionId);
    // Drops the session's pending entry (its terminal went away).
    void discardPendingOutput(const QUuid &session);
    // Empties everything pending and waits for the worker's earlier work.
    void discardAll();
    // Takes everything of the session not yet delivered, after the worker's earlier work: its
    // pending entry and its part of batches already flushed but not yet handed over. The end of a
    // process reads its last words here, whether or not a flush has just carried them off.
    std::optional<PendingOutput> takePendingOutput(const QUuid &session);

private:
    // Batches flushed by the worker and not yet handed to the receiver, oldest first.
    struct InFlight {
        std::mutex lock;
        std::deque<OutputBatch> batches;
        void remove(const QUuid &session);
    };

    void scheduleFlush();
    void flushPendingOutput();

    QPointer<QObject> m_receiver;
    std::function<void(OutputBatch)> m_deliver;
    // Carries batches to the GUI thread; it outlives the worker, so the worker never posts to a
    // destroyed object.
    std::unique_ptr<QObject> m_relay;
    std::shared_ptr<InFlight> m_inFlight = std::make_shared<InFlight>();
    // Touched only on the worker.
    OutputBatch m_pending;
    bool m_flushScheduled = false;
    SerialWorkQueue m_queue{"bramblet.agent.output-aggregation"};
};

class AgentTerminalOutputHost {
public:
    virtual ~AgentTerminalOutputHost();
    virtual bool hasTerminal(const QUuid &session) const = 0;
    virtual bool isSessionVisible(const QUuid &session) const = 0;
    // The session printed, its newest output at `lastChunkAtMs` (outputClockMs): activity,
    // last-worked time, and its idle marks are lifted unless the idle report came after it.
    virtual void noteSessionOutput(const QUuid &session, qint64 lastChunkAtMs) = 0;
    virtual void updateRenderProfile(const QUuid &session, const QString &reason) = 0;
    virtual void recordOutputBytes(const QUuid &session, qint64 bytes) = 0;
    virtual void captureSessionId(const QUuid &session, const QString &text) = 0;
};

class AgentTerminalOutput : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds outputIdleGracePeriod{450};

    explicit AgentTerminalOutput(AgentTerminalOutputHost &host, QObject *parent = nullptr);
    ~AgentTerminalOutput() override;

    void applyFlushedOutput(const OutputBatch &batch);
    void markOutputActive(const QUuid &session);
    void cancelOutputIdleTimer(const QUuid &session);
    // Parking a terminal: idle at once, without a profile update.
    void setIdle(const QUuid &session);
    // A new launch of the session starts its counters afresh.
    void resetForLaunch(const QUuid &session);
    // The terminal went away.
    void remove(const QUuid &session);

    TerminalOutputActivityState outputState(const QUuid &session) const
    {
        return m_states.value(session, TerminalOutputActivityState::idle);
    }
    qint64 outputBytes(const QUuid &session) const { return m_outputBytes.value(session); }
    QByteArray recentOutput(const QUuid &session) const { return m_recentOutput.value(session); }
    bool hasIdleTimer(const QUuid &session) const { return m_idleTimers.contains(session); }

private:
    void idleTimerFired(const QUuid &session);

    AgentTerminalOutputHost &m_host;
    QHash<QUuid, qint64> m_outputBytes;
    QHash<QUuid, QByteArray> m_recentOutput;
    QHash<QUuid, TerminalOutputActivityState> m_states;
    QHash<QUuid, QTimer *> m_idleTimers;
};

} // namespace bramblet
