#include "shell/WindowVisibility.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace bramblet {

WindowVisibility::WindowVisibility()
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WindowVisibility::recheck);
    recheck();
}

WindowVisibility::~WindowVisibility()
{
    qApp->removeEventFilter(this);
}

bool WindowVisibility::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (!m_pending && watched->isWindowType()) {
            // Once per turn, after the window system's change has landed.
            m_pending = true;
            QTimer::singleShot(0, this, &WindowVisibility::recheck);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowVisibility::recheck()
{
    m_pending = false;
    bool visible = false;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isExposed() && window->windowState() != Qt::WindowMinimized) {
            visible = true;
            break;
        }
    }
    if (QGuiApplication::applicationState() == Qt::ApplicationHidden ||
        QGuiApplication::applicationState() == Qt::ApplicationSuspended)
        visible = false;
    if (visible != m_visible) {
        m_visible = visible;
        emit visibleChanged(visible);
    }
}

} // namespace bramblet
