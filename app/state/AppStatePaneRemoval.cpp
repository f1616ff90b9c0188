// The full-screen toggle of the browser pane; taking one pane out of a view is the view store's
// (LayoutStorePanes.cpp).

#include "state/AppState.h"
#include "state/LayoutStore.h"

namespace bramblet {

void AppState::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_layoutStore->removePanel(layoutId, panelId);
}

void AppState::setFullscreenPanelId(std::optional<QUuid> id)
{
    if (m_panelUIStore->fullscreenPanelId() != id) {
        m_panelUIStore->setFullscreenPanelId(id);
    }
}

bool AppState::toggleActiveBrowserFullscreen()
{
    if (fullscreenPanelId()) {
        // Any pane shown full screen, of whichever view: back to the normal arrangement.
        setFullscreenPanelId(std::nullopt);
        return true;
    }
    const std::optional<Layout> layout = selectedLayout();
    if (!layout) {
        return false;
    }
    QList<QUuid> candidates;
    if (const std::optional<QUuid> active = m_layoutStore->activeBrowserSessionId()) {
        candidates.append(*active);
    }
    candidates.append(layout->root.activeBrowserSessionIds());
    for (const QUuid &session : candidates) {
        if (const auto panel = layout->root.panelIdForBrowserSession(session)) {
            setFullscreenPanelId(*panel);
            return true;
        }
    }
    return false;
}

} // namespace bramblet
