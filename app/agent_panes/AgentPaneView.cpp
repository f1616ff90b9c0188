/*
 * Drives one agent pane: it turns the stores' state for the session in m_sessionId into a header,
 * banners, covers, overlays and the inputs of the terminal portal. Store, environment and
 * panel-state signals mostly lead to refresh(), which recomputes everything from the current
 * state, so no handler has to know what changed. The small query methods (banners(), covers(),
 * pasteHint() and the shows… ones) decide what should be visible, and the update methods bring the
 * widgets in line with them. User actions go the other way, into the stores, the terminal manager
 * or the environment's PaneActions, and come back as signals.
 */
#include "agent_panes/AgentPaneView.h"

#include "agent_panes/AgentFileDropOverlay.h"
#include "agent_panes/AgentPaneStandIns.h"
#include "agent_panes/AgentTerminalPortal.h"
#include "agent_panes/StateBindings.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "agents/SessionStore.h"
#include "layout/PaneContext.h"
#include "model/EnumText.h"
#include "state/LayoutStore.h"
#include "state/MemoryNoticeStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "terminal/view/TerminalFind.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

// The names in the pieces' object names ("agentBanner.launchError", "agentCover.exited").
EnumNames<AgentPaneBanner> enumNames(AgentPaneBanner)
{
    // Static storage keeps the table alive after the function returns. An enumerator added to
    // AgentPaneBanner needs a row here, since the name also starts the key that updateBanners()
    // compares.
    static constexpr EnumName<AgentPaneBanner> names[] = {{AgentPaneBanner::launchError, "launchError"},
                                                          {AgentPaneBanner::memoryGrowth, "memoryGrowth"},
                                                          {AgentPaneBanner::performance, "performance"}};
    return names;
}

EnumNames<AgentPaneCover> enumNames(AgentPaneCover)
{
    // A new kind of cover needs a row here as well, because makeCover() builds the object name
    // from this text.
    static constexpr EnumName<AgentPaneCover> names[] = {{AgentPaneCover::starting, "starting"},
                                                         {AgentPaneCover::settling, "settling"},
                                                         {AgentPaneCover::exited, "exited"},
                                                         {AgentPaneCover::suspended, "suspended"}};
    return names;
}

QString agentPaneBannerName(AgentPaneBanner banner)
{
    return enumText(banner);
}

QString agentPaneCoverName(AgentPaneCover cover)
{
    return enumText(cover);
}

