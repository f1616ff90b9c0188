#include "browser/InspectableWebView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWindow>

namespace bramblet {

namespace {

constexpr qint64 recentPointerMs = 2000;

qint64 monotonicNow()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

std::function<qint64()> &focusClock()
{
    static std::function<qint64()> clock = monotonicNow;
    return clock;
}

// The program's last input event, as the window system delivered it to one of our windows.
struct LastInputEvent {
    bool isMouseButton = false;
    QPointer<QWindow> window;
    QPoint globalPosition;
    qint64 at = 0;
    bool exists = false;
};

QWindow *topLevelOf(QWindow *window)
{
    while (window != nullptr && window->parent() != nullptr) {
        window = window->parent();
    }
    return window;
}

} // namespace

// One filter on the application for every page view: it notes each mouse button and key event on
// its way to a window (before a click moves the focus), and vets every focus change that reaches
// a page view's surface.
class WebViewFocusGuard : public QObject {
public:
    static WebViewFocusGuard &shared()
    {
        if (!instance()) {
            instance() = new WebViewFocusGuard(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(instance());
            // One connection for all views: each hears of the changes in its own window.
            connect(qApp, &QApplication::focusChanged, instance(),
                    [guard = instance().data()](QWidget *old, QWidget *now) { guard->focusChanged(old, now); });
        }
        return *instance();
    }

    void add(InspectableWebView *view) { m_views.append(view); }
    // From a view's destructor, which may run after the application (and this guard) went.
    static void remove(InspectableWebView *view)
    {
        if (WebViewFocusGuard *guard = instance()) {
            guard->m_views.removeOne(view);
        }
    }

    const LastInputEvent &lastInput() const { return m_last; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (watched->isWindowType()) {
                m_last = {true, static_cast<QWindow *>(watched),
                          static_cast<QMouseEvent *>(event)->globalPosition().toPoint(), focusClock()(), true};
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (watched->isWindowType()) {
                m_last = {false, static_cast<QWindow *>(watched), {}, focusClock()(), true};
            }
            break;
        case QEvent::FocusIn:
            if (InspectableWebView *view = enclosingView(watched)) {
                // The page never hears of a focus it was refused.
                return !view->acceptsFocusIn(static_cast<QFocusEvent *>(event)->reason());
            }
            break;
        case QEvent::FocusOut:
            if (InspectableWebView *view = enclosingView(watched)) {
                view->noteFocusOut(static_cast<QFocusEvent *>(event)->reason());
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    static QPointer<WebViewFocusGuard> &instance()
    {
        static QPointer<WebViewFocusGuard> guard;
        return guard;
    }

    void focusChanged(QWidget *old, QWidget *now)
    {
        for (InspectableWebView *view : std::as_const(m_views)) {
            view->noteFocusChanged(old, now);
        }
    }

    static InspectableWebView *enclosingView(QObject *watched)
    {
        if (!watched->isWidgetType()) {
            return nullptr;
        }
        for (auto *widget = static_cast<QWidget *>(watched); widget != nullptr; widget = widget->parentWidget()) {
            if (auto *view = qobject_cast<InspectableWebView *>(widget)) {
                return view;
            }
            if (widget->isWindow()) {
                break;
            }
        }
        return nullptr;
    }

    LastInputEvent m_last;
    QList<InspectableWebView *> m_views;
};

InspectableWebView::InspectableWebView(QWidget *parent)
    : TracedWebView(parent)
{
    WebViewFocusGuard::shared().add(this);
}

InspectableWebView::~InspectableWebView()
{
    WebViewFocusGuard::remove(this);
}

void InspectableWebView::setClock(std::function<qint64()> now)
{
    // None: the monotonic clock again.
    focusClock() = now ? std::move(now) : std::function<qint64()>(monotonicNow);
}

void InspectableWebView::focusFromApp()
{
    isReceivingFocusFromApp = true;
    setFocus(Qt::OtherFocusReason);
    isReceivingFocusFromApp = false;
}

bool InspectableWebView::isRecentPointerEventInside() const
{
    const LastInputEvent &last = WebViewFocusGuard::shared().lastInput();
    if (!last.exists || !last.isMouseButton) {
        return false;
    }
    const QWindow *mine = window()->windowHandle();
    if (topLevelOf(last.window) != mine) {
        return false;
    }
    if (focusClock()() - last.at >= recentPointerMs) {
        return false;
    }
    return rect().contains(mapFromGlobal(last.globalPosition));
}

bool InspectableWebView::acceptsFocusIn(Qt::FocusReason reason)
{
    const bool returning = m_holdsFocus && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
    // A press on the page itself moves the focus with the mouse reason, while it is delivered.
    const bool clicked = reason == Qt::MouseFocusReason || isRecentPointerEventInside();
    if (!guardsKeyboardFocus || isReceivingFocusFromApp || returning || clicked) {
        m_holdsFocus = true;
        return true;
    }
    m_holdsFocus = false;
    restoreKeyboardOwner();
    return false;
}

void InspectableWebView::noteFocusOut(Qt::FocusReason reason)
{
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        m_holdsFocus = false;
    }
}

bool InspectableWebView::containsWidget(const QWidget *widget) const
{
    return widget == this || isAncestorOf(widget);
}

void InspectableWebView::noteFocusChanged(QWidget *old, QWidget *now)
{
    // Nobody holding the focus never erases the widget that last had it; the page taking it
    // leaves the one it came from as the owner.
    QWidget *owner = now != nullptr && containsWidget(now) ? old : now;
    if (owner != nullptr && !containsWidget(owner) && owner->window() == window()) {
        m_lastKeyboardOwner = owner;
    }
}

void InspectableWebView::restoreKeyboardOwner()
{
    // On the next turn: the owner is known once the focus change that is under way has been told.
    QPointer<InspectableWebView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The program or a click gave the page the focus meanwhile.
            if (!self || self->m_holdsFocus) {
                return;
            }
            QWidget *owner = self->m_lastKeyboardOwner;
            QWidget *focused = self->window()->focusWidget();
            // Another control that took the focus meanwhile keeps it.
            if (focused != nullptr && !self->containsWidget(focused)) {
                return;
            }
            if (owner != nullptr && owner->window() == self->window() && owner->isVisible() && owner->isEnabled()) {
                owner->setFocus(Qt::OtherFocusReason);
            } else if (focused != nullptr) {
                focused->clearFocus();
            }
        },
        Qt::QueuedConnection);
}

QMenu *InspectableWebView::buildContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    if (QWebEnginePage *shown = page()) {
        // The engine's entry would open its tools without the pane's panel around them.
        menu->removeAction(shown->action(QWebEnginePage::InspectElement));
    }
    // A separator left at the end by the removal is not doubled.
    const QList<QAction *> entries = menu->actions();
    if (!entries.isEmpty() && !entries.last()->isSeparator()) {
        menu->addSeparator();
    }
    QAction *inspect = menu->addAction(QStringLiteral("Inspect Element"));
    inspect->setObjectName(QStringLiteral("browserInspectElement"));
    connect(inspect, &QAction::triggered, this, [this] {
        if (onInspectElement) {
            onInspectElement();
        }
    });
    return menu;
}

void InspectableWebView::leaveEvent(QEvent *event)
{
    QWebEngineView::leaveEvent(event);
    if (onPointerGone) {
        onPointerGone();
    }
}

void InspectableWebView::hideEvent(QHideEvent *event)
{
    TracedWebView::hideEvent(event);
    if (onPointerGone) {
        onPointerGone();
    }
}

bool InspectableWebView::event(QEvent *event)
{
    const bool handled = TracedWebView::event(event);
    // Taken out of its window (parked, or its pane closed).
    if (event->type() == QEvent::ParentChange && parentWidget() == nullptr && onPointerGone) {
        onPointerGone();
    }
    return handled;
}

void InspectableWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace bramblet
