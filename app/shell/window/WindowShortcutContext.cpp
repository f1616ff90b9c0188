/*
 * Answers questions about the window's state and carries out its commands by passing each to the
 * object in charge: the panel store for the dashboard, tab rows and palette, the drawer for files
 * and media, the browser manager for pages, and the main window view for panes and voice input.
 * State is looked up at every call, not cached. The drawer, browser manager and view may be
 * absent; questions then get a negative or empty answer and commands do nothing, except
 * toggleInspector(), which falls back to the panel store.
 */
#include "shell/window/WindowShortcutContext.h"

#include "browser/BrowserManager.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "file_views/FileEditor.h"
#include "settings/KeyRecorder.h"
#include "shell/window/MainWindowOverlays.h"
#include "shell/window/MainWindowView.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"

#include <QApplication>

namespace bramblet {

// The view is fetched through a function at each use, so it may appear or go during this object's
// life. Callers here handle both an empty function and a null result.
WindowShortcutContext::WindowShortcutContext(AppState &state, std::function<MainWindowView *()> view)
    : m_state(state)
    , m_view(std::move(view))
{}

namespace {

// The drawer's file editor holding the keyboard, its find bar included.
FileEditor *focusedFileEditor()
{
    // Focus usually sits on an inner widget, so the search climbs through the parents until it
    // meets an editor. With no focused widget the loop does not run and the result is null.
    for (QWidget *widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (auto *editor = qobject_cast<FileEditor *>(widget))
            return editor;
    }
    return nullptr;
}

} // namespace

bool WindowShortcutContext::isComparisonOpen() const
{
    return m_drawer != nullptr && m_drawer->comparison().has_value();
}

void WindowShortcutContext::closeComparison()
{
    if (m_drawer != nullptr)
        m_drawer->closeComparison();
}

bool WindowShortcutContext::isViewerOpen() const
{
    return m_drawer != nullptr && m_drawer->viewedGallery() != nullptr;
}

void WindowShortcutContext::closeViewer()
{
    if (m_drawer != nullptr)
        m_drawer->closeViewer();
}

namespace {

// The file the viewer shows, when it shows one.
OpenFile *viewedFile(FileDrawerStore *drawer)
{
    // Either step can come up empty: there may be no open gallery, or the gallery may show no
    // file. The callers therefore need just one null check.
    MediaGallery *gallery = drawer != nullptr ? drawer->viewedGallery() : nullptr;
    return gallery != nullptr ? gallery->shownFile() : nullptr;
}

} // namespace

// seekBy() and togglePlayback() pass their command to a shown file of whatever kind; this is the
// question that tells video and audio from the rest.
bool WindowShortcutContext::viewerShowsTimedMedia() const
{
    const OpenFile *file = viewedFile(m_drawer);
    return file != nullptr && (file->kind() == FileKind::video || file->kind() == FileKind::audio);
}

void WindowShortcutContext::seekBy(double seconds)
{
    if (OpenFile *file = viewedFile(m_drawer))
        file->seekBy(seconds);
}

void WindowShortcutContext::togglePlayback()
{
    if (OpenFile *file = viewedFile(m_drawer))
        file->togglePlayback();
}

void WindowShortcutContext::showViewerItem(int offset)
{
    // The offset counts from the shown item: at index 2, an offset of -1 asks for item 1. The sum
    // is handed over without a bound here.
    if (MediaGallery *gallery = m_drawer != nullptr ? m_drawer->viewedGallery() : nullptr)
        gallery->show(gallery->shownIndex() + offset);
}

bool WindowShortcutContext::fileEditorHasFocus() const
{
    return focusedFileEditor() != nullptr;
}

void WindowShortcutContext::saveActiveFile()
{
    // Saves the file of the editor that holds the keyboard, not that of the active drawer tab. An
    // editor without a file is skipped.
    if (FileEditor *editor = focusedFileEditor(); editor != nullptr && editor->file() != nullptr)
        editor->file()->save();
}

void WindowShortcutContext::showEditorFind()
{
    if (FileEditor *editor = focusedFileEditor())
        editor->showFindBar();
}

bool WindowShortcutContext::isDashboardVisible() const
{
    return panelUIStoreOf(m_state).isDashboardDrawerVisible();
}

// selectDashboardTab() returns nothing, so this is how a caller learns whether a number stands for
// a tab.
bool WindowShortcutContext::hasDashboardTab(int number) const
{
    return panelUIStoreOf(m_state).dashboardTab(number).has_value();
}

void WindowShortcutContext::selectDashboardTab(int number)
{
    panelUIStoreOf(m_state).selectDashboardTab(number);
}

void WindowShortcutContext::toggleDashboard()
{
    panelUIStoreOf(m_state).toggleDashboard();
}

void WindowShortcutContext::toggleDashboardExpanded()
{
    panelUIStoreOf(m_state).toggleDashboardExpanded();
}

void WindowShortcutContext::hideDashboard()
{
    panelUIStoreOf(m_state).hideDashboard();
}

bool WindowShortcutContext::isKanbanDetailOpen() const
{
    return panelUIStoreOf(m_state).isKanbanDetailOpen();
}

void WindowShortcutContext::toggleTabRows()
{
    panelUIStoreOf(m_state).toggleTabRows();
}

// The store takes the three visibilities together, so the current ones are read first, one is
// flipped and all are written back. Number 2 with the first two rows visible and the third hidden
// leaves only the first visible.
void WindowShortcutContext::toggleTabRow(int number)
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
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
        // An unknown number leaves before the write, so the store is not touched.
        return;
    }
    ui.setTabRowsVisible(tabBar, header, status);
}

