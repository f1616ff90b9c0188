/*
 * Turns a stored layout tree into nested widgets and sends divider drags back to the store.
 * SplitLayoutView::build makes a SplitContainerView for a split and a PaneView for a panel, and
 * each container calls the same builder for its own children. During a drag the handle sends steps
 * to its container, which keeps the provisional ratio in m_drag and moves its children; the
 * release goes out through the PaneActions of the environment. When layoutsChanged arrives, a
 * deferred rebuild compares the trees and, on a difference, replaces the containers while pane
 * views are looked up by panel id for reuse.
 */
#include "layout/SplitLayoutView.h"

#include "layout/PaneContext.h"
#include "layout/PaneView.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace bramblet {

// ---- PaneDivider --------------------------------------------------------------------------------

PaneDivider::PaneDivider(PaneContext &context, QWidget *parent)
    : ThemeFill(
          context.theme, [this](const Theme &t) { return m_color.value_or(t.hairline()); }, true, parent)
{}

// No colour means the theme's hairline again: the fill function handed to ThemeFill reads m_color
// when it runs, so a repaint is enough to show the change.
void PaneDivider::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

// ---- SplitDragHandle ----------------------------------------------------------------------------

SplitDragHandle::SplitDragHandle(PaneContext &context, bool stacked, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stacked(stacked)
{
    context.theme.repaintOnChange(this);
    setCursor(stacked ? Qt::SplitVCursor : Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
}

QColor SplitDragHandle::lineColor() const
{
    if (m_dragging)
        return m_context.theme.accent();
    if (m_hovered)
        return m_context.theme.textTertiary();
    return m_context.theme.hairline();
}

void SplitDragHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // For a handle 10 pixels thick this gives 10 / 2 - 1 = 4, the same 4 that relayout subtracts
    // when it places the handle, so the painted line falls exactly on the 1-pixel gap between the
    // sides.
    const int middle = static_cast<int>((m_stacked ? height() : width()) / 2) - 1;
    const QRectF line = m_stacked ? QRectF(0, middle, width(), 1) : QRectF(middle, 0, 1, height());
    paintHairline(p, line, lineColor());
}

void SplitDragHandle::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SplitDragHandle::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void SplitDragHandle::mousePressEvent(QMouseEvent *event)
{
    // An ignored press travels on to the parent widget, and it sets no m_dragStart, which is what
    // the move and release handlers test before doing anything.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Screen positions: the handle itself moves while its split follows the drag.
    m_dragStart = event->globalPosition();
    event->accept();
}

void SplitDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return;
    const QPointF now = event->globalPosition();
    // Translation is measured from the press, while onDrag gets the difference to the last one.
    // Pressed at 100 and moved to 103 and then 108, the translations are 3 and 8 and the steps 3
    // and 5.
    const double translation = m_stacked ? now.y() - m_dragStart->y() : now.x() - m_dragStart->x();
    if (!m_dragging) {
        m_dragging = true;
        m_lastTranslation = 0;
        update();
    }
    const double step = translation - m_lastTranslation;
    m_lastTranslation = translation;
    if (onDrag)
        onDrag(step);
}

void SplitDragHandle::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragStart)
        return;
    m_dragStart.reset();
    m_dragging = false;
    update();
    // Comes last, after the drag fields are cleared, because the callback leads into the store. A
    // click without movement also gets here, so the receiver must cope with an end that had no
    // step before it.
    if (onDragEnd)
        onDragEnd();
}

// ---- SplitContainerView -------------------------------------------------------------------------

