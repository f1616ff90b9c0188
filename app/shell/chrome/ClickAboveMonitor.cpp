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
    return local.y() < 0;
}

bool ClickAboveMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_view)
        return false;
    // Presses reach a window first and then its widgets; the window's turn is the one that counts.
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    const QWidget *viewWindow = m_view->window();
    if (!viewWindow || viewWindow->windowHandle() != window)
        return false;
    if (isAbove(m_view, viewWindow, mouse->globalPosition()) && m_onClickAbove)
        m_onClickAbove();
    return false;
}

} // namespace bramblet
