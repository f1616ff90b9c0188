/*
 * Lays out the top strip and handles two mouse gestures: moving the window and resizing the
 * sidebar. WindowDragArea filters the events of the widget it is attached to, remembers a left
 * press and hands the move to the window system once the pointer has gone far enough.
 * SidebarResizeHandle does its own tracking from press to release and only reports widths; it
 * leaves m_width alone and relies on setSidebarWidth() for the width in force.
 */
#include "shell/chrome/WindowTitleRow.h"

#include "shell/chrome/WorkspaceTabBar.h"
#include "state/InterfaceFlagStore.h"
#include "state/StateAccess.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace bramblet {

WindowDragArea::WindowDragArea(QWidget *area)
    : QObject(area)
    , m_area(area)
{
    area->installEventFilter(this);
}

bool WindowDragArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_area)
        return false;
    QWidget *window = m_area->window();
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        switch (m_action) {
        case DoubleClickAction::maximize:
            if (window->isMaximized())
                window->showNormal();
            else
                window->showMaximized();
            break;
        case DoubleClickAction::minimize:
            window->showMinimized();
            break;
        case DoubleClickAction::none:
            break;
        }
        // Consumed for each action, none included. The second press of a double click arrives as
        // MouseButtonDblClick, so it stores no press position and cannot start a move.
        return true;
    }
    // The move starts once the pointer travels with the button held, so a double click still
    // arrives whole.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressPosition = mouse->position().toPoint();
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove && m_pressPosition) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and
        // 4 down is enough.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared first, since the window system takes over the pointer and the release may
            // not come back here; one press starts at most one move.
            m_pressPosition.reset();
            if (window->windowHandle())
                window->windowHandle()->startSystemMove();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease)
        m_pressPosition.reset();
    return false;
}

WindowTitleRow::WindowTitleRow(AppState &state, Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.titleRow(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_toggle(new ChromeIconButton(theme, QStringLiteral("sidebar.left"), QStringLiteral("Toggle project menu"),
                                    std::nullopt, this))
    , m_tabBar(new WorkspaceTabBar(state, theme, this))
    , m_dragArea(new WindowDragArea(this))
{
    setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.tabDivider(); });
    setObjectName(QStringLiteral("WindowTitleRow"));
    setFixedHeight(rowHeight);
    auto *row = new QHBoxLayout(this);
    // The window manager draws the window buttons outside this row: no room is kept for them.
    row->setContentsMargins(10, 0, 0, 1);
    row->setSpacing(0);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        InterfaceFlagStore &flags = interfaceFlagStoreOf(m_state);
        flags.setSidebarVisible(!flags.sidebarVisible());
    });

    // The 1-pixel divider drawn over the workspace tab bar's leading edge.
    auto *divider = new ThemeFill(
        theme, [](const Theme &t) { return t.tabDivider(); }, true, m_tabBar);
    // The divider is no layout item: it is placed by hand over the tab bar, raised above its
    // siblings, and lets clicks through to what lies below.
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    divider->setFixedWidth(1);
    row->addWidget(m_tabBar, 0);
    divider->setGeometry(0, 0, 1, rowHeight);
    divider->raise();

    row->addStretch(1);
    row->addSpacing(24);
}

// Buttons stand in the order of the calls, after the stretch the constructor added last but one.
// The cast relies on the QHBoxLayout installed there, and the 4 pixels after each button also part
// the last one from the edge.
void WindowTitleRow::addTrailingButton(QWidget *button)
{
    auto *row = static_cast<QHBoxLayout *>(layout());
    button->setParent(this);
    row->addWidget(button, 0, Qt::AlignVCenter);
    row->addSpacing(4);
}

SidebarResizeHandle::SidebarResizeHandle(Theme &theme, double width, std::function<void(double)> onChange,
                                         std::function<void()> onEnd, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_width(width)
    , m_onChange(std::move(onChange))
    , m_onEnd(std::move(onEnd))
{
    setObjectName(QStringLiteral("SidebarResizeHandle"));
    setFixedWidth(handleWidth);
    setCursor(Qt::SizeHorCursor);
    theme.repaintOnChange(this);
}

void SidebarResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintHairline(p, QRectF((handleWidth - 1) / 2.0, 0, 1, height()), m_theme.hairline());
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Screen coordinates are used so that the handle's own movement during a drag does not alter
    // the measured distance.
    m_pressX = event->globalPosition().x();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressX)
        return QWidget::mouseMoveEvent(event);
    // The start width is frozen at the first move, because setSidebarWidth() may change m_width
    // while the drag goes on, and adding the total movement to a changing width would count it
    // twice. From 250, a movement of 200 is held at 400, and coming back to 100 gives 350.
    if (!m_startWidth)
        m_startWidth = m_width;
    const double proposed =
        std::min(std::max(*m_startWidth + (event->globalPosition().x() - *m_pressX), minimumWidth), maximumWidth);
    if (m_onChange)
        m_onChange(proposed);
}

// A press without movement also ends in m_onEnd(). Both values are cleared before that call, so
// the next drag starts from m_width as last set.
void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressX || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressX.reset();
    m_startWidth.reset();
    if (m_onEnd)
        m_onEnd();
}

} // namespace bramblet