SplitContainerView::SplitContainerView(PaneContext &context, const LayoutNode::SplitNode &split, bool stacked,
                                       const QUuid &layoutId, LayoutEnvironment *parentEnvironment,
                                       const Builder &build, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_split(split)
    , m_stacked(stacked)
    , m_layoutId(layoutId)
    , m_parentEnvironment(parentEnvironment)
    , m_environment(LayoutEnvironment::child(parentEnvironment, this))
{
    // A collapsed split drops its inner structure and shows its panels in one flat row. It returns
    // before m_first, m_second and the handle are made, so code that uses those has to rule out
    // this case first, as relayout does.
    if (m_split.isCollapsed) {
        m_environment->setInsideCollapsedGroup(true);
        const LayoutNode node(m_split);
        bool firstPane = true;
        for (const LayoutNode::PanelNode &panel : node.allPanels()) {
            // Makes one divider fewer than panes: m_dividers[i - 1] stands just before m_row[i],
            // which relayout relies on.
            if (!firstPane)
                m_dividers.append(new PaneDivider(context, this));
            firstPane = false;
            m_row.append(build(LayoutNode(panel), m_environment, this));
        }
        return;
    }
    if (m_stacked) {
        QPointer<SplitContainerView> self(this);
        // Has to be installed before the children are built, since a nested stacked split looks
        // for it in its constructor when it chooses between a static divider and a handle.
        m_environment->setForwardSplitDrag([self](double delta) {
            if (!self)
                return;
            self->setDragging(true);
            self->handleDrag(delta);
        });
        m_environment->setForwardSplitDragEnd([self] {
            if (!self)
                return;
            self->handleDragEnd();
            if (self)
                self->setDragging(false);
        });
    }
    if (parentEnvironment != nullptr)
        connect(parentEnvironment, &LayoutEnvironment::changed, this, &SplitContainerView::refreshEnvironment);
    m_first = build(m_split.first.node(), m_environment, this);
    m_second = build(m_split.second.node(), m_environment, this);
    // Decided once: m_split is a copy taken at construction, so a side that becomes minimized
    // later gets the other kind of divider through a new container.
    if (showsStaticDivider()) {
        m_staticDivider = new PaneDivider(context, this);
    } else {
        m_handle = new SplitDragHandle(context, m_stacked, this);
        m_handle->onDrag = [this](double delta) {
            setDragging(true);
            handleDrag(delta);
        };
        m_handle->onDragEnd = [this] {
            // handleDragEnd calls out to the store or a parent split, so the container is checked
            // for being alive before it is touched again.
            QPointer<SplitContainerView> self(this);
            handleDragEnd();
            if (self)
                setDragging(false);
        };
        // The handle reaches 4 pixels into the first side and 5 into the second, and must lie
        // above both to receive the mouse there.
        m_handle->raise();
    }
    refreshEnvironment();
}

// With both sides minimized there is nothing to resize. With just one minimized, a drag makes
// sense only if a split above can take it; otherwise the line is static.
bool SplitContainerView::showsStaticDivider() const
{
    if (!m_stacked)
        return false;
    const bool a = split::isFullyMinimized(m_split.first.node());
    const bool b = split::isFullyMinimized(m_split.second.node());
    const bool forwardable = m_parentEnvironment && m_parentEnvironment->forwardSplitDrag();
    return (a && b) || ((a != b) && !forwardable);
}

bool SplitContainerView::shouldForwardDrag() const
{
    if (!m_stacked)
        return false;
    const bool a = split::isFullyMinimized(m_split.first.node());
    const bool b = split::isFullyMinimized(m_split.second.node());
    return a != b && m_parentEnvironment && m_parentEnvironment->forwardSplitDrag();
}

double SplitContainerView::total() const
{
    return m_stacked ? height() : width();
}

void SplitContainerView::handleDrag(double delta)
{
    if (shouldForwardDrag()) {
        // Remembered so that handleDragEnd reports the end to the parent that got the steps,
        // instead of storing a ratio here.
        m_forwarding = true;
        m_parentEnvironment->forwardSplitDrag()(delta);
        return;
    }
    const split::DragState next = split::dragStep(m_split, m_stacked, total(), delta, m_drag);
    if (next == m_drag)
        return;
    m_drag = next;
    relayout();
}

void SplitContainerView::handleDragEnd()
{
    if (m_forwarding) {
        m_forwarding = false;
        if (m_parentEnvironment && m_parentEnvironment->forwardSplitDragEnd())
            m_parentEnvironment->forwardSplitDragEnd()();
        return;
    }
    // Taken out and cleared before the actions run. A pending collapse wins over a ratio, and a
    // click with no step leaves both empty, so nothing is stored.
    const split::DragState finished = m_drag;
    m_drag = {};
    const PaneActions &actions = m_environment->panelActions();
    // The stored change rebuilds the tree later; this container is drawn from the state until then.
    if (finished.pendingCollapse)
        actions.collapseGroup(m_layoutId, m_split.id, *finished.pendingCollapse);
    else if (finished.localRatio)
        actions.updateLayoutRatio(m_layoutId, m_split.id, *finished.localRatio);
    relayout();
}

void SplitContainerView::setDragging(bool dragging)
{
    // Runs with every drag step; the early return limits the environment update to the start and
    // the end of the drag.
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    refreshEnvironment();
}

// The flag is true while this split or one above it is dragged. Nested containers listen to the
// changed signal and do the same, which carries the flag down the tree.
void SplitContainerView::refreshEnvironment()
{
    const bool above = m_parentEnvironment && m_parentEnvironment->isSplitDragging();
    if (m_environment->isSplitDragging() != (m_dragging || above))
        m_environment->setSplitDragging(m_dragging || above);
}

void SplitContainerView::resizeEvent(QResizeEvent *)
{
    relayout();
}

void SplitContainerView::relayout()
{
    const int w = width();
    const int h = height();
    if (m_split.isCollapsed) {
        const int n = static_cast<int>(m_row.size());
        if (n == 0)
            return;
        // Positions are rounded, not widths, so errors don't add up. For w = 100 and three panes
        // each is 98 / 3 = 32.67: the panes cover 0-33, 34-66 and 67-100, with dividers at 33 and
        // 66.
        const double each = std::max(0.0, (w - (n - 1) * split::handleSize) / n);
        double x = 0;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                m_dividers[i - 1]->setGeometry(qRound(x), 0, 1, std::min(h, int(split::headerHeight)));
                x += split::handleSize;
            }
            const int left = qRound(x);
            x += each;
            m_row[i]->setGeometry(left, 0, qRound(x) - left, h);
        }
        return;
    }
    const auto [first, second] = split::paneSizes(m_split, m_stacked, total(), m_drag.localRatio);
    Q_UNUSED(second);
    // Only the first length is used; the second side takes whatever is left after rounding, so no
    // gap or overlap appears. With h = 301 and a first length of 150.4, a is 150 and the second
    // side gets 150.
    const int a = qRound(first);
    const int line = total() >= 1 ? 1 : 0;
    if (m_stacked) {
        m_first->setGeometry(0, 0, w, a);
        m_second->setGeometry(0, a + line, w, std::max(0, h - a - line));
        if (m_staticDivider)
            m_staticDivider->setGeometry(0, a, w, line);
        if (m_handle)
            m_handle->setGeometry(0, a - 4, w, int(split::hitThickness));
    } else {
        m_first->setGeometry(0, 0, a, h);
        m_second->setGeometry(a + line, 0, std::max(0, w - a - line), h);
        if (m_handle)
            m_handle->setGeometry(a - 4, 0, int(split::hitThickness), h);
    }
}

