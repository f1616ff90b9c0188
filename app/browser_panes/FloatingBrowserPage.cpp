/*
 * Keeps one browser tab's live page in a floating window, with the tab's inspector laid beside it.
 * showTab handles the first tab and those that webViewShown names later; inspector changes enter
 * at refreshInspector and resizing at layoutPage, where the other paths also end. The two free
 * functions serve the window around the page: one makes this widget for browser panels, the other
 * supplies the header's button actions. They and the widget hold the manager weakly, so a call
 * that comes after the manager has gone does nothing.
 */
#include "browser_panes/FloatingBrowserPage.h"

#include "browser/BrowserManager.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/BrowserInspectorSplit.h"
#include "browser_panes/BrowserPortal.h"

#include <QWebEngineHistory>
#include <QWebEnginePage>

namespace bramblet {

FloatingBrowserPage::FloatingBrowserPage(BrowserManager &manager, FloatingPaneManager &floating, const QUuid &panelId,
                                         const QUuid &sessionId, FloatingBrowserInspector inspector, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
    , m_panelId(panelId)
    , m_view(new InspectableWebView(this))
    , m_inspectorServices(std::move(inspector))
{
    setObjectName(QStringLiteral("floatingBrowserPage"));
    // "Inspect Element" opens the shown tab's inspector, here beside the page.
    m_view->onInspectElement = [this] {
        if (m_manager) {
            m_manager->inspectElement(m_sessionId);
        }
    };
    // The signal names a panel, and a page acts only on its own. It may name the tab already
    // shown, which showTab treats as a request to attach the page again.
    connect(&floating, &FloatingPaneManager::webViewShown, this, [this](const QUuid &panel, const QUuid &id) {
        if (panel == m_panelId) {
            showTab(id);
        }
    });
    connect(&manager, &BrowserManager::inspectorChanged, this, [this](const QUuid &id) {
        if (id == m_sessionId) {
            refreshInspector();
        }
    });
    showTab(sessionId);
}

// The view is a child widget, which QWidget deletes only after this body has run, so it can still
// be handed over here.
FloatingBrowserPage::~FloatingBrowserPage()
{
    // Normally parked already by the floating panel manager as the window closed; otherwise the
    // page goes to parking and a pane that shows the tab takes it.
    BrowserPortal::dismantleHost(m_manager, m_view, m_sessionId);
}

BrowserDevToolsPanel *FloatingBrowserPage::inspectorPanel() const
{
    return m_inspector ? m_inspector->panel() : nullptr;
}

void FloatingBrowserPage::showTab(const QUuid &sessionId)
{
    // A split is built for one tab id, so another tab needs a new one, while the same tab keeps
    // its split and is only refreshed. This must compare with the old m_sessionId, which is set
    // below.
    if (m_inspector == nullptr || sessionId != m_sessionId) {
        delete m_inspector;
        m_inspector = nullptr;
        if (m_inspectorServices.theme && m_inspectorServices.services) {
            m_inspector = new BrowserInspectorSplit(*m_inspectorServices.theme, m_manager, sessionId,
                                                    m_inspectorServices.services(sessionId), this);
            m_inspector->changed = [this] { refreshInspector(); };
        }
    }
    m_sessionId = sessionId;
    // Runs even when the tab has not changed, which is how a page made afresh gets into the view.
    // A tab without a live page leaves the view as it is.
    if (m_manager && m_manager->hasLiveBrowser(sessionId)) {
        m_manager->attach(sessionId, m_view);
    }
    refreshInspector();
}

void FloatingBrowserPage::refreshInspector()
{
    if (m_inspector) {
        m_inspector->refresh();
    }
    layoutPage();
}

void FloatingBrowserPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void FloatingBrowserPage::layoutPage()
{
    const QRect area = rect();
    // place lays out the inspector within the area and returns the rectangle that is left for the
    // page. Without a split the page fills the widget.
    m_view->setGeometry(m_inspector ? m_inspector->place(area) : area);
}

FloatingContentProvider makeFloatingBrowserContentProvider(BrowserManager &manager, FloatingPaneManager &floating,
                                                           FloatingContentProvider next,
                                                           FloatingBrowserInspector inspector)
{
    QPointer<BrowserManager> guarded(&manager);
    return [guarded, &floating, next = std::move(next),
            inspector = std::move(inspector)](const FloatingPaneManager::FloatingPanelInfo &info) -> QWidget * {
        const auto *tabs = info.content.asBrowser();
        if (tabs == nullptr) {
            return next ? next(info) : nullptr;
        }
        // Checked at each call, since a panel may name a tab whose page is gone. The floating
        // manager is captured by reference and must live as long as the provider is used.
        if (!guarded || !guarded->hasLiveBrowser(tabs->activeTabId)) {
            return nullptr;
        }
        return new FloatingBrowserPage(*guarded, floating, info.panelId, tabs->activeTabId, inspector);
    };
}

FloatingPaneHeader::Actions floatingBrowserHeaderActions(BrowserManager &manager)
{
    QPointer<BrowserManager> guarded(&manager);
    FloatingPaneHeader::Actions actions;
    actions.goBack = [guarded](const QUuid &id) {
        if (guarded) {
            guarded->goBack(id);
        }
    };
    actions.goForward = [guarded](const QUuid &id) {
        if (guarded) {
            guarded->goForward(id);
        }
    };
    actions.reload = [guarded](const QUuid &id) {
        if (guarded) {
            guarded->reload(id, false);
        }
    };
    actions.toggleInspector = [guarded](const QUuid &id) {
        if (guarded) {
            guarded->toggleInspector(id);
        }
    };
    const auto history = [guarded](const QUuid &id) -> QWebEngineHistory * {
        QWebEnginePage *page = guarded ? guarded->page(id) : nullptr;
        return page != nullptr ? page->history() : nullptr;
    };
    actions.canGoBack = [history](const QUuid &id) {
        const QWebEngineHistory *shown = history(id);
        return shown != nullptr && shown->canGoBack();
    };
    actions.canGoForward = [history](const QUuid &id) {
        const QWebEngineHistory *shown = history(id);
        return shown != nullptr && shown->canGoForward();
    };
    return actions;
}

} // namespace bramblet
