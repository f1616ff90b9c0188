/*
 * Filters the application's events through qApp and calls a closure for left and right presses
 * that land above the view. eventFilter() recognises repeat deliveries of a press through
 * m_lastPress, checks that the receiver belongs to the view's window and leaves the geometry to
 * isAbove(). It returns false on every path, so no event is held back.
 */
#include "shell/chrome/ClickAboveMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace bramblet {

ClickAboveMonitor::ClickAboveMonitor(QWidget *view, std::function<void()> onClickAbove)
    : QObject(view)
    , m_view(view)
    , m_onClickAbove(std::move(onClickAbove))
{
    qApp->installEventFilter(this);
}

ClickAboveMonitor::~ClickAboveMonitor()
{
    qApp->removeEventFilter(this);
}

bool ClickAboveMonitor::isAbove(const QWidget *view, const QWidget *window, const QPointF &globalPosition)
{
    if (!view || !window || !view->isVisible() || view->window() != window)
        return false;
    const QPointF local = view->mapFromGlobal(globalPosition);
    // With the view's top at global y 120, a press at 100 maps to -20 and counts, while one at 120
    // maps to 0 and does not.
    return local.y() < 0;
}

bool ClickAboveMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_view)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    // A press passes the filter at its window and at each widget it is handed to; it counts once.
    const std::tuple<quint64, QPointF, Qt::MouseButton> key{mouse->timestamp(), mouse->globalPosition(),
                                                            mouse->button()};
    if (m_lastPress == key)
        return false;
    const QWidget *viewWindow = m_view->window();
    bool inViewWindow = false;
    if (auto *window = qobject_cast<QWindow *>(watched))
        inViewWindow = viewWindow && viewWindow->windowHandle() == window;
    else if (auto *widget = qobject_cast<QWidget *>(watched))
        inViewWindow = widget->window() == viewWindow;
    else
        return false;
    // Stored only once a window or widget has received the press, so delivery to another kind of
    // object does not use it up.
    m_lastPress = key;
    if (inViewWindow && isAbove(m_view, viewWindow, mouse->globalPosition()) && m_onClickAbove)
        m_onClickAbove();
    return false;
}

} // namespace bramblet
