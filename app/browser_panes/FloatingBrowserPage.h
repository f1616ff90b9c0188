#pragma once

// The content of a floating window that shows a browser pane: the shown tab's page, lent by the
// manager as a pane borrows it. The window follows the tab chosen in its header, and takes the page
// back whenever the floating panel manager says it shows that tab again (the page was made afresh
// after a stalled reload, or the tab's service ran again). When the window goes, the manager parks
// the page and the pane in the main window takes it back.

#include "state/FloatingPaneManager.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace bramblet {

class BrowserManager;
class InspectableWebView;

class FloatingBrowserPage : public QWidget {
    Q_OBJECT

public:
    FloatingBrowserPage(BrowserManager &manager, FloatingPaneManager &floating, const QUuid &panelId,
                        const QUuid &sessionId, QWidget *parent = nullptr);
    ~FloatingBrowserPage() override;

    QUuid sessionId() const { return m_sessionId; }
    InspectableWebView *webView() const { return m_view; }

private:
    void showTab(const QUuid &sessionId);

    QPointer<BrowserManager> m_manager;
    QUuid m_panelId;
    QUuid m_sessionId;
    InspectableWebView *m_view;
};

using FloatingContentProvider = std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)>;

// The floating windows' content for browser panes whose shown tab has a page; anything else goes
// to `next` (null: the window says what it holds).
FloatingContentProvider makeFloatingBrowserContentProvider(BrowserManager &manager, FloatingPaneManager &floating,
                                                           FloatingContentProvider next = {});

} // namespace bramblet
