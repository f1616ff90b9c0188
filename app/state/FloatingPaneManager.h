#pragma once

// The state side of panes taken out of the main window into floating windows of their own. Only
// agent and browser panes float, and only while they have a live terminal or web view. Detaching
// leaves the pane in its view's tree (the pane shows a placeholder while isPanelDetached holds);
// the live view moves into the window, and reattaching parks it again so the pane host picks it
// up. Nothing here is saved: every window is reattached at quit.
//
// The windows themselves are drawn elsewhere: they watch this model (which panes float, their
// titles and sizes, which browser tab each shows, the size label while resizing, the theme) and
// call back into it when they close or resize. GUI thread only.

#include "config/TimerSource.h"
#include "model/Layout.h"
#include "model/PanelContent.h"
#include "model/ThemeColors.h"
#include "state/StateNeighbours.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace bramblet {

class FloatingPaneManager : public QObject {
    Q_OBJECT

public:
    static constexpr double kFloatingHeaderHeight = 37;
    // The header's tab strip and its hairline, for a browser pane with two or more tabs.
    static constexpr double kTabStripHeight = 33;
    static constexpr double kMinimumWidth = 400;
    static constexpr double kMinimumHeight = 337;
    static constexpr std::chrono::milliseconds kResizeLabelLinger{1000};

    struct FloatingPanelInfo {
        QUuid panelId;
        QUuid layoutId;
        // As it was when the pane was detached; the header reads the live content from the view.
        PanelContent content = PanelContent::project(QUuid());
        QString title;
        double width = 0;
        // Below the header: the pane's height, plus the tab strip where one shows.
        double contentHeight = 0;
        double windowHeight() const { return contentHeight + kFloatingHeaderHeight; }
        bool operator==(const FloatingPanelInfo &) const = default;
    };

    // The size label shown while a window is resized.
    struct ResizeLabel {
        QString text;
        bool isShown = false;
        bool operator==(const ResizeLabel &) const = default;
    };

    struct Neighbours {
        std::shared_ptr<AgentTerminalPort> terminals;
        std::shared_ptr<BrowserPort> browsers;
        std::shared_ptr<PanelPort> panels;
        std::shared_ptr<TelemetryPort> telemetry;
        std::shared_ptr<TimerSource> timers;
    };

    explicit FloatingPaneManager(QObject *parent = nullptr);

    // Done once by the application state; a missing neighbour skips only the steps needing it.
    void bind(Neighbours neighbours);

    // Opens a window for the pane; false when nothing opened (already floating, not an agent or
    // browser pane, or no live view).
    bool detachPanel(const QUuid &panelId, const QUuid &layoutId, const PanelContent &content, const QString &title,
                     double width, double height);
    void reattachPanel(const QUuid &panelId);
    void closeAllPanels();
    bool isPanelDetached(const QUuid &panelId) const { return m_detachedPanels.contains(panelId); }
    const QMap<QUuid, FloatingPanelInfo> &detachedPanels() const { return m_detachedPanels; }
    // The browser session whose web view the pane's window shows.
    std::optional<QUuid> floatingBrowserTab(const QUuid &panelId) const;

    // Keeps the windows in step with the views: a window whose view or pane went closes, and a
    // browser window follows the tab chosen in its header.
    void layoutsDidChange(const QList<Layout> &layouts);
    void applyTheme(const ThemeColors &theme);
    const std::optional<ThemeColors> &theme() const { return m_theme; }
    // The browser rebuilt a session's web view: put it back into the window that shows it; false
    // when no window shows the session.
    bool rehostWebView(const QUuid &sessionId);

    // Reports of the window while the user resizes it (its container's size in points).
    void panelDidResize(const QUuid &panelId, double containerWidth, double containerHeight);
    void panelDidEndResize(const QUuid &panelId);
    ResizeLabel resizeLabel(const QUuid &panelId) const { return m_resizeLabels.value(panelId); }

    // Dropped files or a link on a floating agent window: typed at the prompt without Return.
    bool pasteDroppedText(const QUuid &sessionId, const QString &text);

Q_SIGNALS:
    void detachedPanelsChanged();
    // The window for the pane opens or goes; its view is ready in parking or in the window.
    void panelDetached(const QUuid &panelId);
    void panelClosed(const QUuid &panelId);
    // The window of the pane now shows this browser session's web view.
    void webViewShown(const QUuid &panelId, const QUuid &sessionId);
    void resizeLabelChanged(const QUuid &panelId);
    void themeApplied();
    // A dropped text went to the agent: its terminal in that window takes the focus.
    void terminalFocusRequested(const QUuid &sessionId);

private:
    void closeWindow(const QUuid &panelId, const std::optional<QUuid> &browserSessionToPark, bool refreshHosts);
    void closeOrphanedPanel(const QUuid &panelId);
    void showWebView(const QUuid &panelId, const QUuid &sessionId);
    void hideResizeLabel(const QUuid &panelId);

    Neighbours m_neighbours;
    QMap<QUuid, FloatingPanelInfo> m_detachedPanels;
    QHash<QUuid, QUuid> m_floatingBrowserTabs;
    QHash<QUuid, ResizeLabel> m_resizeLabels;
    std::map<QUuid, std::unique_ptr<PendingTimer>> m_resizeHideWork;
    std::optional<ThemeColors> m_theme;
};

} // namespace bramblet
