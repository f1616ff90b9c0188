/*
 * Turns start, rescan and stop into work queued on the watcher's thread, where the folder
 * subscription, the timers and the last accepted id are used without a lock. Subclass hooks search
 * for a conversation id and hand it to reportDetectedSessionId, which blocks on the main thread
 * for the store's verdict. After each such report, and after a rescan's delay, the store is asked
 * whether it still waits; if not, the subscription is cancelled and the subclass's index reset.
 */
#include "agents/SessionWatcher.h"

#include "model/Json.h"
#include "model/Log.h"

#include <QThread>

namespace bramblet {

// m_queue and m_startedAt read m_context, so it must stay declared before them in the class. A
// queue in the context wins over the default one.
SessionWatcher::SessionWatcher(QString programName, QString watchedFolder, QUuid agentSessionId,
                               std::optional<QString> preferredSessionId, std::optional<QString> excludeSessionId,
                               SessionWatcherContext context, QObject *defaultQueue)
    : m_programName(std::move(programName))
    , m_watchedFolder(std::move(watchedFolder))
    , m_agentSessionId(agentSessionId)
    , m_preferredSessionId(std::move(preferredSessionId))
    , m_excludeSessionId(std::move(excludeSessionId))
    , m_context(std::move(context))
    , m_queue(m_context.queue ? m_context.queue : defaultQueue)
    , m_startedAt(m_context.currentTime())
{}

SessionWatcher::~SessionWatcher()
{
    // Pending timers belong to the queue's thread; they are let go there.
    if (!m_timers.empty() && QThread::currentThread() != m_queue->thread()) {
        // Held by a shared pointer because a lambda owning the vector itself could not be copied.
        auto timers = std::make_shared<std::vector<std::unique_ptr<PendingTimer>>>(std::move(m_timers));
        QMetaObject::invokeMethod(
            m_queue, [timers] { timers->clear(); }, Qt::QueuedConnection);
    }
}

// The work runs later, in posting order, even when called on the queue's own thread.
// weak_from_this is empty during construction, so work posted from a constructor would be dropped.
void SessionWatcher::post(std::function<void(SessionWatcher &)> work)
{
    std::weak_ptr<SessionWatcher> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_queue,
        [weak, work = std::move(work)] {
            if (auto self = weak.lock())
                work(*self);
        },
        Qt::QueuedConnection);
}

void SessionWatcher::after(std::chrono::milliseconds delay, std::function<void(SessionWatcher &)> work)
{
    std::weak_ptr<SessionWatcher> weak = weak_from_this();
    auto source = m_context.timers ? m_context.timers : TimerSource::system();
    std::erase_if(m_timers, [](const std::unique_ptr<PendingTimer> &timer) { return timer == nullptr; });
    m_timers.push_back(source->start(delay, Qt::CoarseTimer, [weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    }));
}

void SessionWatcher::start()
{
    post([](SessionWatcher &self) {
        if (self.m_isStopped)
            return;
        if (!self.m_subscription)
            self.subscribe();
        self.onStart();
    });
    post([](SessionWatcher &self) {
        self.after(kRecheckDelay, [](SessionWatcher &w) {
            if (w.m_subscription && !w.m_lastSessionId)
                w.onRecheck();
        });
    });
}

void SessionWatcher::rescan()
{
    post([](SessionWatcher &self) {
        if (self.m_isStopped)
            return;
        // Only a watcher that had let go makes a fresh pass; one still subscribed just gets
        // another settle check.
        if (!self.m_subscription) {
            self.subscribe();
            self.onRescanSubscribed();
        }
        self.after(kSettleDelay, [](SessionWatcher &w) { w.stopWatchingIfSettled(); });
    });
}

void SessionWatcher::stop()
{
    post([](SessionWatcher &self) {
        // Final: start and rescan work that runs later returns early on this flag.
        self.m_isStopped = true;
        self.cancelSubscription();
    });
}

void SessionWatcher::subscribe()
{
    std::weak_ptr<SessionWatcher> weak = weak_from_this();
    m_subscription =
        m_context.fileWatcher().subscribe(m_watchedFolder, m_queue, [weak](const SessionFileWatcher::Changes &changes) {
            // Changes that arrive after cancelSubscription are dropped here.
            auto self = weak.lock();
            if (self && self->m_subscription)
                self->handleChanges(changes);
        });
}

void SessionWatcher::cancelSubscription()
{
    if (m_subscription)
        m_subscription->cancel();
    m_subscription.reset();
}

void SessionWatcher::reportDetectedSessionId(const QString &id, SessionIdSource source)
{
    if (m_lastSessionId == id)
        return;
    logLine(QStringLiteral("Detected sessionId=") + id + QStringLiteral(" for agent=") +
            json::uuidText(m_agentSessionId) + QStringLiteral(" source=") + enumText(source) +
            (m_detectedLineNamesTheCall ? QStringLiteral(", calling updateAgentSessionId") : QString()));
    bool accepted = false;
    // onMain returns only once the store has answered, which keeps the captured references valid
    // and lets accepted be read next.
    m_context.onMain([&] {
        accepted = m_context.updateAgentSessionId && m_context.updateAgentSessionId(m_agentSessionId, id, source);
    });
    // A refused id is not remembered, so finding it again asks the store again.
    if (accepted)
        m_lastSessionId = id;
    stopWatchingIfSettled();
}

void SessionWatcher::stopWatchingIfSettled()
{
    if (!m_subscription)
        return;
    // Stays false when the context has no callback, and the folder is then let go.
    bool awaiting = false;
    m_context.onMain(
        [&] { awaiting = m_context.isAwaitingSessionId && m_context.isAwaitingSessionId(m_agentSessionId); });
    if (awaiting)
        return;
    cancelSubscription();
    resetIndex();
}

bool SessionWatcher::isClaimedElsewhere(const QString &id) const
{
    bool claimed = false;
    m_context.onMain([&] {
        claimed = m_context.isSessionIdClaimedElsewhere && m_context.isSessionIdClaimedElsewhere(id, m_agentSessionId);
    });
    return claimed;
}

void SessionWatcher::logLine(const QString &message) const
{
    // Qualified, because the member of the same name hides the free function.
    bramblet::logLine(QStringLiteral("[SessionID][") + m_programName + QStringLiteral("] ") + message);
}

} // namespace bramblet
