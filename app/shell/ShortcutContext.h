#pragma once

// What the keyboard shortcut monitor reads and acts on beyond the application state: which window
// has the keyboard, what holds the focus, the overlays of the main window and the stores behind
// them (media viewer, file editor, dashboard, palette, quick-add field, browser, voice). Every answer
// has a quiet default ("not shown", "no target", do nothing), so a rule whose part has not landed
// passes its key on; the window and focus questions are answered from Qt. GUI thread.

#include "model/VoiceTarget.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace bramblet {

class FindHost;

enum class KeyWindow { none, main, other };

struct VoiceContext {
    std::optional<QUuid> sessionId;
    std::optional<VoiceTarget> target;
    std::optional<QUuid> projectId;
    std::optional<QString> projectName;
    bool operator==(const VoiceContext &) const = default;
};

class ShortcutContext {
public:
    virtual ~ShortcutContext() = default;

    // Gate and windows. The main window is the one titled "Bramblet".
    virtual bool isApplicationActive() const;
    virtual bool isShortcutRecorderActive() const { return false; }
    virtual KeyWindow keyWindow() const;
    virtual QWidget *keyWindowWidget() const;
    virtual bool keyWindowHasSheet() const;
    // A terminal view holds the keyboard: it has first claim on every key a program can read.
    virtual bool terminalHasFocus() const;
    // The view around the keyboard focus that searches what it shows (a log, a terminal pane).
    virtual FindHost *focusedFindHost() const;
    // The focused widget sits in an entry that Escape cancels (marked with the property
    // cancelsOnEscapeProperty on it or an ancestor): Escape is the entry's, not the window's.
    virtual bool focusCancelsOnEscape() const;
    static constexpr const char *cancelsOnEscapeProperty = "cancelsOnEscape";
    virtual QList<QWidget *> windows() const;

    // Media comparison and the full-window viewer.
    virtual bool isComparisonOpen() const { return false; }
    virtual void closeComparison() {}
    virtual bool isViewerOpen() const { return false; }
    virtual void closeViewer() {}
    virtual bool viewerShowsTimedMedia() const { return false; }
    virtual void seekBy(double /*seconds*/) {}
    virtual void togglePlayback() {}
    virtual void showViewerItem(int /*offset*/) {}

    // The drawer's file editor.
    virtual bool fileEditorHasFocus() const { return false; }
    virtual void saveActiveFile() {}
    virtual void closeActiveDrawerTab() {}
    virtual void showEditorFind() {}

    // Dashboard, palette, quick-add field, tab rows.
    virtual bool isDashboardVisible() const { return false; }
    virtual bool hasDashboardTab(int /*number*/) const { return false; }
    virtual void selectDashboardTab(int /*number*/) {}
    virtual void toggleDashboard() {}
    virtual void toggleDashboardExpanded() {}
    virtual void hideDashboard() {}
    virtual bool isKanbanDetailOpen() const { return false; }
    virtual void toggleTabRows() {}
    // 1 view tab bar, 2 workspace header, 3 status bar.
    virtual void toggleTabRow(int /*number*/) {}
    virtual bool isQuickAddTaskVisible() const { return false; }
    virtual void toggleQuickAddTask() {}
    virtual void hideQuickAddTask() {}
    virtual bool isCommandPaletteVisible() const { return false; }
    virtual void toggleCommandPalette() {}
    virtual void hideCommandPalette() {}

    // Pane operations the state does not offer itself yet.
    virtual void closeFocusedPane(QWidget * /*keyWindow*/) {}
    virtual void reopenClosedLayout() {}
    virtual bool toggleActiveBrowserFullscreen() { return false; }

    // Agent terminals and the browser.
    virtual std::optional<QUuid> focusedAgentSessionId() const { return std::nullopt; }
    virtual std::optional<QUuid> focusedEditableBrowser() const { return std::nullopt; }
    virtual void toggleInspector(const QUuid &) {}
    virtual void reload(const QUuid &) {}
    virtual void hardReload(const QUuid &) {}
    virtual void goBack(const QUuid &) {}
    virtual void goForward(const QUuid &) {}

    // Voice input; without it the voice keys pass.
    virtual bool hasVoiceInput() const { return false; }
    virtual void toggleRecording(const VoiceContext &) {}
    virtual void pasteLastTranscription() {}
};

} // namespace bramblet