namespace {

// A 1-pixel line in the theme's hairline colour.
class PaneHairline : public QWidget {
public:
    // The height is fixed at one pixel and the width comes from the layout. The theme is kept by
    // reference and read at each paint, so it has to outlive the line.
    PaneHairline(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintHairline(p, QRectF(0, 0, width(), 1), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

// Covers the terminal while a pane is dragged: the agent symbol on the pane colour.
class PaneDragPlaceholder : public ThemeFill {
public:
    // The fill colour is handed over as a function of the theme, not as a colour, so it can be
    // asked for again after the theme changes.
    PaneDragPlaceholder(Theme &theme, QWidget *parent)
        : ThemeFill(
              theme, [](const Theme &t) { return t.pane(); }, false, parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("agentPaneDragPlaceholder"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints the background first; painted after the symbol, it would cover it.
        ThemeFill::paintEvent(event);
        QPainter p(this);
        const int side = SymbolIcon::sideForPointSize(24);
        // Centres a square of the symbol's side. With a side of 30 in an area of 400 by 200, the
        // top left corner lands at 185, 85. Dividing by 2.0 keeps the half pixel when the
        // difference is odd.
        const QRectF icon((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        SymbolIcon::paint(p, icon, QStringLiteral("bubble.left.and.bubble.right"),
                          withOpacity(m_theme.textSecondary(), 0.4));
    }

private:
    Theme &m_theme;
};

} // namespace

// The stacked layers of the terminal area. Every layer fills the area except the scroll-to-bottom
// button, which sits in the bottom trailing corner 12 pixels in.
class AgentPaneView::TerminalStack : public ThemeFill {
public:
    TerminalStack(Theme &theme, QWidget *parent)
        : ThemeFill(
              theme, [](const Theme &t) { return t.pane(); }, false, parent)
    {
        setObjectName(QStringLiteral("agentTerminalArea"));
    }

    // These two pointers only mark which children place() treats specially; the widgets belong to
    // the stack as ordinary Qt children. While a pointer is still null, its widget would be laid
    // out like any full-size layer.
    QWidget *cornerButton = nullptr;
    FindBar *findBar = nullptr;

    // Sets the geometry of every child widget by hand, as the stack has no layout. It runs on each
    // resize, and has to be called again after a layer is added, because a new child gets no
    // geometry by itself. Hidden children are placed too, so they are already right when shown.
    void place()
    {
        for (QObject *object : children()) {
            auto *child = qobject_cast<QWidget *>(object);
            // Children that are not widgets have no geometry, and a child that is a window of its
            // own, such as a popup, positions itself.
            if (child == nullptr || child->isWindow())
                continue;
            if (child == findBar) {
                child->setGeometry(findBar->placement(size()));
            } else if (child == cornerButton) {
                // Measures from the bottom right corner. In an area of 800 by 600, a button with a
                // size hint of 32 by 32 goes to x = 800 - 12 - 32 = 756 and y = 600 - 12 - 32 =
                // 556.
                const QSize size = child->sizeHint();
                child->setGeometry(width() - 12 - size.width(), height() - 12 - size.height(), size.width(),
                                   size.height());
            } else {
                child->setGeometry(rect());
            }
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
};

// Builds the fixed widgets first, then connects the signals, and calls setEnvironment() last. A
// null parts pointer is replaced by an empty AgentPaneParts, so the rest of the class can read
// m_parts without a null check and only has to test the single functions in it.
AgentPaneView::AgentPaneView(PaneContext &context, std::shared_ptr<AgentPaneServices> services,
                             std::shared_ptr<const AgentPaneParts> parts, const LayoutNode::PanelNode &panel,
                             const QUuid &layoutId, LayoutEnvironment *environment, QWidget *parent)
    : ThemeFill(
          context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(context)
    , m_services(std::move(services))
    , m_parts(parts ? std::move(parts) : std::make_shared<const AgentPaneParts>())
    , m_panel(panel)
    , m_layoutId(layoutId)
{
    setObjectName(QStringLiteral("agentPanelView"));
    // A panel whose content is not an agent leaves m_sessionId at its default value.
    if (const auto *agent = panel.content.asAgent())
        m_sessionId = agent->id;
    Theme &theme = context.theme;

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_hairline = new PaneHairline(theme, this);
    // Holds the banners and the terminal area together, so that folding the pane can hide both
    // with one call.
    m_main = new QWidget(this);
    auto *mainColumn = new QVBoxLayout(m_main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);
    auto *bannerHost = new QWidget(m_main);
    m_bannerColumn = new QVBoxLayout(bannerHost);
    m_bannerColumn->setContentsMargins(0, 0, 0, 0);
    m_bannerColumn->setSpacing(0);
    mainColumn->addWidget(bannerHost);

    m_area = new TerminalStack(theme, m_main);
    mainColumn->addWidget(m_area, 1);
    m_portal = new AgentTerminalPortal(m_services->terminals, &m_services->sessions, m_area);
    m_portal->wakeSuppressedUntil = m_parts->wakeSuppressedUntil;
    m_scrollButton = agentpanes::makeScrollToBottomButton(
        theme, [this] { scrollToBottom(); }, m_area);
    // Set before the first place(), which would otherwise stretch the button over the whole
    // terminal area.
    m_area->cornerButton = m_scrollButton;
    m_placeholder = new PaneDragPlaceholder(theme, m_area);
    m_findBar = new FindBar(theme, QStringLiteral("Find in terminal"), m_area);
    m_findBar->hide();
    m_area->findBar = m_findBar;
    m_find = new Gossamvex::TerminalFind(*m_findBar, this);
    connect(m_findBar, &FindBar::closeRequested, this, &AgentPaneView::closeFind);

    // With no earlier header, this inserts one at index 0 of the still empty column; the hairline
    // and the main part are then added below it.
    rebuildHeader();
    m_column->addWidget(m_hairline);
    m_column->addWidget(m_main, 1);

    // A new screenshot target can only change the paste hint, so updating the overlays is enough
    // and the full refresh is skipped.
    if (m_parts->onScreenshotTargetChanged)
        m_parts->onScreenshotTargetChanged(this, [this] { updateOverlays(); });
    SessionStore *store = &m_services->sessions;
    connect(store, &SessionStore::changed, this, [this](SessionStore::Field field) {
        using F = SessionStore::Field;
        // Only the fields this pane reads lead to a refresh; other changes in the store are
        // ignored here.
        if (field == F::agentSessions || field == F::exitedAgentSessions || field == F::latestAgentLaunchDiagnostics ||
            field == F::unreadAgentSessionIds || field == F::suspendedAgentSessionIds)
            refresh();
    });
    connect(&context.ui, &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        using F = PanelUIStore::Field;
        if (field == F::panelDrag || field == F::panelHostRefreshEpoch || field == F::selectedPanelIds)
            refresh();
    });
    connect(&context.layouts, &LayoutStore::layoutsChanged, this, &AgentPaneView::refresh);
    connect(&selectionStoreOf(context.state), &SelectionStore::selectedLayoutIdChanged, this, &AgentPaneView::refresh);
    // A memory sample or a dismissal changes the memory banner.
    connect(&memoryNoticeStoreOf(context.state), &MemoryNoticeStore::memoryGrowthChanged, this,
            &AgentPaneView::refresh);
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    // A terminal made again is attached at once; an ended terminal takes its pane state along, so
    // the pane follows the session's next one.
    const auto sameSession = [this](const QUuid &id) {
        // Compares with m_sessionId at the time of the signal, so the check still holds after
        // setPanelNode() has moved the pane to another session.
        if (id == m_sessionId)
            refresh();
    };
    connect(m_services->terminals, &AgentTerminalManager::terminalCreated, this, sameSession);
    connect(m_services->terminals, &AgentTerminalManager::terminalDestroyed, this, sameSession);
    // Has to stay last: it ends in refresh(), which uses the portal, the find bar, the scroll
    // button and the placeholder made above.
    setEnvironment(environment);
}

AgentPaneView::~AgentPaneView() = default;

// Points the search at the session's current terminal view, then opens the bar. The closing
// updateOverlays() raises the bar above the covers, since it does so only while the bar is
// visible.
void AgentPaneView::showFind()
{
    m_find->setView(terminals().terminalView(m_sessionId));
    m_area->place();
    m_findBar->activate();
    updateOverlays();
}

void AgentPaneView::findNext()
{
    // With the bar closed, the first call only opens it; the next one moves to a match.
    // findPrevious() works the same way.
    if (!m_findBar->isVisible()) {
        showFind();
        return;
    }
    m_find->findNext();
}

void AgentPaneView::findPrevious()
{
    if (!m_findBar->isVisible()) {
        showFind();
        return;
    }
    m_find->findPrevious();
}

void AgentPaneView::closeFind()
{
    // Asked before the bar is hidden, because hiding a widget takes the focus from it. Focus goes
    // to the terminal only if it was in the bar, so closing the bar does not pull it away from
    // another widget.
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    m_findBar->field()->clear();
    m_find->clear();
    m_find->setView(nullptr);
    m_findBar->hide();
    if (hadFocus)
        terminals().focusTerminal(m_sessionId);
}

LayoutEnvironment *AgentPaneView::environment() const
{
    return m_environment;
}

QWidget *AgentPaneView::terminalArea() const
{
    return m_area;
}

// Looks the session up again on each call instead of keeping a copy, so callers see the current
// record, or nothing when the store has none for this id.
std::optional<AgentSession> AgentPaneView::session() const
{
    return m_services->sessions.session(m_sessionId);
}

SessionPanelState &AgentPaneView::panelState() const
{
    return terminals().panelState(m_sessionId);
}

void AgentPaneView::setPanelNode(const LayoutNode::PanelNode &panel)
{
    // Compared before m_panel is overwritten; afterwards the old value is gone. The header is
    // rebuilt only when the minimized flag flips, while everything else is left to refresh().
    const bool minimizedChanged = panel.isMinimized != m_panel.isMinimized;
    m_panel = panel;
    if (const auto *agent = panel.content.asAgent())
        m_sessionId = agent->id;
    if (minimizedChanged)
        rebuildHeader();
    refresh();
}

// Lets a caller reuse this pane for a new version of its node. It succeeds only if the node shows
// the same session; on false nothing in the pane has changed.
bool AgentPaneView::takePanelNode(const LayoutNode::PanelNode &panel)
{
    const auto *agent = panel.content.asAgent();
    if (agent == nullptr || agent->id != m_sessionId)
        return false;
    setPanelNode(panel);
    return true;
}

void AgentPaneView::setEnvironment(LayoutEnvironment *environment)
{
    // Drops the link to the previous environment first, or its changes would go on refreshing this
    // pane. Disconnecting a connection that was never made or is already gone does nothing.
    disconnect(m_environmentConnection);
    m_environment = environment;
    if (environment != nullptr)
        m_environmentConnection = connect(environment, &LayoutEnvironment::changed, this, &AgentPaneView::refresh);
    refresh();
}

bool AgentPaneView::isExited() const
{
    return m_services->sessions.exitedAgentSessions().contains(m_sessionId);
}

bool AgentPaneView::isUnread() const
{
    return m_services->sessions.unreadAgentSessionIds().contains(m_sessionId);
}

bool AgentPaneView::isSuspended() const
{
    return m_services->sessions.suspendedAgentSessionIds().contains(m_sessionId);
}

// A pane is folded either by itself or through a collapsed group around it. Without an environment
// only its own minimized flag counts.
bool AgentPaneView::isFolded() const
{
    return isMinimized() || (m_environment && m_environment->isInsideCollapsedGroup());
}

bool AgentPaneView::isSplitDragging() const
{
    return m_environment && m_environment->isSplitDragging();
}

bool AgentPaneView::isLayoutActive() const
{
    // A pane without an environment counts as active, unlike isSplitDragging(), where a missing
    // environment means no.
    return !m_environment || m_environment->isLayoutActive();
}

std::optional<AgentLaunchDiagnostic> AgentPaneView::launchDiagnostic() const
{
    const auto &diagnostics = m_services->sessions.latestAgentLaunchDiagnostics();
    const auto it = diagnostics.find(m_sessionId);
    return it == diagnostics.end() ? std::nullopt : std::optional(*it);
}

std::optional<MemoryGrowth> AgentPaneView::memoryNotice() const
{
    return m_services->memory.notice ? m_services->memory.notice(m_sessionId) : std::nullopt;
}

const HarnessRegistry &AgentPaneView::registry() const
{
    // A registry given with the services takes precedence over the one the session store carries.
    return m_services->registry ? *m_services->registry : m_services->sessions.registry();
}

// Prefers the session's own title and falls back to the display name of its agent type. The result
// is empty when the session is not in the store.
QString AgentPaneView::displayName() const
{
    const auto stored = session();
    if (!stored)
        return {};
    if (const auto title = stored->resolvedTitle())
        return *title;
    return AgentTypeInfo::displayName(stored->agentType, registry());
}

// Uses the colour from the agent type's definition. A missing session, a missing definition, no
// colour in it or a hex text that does not parse all end at the same neutral grey, so the result
// is always usable.
QColor AgentPaneView::harnessTint() const
{
    const auto stored = session();
    if (stored) {
        const auto definition = registry().definition(stored->agentType.id());
        if (definition && definition->color) {
            const QColor tint = Theme::colorFromHex(*definition->color);
            if (tint.isValid())
                return tint;
        }
    }
    return m_context.theme.fixed(FixedColor::neutralGrey);
}

std::optional<Project> AgentPaneView::sessionProject() const
{
    const auto stored = session();
    if (!stored)
        return std::nullopt;
    return projectOfAgentSession(m_context.state, *stored);
}

std::optional<Project> AgentPaneView::repositoryProject() const
{
    const auto project = sessionProject();
    // Without an isRepositoryProject function no project counts as a repository, which also takes
    // the worktree and review entries out of the context menu.
    if (!project || !m_services->worktrees.isRepositoryProject || !m_services->worktrees.isRepositoryProject(*project))
        return std::nullopt;
    return project;
}

QString AgentPaneView::sessionFolder() const
{
    const auto stored = session();
    // A folder the session has moved to wins over the one it was started in.
    return stored ? stored->movedDirectory.value_or(stored->workingDirectory) : QString();
}

void AgentPaneView::setEditing(bool editing)
{
    // Returning on an equal value keeps changed() for real changes, and lets a listener write the
    // same value back without starting a loop.
    if (m_isEditing == editing)
        return;
    m_isEditing = editing;
    emit changed();
}

void AgentPaneView::setEditingName(const QString &name)
{
    if (m_editingName == name)
        return;
    m_editingName = name;
    emit changed();
}

// Changes only the paste hint, so it updates the overlays directly. updateOverlays() may call back
// into this method, and the equality check ends that recursion.
void AgentPaneView::setFileDropTargeted(bool targeted)
{
    if (m_isFileDropTargeted == targeted)
        return;
    m_isFileDropTargeted = targeted;
    updateOverlays();
}

// Decides which banners are due, in their order from top to bottom. A folded pane has none. A
// launch error stays for an exited session, while the memory and performance banners need one that
// has not exited.
QList<AgentPaneBanner> AgentPaneView::banners() const
{
    QList<AgentPaneBanner> shown;
    if (isFolded())
        return shown;
    if (launchDiagnostic())
        shown << AgentPaneBanner::launchError;
    if (!isExited() && memoryNotice())
        shown << AgentPaneBanner::memoryGrowth;
    if (!isExited() && panelState().healthSnapshot().indicatorKind == AgentSessionHealthIndicatorKind::banner)
        shown << AgentPaneBanner::performance;
    return shown;
}

// Lists the covers from bottom to top, because updateOverlays() raises them in this order. Several
// can apply at once: an exited session that is also suspended gets both, with the suspended cover
// on top.
QList<AgentPaneCover> AgentPaneView::covers() const
{
    QList<AgentPaneCover> shown;
    const SessionPanelState &state = panelState();
    const bool exited = isExited();
    if (state.isStarting() && !exited)
        shown << AgentPaneCover::starting;
    if (state.isSettling())
        shown << AgentPaneCover::settling;
    if (exited)
        shown << AgentPaneCover::exited;
    if (isSuspended())
        shown << AgentPaneCover::suspended;
    return shown;
}

// A file being dragged over the pane takes precedence over a waiting screenshot, so at most one
// hint is shown.
std::optional<QString> AgentPaneView::pasteHint() const
{
    if (m_isFileDropTargeted)
        return QStringLiteral("Drop files or images to paste paths");
    if (m_parts->screenshotTarget && m_parts->screenshotTarget() == std::optional(m_sessionId))
        return QStringLiteral("Paste the screenshot path here");
    return std::nullopt;
}

bool AgentPaneView::showsScrollToBottom() const
{
    return panelState().isDetached() && !isExited();
}

bool AgentPaneView::showsDragPlaceholder() const
{
    return m_context.ui.isPanelDragActive();
}

bool AgentPaneView::showsFileDropLayer() const
{
    return isLayoutActive() && !m_context.ui.isPanelDragActive();
}

// Hovering makes this pane's session the active one. Nothing happens during a split drag or in an
// inactive layout, where the pointer passes over panes without choosing them.
void AgentPaneView::handleHover(bool inside)
{
    if (isSplitDragging() || !isLayoutActive())
        return;
    if (m_isHovered != inside) {
        m_isHovered = inside;
        emit changed();
    }
    // Leaving only ends the hover state; the session stays active until something else is chosen.
    if (!inside || !m_environment)
        return;
    const PaneActions &actions = m_environment->paneActions();
    actions.setActiveAgentSessionId(m_sessionId);
    // Clears the active project and browser session, so that the agent session is the only active
    // item of the three.
    actions.setActiveProjectId(std::nullopt);
    actions.setActiveBrowserSessionId(std::nullopt);
}

namespace {

// Takes the session's launch diagnostic away (the banner goes at once).
void removeDiagnostic(SessionStore &store, const QUuid &id)
{
    store.removeLaunchDiagnostic(id);
}

} // namespace

// Removes the old diagnostic first, even when no environment is there to launch with. An exited
// session is started; one that has not exited is restarted.
void AgentPaneView::retryLaunch()
{
    removeDiagnostic(m_services->sessions, m_sessionId);
    if (!m_environment)
        return;
    if (isExited())
        m_environment->paneActions().startAgentSession(m_sessionId);
    else
        m_environment->paneActions().restartAgentSession(m_sessionId);
}

void AgentPaneView::startFresh()
{
    removeDiagnostic(m_services->sessions, m_sessionId);
    // An exited session is started afresh in place through the store, which works without an
    // environment. Otherwise the session is left running and a new one is requested beside it,
    // which needs the environment's actions.
    if (isExited()) {
        m_services->sessions.startFreshAgentSession(m_sessionId, std::nullopt, AgentStartOrigin::user);
        completeAgentGuideTask(m_context.state, m_sessionId);
    } else if (m_environment) {
        m_environment->paneActions().newAgentSession(m_sessionId);
    }
}

void AgentPaneView::copyLaunchError()
{
    const auto diagnostic = launchDiagnostic();
    if (!diagnostic)
        return;
    const QString text = diagnostic->reportText(registry());
    if (m_parts->copyText)
        m_parts->copyText(text);
    else
        QApplication::clipboard()->setText(text);
}

void AgentPaneView::dismissLaunchError()
{
    removeDiagnostic(m_services->sessions, m_sessionId);
}

void AgentPaneView::snoozePerformanceWarning(double seconds)
{
    terminals().snoozeHealthWarning(m_sessionId, seconds);
}

void AgentPaneView::openProcessManager()
{
    if (m_services->openProcessManager)
        m_services->openProcessManager();
    else
        m_context.ui.setProcessManagerVisible(true);
}

// Reads the project and the session again instead of relying on the menu's earlier check, as
// either may have gone while the menu was open.
void AgentPaneView::requestNewWorktree()
{
    const auto project = repositoryProject();
    const auto stored = session();
    if (!project || !stored)
        return;
    m_context.ui.setWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{*project, stored->agentType}});
}

void AgentPaneView::reviewChanges()
{
    const auto project = repositoryProject();
    if (!project || !m_services->worktrees.openChangesReview)
        return;
    const QString folder = sessionFolder();
    std::optional<GitWorktree> worktree;
    if (m_services->worktrees.worktreeContaining)
        worktree = m_services->worktrees.worktreeContaining(folder, *project);
    // The title is the worktree's branch, or the first seven characters of its head when it has no
    // branch: a head of "3f9c2ab71d" gives "3f9c2ab". If no worktree contains the folder, the
    // project's name is used.
    const QString title = worktree ? worktree->branch.value_or(worktree->head.left(7)) : project->name;
    m_services->worktrees.openChangesReview(folder, title);
}

void AgentPaneView::beginRename()
{
    // The name is set before editing is switched on, so listeners that react to the start of
    // editing already find the text to edit. renameRequested() is sent even if editing was on
    // already.
    setEditingName(displayName());
    setEditing(true);
    emit renameRequested();
}

void AgentPaneView::scrollToBottom()
{
    terminals().setFollowMode(m_sessionId, ScrollFollowMode::following);
}

// Builds the menu from the state at the time of the call, so the list should be made anew for each
// menu. The actions themselves run later, and therefore check again for what they need. A session
// missing from the store gives an empty list.
QList<AgentPaneMenuItem> AgentPaneView::contextMenuItems()
{
    QList<AgentPaneMenuItem> items;
    const auto stored = session();
    if (!stored)
        return items;
    const QUuid id = m_sessionId;
    // An action can fire after the pane is gone. The QPointer then reads as null and the action
    // does nothing.
    QPointer<AgentPaneView> self(this);
    // Finds the environment when the action is triggered, so an environment that was exchanged or
    // removed since the menu was built is respected.
    const auto actions = [self]() -> const PaneActions * {
        return self && self->m_environment ? &self->m_environment->paneActions() : nullptr;
    };
    const auto act = [self](auto body) {
        return [self, body] {
            if (self)
                body(*self);
        };
    };
    items.append(AgentPaneMenuItem{QStringLiteral("Rename"), QStringLiteral("pencil"), false,
                                   act([](AgentPaneView &v) { v.beginRename(); })});
    if (isUnread()) {
        items.append(AgentPaneMenuItem{QStringLiteral("Mark as Read"), QStringLiteral("envelope.open"), false,
                                       act([id](AgentPaneView &v) {
                                           // Takes the set as it is at the click, changes one id
                                           // and writes the whole set back. A set copied when the
                                           // menu was built would undo changes made to other
                                           // sessions in between.
                                           QSet<QUuid> unread = v.m_services->sessions.unreadAgentSessionIds();
                                           unread.remove(id);
                                           v.m_services->sessions.setUnreadAgentSessionIds(unread);
                                       })});
    } else {
        items.append(AgentPaneMenuItem{QStringLiteral("Mark as Unread"), QStringLiteral("envelope.badge"), false,
                                       act([id](AgentPaneView &v) {
                                           QSet<QUuid> unread = v.m_services->sessions.unreadAgentSessionIds();
                                           unread.insert(id);
                                           v.m_services->sessions.setUnreadAgentSessionIds(unread);
                                       })});
    }
    // An item with default values serves as a divider; fillContextMenu() turns it into a
    // separator.
    items.append(AgentPaneMenuItem{});
    const auto viaActions = [actions](auto call) {
        return [actions, call] {
            if (const PaneActions *a = actions())
                call(*a);
        };
    };
    if (isExited()) {
        items.append(AgentPaneMenuItem{QStringLiteral("Start"), QStringLiteral("play.fill"), false,
                                       viaActions([id](const PaneActions &a) { a.startAgentSession(id); })});
    } else {
        items.append(AgentPaneMenuItem{QStringLiteral("Stop"), QStringLiteral("stop.fill"), false,
                                       viaActions([id](const PaneActions &a) { a.stopAgentSession(id); })});
        items.append(AgentPaneMenuItem{QStringLiteral("Restart"), QStringLiteral("arrow.clockwise"), false,
                                       viaActions([id](const PaneActions &a) { a.restartAgentSession(id); })});
    }
    items.append(AgentPaneMenuItem{QStringLiteral("New Session"), QStringLiteral("plus.message"), false,
                                   viaActions([id](const PaneActions &a) { a.newAgentSession(id); })});
    // The layout, panel and session ids are copied into the actions, so Fork and Close act on the
    // panel the menu was opened for even if the pane has taken another node since.
    const QUuid layoutId = m_layoutId;
    const QUuid panelId = m_panel.id;
    // Forking needs an agent type that supports it and a session that already has a sessionId,
    // which is a different value from the id used throughout this class.
    if (AgentTypeInfo::supportsFork(stored->agentType, registry()) && stored->sessionId) {
        items.append(AgentPaneMenuItem{
            QStringLiteral("Fork Session"), QStringLiteral("arrow.branch"), false,
            viaActions([layoutId, panelId, id](const PaneActions &a) { a.forkAgentSession(layoutId, panelId, id); })});
    }
    if (repositoryProject()) {
        items.append(AgentPaneMenuItem{});
        items.append(AgentPaneMenuItem{QStringLiteral("Review Changes"), QStringLiteral("plusminus"), false,
                                       act([](AgentPaneView &v) { v.reviewChanges(); })});
        if (m_services->worktrees.isEnabled && m_services->worktrees.isEnabled()) {
            items.append(AgentPaneMenuItem{QStringLiteral("New Worktree\u2026"),
                                           QStringLiteral("arrow.triangle.branch"), false,
                                           act([](AgentPaneView &v) { v.requestNewWorktree(); })});
        }
    }
    items.append(AgentPaneMenuItem{});
    // The true marks the item as destructive, which gives its symbol the removal red.
    items.append(AgentPaneMenuItem{
        QStringLiteral("Close"), QStringLiteral("xmark"), true,
        viaActions([layoutId, panelId, id](const PaneActions &a) { a.closeAgentPanel(layoutId, panelId, id); })});
    return items;
}

QMenu *AgentPaneView::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillContextMenu(menu);
    return menu;
}

void AgentPaneView::fillContextMenu(QMenu *menu)
{
    const Theme &theme = m_context.theme;
    for (const AgentPaneMenuItem &item : contextMenuItems()) {
        if (item.isDivider()) {
            menu->addSeparator();
            continue;
        }
        const QColor tint = item.destructive ? theme.fixed(FixedColor::removalRed) : theme.textSecondary();
        QAction *action = menu->addAction(QIcon(SymbolIcon::pixmap(item.symbol, 14, tint, 2)), item.title);
        action->setObjectName(item.title);
        // The menu is the context object, so the connection ends with the menu and not with the
        // pane. The function is copied into the connection and outlives the temporary item list.
        connect(action, &QAction::triggered, menu, item.action);
    }
}

QWidget *AgentPaneView::bannerWidget(AgentPaneBanner banner) const
{
    for (const auto &[kind, widget] : m_banners) {
        if (kind == banner)
            return widget;
    }
    return nullptr;
}

QWidget *AgentPaneView::coverWidget(AgentPaneCover cover) const
{
    for (const auto &[kind, widget] : m_covers) {
        if (kind == cover)
            return widget;
    }
    return nullptr;
}

void AgentPaneView::rebuildHeader()
{
    QWidget *old = m_header;
    m_header = m_parts->header ? m_parts->header(*this, this) : agentpanes::makeStandInHeader(*this, this);
    if (old != nullptr) {
        // The layout hands back the item it held the old header in; it is ours to delete.
        delete m_column->replaceWidget(old, m_header);
        // Hidden at once because deleteLater() waits for the event loop. The delay matters when
        // the rebuild is set off from within the old header itself.
        old->hide();
        old->deleteLater();
    } else {
        m_column->insertWidget(0, m_header);
    }
    m_header->show();
}

QWidget *AgentPaneView::makeBanner(AgentPaneBanner banner)
{
    QWidget *made = m_parts->banner ? m_parts->banner(*this, banner, nullptr) : nullptr;
    if (made == nullptr)
        made = agentpanes::makeStandInBanner(*this, banner, nullptr);
    made->setObjectName(QStringLiteral("agentBanner.") + agentPaneBannerName(banner));
    return made;
}

// Works like makeBanner(), but the cover is a child of the terminal area from the start. It is
// left for updateOverlays() to show and stack it.
QWidget *AgentPaneView::makeCover(AgentPaneCover cover)
{
    QWidget *made = m_parts->cover ? m_parts->cover(*this, cover, m_area) : nullptr;
    if (made == nullptr)
        made = agentpanes::makeStandInCover(*this, cover, m_area);
    made->setParent(m_area);
    made->setObjectName(QStringLiteral("agentCover.") + agentPaneCoverName(cover));
    return made;
}

void AgentPaneView::updateBanners()
{
    // A banner is made again only when what it shows changed.
    const QList<AgentPaneBanner> shown = banners();
    // Each key is the banner's name plus the content it shows, so growth to 2048 MB gives a key
    // ending in ":2048" and a later sample of 2300 a different one. A banner that shows further
    // data needs that data in its key, or it will go stale.
    QStringList keys;
    for (AgentPaneBanner banner : shown) {
        QString key = agentPaneBannerName(banner);
        // The optionals are used without a check here because banners() lists a kind only after
        // finding its value.
        if (banner == AgentPaneBanner::launchError)
            key += u':' + launchDiagnostic()->reportText(registry());
        else if (banner == AgentPaneBanner::memoryGrowth)
            key += u':' + memoryNotice()->key() + u':' + QString::number(memoryNotice()->toMB);
        else
            key += u':' + QString::number(int(panelState().healthSnapshot().status)) + u':' +
                panelState().healthSnapshot().pressureBannerText();
        keys << key;
    }
    if (keys == m_bannerKeys)
        return;
    m_bannerKeys = keys;
    clearLayoutLater(m_bannerColumn);
    // Emptied together with the layout, so that bannerWidget() cannot return a widget that is
    // about to be deleted.
    m_banners.clear();
    for (AgentPaneBanner banner : shown) {
        QWidget *widget = makeBanner(banner);
        m_bannerColumn->addWidget(widget);
        m_banners.append({banner, widget});
        // A line follows each banner, the last one included, so two banners make four items in the
        // column.
        auto *line = new PaneHairline(m_context.theme, nullptr);
        line->setObjectName(QStringLiteral("agentBannerLine"));
        m_bannerColumn->addWidget(line);
    }
}

// Brings the cover widgets in line with covers() and reuses those that stay, so they keep their
// state. Going from starting and settling to settling and exited, it removes the first, keeps the
// settling widget and makes only the exited one.
void AgentPaneView::updateCovers()
{
    const QList<AgentPaneCover> shown = covers();
    QList<AgentPaneCover> had;
    for (const auto &entry : m_covers)
        had << entry.first;
    if (had == shown)
        return;
    QList<std::pair<AgentPaneCover, QWidget *>> kept;
    for (const auto &[kind, widget] : m_covers) {
        if (shown.contains(kind)) {
            kept.append({kind, widget});
        } else {
            widget->hide();
            widget->deleteLater();
        }
    }
    // Rebuilt in the order of covers() and not in the order the widgets were made, because the
    // stacking follows this list.
    m_covers.clear();
    for (AgentPaneCover cover : shown) {
        QWidget *widget = nullptr;
        for (const auto &entry : kept) {
            if (entry.first == cover)
                widget = entry.second;
        }
        if (widget == nullptr)
            widget = makeCover(cover);
        m_covers.append({cover, widget});
    }
}

// Works in two steps: first it creates or removes the optional layers, then it raises them one
// after another. It relies on m_covers being current, so updateCovers() runs before it in
// refresh(). The find bar, when visible, sits between the file-drop layer and the drag
// placeholder.
void AgentPaneView::updateOverlays()
{
    // Layers from bottom to top: portal, covers, paste hint, scroll button, file-drop layer,
    // drag placeholder.
    const auto hint = pasteHint();
    if (!hint && m_hint != nullptr) {
        m_hint->hide();
        m_hint->deleteLater();
        m_hint = nullptr;
        m_hintText.clear();
    } else if (hint && (m_hint == nullptr || m_hintText != *hint)) {
        if (m_hint != nullptr) {
            m_hint->hide();
            m_hint->deleteLater();
        }
        // The overlay gets its text and tint when it is made, so a different text means a new
        // overlay. m_hintText remembers the text for the next comparison.
        m_hint = new AgentFileDropOverlay(m_context.theme, harnessTint(), *hint, m_area);
        m_hintText = *hint;
    }
    m_scrollButton->setVisible(showsScrollToBottom());

    const bool wantsDropLayer = showsFileDropLayer() && m_parts->fileDropLayer;
    if (wantsDropLayer && m_dropLayer == nullptr) {
        // The function may return null; the layer is then simply absent and is asked for again at
        // the next update.
        m_dropLayer = m_parts->fileDropLayer(*this, m_area);
        if (m_dropLayer != nullptr)
            m_dropLayer->setParent(m_area);
    } else if (!wantsDropLayer && m_dropLayer != nullptr) {
        m_dropLayer->hide();
        m_dropLayer->deleteLater();
        m_dropLayer = nullptr;
        // With the layer gone, nothing would report the end of a drag, so the flag is cleared
        // here. This can run updateOverlays() once more from inside; m_dropLayer is already null
        // by then, so the nested run does not enter this branch.
        setFileDropTargeted(false);
    }
    m_placeholder->setVisible(showsDragPlaceholder());

    // The portal goes to the bottom, and each raise() below puts its widget above all the earlier
    // ones. The order of these calls is therefore the stacking order.
    m_portal->lower();
    for (const auto &entry : m_covers) {
        entry.second->show();
        entry.second->raise();
    }
    if (m_hint != nullptr) {
        m_hint->show();
        m_hint->raise();
    }
    m_scrollButton->raise();
    if (m_dropLayer != nullptr) {
        m_dropLayer->show();
        m_dropLayer->raise();
    }
    if (m_findBar->isVisible())
        m_findBar->raise();
    m_placeholder->raise();
    // Comes last so that layers made in this run get their geometry too.
    m_area->place();
}

// Collects everything the portal depends on and hands it over in one call, so the portal never
// sees a mixture of old and new values.
void AgentPaneView::updatePortal()
{
    AgentTerminalPortal::Inputs inputs;
    inputs.sessionId = m_sessionId;
    inputs.refreshEpoch = m_context.ui.panelHostRefreshEpoch();
    inputs.selectedLayoutAgentSessionIds = selectedViewAgentSessionIds(m_context.state);
    inputs.isSplitDragging = isSplitDragging();
    inputs.isHiddenForPanelDrag = m_context.ui.isPanelDragActive();
    // A folded pane has no terminal area: its terminal is hidden where it is.
    inputs.isLayoutActive = isLayoutActive() && !isFolded();
    inputs.leadingInset = kLeadingInset;
    m_portal->apply(inputs);
}

// Follows the state object behind the session, which can be a different one after a change of
// session or when the terminal is made again. Comparing addresses avoids reconnecting on every
// refresh.
void AgentPaneView::observePanelState()
{
    SessionPanelState *current = &panelState();
    if (current == m_observedState)
        return;
    disconnect(m_stateConnection);
    m_observedState = current;
    m_stateConnection = connect(current, &SessionPanelState::changed, this, &AgentPaneView::refresh);
}

// Brings the whole pane in line with the current state and can be called at any time after
// construction. Covers are updated before overlays, which show and stack them, and changed() comes
// last so that listeners find the widgets up to date.
void AgentPaneView::refresh()
{
    observePanelState();
    // A terminal made again for the session is searched in place of the old one.
    if (m_findBar->isVisible())
        m_find->setView(terminals().terminalView(m_sessionId));
    // A folded pane shows only its header, and equal minimum and maximum heights keep the
    // surrounding layout from stretching it. Unfolding has to undo both limits; QWIDGETSIZE_MAX is
    // Qt's value for no maximum.
    const bool folded = isFolded();
    m_hairline->setVisible(!folded);
    m_main->setVisible(!folded);
    if (folded) {
        setMinimumHeight(kHeaderHeight);
        setMaximumHeight(kHeaderHeight);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateBanners();
    updateCovers();
    updateOverlays();
    updatePortal();
    update();
    emit changed();
}

void AgentPaneView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    handleHover(true);
}

void AgentPaneView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    handleHover(false);
}

void AgentPaneView::contextMenuEvent(QContextMenuEvent *event)
{
    // The pane's own menu opens only over the header; elsewhere the event gets the default
    // treatment. The position and the header's geometry are both in this widget's coordinates, so
    // they can be compared directly.
    if (m_header == nullptr || !m_header->geometry().contains(event->pos())) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu *menu = buildContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when closed. Without this, each
    // opening would leave another menu behind as a child of the pane.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace bramblet
