/*
 * Turns a horizontal mouse drag into widths and hands them to a callback. A press notes the
 * pointer's x, moves call dragBy() with the travel since then, and the release calls endDrag(),
 * which clears the drag's state and reports the end. m_width changes only through setWidth(), so
 * the owner decides whether a reported width is taken.
 */
#include "file_views/FileDrawerResizeHandle.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace bramblet {

FileDrawerResizeHandle::FileDrawerResizeHandle(Theme &theme, std::function<void(double)> onChange,
                                               std::function<void()> onEnd, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_onChange(std::move(onChange))
    , m_onEnd(std::move(onEnd))
{
    setObjectName(QStringLiteral("drawerResizeHandle"));
    setCursor(Qt::SizeHorCursor);
    setFixedWidth(handleWidth);
    theme.repaintOnChange(this);
}

void FileDrawerResizeHandle::setWidth(double width, Range range)
{
    m_width = width;
    m_range = range;
}

void FileDrawerResizeHandle::dragBy(double translation)
{
    if (!m_startWidth)
        m_startWidth = m_width;
    // From a start of 400, a travel of -50 gives 450. The inner max keeps the bounds in order for
    // clamp: with an upper bound below the lower one, the lower one wins.
    const double width = std::clamp(*m_startWidth - translation, m_range.lower, std::max(m_range.lower, m_range.upper));
    if (m_onChange)
        m_onChange(width);
}

void FileDrawerResizeHandle::endDrag()
{
    m_startWidth.reset();
    m_pressX.reset();
    if (m_onEnd)
        m_onEnd();
}

void FileDrawerResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(lineOffset, 0, 1, height()), m_theme.hairline());
}

void FileDrawerResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressX = event->globalPosition().x();
}

void FileDrawerResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    // Global positions are used because the handle itself may move with the drawer's edge during
    // the drag.
    if (m_pressX && (event->buttons() & Qt::LeftButton))
        dragBy(event->globalPosition().x() - *m_pressX);
}

void FileDrawerResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressX)
        endDrag();
}

} // namespace bramblet