bool WindowShortcutContext::isQuickAddTaskVisible() const
{
    return panelUIStoreOf(m_state).isQuickAddTaskVisible();
}

void WindowShortcutContext::toggleQuickAddTask()
{
    panelUIStoreOf(m_state).toggleQuickAddTask();
}

void WindowShortcutContext::hideQuickAddTask()
{
    panelUIStoreOf(m_state).hideQuickAddTask();
}

bool WindowShortcutContext::isCommandPaletteVisible() const
{
    return panelUIStoreOf(m_state).isCommandPaletteVisible();
}

void WindowShortcutContext::toggleCommandPalette()
{
    panelUIStoreOf(m_state).toggleCommandPalette();
}

void WindowShortcutContext::hideCommandPalette()
{
    panelUIStoreOf(m_state).hideCommandPalette();
}

void WindowShortcutContext::closeActiveDrawerTab()
{
    if (!m_drawer)
        return;
    // This asks for the close, and only when a tab is active.
    if (const auto tab = m_drawer->activeTabId())
        m_drawer->requestClose(*tab);
}

// The widget passed in is ignored; the main window view decides which pane is active.
void WindowShortcutContext::closeFocusedPane(QWidget *)
{
    if (MainWindowView *view = m_view ? m_view() : nullptr)
        view->closeActivePane();
}

void WindowShortcutContext::reopenClosedLayout()
{
    viewops::reopenClosedLayout(m_state);
}

// The result goes back unchanged, so the caller can see what the operation reported.
bool WindowShortcutContext::toggleActiveBrowserFullscreen()
{
    return viewops::toggleActiveBrowserFullscreen(m_state);
}

// Null is allowed: the calls below test the pointer each time, so the manager can be set or
// cleared at any point between them.
void WindowShortcutContext::setBrowsers(BrowserManager *browsers)
{
    m_browsers = browsers;
}

// Having no manager gives the same answer as having no focused browser.
std::optional<QUuid> WindowShortcutContext::focusedEditableBrowser() const
{
    return m_browsers ? m_browsers->focusedBrowser() : std::nullopt;
}

// Without a manager only the panel's state in the store is toggled.
void WindowShortcutContext::toggleInspector(const QUuid &sessionId)
{
    // The manager opens or closes the panel's state and the tools; the pane that shows the tab
    // follows.
    if (m_browsers)
        m_browsers->toggleInspector(sessionId);
    else
        panelUIStoreOf(m_state).toggleBrowserInspector(sessionId);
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

// False also when there is no main window view yet, in which case toggleRecording() and
// pasteLastTranscription() do nothing either.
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

// Asks the recorder class itself, so the answer does not depend on the view, the drawer or the
// stores of this context.
bool WindowShortcutContext::isShortcutRecorderActive() const
{
    return KeyRecorder::isAnyRecording();
}

} // namespace bramblet
