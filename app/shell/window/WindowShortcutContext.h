#pragma once

// The keyboard shortcut monitor's answers about the main window: its overlays (command palette,
// quick task entry, voice input), its dashboard drawer and tab rows through the pane UI store, and
// its pane commands through the window's view, the file editor's keys through the drawer's store, and the browser keys
// through the browser manager and the pane UI store (the inspector's open state). The window questions (which window
// has the keyboard, what holds the focus) keep the base class's answers from Qt. The view is looked up on each use,
// since the program makes it after the monitor; without it, or without a browser manager, those keys do nothing. GUI
// thread.

#include "shell/ShortcutContext.h"

#include <QPointer>

#include <functional>

namespace bramblet {

class AppState;
class BrowserManager;
class FileDrawerStore;
class MainWindowView;

class WindowShortcutContext : public ShortcutContext {
public:
    WindowShortcutContext(AppState &state, std::function<MainWindowView *()> view);

    bool isComparisonOpen() const override;
    void closeComparison() override;
    bool isViewerOpen() const override;
    void closeViewer() override;
    bool viewerShowsTimedMedia() const override;
    void seekBy(double seconds) override;
    void togglePlayback() override;
    void showViewerItem(int offset) override;

    bool fileEditorHasFocus() const override;
    void saveActiveFile() override;
    void closeActiveDrawerTab() override;
    void showEditorFind() override;

    bool isDashboardVisible() const override;
    bool hasDashboardTab(int number) const override;
    void selectDashboardTab(int number) override;
    void toggleDashboard() override;
    void toggleDashboardExpanded() override;
    void hideDashboard() override;
    bool isKanbanDetailOpen() const override;
    void toggleTabRows() override;
    void toggleTabRow(int number) override;
    bool isQuickAddTaskVisible() const override;
    void toggleQuickAddTask() override;
    void hideQuickAddTask() override;
    bool isCommandPaletteVisible() const override;
    void toggleCommandPalette() override;
    void hideCommandPalette() override;

    // The drawer: its file editor's save and tab close, its comparison and full-window viewer.
    void setDrawer(FileDrawerStore *drawer) { m_drawer = drawer; }

    void closeFocusedPane(QWidget *keyWindow) override;
    void reopenClosedLayout() override;
    bool toggleActiveBrowserFullscreen() override;

    void setBrowsers(BrowserManager *browsers);
    std::optional<QUuid> focusedEditableBrowser() const override;
    void toggleInspector(const QUuid &sessionId) override;
    void reload(const QUuid &sessionId) override;
    void hardReload(const QUuid &sessionId) override;
    void goBack(const QUuid &sessionId) override;
    void goForward(const QUuid &sessionId) override;

    bool hasVoiceInput() const override;
    void toggleRecording(const VoiceContext &context) override;
    void pasteLastTranscription() override;

    // A key recorder of the settings window is recording.
    bool isShortcutRecorderActive() const override;

private:
    AppState &m_state;
    std::function<MainWindowView *()> m_view;
    QPointer<BrowserManager> m_browsers;
    QPointer<FileDrawerStore> m_drawer;
};

} // namespace bramblet
