#include "browser_panes/FloatingBrowserPage.h"

#include "browser/BrowserManager.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/BrowserPortal.h"

#include <QVBoxLayout>

namespace bramblet {

FloatingBrowserPage::FloatingBrowserPage(BrowserManager &manager, FloatingPaneManager &floating, const QUuid &panelId,
                                         const QUuid &sessionId, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
    , m_panelId(panelId)
    , m_view(new InspectableWebView(this))
{
    setObjectName(QStringLiteral("floatingBrowserPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
    connect(&floating, &FloatingPaneManager::webViewShown, this, [this](const QUuid &panel, const QUuid &id) {
        if (panel == m_panelId) {
            showTab(id);
        }
    });
    showTab(sessionId);
}

FloatingBrowserPage::~FloatingBrowserPage()
{
    // Normally parked already by the floating panel manager as the window closed; otherwise the
    // page goes to parking and a pane that shows the tab takes it.
    BrowserPortal::dismantleHost(m_manager, m_view, m_sessionId);
}

void FloatingBrowserPage::showTab(const QUuid &sessionId)
{
    m_sessionId = sessionId;
    if (m_manager && m_manager->hasLiveBrowser(sessionId)) {
        m_manager->attach(sessionId, m_view);
    }
}

FloatingContentProvider makeFloatingBrowserContentProvider(BrowserManager &manager, FloatingPaneManager &floating,
                                                           FloatingContentProvider next)
{
    QPointer<BrowserManager> guarded(&manager);
    return
        [guarded, &floating, next = std::move(next)](const FloatingPaneManager::FloatingPanelInfo &info) -> QWidget * {
            const auto *tabs = info.content.asBrowser();
            if (tabs == nullptr) {
                return next ? next(info) : nullptr;
            }
            if (!guarded || !guarded->hasLiveBrowser(tabs->activeTabId)) {
                return nullptr;
            }
            return new FloatingBrowserPage(*guarded, floating, info.panelId, tabs->activeTabId);
        };
}

} // namespace bramblet
