#include "processes/QtTerminalScheduler.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace bramblet {

struct QtTerminalScheduler::Shared {
    QPointer<QObject> context;
    std::atomic<uint64_t> nextId{0};
    std::atomic<bool> alive{true};
    QMutex lock;
    QSet<uint64_t> pending; // scheduled, neither run nor cancelled
    // The timers made for pending ids, on the context's thread only. A cancelled id's timer goes at once: a
    // program that starts and ends a synchronized update every frame would otherwise leave a timer running
    // for every frame of the last second, and the event loop's timer list grows with them.
    QHash<uint64_t, QTimer *> timers;

    // True once per id, unless it was cancelled first.
    bool claim(uint64_t id)
    {
        QMutexLocker guard(&lock);
        return pending.remove(id) && alive.load();
    }
    bool isPending(uint64_t id)
    {
        QMutexLocker guard(&lock);
        return pending.contains(id);
    }
    bool onContextThread() const { return context && QThread::currentThread() == context->thread(); }
};

QtTerminalScheduler::QtTerminalScheduler(QObject *context)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = context;
}

QtTerminalScheduler::~QtTerminalScheduler()
{
    m_shared->alive = false;
    if (m_shared->onContextThread()) {
        qDeleteAll(m_shared->timers);
        m_shared->timers.clear();
    }
}

uint64_t QtTerminalScheduler::scheduleAfter(double seconds, std::function<void()> fn)
{
    const uint64_t id = ++m_shared->nextId;
    QObject *context = m_shared->context.data();
    if (!context || !m_shared->alive) {
        return id;
    }
    {
        QMutexLocker guard(&m_shared->lock);
        m_shared->pending.insert(id);
    }
    const int ms = seconds > 0 ? int(std::ceil(seconds * 1000)) : 0;
    auto run = [shared = m_shared, id, fn = std::move(fn)]() mutable {
        if (shared->claim(id)) {
            fn();
        }
    };
    if (ms == 0) {
        QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
        return id;
    }
    // The timer has to be made on the context's thread.
    auto make = [shared = m_shared, id, ms, run = std::move(run)]() mutable {
        QObject *owner = shared->context.data();
        if (!owner || !shared->alive || !shared->isPending(id)) {
            return;
        }
        auto *timer = new QTimer(owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [shared, id, timer, run = std::move(run)]() mutable {
            shared->timers.remove(id);
            timer->deleteLater();
            run();
        });
        shared->timers.insert(id, timer);
        timer->start(ms);
    };
    if (m_shared->onContextThread()) {
        make();
    } else {
        QMetaObject::invokeMethod(context, std::move(make), Qt::QueuedConnection);
    }
    return id;
}

void QtTerminalScheduler::cancel(uint64_t id)
{
    {
        QMutexLocker guard(&m_shared->lock);
        m_shared->pending.remove(id);
    }
    auto stop = [shared = m_shared, id] {
        if (QTimer *timer = shared->timers.take(id)) {
            delete timer;
        }
    };
    if (m_shared->onContextThread()) {
        stop();
    } else if (QObject *context = m_shared->context.data()) {
        QMetaObject::invokeMethod(context, std::move(stop), Qt::QueuedConnection);
    }
}

} // namespace bramblet
