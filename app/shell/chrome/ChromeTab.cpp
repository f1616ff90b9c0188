/*
 * Turns a tab's mouse, keyboard, hover and drag events into calls of the closures in m_actions. A
 * left press is remembered in m_pressPosition: moving far enough from it starts a drag, and
 * releasing inside the tab is a click. setActions() replaces the whole set of closures while
 * addDragHandling() fills in just the drag and drop ones, so setActions() has to come first.
 */
#include "shell/chrome/ChromeTab.h"

#include "shell/chrome/ChromeDrag.h"
#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace bramblet {

QString elidedTabName(const QString &name, const QFont &font)
{
    return elidedName(QFontMetrics(font), name, Qt::ElideRight, maximumNameWidth);
}

ChromeTab::ChromeTab(Theme &theme, QWidget *parent)
    : BlockTab(theme, parent)
{
    setHoverCursor(this);
    setAttribute(Qt::WA_Hover);
    // The Tab key can reach the tab, but clicking it leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(QStringLiteral("button"));
}

void ChromeTab::setActions(Actions actions)
{
    m_actions = std::move(actions);
    // A tab without onDrop gets no drag events at all, so onDragOver has no effect on its own.
    setAcceptDrops(bool(m_actions.onDrop));
}

void ChromeTab::addDragHandling(std::function<QMimeData *()> payload, std::function<QPixmap()> preview,
                                std::function<void()> started, std::function<void()> ended,
                                std::function<bool(const QMimeData *)> over, std::function<void()> leave,
                                std::function<bool(const QMimeData *)> drop)
{
    m_actions.dragPayload = std::move(payload);
    m_actions.dragPreview = std::move(preview);
    m_actions.onDragStarted = std::move(started);
    m_actions.onDragEnded = std::move(ended);
    m_actions.onDragOver = std::move(over);
    m_actions.onDragLeave = std::move(leave);
    m_actions.onDrop = std::move(drop);
    setAcceptDrops(bool(m_actions.onDrop));
}

void ChromeTab::setDropOutline(std::optional<QColor> color)
{
    if (m_outline == color)
        return;
    m_outline = color;
    update();
}

void ChromeTab::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    // The effect is made at the first dimming and merely switched off afterwards, so an undimmed
    // tab is painted without it.
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
    }
    m_opacity->setOpacity(dimmed ? dimmedOpacity : 1.0);
    m_opacity->setEnabled(dimmed);
}

QMenu *ChromeTab::makeMenu()
{
    // No parent owns the menu, so it can outlive the tab; contextMenuEvent() has it delete itself
    // on closing.
    auto *menu = new QMenu;
    menu->setPalette(palette());
    if (m_actions.buildMenu)
        m_actions.buildMenu(*menu);
    return menu;
}

void ChromeTab::paintEvent(QPaintEvent *event)
{
    BlockTab::paintEvent(event);
    if (!m_outline)
        return;
    QPainter p(this);
    QPen pen(*m_outline, outlineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle moves in by half the width: for a 100 by 30
    // tab it runs from (1, 1) to (99, 29), and the 2-pixel stroke fills the outermost two pixels
    // without being clipped.
    const qreal half = outlineWidth / 2.0;
    p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

void ChromeTab::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = event->position().toPoint();
        event->accept();
        return;
    }
    BlockTab::mousePressEvent(event);
}

void ChromeTab::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressPosition && (event->buttons() & Qt::LeftButton) && m_actions.dragPayload &&
        (event->position().toPoint() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Forgotten before the drag starts, so a release that arrives afterwards is not taken for
        // a click.
        m_pressPosition.reset();
        startDrag();
        return;
    }
    BlockTab::mouseMoveEvent(event);
}

void ChromeTab::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressPosition.has_value();
    m_pressPosition.reset();
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        if (m_actions.onClick)
            m_actions.onClick();
        return;
    }
    BlockTab::mouseReleaseEvent(event);
}

void ChromeTab::keyPressEvent(QKeyEvent *event)
{
    // The accessibility default action: Space or Return on the focused tab selects it.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_actions.onClick) {
        m_actions.onClick();
        return;
    }
    BlockTab::keyPressEvent(event);
}

void ChromeTab::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_actions.buildMenu)
        return;
    QMenu *menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ChromeTab::enterEvent(QEnterEvent *event)
{
    BlockTab::enterEvent(event);
    // Reports only a real change of the flag, since startDrag() may already have set it.
    if (m_hovered)
        return;
    m_hovered = true;
    if (onHoverChanged)
        onHoverChanged(true);
}

void ChromeTab::leaveEvent(QEvent *event)
{
    BlockTab::leaveEvent(event);
    if (!m_hovered)
        return;
    m_hovered = false;
    if (onHoverChanged)
        onHoverChanged(false);
}

void ChromeTab::startDrag()
{
    QMimeData *payload = m_actions.dragPayload();
    // A null payload stops here, before onDragStarted, so no start is reported without an end.
    if (!payload)
        return;
    const QPixmap preview = m_actions.dragPreview ? m_actions.dragPreview() : QPixmap();
    if (m_actions.onDragStarted)
        m_actions.onDragStarted();
    // The bar may rebuild its tabs while the drag runs; only a tab that is still there reports the end.
    QPointer<ChromeTab> self(this);
    // Copied because m_actions dies with the tab: the end is reported through the copy even when
    // the tab was deleted during the drag, so a start still gets its end. Only the hover flag
    // below needs the living tab.
    const auto ended = m_actions.onDragEnded;
    chromeDragRunner()(this, payload, preview);
    if (ended)
        ended();
    if (self)
        self->m_hovered = self->underMouse();
}

void ChromeTab::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_actions.onDragOver && m_actions.onDragOver(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChromeTab::dragMoveEvent(QDragMoveEvent *event)
{
    // Asked again on every move, so onDragOver can run many times in one drag.
    if (m_actions.onDragOver && m_actions.onDragOver(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChromeTab::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (m_actions.onDragLeave)
        m_actions.onDragLeave();
    event->accept();
}

void ChromeTab::dropEvent(QDropEvent *event)
{
    if (m_actions.onDrop && m_actions.onDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace bramblet
