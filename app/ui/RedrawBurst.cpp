#include "ui/RedrawBurst.h"

namespace bramblet {

RedrawBurst::RedrawBurst(QObject *owner, std::function<void()> redraw)
    : m_owner(owner)
    , m_redraw(std::move(redraw))
{}

void RedrawBurst::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    // The owner is the context: a view gone before the loop turns drops the call.
    QMetaObject::invokeMethod(
        m_owner,
        [this] {
            if (m_pending)
                m_redraw();
        },
        Qt::QueuedConnection);
}

} // namespace bramblet
