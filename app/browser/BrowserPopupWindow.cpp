/*
 * Gives a page's pop-up a top-level window, places it on the opener's screen and manages a second
 * window for its developer tools. The two static functions compute placement from plain
 * rectangles; the constructor and openInspector feed them the real screen and frames. Closing the
 * pop-up closes the tools and then runs onClose, but destroys neither window. The destructor takes
 * pages and views apart in a fixed order.
 */
#include "browser/BrowserPopupWindow.h"

#include "browser/InspectableWebView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>

namespace bramblet {

// With nothing requested, no opener and no screen, the size is 500 x 650. The area's centre is
// (719, 449), so the window goes to (469, 124).
QRect BrowserPopupWindow::placement(const QRect &requested, const std::optional<QRect> &openerFrame,
                                    const std::optional<QRect> &available)
{
    const QRect area = available.value_or(QRect(0, 0, 1440, 900));
    // The default comes first, then the minimum, then the screen cap, so the cap wins on a small
    // screen: a request for 300 becomes 320, and on an area 340 wide it ends at 306.
    int width = std::max(requested.width() > 0 ? requested.width() : 500, 320);
    int height = std::max(requested.height() > 0 ? requested.height() : 650, 240);
    width = std::min(width, area.width() * 9 / 10);
    height = std::min(height, area.height() * 9 / 10);
    const QPoint centre = openerFrame ? openerFrame->center() : area.center();
    return QRect(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

// Example: a pop-up at (469, 124), 500 x 650, on a 1440 x 900 area, with tools of 720 x 650. The
// room is 463 on the right and 461 on the left, both under 480, so the tools cover part of the
// pop-up at (720, 124).
QRect BrowserPopupWindow::inspectorPlacement(const QRect &popupFrame, const QSize &size,
                                             const std::optional<QRect> &available)
{
    constexpr int gap = 8;
    // Narrower than this the tools' panels no longer fit side by side: they go over the pop-up.
    constexpr int narrowest = 480;
    const QRect area = available.value_or(QRect(0, 0, 1440, 900));
    int width = std::min(size.width(), area.width());
    const int height = std::min(size.height(), area.height());
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge itself.
    const int rightRoom = area.right() + 1 - (popupFrame.right() + 1 + gap);
    const int leftRoom = popupFrame.left() - gap - area.left();
    int x = 0;
    // Tools that are themselves narrower than the limit need just their own width.
    if (rightRoom >= std::min(width, narrowest)) {
        width = std::min(width, rightRoom);
        x = popupFrame.right() + 1 + gap;
    } else if (leftRoom >= std::min(width, narrowest)) {
        width = std::min(width, leftRoom);
        x = popupFrame.left() - gap - width;
    } else {
        x = area.right() + 1 - width;
    }
    const int y = std::max(area.top(), std::min(popupFrame.top(), area.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

BrowserPopupWindow::BrowserPopupWindow(QWebEngineProfile *profile, const QRect &requested, QWidget *opener,
                                       std::function<void(QWidget *)> styleWindow)
    : QWidget(nullptr, Qt::Window)
    , m_styleWindow(std::move(styleWindow))
{
    // Closing merely hides the window; whoever created it has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new InspectableWebView(this);
    // The pop-up is a window the user works in: its page takes the keys as any window's would.
    m_view->guardsKeyboardFocus = false;
    m_view->onInspectElement = [this] { openInspector(); };
    m_page = new QWebEnginePage(profile, this);
    m_view->setPage(m_page);
    column->addWidget(m_view);

    QWidget *openerWindow = opener != nullptr ? opener->window() : nullptr;
    if (openerWindow != nullptr && openerWindow->testAttribute(Qt::WA_DontShowOnScreen)) {
        // A parked tab's view lies off every screen: the pop-up goes to the screen's middle.
        openerWindow = nullptr;
    }
    QScreen *screen = openerWindow != nullptr ? openerWindow->screen() : QGuiApplication::primaryScreen();
    const std::optional<QRect> available =
        screen != nullptr ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    // A hidden opener has no useful position, so the pop-up is then centred on the screen's free
    // area.
    const std::optional<QRect> openerFrame = openerWindow != nullptr && openerWindow->isVisible()
        ? std::optional<QRect>(openerWindow->frameGeometry())
        : std::nullopt;
    setGeometry(placement(requested, openerFrame, available));
    if (openerWindow != nullptr && openerWindow->windowHandle() != nullptr) {
        // Kept above the tab's window, as a dialog of it, without belonging to it.
        winId();
        // The winId call above forces the native window into being; before it windowHandle() would
        // be null.
        windowHandle()->setTransientParent(openerWindow->windowHandle());
    }
    setWindowTitle(QStringLiteral("Popup"));
    if (m_styleWindow) {
        m_styleWindow(this);
    }
    // The title never goes blank: a page without one keeps the last.
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (!title.isEmpty()) {
            setWindowTitle(title);
        }
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    // The request gets no page of its own; just its address is loaded here, replacing the current
    // document.
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { m_page->load(request.requestedUrl()); });
}

// The order matters: the tools let go of the page, then the view does, and then the page is
// deleted. Left to QObject's child cleanup, the view would go before the page without releasing
// it. The profile must still exist here.
BrowserPopupWindow::~BrowserPopupWindow()
{
    // The tools' window has no parent, so nothing else would delete it.
    if (m_inspector) {
        m_page->setDevToolsPage(nullptr);
        delete m_inspector.data();
    }
    m_view->setPage(nullptr);
    delete m_page;
}

QWebEngineView *BrowserPopupWindow::inspector() const
{
    return m_inspector;
}

void BrowserPopupWindow::openInspector()
{
    // Built on first use and kept afterwards, since closing it only hides it. Later calls show the
    // same window where it was left.
    if (!m_inspector) {
        m_inspector = new QWebEngineView;
        m_inspector->setAttribute(Qt::WA_DeleteOnClose, false);
        m_inspector->setWindowTitle(QStringLiteral("Inspector — ") + windowTitle());
        auto *tools = new QWebEnginePage(m_page->profile(), m_inspector);
        m_inspector->setPage(tools);
        if (m_styleWindow) {
            m_styleWindow(m_inspector);
        }
        m_page->setDevToolsPage(tools);
        // Beside the pop-up, so both can be seen, and kept above it like the pop-up above its tab.
        const QScreen *shown = screen();
        // The tools take the pop-up's size but ask for at least 720 x 480 before the placement
        // limits apply.
        m_inspector->setGeometry(
            inspectorPlacement(frameGeometry(), QSize(std::max(width(), 720), std::max(height(), 480)),
                               shown != nullptr ? std::optional<QRect>(shown->availableGeometry()) : std::nullopt));
        m_inspector->winId();
        if (windowHandle() != nullptr) {
            m_inspector->windowHandle()->setTransientParent(windowHandle());
        }
    }
    // The tools page must already be attached, as this action directs it to the element under
    // inspection.
    m_page->triggerAction(QWebEnginePage::InspectElement);
    m_inspector->show();
    m_inspector->raise();
    m_inspector->activateWindow();
}

void BrowserPopupWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_inspector) {
        m_inspector->close();
    }
    // Emptied before it is called, so a second close, even one made from inside the callback, does
    // not run it again.
    if (auto run = std::exchange(onClose, nullptr)) {
        run();
    }
}

} // namespace bramblet
