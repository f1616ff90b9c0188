/*
 * Counts begin() and end() calls in one shared instance and lets a caller run a nested event loop
 * until the count is back at zero.
 */
#include "config/KanbanChangesInFlight.h"

#include <QEventLoop>
#include <QTimer>

namespace bramblet {

KanbanChangesInFlight &KanbanChangesInFlight::instance()
{
    static KanbanChangesInFlight counter;
    return counter;
}

void KanbanChangesInFlight::begin()
{
    ++m_count;
}

void KanbanChangesInFlight::end()
{
    if (m_count > 0 && --m_count == 0) {
        Q_EMIT landed();
    }
}

bool KanbanChangesInFlight::waitUntilLanded(int timeoutMs)
{
    if (m_count == 0) {
        return true;
    }
    QEventLoop loop;
    connect(this, &KanbanChangesInFlight::landed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The signal and the timeout both quit the loop, so only the count tells them apart.
    return m_count == 0;
}

} // namespace bramblet
