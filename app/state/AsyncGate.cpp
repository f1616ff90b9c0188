/*
 * A released gate wakes its waiters through one signal, so each tests the flag again before it
 * goes in.
 */
#include "state/AsyncGate.h"

#include <qcoro/qcorosignal.h>

namespace bramblet {

QCoro::Task<AsyncGate::Hold> AsyncGate::enter()
{
    while (m_busy) {
        ++m_waiting;
        co_await qCoro(this, &AsyncGate::released);
        --m_waiting;
    }
    m_busy = true;
    co_return Hold(this);
}

void AsyncGate::leave()
{
    m_busy = false;
    Q_EMIT released();
}

} // namespace bramblet
