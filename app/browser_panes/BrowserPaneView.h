#pragma once

// A browser pane: its header (the globe and the tab's title, the address field, Back, Forward and
// Reload) and its page area, where the manager lends the tab's page into the pane's own view and
// a cover or an error bar says why there is no page yet or what went wrong. The pane follows the
// tab's record through the manager's change signal; when the pane goes, the page goes back to
// parking and keeps running.

#include "browser_panes/BrowserDevToolsPanel.h"
#include "layout/PaneContentView.h"
#include "model/BrowserDevicePreset.h"
#include "model/BrowserSession.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QMimeData;
class QLineEdit;
class QPushButton;

namespace bramblet {

class BrowserManager;
class BrowserDownloadsOverlay;
class BrowserInspectorSplit;
class BrowserPageCover;
class BrowserPageLoadBar;
class BrowserPortal;
class MiddleElidedLabel;
class BrowserPageDialogOverlay;
class BrowserTabStrip;
class ChromeIconButton;
class LayoutEnvironment;
class ScreenshotFlash;
class PanelHeaderControls;
class PaneContext;
class PaneHeaderBar;
class InspectableWebView;
class Theme;
class ThemedLabel;

struct BrowserPaneServices {
    // Null once the engine is gone: a pane that holds these may outlive it.
    QPointer<BrowserManager> manager;
    std::function<std::optional<BrowserSession>(const QUuid &)> session;
    std::function<bool(const QUuid &)> isStopped;
    // True for a tab without a service.
    std::function<bool(const std::optional<QUuid> &serviceId)> isServiceRunning;
    std::function<void(const BrowserSession &)> startStoppedTab;
    // The label of the project link the tab was opened from, if any.
    std::function<std::optional<QString>(const BrowserSession &)> linkLabel;
    std::function<void(const QUrl &)> openExternally;
    // Calls `changed` while `receiver` lives whenever what the pane reads changes: the tabs'
    // records, the stopped tabs, the services' states and links.
    std::function<void(QObject *receiver, std::function<void()> changed)> onChanged;
    // The pane's tabs in order (the shown one among them), and what the tab strip does.
    std::function<QList<QUuid>()> tabs;
    std::function<void(const QUuid &)> activateTab;
    std::function<void(const QUuid &)> closeTab;
    // A new tab in this pane (shown), the tab moved to a place in the strip, into a split of its
    // own; the tab's sleep setting and its captions.
    std::function<void(const QString &url, std::optional<QUuid> serviceId)> addTab;
    std::function<void(const QUuid &, int index)> reorderTab;
    std::function<void(const QUuid &)> moveTabToSplit;
    std::function<void(const QUuid &, BrowserSession::TabSleep)> setTabSleep;
    std::function<QString(BrowserSession::TabSleep)> sleepLabel;
    // Closes the pane with all its tabs.
    std::function<void()> closePane;
    // The toolbar's new tab: as addTab, and its address field takes the keyboard.
    std::function<void(const QString &url, std::optional<QUuid> serviceId)> addTabFromToolbar;
    // Calls `focus` while `receiver` lives when a new tab's address field should take the keyboard.
    std::function<void(QObject *receiver, std::function<void(const QUuid &)> focus)> onFocusAddressRequested;
    // The pane's header controls; unset: the pane may not be minimised, has no full screen, no
    // floating window.
    std::function<bool()> isMinimizable;
    std::function<bool()> isMinimized;
    std::function<void()> toggleMinimize;
    std::function<bool()> isFullscreen;
    std::function<void()> toggleFullscreen;
    std::function<void()> detach;
    // The tab's service's name, if any.
    std::function<std::optional<QString>(const BrowserSession &)> serviceName;
    // In a view: the layout's pane context and the pane's node make the header the pane's handle
    // (it drags the pane and shows the multi-selection); `headerTap` is the rule of a click on it
    // with the keys held. Without them a click only minimises or restores.
    PaneContext *paneContext = nullptr;
    // The tab's device emulation (none: the desktop page at the pane's size) and its inspector
    // beside the page; unset: the header offers neither.
    std::function<std::optional<BrowserDeviceEmulationState>()> deviceEmulation;
    std::function<void(std::optional<BrowserDeviceEmulationState>)> setDeviceEmulation;
    // The tab's inspector beside the page; its state unset: the header offers no inspector.
    BrowserInspectorServices inspector;
    // "Send Tab to View" (when allowed) and "Send Screenshot to Agent" for a tab of this pane.
    std::function<void(QMenu *, const QUuid &tabId, bool canSendToView)> addSendMenus;
    std::optional<LayoutNode::PanelNode> panel;
    std::function<void(Qt::KeyboardModifiers)> headerTap;
    // Until this instant the program's activation does not move the page into the pane (a
    // notification was just clicked); unset: never held back.
    std::function<QDateTime()> wakeSuppressedUntil;
    // The pane's zoom factor for the tab (1 when none is set); applied when the pane takes the page.
    std::function<double(const QUuid &)> zoomLevel;
    // A pane or a service is being dragged in the window: the page gives way to a cover so that
    // the drag reaches the pane's drop zones instead of the page. Unset: never.
    std::function<bool()> isPaneDragActive;
    // The desktop asks for reduced motion: the load bar stands still. Unset: it moves.
    std::function<bool()> reduceMotion;
};

class BrowserPaneView : public QWidget, public PaneContentView {
    Q_OBJECT
public:
    BrowserPaneView(Theme &theme, BrowserPaneServices services, const QUuid &sessionId, QWidget *parent = nullptr);
    ~BrowserPaneView() override;

