/*
 * Filters a widget's enter and leave events into a flag, as a child object that is destroyed along
 * with the widget.
 */
#include "ui/HoverFlag.h"

#include <QEvent>
#include <QWidget>

namespace bramblet {

HoverFlag::HoverFlag(QWidget *widget, std::function<void(bool)> changed)
    : QObject(widget)
    , m_widget(widget)
    , m_changed(std::move(changed))
{
    widget->installEventFilter(this);
}

bool HoverFlag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const bool hovered = event->type() == QEvent::Enter;
        if (hovered != m_hovered) {
            // Stored before the hook runs, so a hook that asks isHovered() gets the new state.
            m_hovered = hovered;
            m_widget->update();
            if (m_changed)
                m_changed(hovered);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
