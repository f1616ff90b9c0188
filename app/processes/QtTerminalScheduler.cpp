#include "processes/QtTerminalScheduler.h"

#include <QMetaObject>
#include <QMutex>
#include <QSet>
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

    // True once per id, unless it was cancelled first.
    bool claim(uint64_t id)
    {
        QMutexLocker guard(&lock);
        return pending.remove(id) && alive.load();
    }
};

QtTerminalScheduler::QtTerminalScheduler(QObject *context)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = context;
}

QtTerminalScheduler::~QtTerminalScheduler()
{
    m_shared->alive = false;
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
    } else {
        // The timer has to be made on the context's thread.
        QMetaObject::invokeMethod(
            context,
            [context, ms, run = std::move(run)]() mutable {
                QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(run));
            },
            Qt::QueuedConnection);
    }
    return id;
}

void QtTerminalScheduler::cancel(uint64_t id)
{
    QMutexLocker guard(&m_shared->lock);
    m_shared->pending.remove(id);
}

} // namespace bramblet