    QUuid sessionId() const { return m_sessionId; }
    InspectableWebView *webView() const { return m_webView; }
    BrowserPageCover *cover() const { return m_cover; }
    // Over the page while a pane is dragged (the globe on the pane's colour).
    QWidget *dragCover() const { return m_dragCover; }
    BrowserPortal *portal() const { return m_portal; }
    QLineEdit *addressField() const { return m_address; }
    // What the address field shows: the short address that fits while it is not being typed in.
    QString addressShownText() const;
    // The text of the error bar; empty while it is hidden.
    QString errorBarText() const;

    // Reads the record again and shows what it says.
    void refresh();

    BrowserPageDialogOverlay *dialogOverlay() const { return m_dialogs; }
    BrowserDownloadsOverlay *downloadsOverlay() const { return m_downloads; }
    // Shown while the pane holds two or more tabs.
    BrowserTabStrip *tabStrip() const { return m_tabStrip; }
    bool takePanelNode(const LayoutNode::PanelNode &panel) override;
    void takeEnvironment(LayoutEnvironment *environment) override;
    // A click on the header (not on a control), with the keys held.
    void handleHeaderTap(Qt::KeyboardModifiers modifiers);
    // The device emulation menu: "Off", the presets (the one on checked), the rotation.
    void fillDeviceMenu(QMenu *menu);
    void selectDevicePreset(const BrowserDevicePreset &preset);
    void toggleDeviceOrientation();
    void turnOffDeviceEmulation();
    // The inspector panel beside the page while the tab's inspector is open.
    BrowserDevToolsPanel *inspectorPanel() const;
    // The page's "Inspect Element": the element under the last secondary click becomes the
    // selected element, the inspector opens and shows it in its elements view (the manager's).
    void inspectElement();
    void toggleInspector();
    // The tab's developer tools have loaded in the theme's look.
    bool isInspectorLoaded() const;
    // What "Send to agent" pastes for a kind of context (none: nothing to send).
    std::optional<QString> inspectorContext(const QString &kind) const;
    // What dragging the header carries; null outside a view.
    QMimeData *headerDragData() const;
    QLineEdit *findField() const { return m_findField; }
    QLabel *statusLine() const { return m_statusLine; }
    // Along the top while a page that had loaded loads again.
    BrowserPageLoadBar *loadBar() const { return m_loadBar; }
    // The address the status line names while the page loads ("Loading ..." once 0.4 s passed).
    std::optional<QString> loadingURL() const { return m_loadingURL; }
    static constexpr int loadingLabelDelayMs = 400;
    static constexpr int statusLineMaxWidth = 480;
    void toggleFindBar();
    void focusAddressField();
    // The white flash over the page after a screenshot (none while a tab is recorded).
    void flashScreenshot();
    // How much of the flash shows now, 0 to 1 of its 15 % white.
    double screenshotFlashLevel() const;

    // The header's controls show while the pointer is over the pane.
    bool controlsVisible() const;
    PanelHeaderControls *headerControls() const { return m_controls; }
    QLabel *titleLabel() const;
    MiddleElidedLabel *subtitleLabel() const { return m_subtitle; }
    // The menu of a secondary click on the header, as it opens.
    QMenu *buildHeaderMenu(QWidget *parent);
    // Where "Open in browser" goes: the typed address while the field has the keyboard, else the
    // tab's address.
    std::optional<QUrl> openInBrowserURL() const;
    void newTabFromToolbar();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void buildPageArea();
    void buildTabStrip();
    void buildFindBar();
    void refreshStatusLine();
    void runFind(bool backward);
    void layoutPageArea();
    void commitAddress();
    void runCoverAction(int action);
    void runReload();
    void rebuildControls();
    QWidget *buildFullControls(int side);
    void addOverflowItems(QMenu *menu);
    void openInBrowser();
    bool isStopped() const;
    // What the pane's services say now; none or closed when a service is missing.
    std::optional<BrowserDeviceEmulationState> deviceEmulation() const;
    bool offersInspector() const;
    bool isInspectorOpen() const;

    Theme &m_theme;
    BrowserPaneServices m_services;
    QPointer<LayoutEnvironment> m_environment;
    QUuid m_sessionId;
    BrowserSession m_session;

    QWidget *m_header = nullptr;
    PaneHeaderBar *m_handle = nullptr; // the header, when it is the layout's
    QLabel *m_globe = nullptr;
    ThemedLabel *m_title = nullptr;
    QLineEdit *m_address = nullptr;
    MiddleElidedLabel *m_subtitle = nullptr;
    QWidget *m_filler = nullptr;
    PanelHeaderControls *m_controls = nullptr;
    // What the controls were built from; they are built again when it changes.
    QString m_controlsKey;
    bool m_hovered = false;
    QWidget *m_pageArea = nullptr;
    InspectableWebView *m_webView = nullptr;
    BrowserPortal *m_portal = nullptr;
    BrowserPageCover *m_cover = nullptr;
    QWidget *m_dragCover = nullptr;
    QWidget *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    BrowserPageDialogOverlay *m_dialogs = nullptr;
    BrowserDownloadsOverlay *m_downloads = nullptr;
    BrowserTabStrip *m_tabStrip = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_findCount = nullptr;
    QLabel *m_statusLine = nullptr;
    ScreenshotFlash *m_flash = nullptr;
    BrowserPageLoadBar *m_loadBar = nullptr;
    std::optional<QString> m_loadingURL;
    // The loading label shows only after its delay, so short loads never flash it.
    QTimer *m_loadingDelay = nullptr;
    bool m_loadingShown = false;
    BrowserInspectorSplit *m_inspector = nullptr;
};

} // namespace bramblet
