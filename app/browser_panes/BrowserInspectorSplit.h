#pragma once

// A tab's page and its inspector side by side in one area: the inspector panel at the trailing
// side at the width stored for the tab (capped so the page keeps room), and the one-pixel handle
// left of it that resizes it. The browser pane and a browser pane's floating window both lay out
// their page area with it. The panel is made while the tab's inspector is open and goes when it
// closes; its tools are the tab's and move into whichever panel is shown.

#include "browser_panes/BrowserDevToolsPanel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUuid>

#include <functional>

class QWidget;

namespace bramblet {

class BrowserManager;
class Theme;

class BrowserInspectorSplit : public QObject {
    Q_OBJECT
public:
    // The panel and its handle are children of `area`.
    BrowserInspectorSplit(Theme &theme, BrowserManager *manager, const QUuid &sessionId,
                          BrowserInspectorServices services, QWidget *area);
    // Takes the panel down with it.
    ~BrowserInspectorSplit() override;

    bool isOffered() const;
    bool isOpen() const;
    // Makes, binds or takes down the panel as the tab's inspector says; `allowed` false takes it down
    // whatever the tab says (a stopped tab shows no inspector).
    void refresh(bool allowed = true);
    // Places the panel and its handle at the trailing side of `area` and returns what is left for
    // the page.
    QRect place(const QRect &area);

    BrowserDevToolsPanel *panel() const { return m_panel; }
    QWidget *handle() const { return m_handle; }
    // Run when the stored width or the inspector's state changed through the services' onChanged:
    // the owner refreshes and places the page and the panel again.
    std::function<void()> changed;

    // The inspector's width as shown beside a page row `rowWidth` wide.
    static int shownWidth(double stored, int rowWidth);

private:
    Theme &m_theme;
    QPointer<BrowserManager> m_manager;
    QUuid m_sessionId;
    BrowserInspectorServices m_services;
    QWidget *m_area;
    QPointer<BrowserDevToolsPanel> m_panel;
    QPointer<QWidget> m_handle;
};

} // namespace bramblet
