#include "ui/PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace bramblet {

namespace {

// Whether the top-level window of `widget` composes through OpenGL (it holds or held a web view).
bool composesThroughOpenGL(const QWidget *widget)
{
    const QWindow *handle = widget != nullptr ? widget->window()->windowHandle() : nullptr;
    return handle != nullptr && handle->surfaceType() != QSurface::RasterSurface;
}

// The window's size with the frame the window manager puts around it, which the window knows once
// it exists. Over a window that composes through OpenGL, a child window is not made before it is
// shown to ask it: made early there, it gets a raster surface that is then flushed through OpenGL,
// and from then on the main window no longer repaints. There a framed window is taken to get the
// frame of the window it opens over, and a popup none.
QSize frameSize(QWidget *window, const QWidget *over)
{
    if (!window->testAttribute(Qt::WA_WState_Created) &&
        (composesThroughOpenGL(window->parentWidget()) || composesThroughOpenGL(over))) {
        const Qt::WindowType type = window->windowType();
        if (window->windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip ||
            type == Qt::SplashScreen)
            return window->size();
        const QWindow *reference = over != nullptr ? over->window()->windowHandle() : nullptr;
        return reference != nullptr ? window->size().grownBy(reference->frameMargins()) : window->size();
    }
    window->winId();
    const QWindow *handle = window->windowHandle();
    return handle != nullptr ? window->size().grownBy(handle->frameMargins()) : window->size();
}

} // namespace

QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &available, Qt::Alignment alignment, int gap)
{
    int x = alignment.testFlag(Qt::AlignHCenter) ? anchor.center().x() + 1 - size.width() / 2 : anchor.left();
    // Along the anchor's row: pushed back from the trailing edge first, so that a popover wider
    // than the screen keeps its leading part in view.
    x = std::min(x, available.left() + available.width() - size.width());
    x = std::max(x, available.left());

    const int below = anchor.top() + anchor.height() + gap;
    const int above = anchor.top() - gap - size.height();
    const int bottom = available.top() + available.height();
    int y = below;
    if (below + size.height() > bottom) {
        // Above where that has room; otherwise as low as it can be while whole.
        y = above >= available.top() ? above : bottom - size.height();
    }
    y = std::max(y, available.top());
    return {x, y};
}

void placePopover(QWidget *popover, const QWidget *anchor, Qt::Alignment alignment, int gap)
{
    if (popover == nullptr || anchor == nullptr) {
        return;
    }
    if (!popover->testAttribute(Qt::WA_Resized)) {
        popover->adjustSize();
    }
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen() != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    const QSize size = frameSize(popover, anchor);
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(anchorRect.topLeft(), size);
    // A window's position is that of its frame.
    popover->move(popoverPosition(anchorRect, size, available, alignment, gap));
}

void centreWindowOn(QWidget *window, const QWidget *over)
{
    if (window == nullptr || over == nullptr) {
        return;
    }
    const QWidget *top = over->window();
    QRect frame(QPoint(0, 0), frameSize(window, over));
    frame.moveCenter(top->frameGeometry().center());
    if (const QScreen *screen = top->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(
            std::max(available.left(), std::min(frame.left(), available.left() + available.width() - frame.width())));
        frame.moveTop(
            std::max(available.top(), std::min(frame.top(), available.top() + available.height() - frame.height())));
    }
    window->move(frame.topLeft());
}

} // namespace bramblet
