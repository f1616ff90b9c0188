/*
 * Keeps one flag for whether a window is on screen and signals when it flips. Window events ask
 * for a check on a later event-loop turn, an application state change runs it at once, and each
 * check works out the answer from scratch.
 */
#include "shell/WindowVisibility.h"

#include "shell/ApplicationEventWatch.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace bramblet {

WindowVisibility::WindowVisibility(ApplicationEventWatch &events)
{
    connect(&events, &ApplicationEventWatch::windowChanged, this, &WindowVisibility::windowChanged);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WindowVisibility::recheck);
    recheck();
}

WindowVisibility::~WindowVisibility() = default;

void WindowVisibility::windowChanged()
{
    if (!m_pending) {
        // Once per turn, after the window system's change has landed.
        m_pending = true;
        QTimer::singleShot(0, this, &WindowVisibility::recheck);
    }
}

void WindowVisibility::recheck()
{
    // Cleared first, so a window event raised by a listener of the signal below can queue another
    // check.
    m_pending = false;
    bool visible = false;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isExposed() && window->windowState() != Qt::WindowMinimized) {
            visible = true;
            break;
        }
    }
    // These two states overrule an exposed window; a merely inactive application still counts as
    // visible.
    if (QGuiApplication::applicationState() == Qt::ApplicationHidden ||
        QGuiApplication::applicationState() == Qt::ApplicationSuspended)
        visible = false;
    if (visible != m_visible) {
        m_visible = visible;
        emit visibleChanged(visible);
    }
}

} // namespace bramblet