// ---- SplitLayoutView ----------------------------------------------------------------------------

SplitLayoutView::SplitLayoutView(PaneContext &context, LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_environment(environment)
{
    setAutoFillBackground(false);
    connect(&context.layouts, &LayoutStore::layoutsChanged, this, &SplitLayoutView::scheduleRebuild);
}

SplitLayoutView::~SplitLayoutView() = default;

void SplitLayoutView::showLayout(std::optional<QUuid> layoutId)
{
    // While nothing is shown, the same id is tried again, as the layout may have reached the store
    // since.
    if (m_layoutId == layoutId && m_root != nullptr)
        return;
    m_layoutId = layoutId;
    m_shownTree.reset();
    rebuild();
}

// Several signals in one turn lead to one rebuild. The delay also matters for safety of the
// caller: a drag release reaches the store from inside a container that rebuild may delete.
void SplitLayoutView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void SplitLayoutView::rebuild()
{
    const std::optional<Layout> layout = m_layoutId ? m_context.layouts.layoutWithId(*m_layoutId) : std::nullopt;
    std::optional<LayoutNode> tree;
    if (layout)
        tree = layout->root;
    std::optional<QUuid> fullscreen = m_context.ui.fullscreenPanelId();
    // The fullscreen id is shared by the whole interface and may name a panel of another layout;
    // here it counts only if the panel is in this tree.
    if (fullscreen && !(tree && tree->findPanel(*fullscreen)))
        fullscreen.reset();
    // An unchanged tree leaves the widgets alone, so a signal about another layout doesn't delete
    // a container in the middle of a drag.
    if (m_root != nullptr && tree == m_shownTree && fullscreen == m_shownFullscreen)
        return;
    m_shownTree = tree;
    m_shownFullscreen = fullscreen;
    ++m_builds;

    // Keep the pane views; the splits around them are made anew.
    for (const auto &pane : std::as_const(m_panes)) {
        if (pane) {
            pane->hide();
            // Deleting a widget deletes its children, so panes inside containers are moved out
            // before m_root goes.
            pane->setParent(this);
        }
    }
    delete m_root;
    m_root = nullptr;

    // buildPane moves each view it reuses from m_spare back to m_panes; what remains at the end
    // has no place in the new tree.
    m_spare = std::move(m_panes);
    m_panes.clear();
    if (tree) {
        if (fullscreen)
            m_root = buildPane(*tree->findPanel(*fullscreen), m_environment, this);
        else
            m_root = build(*tree, m_environment, this);
        m_root->setGeometry(rect());
        m_root->show();
    }
    for (const auto &unused : std::as_const(m_spare)) {
        if (unused) {
            unused->hide();
            unused->deleteLater();
        }
    }
    m_spare.clear();
}

PaneView *SplitLayoutView::buildPane(const LayoutNode::PanelNode &panel, LayoutEnvironment *environment,
                                     QWidget *parent)
{
    PaneView *view = m_spare.take(panel.id).data();
    if (view != nullptr) {
        view->setParent(parent);
        view->setEnvironment(environment);
        view->setPanelNode(panel);
    } else {
        view = new PaneView(m_context, panel, *m_layoutId, environment, parent);
    }
    // QWidget::setParent hides the widget, so a reused pane has to be shown again.
    view->show();
    m_panes.insert(panel.id, view);
    return view;
}

QWidget *SplitLayoutView::build(const LayoutNode &node, LayoutEnvironment *environment, QWidget *parent)
{
    if (const auto *panel = node.asPanel())
        return buildPane(*panel, environment, parent);
    const LayoutNode::SplitNode &s = *node.asSplit();
    auto *view = new SplitContainerView(
        m_context, s, s.isStacked(), *m_layoutId, environment,
        [this](const LayoutNode &child, LayoutEnvironment *env, QWidget *p) { return build(child, env, p); }, parent);
    view->show();
    return view;
}

PaneView *SplitLayoutView::panelView(const QUuid &panelId) const
{
    return m_panes.value(panelId).data();
}

QList<SplitContainerView *> SplitLayoutView::containers() const
{
    return findChildren<SplitContainerView *>();
}

// Gives null for an unknown id, and also for a split nested in a collapsed one, which has no
// container of its own.
SplitContainerView *SplitLayoutView::container(const QUuid &splitId) const
{
    for (SplitContainerView *c : containers()) {
        if (c->split().id == splitId)
            return c;
    }
    return nullptr;
}

void SplitLayoutView::resizeEvent(QResizeEvent *)
{
    if (m_root != nullptr)
        m_root->setGeometry(rect());
}

} // namespace bramblet
