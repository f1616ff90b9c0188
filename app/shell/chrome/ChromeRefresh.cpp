/*
 * Turns change signals from the stores and the theme into calls of one rebuild closure. Each
 * signal goes to schedule(), which queues a zero-delay timer; the timer's callback either rebuilds
 * or, during a drag, notes that a rebuild is owed. beginDrag() and endDrag() must come in pairs,
 * because a count left above zero holds back later rebuilds.
 */
#include "shell/chrome/ChromeRefresh.h"

#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"

#include <QTimer>

namespace bramblet {

ChromeRefresh::ChromeRefresh(AppState &state, Theme &theme, std::function<void()> rebuild, QObject *parent)
    : QObject(parent)
    , m_rebuild(std::move(rebuild))
{
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &ChromeRefresh::schedule);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &ChromeRefresh::schedule);
    for (auto signal : {&LayoutStore::layoutsChanged, &LayoutStore::layoutActivationOrderChanged}) {
        connect(&layoutStoreOf(state), signal, this, &ChromeRefresh::schedule);
    }
    for (auto signal : {&SelectionStore::selectedWorkspaceIdChanged, &SelectionStore::selectedLayoutIdChanged}) {
        connect(&selectionStoreOf(state), signal, this, &ChromeRefresh::schedule);
    }
    for (auto signal : {&ServiceRunStore::viewModelsChanged, &ServiceRunStore::restartingServiceIdsChanged}) {
        connect(&serviceRunStoreOf(state), signal, this, &ChromeRefresh::schedule);
    }
    connect(&theme, &Theme::changed, this, &ChromeRefresh::schedule);
}

void ChromeRefresh::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change made by the rebuild itself queues another one.
        m_scheduled = false;
        // Checked when the timer fires, so a drag begun after schedule() still holds the rebuild
        // back.
        if (m_drags > 0) {
            m_waiting = true;
            return;
        }
        m_rebuild();
    });
}

void ChromeRefresh::endDrag()
{
    if (m_drags > 0)
        --m_drags;
    if (m_drags == 0 && m_waiting) {
        m_waiting = false;
        schedule();
    }
}

} // namespace bramblet
