/*
 * Sets the widget's own cursor, replacing one set before.
 */
#include "ui/HoverCursor.h"

#include <QWidget>

namespace bramblet {

void setHoverCursor(QWidget *widget, Qt::CursorShape shape)
{
    widget->setCursor(shape);
}

} // namespace bramblet
