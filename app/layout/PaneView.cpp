/*
 * Turns a pane's content and the state of the stores into one child widget, and replaces that
 * widget when the choice changes. Store signals and new panel nodes lead to choose(), which just
 * reads; if its answer equals m_shows the child is kept where it can take the new node, otherwise
 * showContent() builds another. Drops run beside this: enter and move events keep m_targeted,
 * m_zone and the overlay current, and dropEvent() works out the zone afresh before it calls the
 * environment's actions. For ended sessions a timer checks the stores again before the pane is
 * removed.
 */
#include "layout/PaneView.h"

#include "layout/DropZoneOverlay.h"
#include "layout/EmptyPaneView.h"
#include "layout/PaneContentView.h"
#include "layout/PaneContext.h"
#include "layout/PaneDragData.h"
#include "layout/PaneOperations.h"
#include "layout/ServicePaneView.h"
#include "model/Json.h"
#include "state/LayoutStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "ui/LayoutEnvironment.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>

namespace bramblet {

PaneView::PaneView(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                   LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_panel(panel)
    , m_layoutId(layoutId)
    , m_overlay(new DropZoneOverlay(this))
{
    m_overlay->hide();
    // There is no content yet, so this just stores the environment and sets whether drops are
    // accepted. It has to come before refresh(), which passes m_environment to the widget it
    // builds.
    setEnvironment(environment);
    connect(&context.services, &ServiceRunStore::viewModelsChanged, this, &PaneView::refresh);
    // The load selects the view before it restores the sessions its panes show: a pane made then
    // looks again once the load is through, so a restored agent or tab gets its real pane.
    connect(&context.workspaces, &WorkspaceStore::loadFlagsChanged, this, &PaneView::refresh);
    refresh();
}

void PaneView::setEnvironment(LayoutEnvironment *environment)
{
    // Without this the previous environment would go on driving applyActivity(). On the first call
    // the connection is still empty and the disconnect does nothing.
    disconnect(m_environmentConnection);
    m_environment = environment;
    if (environment != nullptr)
        m_environmentConnection = connect(environment, &LayoutEnvironment::changed, this, &PaneView::applyActivity);
    if (auto *service = qobject_cast<ServicePaneView *>(m_content))
        service->setEnvironment(environment);
    else if (auto *empty = qobject_cast<EmptyPaneView *>(m_content))
        empty->setEnvironment(environment);
    else if (auto *content = dynamic_cast<PaneContentView *>(m_content))
        content->takeEnvironment(environment);
    else if (m_content != nullptr)
        showContent(m_shows); // stand-ins read the environment once
    applyActivity();
}

void PaneView::applyActivity()
{
    // A pane without an environment counts as active and takes drops.
    const bool active = !m_environment || m_environment->isLayoutActive();
    setAcceptDrops(active);
    // If the layout goes inactive in the middle of a drag, the overlay is taken down here rather
    // than waiting for a leave event.
    if (!active && m_targeted)
        setTargeted(false);
}

void PaneView::setPanelNode(const LayoutNode::PanelNode &panel)
{
    // Compared before m_panel is overwritten, while choose() below must run after it, because it
    // reads the new node.
    const bool sameContent = panel.content == m_panel.content;
    m_panel = panel;
    // Equal content is not enough to keep the widget: its session or view model may have gone
    // since, and then choose() gives another answer.
    if (sameContent && choose() == m_shows) {
        if (auto *service = qobject_cast<ServicePaneView *>(m_content))
            service->setPanelNode(panel);
        else if (auto *empty = qobject_cast<EmptyPaneView *>(m_content))
            empty->setPanelNode(panel);
        else if (auto *content = dynamic_cast<PaneContentView *>(m_content); !content || !content->takePanelNode(panel))
            showContent(m_shows);
        return;
    }
    refresh();
}

PaneView::Shows PaneView::choose() const
{
    // Being detached wins over the content, so a detached pane shows the placeholder even if its
    // session has ended.
    if (m_context.isPanelDetached(m_panel.id))
        return Shows::detached;
    const SessionStorePort &sessions = *m_context.neighbours.sessions;
    if (const auto *service = m_panel.content.asProject())
        return m_context.services.viewModel(service->id) != nullptr ? Shows::service : Shows::empty;
    if (const auto *agent = m_panel.content.asAgent())
        return sessions.agentSessions.contains(agent->id) ? Shows::agent : Shows::agentEnded;
    // With tabs A and B and A active: A alive gives browser, A gone but B alive gives
    // switchingTab, both gone gives browserEnded.
    if (const auto *browser = m_panel.content.asBrowser()) {
        if (sessions.browserSessions.contains(browser->activeTabId))
            return Shows::browser;
        for (const QUuid &tab : browser->tabs) {
            if (sessions.browserSessions.contains(tab))
                return Shows::switchingTab;
        }
        return Shows::browserEnded;
    }
    // Content that is neither a service, an agent nor a browser ends up here.
    return Shows::device;
}

void PaneView::refresh()
{
    const Shows shows = choose();
    // m_shows starts as empty before anything is built, so the null check is what makes the first
    // refresh() create a widget. Afterwards an unchanged choice keeps the widget, so the frequent
    // store signals do not rebuild the pane.
    if (shows == m_shows && m_content != nullptr) {
        if (auto *service = qobject_cast<ServicePaneView *>(m_content)) {
            service->setPanelNode(m_panel);
        } else if (auto *content = dynamic_cast<PaneContentView *>(m_content)) {
            if (!content->takePanelNode(m_panel))
                showContent(shows);
        }
        return;
    }
    showContent(shows);
}

QString PaneView::identifier() const
{
    switch (m_shows) {
    case Shows::service:
        return QStringLiteral("pane.service");
    case Shows::empty:
        return QStringLiteral("pane.empty");
    case Shows::agent:
    case Shows::agentEnded:
        return QStringLiteral("pane.agent");
    case Shows::browser:
    case Shows::browserEnded:
    case Shows::switchingTab:
        return QStringLiteral("pane.browser");
    case Shows::device:
        return QStringLiteral("pane.device");
    case Shows::detached:
        break;
    }
    return {};
}

void PaneView::showContent(Shows shows)
{
    if (m_content != nullptr) {
        // Later: a signal of the old content may be what brought us here.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    // Set before the switch, since identifier() reads it further down to name the pane.
    m_shows = shows;
    const QUuid panelId = m_panel.id;
    // The callbacks below can run after the environment is gone. The guarded pointer turns null
    // then, and they do nothing.
    QPointer<LayoutEnvironment> env = m_environment;
    switch (shows) {
    case Shows::service:
        m_content = new ServicePaneView(m_context, m_context.services.viewModel(m_panel.content.asProject()->id),
                                        m_panel, m_layoutId, m_environment, this);
        break;
    case Shows::empty:
        m_content = new EmptyPaneView(m_context, m_panel, m_layoutId, m_environment, this);
        break;
    case Shows::agent:
    case Shows::browser:
    case Shows::device:
        if (m_context.contentFactory)
            m_content = m_context.contentFactory(m_panel, m_layoutId, m_context, m_environment, this);
        if (m_content == nullptr)
            m_content = new PaneStandIn(m_context, m_panel, m_layoutId, m_environment, this);
        break;
    case Shows::detached:
        m_content = new PanePlaceholder(
            m_context, QStringLiteral("rectangle.portrait.and.arrow.right"),
            QStringLiteral("Detached to floating window"), QStringLiteral("Reattach"),
            [env, panelId] {
                if (env)
                    env->panelActions().reattachPanel(panelId);
            },
            this);
        break;
    case Shows::agentEnded:
        m_content = new PanePlaceholder(m_context, QStringLiteral("bubble.left.and.bubble.right"),
                                        QStringLiteral("Agent session ended"), {}, {}, this);
        removeEndedSessionPanel();
        break;
    case Shows::browserEnded:
        m_content = new PanePlaceholder(m_context, QStringLiteral("globe"), QStringLiteral("Browser session ended"), {},
                                        {}, this);
        removeEndedSessionPanel();
        break;
    // A blank widget bridges the moment until the first living tab, in tab order, is made active.
    // The activation waits for the next event loop turn so that it cannot come back into this
    // function before the new content is set up, and it is dropped if this view is destroyed
    // first.
    case Shows::switchingTab: {
        m_content = new QWidget(this);
        const SessionStorePort &sessions = *m_context.neighbours.sessions;
        for (const QUuid &tab : m_panel.content.asBrowser()->tabs) {
            if (sessions.browserSessions.contains(tab)) {
                const QUuid layoutId = m_layoutId;
                QTimer::singleShot(0, this, [env, layoutId, panelId, tab] {
                    if (env)
                        env->panelActions().activateBrowserTab(layoutId, panelId, tab);
                });
                break;
            }
        }
        break;
    }
    }
    setObjectName(identifier());
    setAccessibleName(identifier());
    m_content->setGeometry(rect());
    m_content->show();
    // A new child is stacked on top of its siblings, so the overlay has to be lifted above it
    // again.
    m_overlay->raise();
}

// Schedules a later check rather than removing the pane now. The timer hangs on the workspace
// store and captures ids instead of this view, so rebuilding the view does not cancel it.
void PaneView::removeEndedSessionPanel()
{
    WorkspaceStore *workspaces = &m_context.workspaces;
    PaneContext *context = &m_context;
    const QUuid layoutId = m_layoutId;
    const QUuid panelId = m_panel.id;
    QPointer<LayoutEnvironment> env = m_environment;
    // Not tied to this view: it runs to its end and reads the stores afresh then.
    QTimer::singleShot(m_context.deadPaneDelayMs, workspaces, [workspaces, context, env, layoutId, panelId] {
        // Sessions are restored during the start-up load: until it completes, a missing session
        // may be one that has not come back yet.
        if (!workspaces->hasCompletedInitialLoad())
            return;
        // The layout or the pane may have been removed during the delay, or the pane given other
        // content, so both are looked up again by id.
        const std::optional<Layout> layout = context->layouts.layoutWithId(layoutId);
        if (!layout)
            return;
        const std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(panelId);
        if (!panel)
            return;
        const SessionStorePort &sessions = *context->neighbours.sessions;
        // Stays false for content that is neither an agent nor a browser, so a pane that changed
        // kind meanwhile is kept. A browser without tabs counts as dead, since none_of is true for
        // an empty list.
        bool dead = false;
        if (const auto *agent = panel->content.asAgent()) {
            dead = !sessions.agentSessions.contains(agent->id);
        } else if (const auto *browser = panel->content.asBrowser()) {
            dead = std::none_of(browser->tabs.cbegin(), browser->tabs.cend(),
                                [&](const QUuid &tab) { return sessions.browserSessions.contains(tab); });
        }
        if (!dead)
            return;
        if (env)
            env->panelActions().removePanel(layoutId, panelId);
        else
            context->operations.removePanel(layoutId, panelId);
    });
}

void PaneView::resizeEvent(QResizeEvent *)
{
    // A resize can arrive before any content exists; the overlay is there from the constructor on.
    if (m_content)
        m_content->setGeometry(rect());
    m_overlay->setGeometry(rect());
}

// ---- drops ------------------------------------------------------------------------------------------

bool PaneView::validateDrop(const QMimeData *mime)
{
    if (mime == nullptr)
        return false;
    // Dragged files may carry text as well, so they are refused before the text test below could
    // accept them.
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return false;
    }
    // Any text passes at this stage. Whether it is a service id is found out in dropEvent().
    return PaneDragData::matchingFormat(mime).has_value() || mime->hasText();
}

std::optional<DropZone> PaneView::dropZone(QPointF point) const
{
    const DropZone zone = split::dropZoneForLocation(point, size(), 0.25);
    const QSet<QUuid> group = m_context.operations.draggedPaneGroup(m_layoutId);
    // With A and B dragged as a group, A and B themselves offer no zone, and another pane C offers
    // its edges but not its centre, as a swap exchanges just two panes.
    if (!group.isEmpty() && (group.contains(m_panel.id) || zone == DropZone::center))
        return std::nullopt;
    return zone;
}

void PaneView::updateZone(QPointF point)
{
    const std::optional<DropZone> zone = dropZone(point);
    if (zone == m_zone)
        return;
    m_zone = zone;
    m_overlay->setActiveZone(zone);
}

void PaneView::setTargeted(bool targeted)
{
    m_targeted = targeted;
    if (!targeted) {
        // Clearing the zone matters for the next drag: updateZone() skips equal zones, so a
        // leftover one would never reach the overlay again.
        m_zone.reset();
        m_overlay->setActiveZone(std::nullopt);
    }
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(targeted);
    m_overlay->raise();
}

void PaneView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!validateDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    setTargeted(true);
    updateZone(event->position());
    // Accepted even when the first point has no zone, because Qt sends no move events to a widget
    // that refused the enter. dragMoveEvent() then decides point by point.
    event->acceptProposedAction();
}

void PaneView::dragMoveEvent(QDragMoveEvent *event)
{
    updateZone(event->position());
    if (m_zone) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PaneView::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void PaneView::dropEvent(QDropEvent *event)
{
    // This clears m_zone, which is why the zone is computed again from the event's position below.
    setTargeted(false);
    const PaneActions actions = m_environment ? m_environment->panelActions() : PaneActions{};
    // PaneInterfaceState clears the dragged pane one event loop turn later, so dropZone() can
    // still see the group after this call.
    actions.endPanelDrag();
    const std::optional<DropZone> zone = dropZone(event->position());
    if (!zone) {
        event->ignore();
        return;
    }
    const QMimeData *mime = event->mimeData();
    const QUuid layoutId = m_layoutId;
    // The callbacks below work on copies of the ids, the node and the actions, so they do not
    // depend on this view still existing.
    const LayoutNode::PanelNode target = m_panel;
    // Pane data is tried first, so a drag that also carries text is not read as a service id.
    if (PaneDragData::matchingFormat(mime)) {
        PaneDragData::load(mime, [actions, layoutId, target, zone](const PaneDragData &data) {
            if (data.panelId == target.id)
                return;
            // Mind the argument order: the swap names this pane first, the move names the dragged
            // pane first.
            if (*zone == DropZone::center)
                actions.swapPanels(layoutId, target.id, data.panelId);
            else
                actions.movePanel(layoutId, data.panelId, target.id, *zone);
        });
        event->acceptProposedAction();
        return;
    }
    if (mime->hasText()) {
        const std::optional<QUuid> serviceId = json::parseUuid(mime->text());
        // Accepted before the id is checked, so text that is no UUID is swallowed without effect.
        event->acceptProposedAction();
        if (!serviceId)
            return;
        // The timer has no context object, so the split still happens if this view is gone by
        // then. Dropping a service on the pane that already shows it does nothing.
        QTimer::singleShot(0, [actions, layoutId, target, zone, id = *serviceId] {
            if (const auto *shown = target.content.asProject(); shown && shown->id == id)
                return;
            actions.splitPanel(layoutId, target.id, id, *zone);
        });
        return;
    }
    event->ignore();
}

} // namespace bramblet
