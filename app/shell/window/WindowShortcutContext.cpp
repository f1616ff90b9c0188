#include "shell/window/WindowShortcutContext.h"

#include "browser/BrowserManager.h"
#include "settings/KeyRecorder.h"
#include "shell/window/MainWindowOverlays.h"
#include "shell/window/MainWindowView.h"
#include "state/AppState.h"
#include "state/PanelUIStore.h"

namespace bramblet {

WindowShortcutContext::WindowShortcutContext(AppState &state, std::function<MainWindowView *()> view)
    : m_state(state)
    , m_view(std::move(view))
{}

bool WindowShortcutContext::isDashboardVisible() const
{
    return m_state.panelUIStore().isDashboardDrawerVisible();
}

bool WindowShortcutContext::hasDashboardTab(int number) const
{
    return m_state.panelUIStore().dashboardTab(number).has_value();
}

void WindowShortcutContext::selectDashboardTab(int number)
{
    m_state.panelUIStore().selectDashboardTab(number);
}

void WindowShortcutContext::toggleDashboard()
{
    m_state.panelUIStore().toggleDashboard();
}

void WindowShortcutContext::toggleDashboardExpanded()
{
    m_state.panelUIStore().toggleDashboardExpanded();
}

void WindowShortcutContext::hideDashboard()
{
    m_state.panelUIStore().hideDashboard();
}

bool WindowShortcutContext::isKanbanDetailOpen() const
{
    return m_state.panelUIStore().isKanbanDetailOpen();
}

void WindowShortcutContext::toggleTabRows()
{
    m_state.panelUIStore().toggleTabRows();
}

void WindowShortcutContext::toggleTabRow(int number)
{
    PanelUIStore &ui = m_state.panelUIStore();
    bool tabBar = ui.isLayoutTabBarVisible();
    bool header = ui.isWorkspaceHeaderVisible();
    bool status = ui.isStatusBarVisible();
    switch (number) {
    case 1:
        tabBar = !tabBar;
        break;
    case 2:
        header = !header;
        break;
    case 3:
        status = !status;
        break;
    default:
        return;
    }
    ui.setTabRowsVisible(tabBar, header, status);
}

bool WindowShortcutContext::isQuickAddTaskVisible() const
{
    return m_state.panelUIStore().isQuickAddTaskVisible();
}

void WindowShortcutContext::toggleQuickAddTask()
{
    m_state.panelUIStore().toggleQuickAddTask();
}

void WindowShortcutContext::hideQuickAddTask()
{
    m_state.panelUIStore().hideQuickAddTask();
}

bool WindowShortcutContext::isCommandPaletteVisible() const
{
    return m_state.panelUIStore().isCommandPaletteVisible();
}

void WindowShortcutContext::toggleCommandPalette()
{
    m_state.panelUIStore().toggleCommandPalette();
}

void WindowShortcutContext::hideCommandPalette()
{
    m_state.panelUIStore().hideCommandPalette();
}

void WindowShortcutContext::closeFocusedPane(QWidget *)
{
    if (MainWindowView *view = m_view ? m_view() : nullptr)
        view->closeActivePane();
}

void WindowShortcutContext::reopenClosedLayout()
{
    m_state.reopenClosedLayout();
}

bool WindowShortcutContext::toggleActiveBrowserFullscreen()
{
    return m_state.toggleActiveBrowserFullscreen();
}

void WindowShortcutContext::setBrowsers(BrowserManager *browsers)
{
    m_browsers = browsers;
}

std::optional<QUuid> WindowShortcutContext::focusedEditableBrowser() const
{
    return m_browsers ? m_browsers->focusedBrowser() : std::nullopt;
}

void WindowShortcutContext::toggleInspector(const QUuid &sessionId)
{
    // The pane that shows the tab follows the stored state and opens or closes its inspector.
    m_state.panelUIStore().toggleBrowserInspector(sessionId);
}

void WindowShortcutContext::reload(const QUuid &sessionId)
{
    if (m_browsers)
        m_browsers->reload(sessionId);
}

void WindowShortcutContext::hardReload(const QUuid &sessionId)
{
    if (m_browsers)
        m_browsers->hardReload(sessionId);
}

void WindowShortcutContext::goBack(const QUuid &sessionId)
{
    if (m_browsers)
        m_browsers->goBack(sessionId);
}

void WindowShortcutContext::goForward(const QUuid &sessionId)
{
    if (m_browsers)
        m_browsers->goForward(sessionId);
}

bool WindowShortcutContext::hasVoiceInput() const
{
    MainWindowView *view = m_view ? m_view() : nullptr;
    return view != nullptr && view->overlays()->hasVoiceInput();
}

void WindowShortcutContext::toggleRecording(const VoiceContext &context)
{
    if (MainWindowView *view = m_view ? m_view() : nullptr)
        view->overlays()->toggleRecording(context);
}

void WindowShortcutContext::pasteLastTranscription()
{
    if (MainWindowView *view = m_view ? m_view() : nullptr)
        view->overlays()->pasteLastTranscription();
}

bool WindowShortcutContext::isShortcutRecorderActive() const
{
    return KeyRecorder::isAnyRecording();
}

} // namespace bramblet
