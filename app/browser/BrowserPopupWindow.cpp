#include "browser/BrowserPopupWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace bramblet {

BrowserPopupWindow::BrowserPopupWindow(QWebEngineProfile *profile, const QRect &requested, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_page = new QWebEnginePage(profile, this);
    m_view->setPage(m_page);
    column->addWidget(m_view);
    const QSize size(requested.width() > 0 ? requested.width() : 500,
                     requested.height() > 0 ? requested.height() : 600);
    resize(size.boundedTo(QSize(1600, 1200)).expandedTo(QSize(200, 150)));
    setWindowTitle(QStringLiteral("Pop-up"));
    // The title never goes blank: a page without one keeps the last.
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (!title.trimmed().isEmpty()) {
            setWindowTitle(title);
        }
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { m_page->load(request.requestedUrl()); });
}

BrowserPopupWindow::~BrowserPopupWindow()
{
    m_view->setPage(nullptr);
    delete m_page;
}

void BrowserPopupWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (auto run = std::exchange(onClose, nullptr)) {
        run();
    }
}

} // namespace bramblet
