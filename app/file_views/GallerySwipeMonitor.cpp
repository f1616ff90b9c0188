#include "file_views/GallerySwipeMonitor.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace bramblet {

GallerySwipeMonitor::GallerySwipeMonitor(QObject *parent)
    : QObject(parent)
{}

GallerySwipeMonitor::~GallerySwipeMonitor()
{
    stop();
}

void GallerySwipeMonitor::start(Handler handler)
{
    stop();
    m_handler = std::move(handler);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_installed = true;
    }
}

void GallerySwipeMonitor::stop()
{
    if (m_installed && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool GallerySwipeMonitor::handle(Qt::ScrollPhase phase, double deltaX, double deltaY, bool inverted)
{
    if (phase == Qt::ScrollMomentum)
        return m_isConsuming;
    if (phase == Qt::ScrollBegin) {
        m_deltaX = 0;
        m_deltaY = 0;
        m_isDone = false;
        m_isConsuming = false;
        // A begin event that already carries movement counts as the first step.
        if (deltaX == 0 && deltaY == 0)
            return false;
    }
    if ((phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate) && !m_isDone) {
        m_deltaX += deltaX;
        m_deltaY += deltaY;
        if (std::abs(m_deltaX) < threshold && std::abs(m_deltaY) < threshold)
            return false;
        m_isDone = true;
        if (!(std::abs(m_deltaX) > horizontalRatio * std::abs(m_deltaY)))
            return false;
        // The same physical swipe goes the same way whichever scrolling direction is chosen.
        const double v = inverted ? m_deltaX : -m_deltaX;
        m_isConsuming = m_handler ? m_handler(v < 0 ? 1 : -1) : false;
        return m_isConsuming;
    }
    return phase != Qt::NoScrollPhase && m_isConsuming;
}

bool GallerySwipeMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget == nullptr || widget->window() == nullptr || widget->window()->windowTitle() != u"Bramblet")
        return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    if (wheel->phase() == Qt::NoScrollPhase)
        return false;
    const auto decide = [&] {
        return handle(wheel->phase(), wheel->pixelDelta().x(), wheel->pixelDelta().y(), wheel->inverted());
    };
    // An event from the window system is offered again, as a copy, to each parent it is passed on
    // to; only its first delivery counts. A sent event goes to its receiver alone.
    if (!wheel->spontaneous())
        return decide();
    const Seen seen{wheel->timestamp(), wheel->pixelDelta(), wheel->phase()};
    if (m_last == seen)
        return m_lastAnswer;
    m_last = seen;
    m_lastAnswer = decide();
    return m_lastAnswer;
}

} // namespace bramblet
