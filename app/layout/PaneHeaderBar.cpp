/*
 * Tells clicks from drags on a pane's header. A left press stores its position; moving far enough
 * from it starts a drag, and a release without a drag becomes a tap. Guarded controls pass through
 * the event filter, which holds back taps for the pane, and the release handler asks the shared
 * pane state about that hold before reporting one.
 */
#include "layout/PaneHeaderBar.h"

#include "layout/PaneContext.h"
#include "state/PanelUIStore.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>

namespace bramblet {

PaneHeaderBar::PaneHeaderBar(PaneContext &context, QWidget *parent)
    : ThemeFill(
          context.theme, [this](const Theme &) { return background(); }, false, parent)
    , m_context(context)
    , m_row(new QHBoxLayout(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setContentsMargins(14, 0, 6, 0);
    m_row->setSpacing(8);
    connect(&context.ui, &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::selectedPanelIds)
            update();
    });
}

QColor PaneHeaderBar::background() const
{
    // A header without a pane id keeps the plain colour.
    if (m_panelId && m_context.ui.selectedPanelIds().contains(*m_panelId))
        return m_context.theme.selection();
    return m_context.theme.paneHeader();
}

void PaneHeaderBar::guardControl(QWidget *control)
{
    control->installEventFilter(this);
}

bool PaneHeaderBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only the hold is requested here; the base filter returns false, so the control still
    // receives its event.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) && m_panelId)
        m_context.ui.suppressHeaderTaps(*m_panelId, 0.22);
    // Controls that a guarded control makes later (the folded arrangements of the header's
    // control strip) are guarded as they arrive.
    if (event->type() == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            guardControl(child);
            for (QWidget *inner : child->findChildren<QWidget *>())
                guardControl(inner);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaneHeaderBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressAt = event->position().toPoint();
    m_dragStarted = false;
    event->accept();
}

void PaneHeaderBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || m_dragStarted || !dragData)
        return;
    // The distance is horizontal plus vertical: with a start distance of 10, moving 6 right and 4
    // down is enough.
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragStarted = true;
    if (m_panelId && m_environment)
        m_environment->paneActions().startPanelDrag(*m_panelId);
    else
        m_context.ui.beginPanelDrag(std::nullopt);
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData());
    // exec() returns only when the drag is over, and the header may be deleted meanwhile. The
    // guard detects that, and the local reference to the pane state avoids touching members
    // afterwards.
    QPointer<PaneHeaderBar> self(this);
    PanelUIStore &ui = m_context.ui;
    drag->exec(Qt::MoveAction);
    if (!self) {
        ui.endPanelDrag();
        return;
    }
    // The press ended with the drag, so later moves must not start another one from the old
    // position.
    m_pressAt.reset();
    // A drag that ended outside any pane still ends the pane drag.
    m_context.ui.endPanelDrag();
}

void PaneHeaderBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Worked out before the reset below, which forgets the press whatever the outcome.
    const bool wasClick = m_pressAt && !m_dragStarted && event->button() == Qt::LeftButton;
    m_pressAt.reset();
    if (!wasClick || !onTap)
        return;
    if (m_panelId && !m_context.ui.shouldHandleHeaderTap(*m_panelId))
        return;
    onTap(event->modifiers());
}

void PaneHeaderBar::enterEvent(QEnterEvent *)
{
    if (onHover)
        onHover(true);
}

void PaneHeaderBar::leaveEvent(QEvent *)
{
    if (onHover)
        onHover(false);
}

} // namespace bramblet
