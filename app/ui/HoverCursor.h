#pragma once

#include <Qt>

class QWidget;

namespace bramblet {

// Shows `shape` while the pointer is over the widget. Qt keeps the cursor per widget, so there is
// no stack to balance: a widget hidden or deleted under the pointer leaves nothing behind.
void setHoverCursor(QWidget *widget, Qt::CursorShape shape = Qt::PointingHandCursor);

} // namespace bramblet
