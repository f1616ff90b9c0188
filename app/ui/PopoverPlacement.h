#pragma once

// Where a popover (a picker, a small form) opens: under the control that opened it, and on the
// screen whole. A popover that has no room below the control opens above it; one that would run
// past a side of the screen moves along until it fits. Without this a popover opened near an
// edge is clipped by the screen and its lower rows cannot be reached.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

namespace bramblet {

// The popover's top-left corner, in the coordinates of `anchor` and `available` (both global):
// `gap` pixels below the anchor, its left edge on the anchor's (Qt::AlignLeft) or centred on it
// (Qt::AlignHCenter), kept within `available`.
QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &available,
                       Qt::Alignment alignment = Qt::AlignLeft, int gap = 4);

// Moves the popover window next to `anchor` on the anchor's screen, at the popover's size hint
// when it has not been sized yet.
void placePopover(QWidget *popover, const QWidget *anchor, Qt::Alignment alignment = Qt::AlignLeft, int gap = 4);

// Moves the top-level `window` so that it is centred on `over`'s window, kept on that window's
// screen: a window opened for something in the main window opens in front of it, not in a corner
// of the screen.
void centreWindowOn(QWidget *window, const QWidget *over);

} // namespace bramblet
