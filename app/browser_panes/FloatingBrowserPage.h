#pragma once

// The content of a floating window that shows a browser pane: the shown tab's page, lent by the
// manager as a pane borrows it, and the tab's inspector beside it while it is open (the same panel
// a pane shows, with its handle and the width stored for the tab). The window follows the tab
// chosen in its header, and takes the page back whenever the floating panel manager says it shows
// that tab again (the page was made afresh after a stalled reload, or the tab's service ran again).
// When the window goes, the manager parks the page and the pane in the main window takes it back,
// with the inspector's tools.

#include "browser_panes/BrowserDevToolsPanel.h"
#include "layout/FloatingPaneHeader.h"
#include "state/FloatingPaneManager.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace bramblet {

class BrowserInspectorSplit;
class BrowserManager;
class InspectableWebView;
class Theme;

// What a floating window's inspector needs: the theme it is drawn in and the tab's services;
// without them the window shows the page alone.
struct FloatingBrowserInspector {
    Theme *theme = nullptr;
    std::function<BrowserInspectorServices(const QUuid &tab)> services;
};

class FloatingBrowserPage : public QWidget {
    Q_OBJECT

public:
    FloatingBrowserPage(BrowserManager &manager, FloatingPaneManager &floating, const QUuid &panelId,
                        const QUuid &sessionId, FloatingBrowserInspector inspector = {}, QWidget *parent = nullptr);
    ~FloatingBrowserPage() override;

    QUuid sessionId() const { return m_sessionId; }
    InspectableWebView *webView() const { return m_view; }
    // The inspector panel beside the page while the tab's inspector is open.
    BrowserDevToolsPanel *inspectorPanel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showTab(const QUuid &sessionId);
    void refreshInspector();
    void layoutPage();

    QPointer<BrowserManager> m_manager;
    QUuid m_panelId;
    QUuid m_sessionId;
    InspectableWebView *m_view;
    FloatingBrowserInspector m_inspectorServices;
    BrowserInspectorSplit *m_inspector = nullptr;
};

using FloatingContentProvider = std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)>;

// The floating windows' content for browser panes whose shown tab has a page; anything else goes
// to `next` (null: the window says what it holds).
FloatingContentProvider makeFloatingBrowserContentProvider(BrowserManager &manager, FloatingPaneManager &floating,
                                                           FloatingContentProvider next = {},
                                                           FloatingBrowserInspector inspector = {});

// The floating header's browser buttons (Back, Forward, Reload, Inspector), acting on the tab
// through the manager.
FloatingPaneHeader::Actions floatingBrowserHeaderActions(BrowserManager &manager);

} // namespace bramblet
