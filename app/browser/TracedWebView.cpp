/*
 * Writes click log lines about page views from two sides. Each view reports its own showing,
 * hiding and parent changes, and the mouse events of its direct child widgets. One event filter on
 * the application passes left presses and releases to noteAppMouseEvent(), which searches the list
 * of living views for the one under the press and remembers it in pressed() until the release. The
 * list and that pointer are shared by all views without a lock, so they belong to the GUI thread.
 */
#include "browser/TracedWebView.h"

#include "browser/BrowserCoordinator.h"
#include "browser/ClickLog.h"
#include "browser/LogText.h"

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <execinfo.h>
#include <time.h>

#include <cstdlib>

namespace bramblet {

namespace {

QList<QPointer<TracedWebView>> &trackedWebViews()
{
    static QList<QPointer<TracedWebView>> views;
    return views;
}

QPointer<TracedWebView> &pressed()
{
    static QPointer<TracedWebView> view;
    return view;
}

// The application-wide monitor: it sees each left button press and release on its way to one of
// the program's windows and lets it go on unchanged.
class AppMouseMonitor : public QObject {
public:
    using QObject::QObject;

    static void install()
    {
        // The application owns the filter. When it goes, the QPointer turns null, and the next
        // view made under a new application installs another.
        static QPointer<AppMouseMonitor> monitor;
        if (!monitor && QCoreApplication::instance()) {
            monitor = new AppMouseMonitor(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(monitor);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A click is delivered to the QWindow and then to widgets; taking only the window's event
        // notes it once.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
            watched->isWindowType()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                TracedWebView::noteAppMouseEvent(watched, *mouse);
            }
        }
        return false;
    }
};

qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString className(const QObject *object)
{
    // Keeps what follows the last colon: "bramblet::TracedWebView" becomes "TracedWebView".
    return QString::fromLatin1(object->metaObject()->className()).section(u':', -1);
}

} // namespace

TracedWebView::TracedWebView(QWidget *parent)
    : QWebEngineView(parent)
{
    // A view without a parent is its own window, which counts here as having none.
    m_window = isWindow() ? nullptr : window();
    trackedWebViews().append(this);
    AppMouseMonitor::install();
}

TracedWebView::~TracedWebView()
{
    trackedWebViews().removeAll(nullptr);
    trackedWebViews().removeAll(this);
}

QString TracedWebView::clickLogTab() const
{
    if (const auto *tab = qobject_cast<const BrowserCoordinator *>(page())) {
        return tab->sessionId().toString(QUuid::WithoutBraces).left(8).toLower();
    }
    return m_clickLogTab;
}

void TracedWebView::log(const QString &message) const
{
    clicklog::record(clickLogTab(), message);
}

void TracedWebView::traceNative(const QString &action)
{
    const auto *tab = qobject_cast<const BrowserCoordinator *>(page());
    const QUrl address = page() ? page()->url() : QUrl();
    // Skipping 2 leaves out this method and the one that called it, as long as neither is inlined,
    // so the list opens with whoever asked for the action.
    log(clicklog::nativeMessage(action, address.isEmpty() ? std::nullopt : std::optional<QUrl>(address),
                                tab && tab->isLoading(), clicklog::callerFrames(2)));
}

QString TracedWebView::describeEvent(const QMouseEvent &event)
{
    // Window-system times are milliseconds of the monotonic clock; a synthesised event carries
    // none that compares, and is written as not queued.
    const qint64 queued = monotonicMs() - qint64(event.timestamp());
    const QPointF at = event.scenePosition();
    // An event stamped 5000 and read at 5012 gives queuedMs=12; a difference below zero, or of an
    // hour or more, gives 0. Coordinates lose their fraction.
    return QStringLiteral("x=%1 y=%2 count=%3 queuedMs=%4")
        .arg(qint64(at.x()))
        .arg(qint64(at.y()))
        .arg(event.type() == QEvent::MouseButtonDblClick ? 2 : 1)
        .arg(queued >= 0 && queued < 3600000 ? queued : 0);
}

TracedWebView *TracedWebView::pressedWebView()
{
    return pressed();
}

void TracedWebView::noteAppMouseEvent(QObject *receiver, const QMouseEvent &event)
{
    auto *window = qobject_cast<QWindow *>(receiver);
    if (!window) {
        return;
    }
    if (event.type() == QEvent::MouseButtonRelease) {
        // The release goes to the view that took the press, wherever the pointer is now. Clearing
        // the pointer means a further release writes nothing.
        if (TracedWebView *view = pressed()) {
            pressed().clear();
            view->log(QStringLiteral("app mouseUp ") + describeEvent(event));
        }
        return;
    }
    const QPoint inWindow = event.scenePosition().toPoint();
    for (const QPointer<TracedWebView> &each : std::as_const(trackedWebViews())) {
        TracedWebView *view = each.data();
        // The press must lie in this native window and inside the view's own rectangle; the first
        // match in order of creation gets the line.
        if (!view || view->window()->windowHandle() != window || !view->isVisible() ||
            !view->rect().contains(view->mapFrom(view->window(), inWindow))) {
            continue;
        }
        pressed() = view;
        QWidget *root = view->window();
        QWidget *hit = root->childAt(inWindow);
        // childAt() finds only children, so a press on bare window background is credited to the
        // window widget itself.
        if (!hit && root->rect().contains(inWindow)) {
            hit = root;
        }
        // False when another widget laid over the view covers the spot: the press is inside the
        // view's rectangle but goes elsewhere.
        const bool reachesPage = hit && (hit == view || view->isAncestorOf(hit));
        view->log(
            QStringLiteral("app mouseDown ") + describeEvent(event) + QStringLiteral(" reachesPage=") +
            logtext::boolText(reachesPage) + QStringLiteral(" hitView=") +
            (hit ? className(hit) : QStringLiteral("none")) + QStringLiteral(" keyWindow=") +
            logtext::boolText(QGuiApplication::focusWindow() == window) + QStringLiteral(" appActive=") +
            logtext::boolText(QGuiApplication::applicationState() == Qt::ApplicationActive) + QStringLiteral(" page=") +
            logtext::address(view->page() && !view->page()->url().isEmpty() ? std::optional<QUrl>(view->page()->url())
                                                                            : std::nullopt));
        return;
    }
}

void TracedWebView::showEvent(QShowEvent *event)
{
    QWebEngineView::showEvent(event);
    log(QStringLiteral("view shown"));
}

void TracedWebView::hideEvent(QHideEvent *event)
{
    QWebEngineView::hideEvent(event);
    log(QStringLiteral("view hidden"));
}

bool TracedWebView::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        // The engine's surface is a child widget: the mouse reaches the page through it.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            child->installEventFilter(this);
        }
    }
    const bool handled = QWebEngineView::event(event);
    if (event->type() == QEvent::ParentChange) {
        // A move within the same window writes only the superview line below; the window line
        // needs a different top-level widget.
        QWidget *now = isWindow() ? nullptr : window();
        if (now != m_window) {
            m_window = now;
            log(QStringLiteral("view movedToWindow hasWindow=") + logtext::boolText(now != nullptr));
        }
        log(QStringLiteral("view movedToSuperview superview=") +
            (parentWidget() ? className(parentWidget()) : QStringLiteral("none")));
    }
    return handled;
}

