/*
 * Keeps selection, drag, tap and scroll state in plain members that callers read back through
 * getters, with a signal for the selection, the drag and the scroll mode. Tap suppression has no
 * signal: it is one deadline per pane, compared with the clock when a tap is asked about. A
 * service missing from m_detached counts as following, so an unknown service follows its log.
 */
#include "layout/PaneInterfaceState.h"

#include <QTimer>

namespace bramblet {

PaneInterfaceState::PaneInterfaceState(QObject *parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{}

void PaneInterfaceState::togglePanelSelection(const QUuid &panelId, const QUuid &layoutId)
{
    // The selected ids belong to one layout: with A selected in layout 1, toggling B in layout 2
    // drops A and leaves just B.
    if (m_selectionLayout != layoutId) {
        m_selected.clear();
        m_selectionLayout = layoutId;
    }
    if (!m_selected.remove(panelId))
        m_selected.insert(panelId);
    // An empty selection has no layout, which is what clearPanelSelection() tests before it stays
    // silent.
    if (m_selected.isEmpty())
        m_selectionLayout.reset();
    Q_EMIT selectionChanged();
}

void PaneInterfaceState::clearPanelSelection()
{
    if (m_selected.isEmpty() && !m_selectionLayout)
        return;
    m_selected.clear();
    m_selectionLayout.reset();
    Q_EMIT selectionChanged();
}

bool PaneInterfaceState::shouldHandleHeaderTap(const QUuid &panelId) const
{
    const auto it = m_suppressedUntil.constFind(panelId);
    return it == m_suppressedUntil.cend() || m_now() >= *it;
}

void PaneInterfaceState::suppressHeaderTaps(const QUuid &panelId, double seconds)
{
    // A second call for the same pane replaces its deadline, even with an earlier one.
    m_suppressedUntil.insert(panelId, m_now().addMSecs(qRound64(seconds * 1000)));
}

void PaneInterfaceState::beginPanelDrag(std::optional<QUuid> panelId)
{
    m_dragged = panelId;
    ++m_dragGeneration;
    Q_EMIT dragChanged();
}

void PaneInterfaceState::endPanelDrag()
{
    // A drag begun meanwhile is not ended by this one's late clearing.
    QTimer::singleShot(0, this, [this, generation = m_dragGeneration] {
        // Begin makes generation 1, end captures 1, a new begin makes 2: the timer then finds 1
        // against 2 and leaves the new drag alone.
        if (!m_dragged || generation != m_dragGeneration)
            return;
        m_dragged.reset();
        Q_EMIT dragChanged();
    });
}

ScrollFollowMode PaneInterfaceState::scrollFollowMode(const QUuid &serviceId) const
{
    return m_detached.contains(serviceId) ? ScrollFollowMode::detached : ScrollFollowMode::following;
}

void PaneInterfaceState::setScrollFollowMode(const QUuid &serviceId, ScrollFollowMode mode)
{
    const bool changed =
        mode == ScrollFollowMode::detached ? !m_detached.contains(serviceId) : m_detached.contains(serviceId);
    if (!changed)
        return;
    if (mode == ScrollFollowMode::detached)
        m_detached.insert(serviceId);
    else
        m_detached.remove(serviceId);
    Q_EMIT scrollFollowChanged(serviceId);
}

} // namespace bramblet
