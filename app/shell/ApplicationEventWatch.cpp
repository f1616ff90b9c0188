/*
 * Watches the events of the whole application and turns them into two signals, userInput for
 * keyboard, pointer and touch events and windowChanged for changes of top-level windows, while
 * passing each event on to the base class.
 */
#include "shell/ApplicationEventWatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace bramblet {

ApplicationEventWatch::ApplicationEventWatch(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ApplicationEventWatch::~ApplicationEventWatch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ApplicationEventWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        emit userInput();
        break;
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // isWindowType() is true for a QWindow and false for a QWidget, so the Show and Hide of
        // ordinary widgets inside a window raise no signal.
        if (watched->isWindowType())
            emit windowChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