bool TracedWebView::eventFilter(QObject *watched, QEvent *event)
{
    // The parent test leaves out a child that was moved away but still carries this filter. Unlike
    // in the application filter, all buttons count here.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::MouseButtonRelease) &&
        watched->parent() == this) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        log((event->type() == QEvent::MouseButtonRelease ? QStringLiteral("view mouseUp ")
                                                         : QStringLiteral("view mouseDown ")) +
            describeEvent(*mouse));
    }
    return QWebEngineView::eventFilter(watched, event);
}

namespace clicklog {

QString nativeMessage(const QString &action, const std::optional<QUrl> &address, bool loading,
                      const QStringList &callers)
{
    return QStringLiteral("native ") + action + QStringLiteral(" page=") + logtext::address(address) +
        QStringLiteral(" loading=") + logtext::boolText(loading) + QStringLiteral(" callers=") +
        callers.join(QStringLiteral(" < "));
}

QStringList callerFrames(int skip)
{
    void *frames[16];
    const int count = backtrace(frames, 16);
    // This function's own frame comes first.
    const int first = skip + 1;
    QStringList result;
    // With skip 2 and a full 16 frames, entries 3 to 7 are named; a stack of three frames or fewer
    // gives an empty list.
    if (count <= first) {
        return result;
    }
    char **symbols = backtrace_symbols(frames + first, std::min(5, count - first));
    if (!symbols) {
        return result;
    }
    for (int i = 0; i < std::min(5, count - first); ++i) {
        const QString line = QString::fromLocal8Bit(symbols[i]);
        const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
        // A line in columns (number, module, address, symbol) gives its fourth piece. The glibc
        // form, program with function and then address, usually has fewer and is kept whole.
        result.append(pieces.size() > 3 ? pieces.at(3) : line);
    }
    // backtrace_symbols() returns one block, so this single free releases the strings too.
    std::free(symbols);
    return result;
}

} // namespace clicklog

} // namespace bramblet
