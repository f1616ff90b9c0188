/*
 * Builds the title row of an agent pane: icon, run state dot, name or rename field, branch badge,
 * health chip and controls. Changes in the stores, the layouts and the theme lead to
 * scheduleRebuild, which gathers them into one rebuild on a later event loop turn; that drops the
 * whole row and creates it again. What must outlive a row, such as the text and cursor of a
 * rename, is therefore kept in the header and not in its widgets. Hovering and split drags only
 * show or hide the controls. Clicks go out through the environment's pane actions, the pane
 * operations or the service callbacks.
 */
#include "agent_panes/AgentPaneHeader.h"

#include "agent_panes/AgentRunStateDot.h"
#include "agent_panes/AgentSessionHealthChip.h"
#include "agent_panes/StateBindings.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/AgentQuickActionStore.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "agents/SessionStore.h"
#include "layout/PaneContext.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "layout/PaneOperations.h"
#include "layout/StateBindings.h"
#include "layout/quick_actions/AddAgentQuickActionSheet.h"
#include "layout/quick_actions/AgentQuickActionMenu.h"
#include "layout/quick_actions/AgentQuickActionMenuItems.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/WorkspaceStore.h"
#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"
#include "ui/ImageOrSymbol.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <utility>

namespace bramblet {

namespace {

QIcon menuIcon(const Theme &theme, const QString &name)
{
    // The colour is baked into the pixmap, so a theme change reaches only menus filled afterwards.
    return QIcon(SymbolIcon::pixmap(name, 14, theme.textSecondary(), 2));
}

// The agent's icon, fitted into 16 by 16 pixels and tinted with the harness colour.
class AgentIconView : public QWidget {
public:
    AgentIconView(Theme &theme, AgentTypeInfo::AgentIcon icon, QColor tint, QWidget *parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
        , m_tint(tint)
    {
        setFixedSize(16, 16);
        // Presses on the icon fall through to the bar, which handles header taps and drags.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        theme.repaintOnChange(this);
    }
    const QColor &tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // An image icon hands over its picture; other kinds pass a null image and rely on the
        // symbol name. Any kind but a symbol gets the name "terminal", so an icon that is neither
        // image nor symbol still has something to draw.
        const bool image = m_icon.kind == AgentTypeInfo::AgentIcon::Kind::image;
        paintImageOrSymbol(
            p, QRectF(0, 0, 16, 16), image ? m_icon.image : QImage(), m_icon.isTemplate,
            m_icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol ? m_icon.name : QStringLiteral("terminal"), m_tint);
    }

private:
    AgentTypeInfo::AgentIcon m_icon;
    QColor m_tint;
};

// The branch badge: a plain button over the bar's whole height.
class WorktreeBadge : public QAbstractButton {
public:
    WorktreeBadge(Theme &theme, const QString &label, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(label);
        setObjectName(QStringLiteral("agent.worktreeBadge"));
        // Carries the whole label, also when paintEvent has to shorten it.
        setToolTip(QStringLiteral("Review the changes in ") + label);
        setHoverCursor(this);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        setMinimumWidth(40);
        theme.repaintOnChange(this);
    }
    QSize sizeHint() const override
    {
        // For a label 50 pixels wide the hint is 12 + 3 + 50 + 1 = 66. paintEvent starts the text
        // at 14 and so has 52 pixels for it, which leaves a little slack before the label is
        // shortened. Font and elide mode must match those in paintEvent, or the two widths drift
        // apart.
        return QSize(12 + 3 + QFontMetrics(systemFont(12)).horizontalAdvance(measurableName(text(), Qt::ElideMiddle)) +
                         1,
                     AgentPaneHeader::kHeight);
    }
    // Lets a crowded row squeeze the badge to 40 pixels, of which 26 are left for the text.
    QSize minimumSizeHint() const override { return QSize(40, AgentPaneHeader::kHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_theme.textTertiary();
        const qreal mid = height() / 2.0;
        SymbolIcon::paint(p, QRectF(0, mid - 5.5, 11, 11), QStringLiteral("arrow.triangle.branch"), ink);
        p.setFont(systemFont(12));
        p.setPen(ink);
        // The symbol takes the first 11 pixels and the text starts at 14. Eliding in the middle
        // keeps both the start and the end of a long branch name.
        const QRect text(14, 0, width() - 14, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   elidedName(p.fontMetrics(), this->text(), Qt::ElideMiddle, text.width()));
    }

private:
    Theme &m_theme;
};

void setControlsShown(QWidget *controls, bool shown)
{
    // Hidden controls keep their place in the row and take no clicks.
    QSizePolicy policy = controls->sizePolicy();
    // Without this the layout would give the room away whenever the controls hide, and the row
    // would be laid out anew each time the pointer enters or leaves.
    policy.setRetainSizeWhenHidden(true);
    controls->setSizePolicy(policy);
    controls->setVisible(shown);
}

} // namespace

// ---- AgentRenameField --------------------------------------------------------------------------------

AgentRenameField::AgentRenameField(Theme &theme, QWidget *parent)
    : QLineEdit(parent)
    , m_theme(theme)
{
    // The base colour is transparent because paintEvent draws the rounded background first; an
    // opaque base would cover it when QLineEdit paints on top.
    QPalette palette = theme.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.textStrong());
    palette.setColor(QPalette::Highlight, theme.accent());
    palette.setColor(QPalette::HighlightedText, theme.onAccent());
    setPalette(palette);
    setFrame(false);
    setTextMargins(4, 2, 4, 2);
}

void AgentRenameField::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class opens its own, since a widget
        // can have only one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), 4, m_theme.isLight() ? m_theme.control() : Theme::shade(77));
    }
    QLineEdit::paintEvent(event);
}

void AgentRenameField::keyPressEvent(QKeyEvent *event)
{
    // Escape stops here and reaches neither QLineEdit nor a parent widget, so it cancels the
    // rename and nothing else.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AgentRenameField::focusOutEvent(QFocusEvent *event)
{
    // The focus reason is not looked at, so switching to another window ends a rename just as a
    // click elsewhere does.
    QLineEdit::focusOutEvent(event);
    Q_EMIT focusLost();
}

// ---- AgentPaneHeader --------------------------------------------------------------------------------

AgentPaneHeader::AgentPaneHeader(PaneContext &context, AgentPaneServices &services, QUuid sessionId,
                                 std::optional<LayoutNode::PanelNode> panel, std::optional<QUuid> layoutId,
                                 LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_services(services)
    , m_sessionId(sessionId)
    , m_panel(std::move(panel))
    , m_layoutId(layoutId)
{
    setObjectName(QStringLiteral("agent.header"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QHBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bar = new PaneHeaderBar(context, this);
    column->addWidget(m_bar);

    connect(&services.sessions, &SessionStore::changed, this, [this](SessionStore::Field field) {
        // The listed fields start no rebuild. Anything else does, including a field added to the
        // store later, so a new field that changes often and does not matter to the row belongs in
        // this list.
        switch (field) {
        case SessionStore::Field::browserSessions:
        case SessionStore::Field::serverReachedSessionIds:
        case SessionStore::Field::stoppedBrowserSessions:
        case SessionStore::Field::unreadLayoutIds:
        case SessionStore::Field::agentLastWorkedAt:
            return;
        default:
            scheduleRebuild();
        }
    });
    // Without a terminal manager there is no panel state to follow, and rebuild then leaves out
    // the health chip.
    if (services.terminals != nullptr) {
        m_panelState = &services.terminals->panelState(sessionId);
        connect(m_panelState, &SessionPanelState::changed, this, &AgentPaneHeader::scheduleRebuild);
    }
    connect(&context.layouts, &LayoutStore::layoutsChanged, this, &AgentPaneHeader::scheduleRebuild);
    connect(&context.workspaces, &WorkspaceStore::workspacesChanged, this, &AgentPaneHeader::scheduleRebuild);
    // Button tints are fixed colours of the appearance.
    connect(&context.theme, &Theme::changed, this, &AgentPaneHeader::scheduleRebuild);
    // Has to come last: it runs the first rebuild, which needs the bar and reads the panel state.
    setEnvironment(environment);
}

AgentPaneHeader::~AgentPaneHeader()
{
    // A header going away renames nothing: its field loses the keyboard as it goes.
    if (m_nameField != nullptr)
        m_nameField->disconnect(this);
}

std::optional<AgentSession> AgentPaneHeader::session() const
{
    // Looked up anew on each call, so callers see the current title, type and folder. They must
    // handle an empty result, because the session can leave the store while the header still
    // exists.
    return m_services.sessions.session(m_sessionId);
}

const HarnessRegistry &AgentPaneHeader::registry() const
{
    return m_services.registry != nullptr ? *m_services.registry : HarnessRegistry::shared();
}

bool AgentPaneHeader::isExited() const
{
    return m_services.sessions.exitedAgentSessions().contains(m_sessionId);
}

bool AgentPaneHeader::isFolded() const
{
    // A pane counts as folded when it is minimized itself or when a collapsed group around it
    // hides its content. In both cases rebuild leaves only the minimize and close controls, and
    // the name gets a lighter weight.
    return (m_panel && m_panel->isMinimized) || (m_environment && m_environment->isInsideCollapsedGroup());
}

QString AgentPaneHeader::displayName() const
{
    const std::optional<AgentSession> s = session();
    if (!s)
        return {};
    // A resolved title wins over the name of the agent type. commitRename compares against this
    // same result, so the rename field and the label have to agree on it.
    if (const std::optional<QString> title = s->resolvedTitle())
        return *title;
    return AgentTypeInfo::displayName(s->agentType, registry());
}

std::optional<Project> AgentPaneHeader::sessionProject() const
{
    const std::optional<AgentSession> s = session();
    if (!s)
        return std::nullopt;
    return projectOfAgentSession(m_context.state, *s);
}

std::optional<Project> AgentPaneHeader::repositoryProject() const
{
    // A missing callback counts as "not a repository". The badge, Review Changes and New Worktree
    // all depend on this one answer and so disappear together.
    const std::optional<Project> project = sessionProject();
    if (!project || !m_services.worktrees.isRepositoryProject || !m_services.worktrees.isRepositoryProject(*project))
        return std::nullopt;
    return project;
}

QString AgentPaneHeader::sessionFolder() const
{
    const std::optional<AgentSession> s = session();
    if (!s)
        return {};
    // An agent that moved to another folder is judged by that folder, so the badge and the changes
    // review follow it and not the place where it was started.
    return s->movedDirectory.value_or(s->workingDirectory);
}

std::optional<GitWorktree> AgentPaneHeader::sessionWorktree() const
{
    const std::optional<Project> project = repositoryProject();
    // The result stays empty for a project that is no repository and when no lookup is provided.
    // rebuild then shows no badge, and reviewChanges falls back to the project's name as its
    // title.
    if (!project || !m_services.worktrees.worktreeContaining)
        return std::nullopt;
    return m_services.worktrees.worktreeContaining(sessionFolder(), *project);
}

QString AgentPaneHeader::worktreeLabel(const GitWorktree &worktree)
{
    // Without a branch the first seven characters of the head stand in: a head of "3f9c2ab81d04"
    // is shown as "3f9c2ab".
    return worktree.branch.value_or(worktree.head.left(7));
}

QColor AgentPaneHeader::harnessTint() const
{
    const std::optional<AgentSession> s = session();
    if (s) {
        const std::optional<HarnessDefinition> definition = registry().definition(s->agentType.id());
        // Both a missing and an empty colour fall through to the neutral grey, as does an agent
        // type that the registry does not know.
        if (definition && definition->color && !definition->color->isEmpty())
            return Theme::colorFromHex(*definition->color);
    }
    return m_context.theme.fixed(FixedColor::neutralGrey);
}

bool AgentPaneHeader::isMinimizable() const
{
    // True only when panel and layout id are both set. rebuild relies on this and dereferences
    // both without a further test once the answer is true.
    return m_panel && m_layoutId && m_context.operations.isPanelMinimizable(*m_layoutId, m_panel->id);
}

PaneActions AgentPaneHeader::actions() const
{
    // The button and menu handlers call this when they are triggered and do not keep the result,
    // so a row built earlier still acts through the environment that is set at that moment.
    return m_environment ? m_environment->paneActions() : PaneActions{};
}

void AgentPaneHeader::setPanelNode(const LayoutNode::PanelNode &panel)
{
    // A rename in progress survives this: rebuild creates a new field from the text and cursor
    // kept in the header.
    m_panel = panel;
    rebuild();
}

void AgentPaneHeader::setEnvironment(LayoutEnvironment *environment)
{
    // The old environment must be cut off first, or its changes would go on driving this header
    // after it has moved to another one.
    disconnect(m_environmentConnection);
    m_environment = environment;
    if (environment != nullptr) {
        // The "folded" property tells which form of the row was built last. Comparing it with the
        // current state avoids a full rebuild on each change of the environment, and with no
        // controls yet a rebuild is the only way to get them.
        m_environmentConnection = connect(environment, &LayoutEnvironment::changed, this, [this] {
            // Folding inside a collapsed group changes the buttons; a split drag only hides them.
            if (m_controls == nullptr || isFolded() != m_controls->property("folded").toBool())
                scheduleRebuild();
            else
                applyControlsVisibility();
        });
    }
    m_bar->setEnvironment(environment);
    rebuild();
}

void AgentPaneHeader::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    applyControlsVisibility();
}

bool AgentPaneHeader::areControlsVisible() const
{
    // A split drag hides the controls even under the pointer; they come back when the environment
    // reports the end of the drag and the pointer is still over the pane.
    return m_hovered && !(m_environment && m_environment->isSplitDragging());
}

void AgentPaneHeader::applyControlsVisibility()
{
    // There are no controls while the session is missing from the store. rebuild calls this again
    // for each new set, so fresh controls start out with the right visibility.
    if (m_controls != nullptr)
        setControlsShown(m_controls, areControlsVisible());
}

void AgentPaneHeader::scheduleRebuild()
{
    // Later, never inside the click of one of the header's own controls.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Several signals in one turn, such as a layout and a workspace change together, cost one
    // rebuild. The flag is cleared before the work starts, so a change made during the rebuild can
    // queue another. With the header as context the call is dropped if the header is deleted
    // first.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void AgentPaneHeader::rebuild()
{
    // This one copy is used for the icon and for the decision whether there is a row at all. When
    // the session is gone, the row is still cleared and the member pointers are reset before
    // returning, so none of them points at an old widget.
    const std::optional<AgentSession> s = session();
    m_bar->setPanel(m_panel ? std::optional(m_panel->id) : std::nullopt);
    QHBoxLayout *row = m_bar->row();
    // The old field must not commit as it goes away.
    AgentRenameField *oldField = m_nameField;
    // Reset before the row is cleared, together with the disconnect below, because a field that is
    // taken away while it has the keyboard reports a loss of focus, and that would otherwise count
    // as a commit.
    m_nameField = nullptr;
    if (oldField != nullptr)
        oldField->disconnect(this);
    clearLayoutLater(row);
    m_icon = nullptr;
    m_dot = nullptr;
    m_name = nullptr;
    m_badge = nullptr;
    m_chip = nullptr;
    m_controls = nullptr;
    if (!s)
        return;

    if (m_panel) {
        // The drag closure owns a copy of the node, so it does not depend on the member at drag
        // time. A new node comes in through setPanelNode, whose rebuild replaces the closure.
        const LayoutNode::PanelNode panel = *m_panel;
        m_bar->dragData = [panel] { return PaneDragData{panel.id, panel.content, panel.isMinimized}.mimeData(); };
    } else {
        m_bar->dragData = nullptr;
    }
    m_bar->onTap = [this](Qt::KeyboardModifiers modifiers) { handleHeaderTap(modifiers); };
    // Decides both the hand cursor and whether a minimize button is made further down, so the two
    // agree within one row.
    const bool minimizable = isMinimizable();
    if (minimizable)
        m_bar->setCursor(Qt::PointingHandCursor);
    else
        m_bar->unsetCursor();

    Theme &theme = m_context.theme;
    const bool folded = isFolded();
    const bool exited = isExited();

    // Title area: icon, dot, name or the rename field.
    m_icon = new AgentIconView(theme,
                               AgentTypeInfo::icon(s->agentType,
                                                   m_services.icons ? *m_services.icons : HarnessIconStore::shared(),
                                                   &SymbolIcon::isKnown, registry()),
                               harnessTint(), m_bar);
    m_icon->setObjectName(QStringLiteral("agent.icon"));
    row->addWidget(m_icon);
    m_dot = new AgentRunStateDot(theme, m_services.sessions.runState(m_sessionId), m_bar);
    row->addWidget(m_dot);
    if (m_editing) {
        m_nameField = new AgentRenameField(theme, m_bar);
        m_nameField->setObjectName(QStringLiteral("agent.renameField"));
        m_nameField->setPlaceholderText(QStringLiteral("Name"));
        m_nameField->setFont(systemFont(13, QFont::DemiBold));
        m_nameField->setMinimumWidth(60);
        // The text goes in before the signals are connected. setText moves the cursor to the end,
        // and with the handler already connected that would overwrite the saved position the timer
        // below restores.
        m_nameField->setText(m_editingName);
        AgentRenameField *field = m_nameField;
        // Typed text and cursor position are copied into the header at once, since a rebuild can
        // replace this field at any turn and the next one is filled from those members.
        connect(field, &QLineEdit::textEdited, this, [this](const QString &text) { m_editingName = text; });
        connect(field, &QLineEdit::cursorPositionChanged, this, [this](int, int now) { m_editingCursor = now; });
        connect(field, &QLineEdit::returnPressed, this, &AgentPaneHeader::commitRename);
        connect(field, &AgentRenameField::cancelled, this, &AgentPaneHeader::cancelRename);
        // A late signal from a replaced field does nothing, because the member then points at
        // another field or is null.
        connect(field, &AgentRenameField::focusLost, this, [this, field] {
            if (field == m_nameField)
                commitRename();
        });
        m_bar->guardControl(field);
        // Shares the free width with the stretch of 1 added below: of 300 pixels between them the
        // field gets about 200.
        row->addWidget(field, 2);
        // Takes the keyboard on the next turn, once it is on screen.
        // A rebuild while typing keeps the cursor where it was; only a new rename selects all.
        const bool selectAll = std::exchange(m_selectOnFocus, false);
        const int cursor = m_editingCursor;
        // With the field as context the call is dropped if another rebuild deletes the field
        // first.
        QTimer::singleShot(0, field, [field, selectAll, cursor] {
            field->setFocus(Qt::OtherFocusReason);
            if (selectAll)
                field->selectAll();
            else
                field->setCursorPosition(cursor);
        });
    } else {
        m_name = new ThemedLabel(theme, displayName(), systemFont(13, folded ? QFont::Medium : QFont::DemiBold),
                                 exited ? ThemedLabel::ColorRole([](const Theme &t) { return t.textSecondary(); })
                                        : ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); }),
                                 m_bar);
        m_name->setObjectName(QStringLiteral("agent.name"));
        m_name->setTextFormat(Qt::PlainText);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Lets the layout shrink a long name below its natural width, so it does not force the
        // whole pane to be wider.
        m_name->setMinimumWidth(0);
        m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(m_name, 0);
    }

    // While a rename runs there is no badge, which leaves its width to the field and saves the
    // worktree lookup.
    if (!m_editing) {
        if (const std::optional<GitWorktree> worktree = sessionWorktree()) {
            m_badge = new WorktreeBadge(theme, worktreeLabel(*worktree), m_bar);
            connect(m_badge, &QAbstractButton::clicked, this, &AgentPaneHeader::reviewChanges);
            m_bar->guardControl(m_badge);
            row->addWidget(m_badge);
        }
    }
    // Only a running agent gets the chip, and only when the snapshot asks for that kind of
    // indicator. The chip is given the snapshot of this moment; newer readings arrive through the
    // panel state's signal and a new row.
    if (m_panelState && !exited &&
        m_panelState->healthSnapshot().indicatorKind == AgentSessionHealthIndicatorKind::chip) {
        QPointer<AgentPaneHeader> self(this);
        m_chip = new AgentSessionHealthChip(
            theme, m_panelState->healthSnapshot(),
            [self] {
                if (self && self->m_services.openProcessManager)
                    self->m_services.openProcessManager();
            },
            m_bar);
        m_bar->guardControl(m_chip);
        row->addWidget(m_chip);
    }
    // The free area: the bar itself takes its clicks.
    row->addStretch(1);

    std::optional<PanelHeaderControls::MinimizeControl> minimize;
    if (minimizable) {
        // The closure holds the context and the two ids but not the header, so the context has to
        // outlive the button.
        PaneContext &context = m_context;
        const QUuid layoutId = *m_layoutId;
        const QUuid panelId = m_panel->id;
        minimize = PanelHeaderControls::MinimizeControl{
            m_panel->isMinimized ? QStringLiteral("plus") : QStringLiteral("minus"),
            m_panel->isMinimized ? QStringLiteral("Restore panel") : QStringLiteral("Minimize panel"),
            [&context, layoutId, panelId] { context.operations.toggleMinimizePanel(layoutId, panelId); }};
    }
    QPointer<AgentPaneHeader> self(this);
    const std::optional<AgentSession> shown = session();
    const QString closeText =
        shown ? AgentTypeInfo::sessionActionTexts(shown->agentType, registry()).close : QStringLiteral("Close agent");
    PanelHeaderControls::CloseControl close{closeText, [self] {
                                                if (self)
                                                    self->closePane();
                                            }};
    PanelHeaderControls::ControlsBuilder full;
    PanelHeaderControls::ItemsBuilder overflow;
    // A folded pane leaves both builders empty. Otherwise the controls call them with the size
    // they need, and the pointer test covers a call that comes after the header is gone.
    if (!folded) {
        full = [self](PanelHeaderControlSize size) -> QWidget * {
            return self ? self->buildFullControls(size == PanelHeaderControlSize::regular ? 28 : 24) : nullptr;
        };
        overflow = [self](QMenu *menu) {
            if (self)
                self->fillOverflowMenu(menu);
        };
    }
    m_controls = new PanelHeaderControls(theme, minimize, close, {}, {}, {}, full, overflow, m_bar);
    m_controls->setObjectName(QStringLiteral("agent.controls"));
    // Read back by the handler in setEnvironment, so it must be set on each new set of controls.
    m_controls->setProperty("folded", folded);
    m_bar->guardControl(m_controls);
    // Guarding works widget by widget, so the nested buttons that exist by now have to be passed
    // in along with the controls themselves.
    for (QWidget *child : m_controls->findChildren<QWidget *>())
        m_bar->guardControl(child);
    row->addWidget(m_controls);
    applyControlsVisibility();
}

QWidget *AgentPaneHeader::buildFullControls(int side)
{
    const std::optional<AgentSession> s = session();
    if (!s)
        return nullptr;
    Theme &theme = m_context.theme;
    // Has no parent yet: the caller takes ownership of the returned widget. It may also get null,
    // when the session has left the store.
    auto *box = new QWidget;
    auto *r = new QHBoxLayout(box);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(2);
    QPointer<AgentPaneHeader> self(this);
    // Captures by reference and so must not outlive this call. The handler it connects holds its
    // own copies of the guarded pointer and the action.
    const auto button = [&](const char *icon, std::optional<QColor> tint, const QString &help,
                            std::function<void()> action) {
        auto *b = new PaneIconButton(theme, QString::fromLatin1(icon), tint, false, true, side, help, box);
        // The icon name becomes part of the object name, so the stop button is found as
        // "agent.button.stop.fill". Changing an icon changes that name too.
        b->setObjectName(QStringLiteral("agent.button.") + QString::fromLatin1(icon));
        QObject::connect(b, &QAbstractButton::clicked, box, [self, action = std::move(action)] {
            if (self)
                action();
        });
        r->addWidget(b);
        return b;
    };
    const QUuid id = m_sessionId;
    // Copies for the handlers below, which act on the place the pane had when the row was built.
    // Changes of the layout or the node lead to a new row with new copies.
    const std::optional<QUuid> layoutId = m_layoutId;
    const std::optional<LayoutNode::PanelNode> panel = m_panel;

    button("pip.enter", std::nullopt, QStringLiteral("Detach to floating window"), [self, layoutId, panel] {
        if (layoutId && panel)
            self->actions().detachPanel(*layoutId, panel->id);
    });
    if (const std::optional<Project> project = sessionProject()) {
        auto *menuButton = new PaneIconButton(theme, QStringLiteral("terminal"), std::nullopt, false, true, side,
                                              QStringLiteral("Quick Commands in ") + project->name, box);
        menuButton->setObjectName(QStringLiteral("agent.button.quickCommands"));
        const Project owner = *project;
        QObject::connect(menuButton, &QAbstractButton::clicked, box, [self, menuButton, owner] {
            if (!self)
                return;
            // A fresh menu is made for each click, so the project's ancestors are read when it
            // opens. It deletes itself on closing, and popup returns at once instead of running a
            // nested event loop inside the click.
            auto *menu = new QMenu(menuButton);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            self->fillQuickCommandsMenu(menu, owner);
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        r->addWidget(menuButton);
    }
    const AgentTypeInfo::SessionActionTexts words = AgentTypeInfo::sessionActionTexts(s->agentType, registry());
    // An exited agent offers a new session and a start. A running one offers quick actions, a new
    // session, restart and stop, and a fork where possible; fillOverflowMenu makes the same split
    // and has to be kept in step.
    if (isExited()) {
        button("plus.message", std::nullopt, words.newSession, [self, id] { self->actions().newAgentSession(id); });
        r->addWidget(new PaneHeaderSeparator(theme, box));
        button("play.fill", theme.fixed(FixedColor::successGreen), words.start,
               [self, id] { self->actions().startAgentSession(id); });
    } else {
        auto *quick = new AgentQuickActionMenu(m_context.neighbours, m_context.operations, theme, s->agentType, id,
                                               side, m_services.quickActions, m_services.registry, box);
        quick->setObjectName(QStringLiteral("agent.button.quickActions"));
        r->addWidget(quick);
        // The session's own sessionId is optional and is not the id held in m_sessionId. Forking
        // needs it as well as the harness's support, so without either there is no button.
        if (AgentTypeInfo::supportsFork(s->agentType, registry()) && s->sessionId) {
            button("arrow.branch", std::nullopt, QStringLiteral("Fork session"), [self, id, layoutId, panel] {
                if (layoutId && panel)
                    self->actions().forkAgentSession(*layoutId, panel->id, id);
            });
        }
        button("plus.message", std::nullopt, words.newSession, [self, id] { self->actions().newAgentSession(id); });
        r->addWidget(new PaneHeaderSeparator(theme, box));
        button("arrow.clockwise", theme.fixed(FixedColor::warningAmber), words.restart,
               [self, id] { self->actions().restartAgentSession(id); });
        button("stop.fill", theme.fixed(FixedColor::errorRed), words.stop,
               [self, id] { self->actions().stopAgentSession(id); });
    }
    return box;
}

void AgentPaneHeader::fillOverflowMenu(QMenu *menu)
{
    const std::optional<AgentSession> s = session();
    // Leaves the menu untouched, so a folded pane or a missing session adds no entries.
    if (!s || isFolded())
        return;
    const Theme &theme = m_context.theme;
    QPointer<AgentPaneHeader> self(this);
    const QUuid id = m_sessionId;
    // Each action receives the header itself and reads the layout and panel when it is triggered,
    // unlike the full buttons, which keep copies from the time they were built. That is why fork
    // and detach test both ids inside the handler.
    const auto add = [&](const char *icon, const QString &text, std::function<void(AgentPaneHeader &)> action) {
        QAction *a = menu->addAction(menuIcon(theme, QString::fromLatin1(icon)), text);
        QObject::connect(a, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self)
                action(*self);
        });
        return a;
    };
    if (const std::optional<Project> project = sessionProject()) {
        QMenu *sub = menu->addMenu(menuIcon(theme, QStringLiteral("terminal")), QStringLiteral("Quick Commands"));
        fillQuickCommandsMenu(sub, *project);
    }
    const bool exited = isExited();
    if (exited) {
        add("plus.message", QStringLiteral("New Session"),
            [id](AgentPaneHeader &h) { h.actions().newAgentSession(id); });
        add("play.fill", QStringLiteral("Start"), [id](AgentPaneHeader &h) { h.actions().startAgentSession(id); });
    } else {
        QMenu *sub = menu->addMenu(menuIcon(theme, QStringLiteral("bolt")), QStringLiteral("Quick Actions"));
        fillQuickActionsMenu(sub);
        if (AgentTypeInfo::supportsFork(s->agentType, registry()) && s->sessionId) {
            add("arrow.branch", QStringLiteral("Fork Session"), [id](AgentPaneHeader &h) {
                if (h.m_layoutId && h.m_panel)
                    h.actions().forkAgentSession(*h.m_layoutId, h.m_panel->id, id);
            });
        }
        add("plus.message", QStringLiteral("New Session"),
            [id](AgentPaneHeader &h) { h.actions().newAgentSession(id); });
        add("arrow.clockwise", QStringLiteral("Restart"),
            [id](AgentPaneHeader &h) { h.actions().restartAgentSession(id); });
        add("stop.fill", QStringLiteral("Stop"), [id](AgentPaneHeader &h) { h.actions().stopAgentSession(id); });
    }
    if (repositoryProject()) {
        add("plusminus", QStringLiteral("Review Changes"), [](AgentPaneHeader &h) { h.reviewChanges(); });
        // A new worktree needs more than a review does: the project must be a repository, and the
        // callback must both exist and answer true.
        if (m_services.worktrees.isEnabled && m_services.worktrees.isEnabled())
            add("arrow.triangle.branch", QStringLiteral("New Worktree\u2026"),
                [](AgentPaneHeader &h) { h.requestNewWorktree(); });
    }
    add("pip.enter", QStringLiteral("Detach to Floating Window"), [](AgentPaneHeader &h) {
        if (h.m_layoutId && h.m_panel)
            h.actions().detachPanel(*h.m_layoutId, h.m_panel->id);
    });
}

void AgentPaneHeader::fillQuickCommandsMenu(QMenu *menu, const Project &project)
{
    const Theme &theme = m_context.theme;
    // A project that belongs to no workspace is its own whole chain, so only its own commands are
    // listed.
    QList<Project> chain{project};
    if (const std::optional<Workspace> workspace = workspaceOfProject(m_context.state, project.id))
        chain = workspace->projectAncestry(project);
    QList<Project> inherited;
    // Starts at 1 because index 0 is taken to be the project itself. Ancestors without commands
    // are left out, so they get no empty section.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (!chain[i].quickCommands.isEmpty())
            inherited.append(chain[i]);
    }
    QPointer<AgentPaneHeader> self(this);
    const auto addCommands = [&](const Project &owner) {
        for (const QuickCommand &command : owner.quickCommands) {
            QAction *a = menu->addAction(menuIcon(theme, command.icon), command.name);
            // The handler copies the command together with the project that defines it, so an
            // inherited command runs for its ancestor and not for the project whose menu it was
            // picked from.
            QObject::connect(a, &QAction::triggered, menu, [self, command, owner] {
                if (self)
                    self->runQuickCommand(command, owner);
            });
        }
    };
    // Section titles appear only when something is inherited. With two commands in "api", none in
    // its parent "backend" and one in the topmost "shop", the menu shows "api" with two entries
    // and "shop" with one; if "api" had none, only the "shop" section would remain.
    if (!inherited.isEmpty()) {
        if (!project.quickCommands.isEmpty()) {
            menu->addSection(project.name);
            addCommands(project);
        }
        for (const Project &owner : inherited) {
            menu->addSection(owner.name);
            addCommands(owner);
        }
    } else {
        addCommands(project);
    }
    // Looks at the whole chain, so the separator appears only when at least one command stands
    // above the add entry.
    const bool anyCommands =
        std::any_of(chain.cbegin(), chain.cend(), [](const Project &p) { return !p.quickCommands.isEmpty(); });
    if (anyCommands)
        menu->addSeparator();
    QAction *addCommand = menu->addAction(menuIcon(theme, QStringLiteral("plus")), QStringLiteral("Add Quick Command"));
    QObject::connect(addCommand, &QAction::triggered, menu, [self, project] {
        if (self)
            self->requestAddQuickCommand(project);
    });
}

void AgentPaneHeader::fillQuickActionsMenu(QMenu *menu)
{
    const std::optional<AgentSession> s = session();
    if (!s)
        return;
    const HarnessDefinition harness = AgentTypeInfo::harness(s->agentType, registry());
    // The callback that removes an action keeps a reference to this store, so the store has to
    // outlive the menu.
    AgentQuickActionStore &store = m_services.quickActions ? *m_services.quickActions : AgentQuickActionStore::shared();
    QPointer<AgentPaneHeader> self(this);
    const QString agentTypeId = s->agentType.id();
    AgentQuickActionMenuItems items(
        harness.actions.value_or(QList<HarnessDefinition::QuickAction>{}), store.userActions(agentTypeId),
        [self](const HarnessDefinition::QuickAction &action) {
            if (self)
                self->runQuickAction(action);
        },
        [&store, agentTypeId](const HarnessDefinition::QuickAction &action) {
            store.removeAction(action, agentTypeId);
        },
        [self] {
            if (self)
                self->presentAddQuickActionSheet();
        });
    items.fill(menu, m_context.theme);
}

void AgentPaneHeader::runQuickAction(const HarnessDefinition::QuickAction &action)
{
    AgentQuickActionMenu::runAction(m_context.neighbours, m_context.operations, m_sessionId, action);
}

void AgentPaneHeader::presentAddQuickActionSheet()
{
    const std::optional<AgentSession> s = session();
    // One sheet at a time: a second request while one is open does nothing.
    if (!s || m_addSheet)
        return;
    QPointer<AgentPaneHeader> self(this);
    auto *sheet = new AddAgentQuickActionSheet(
        m_context.theme, s->agentType,
        [self] {
            if (!self)
                return;
            self->m_addingQuickAction = false;
            // The member is cleared before close is called, so a repeated call of this callback,
            // even one made during the closing, finds nothing left to close.
            if (QWidget *dialog = self->m_addSheet) {
                self->m_addSheet = nullptr;
                dialog->close(); // the dialog deletes itself on close
            }
        },
        m_services.quickActions, m_services.registry);
    m_addingQuickAction = true;
    m_addSheet = sheet->presentAsSheet(this);
}

void AgentPaneHeader::runQuickCommand(const QuickCommand &command, const Project &owner)
{
    // Starts the command and returns without waiting for it. The handler is empty because the
    // header shows nothing of the result.
    QCoro::connect(
        m_context.quickCommands.run(command, QuickCommandOwner{owner}, QStringLiteral("agent_header_menu"), true), this,
        [](const QuickCommandRunStore::RunResult &) {});
}

void AgentPaneHeader::requestAddQuickCommand(const Project &project)
{
    if (m_context.dialogs != nullptr)
        m_context.dialogs->addQuickCommand(QuickCommandOwner{project});
}

void AgentPaneHeader::beginRename()
{
    // Starts from the shown name, which is the agent type's name when the session has no title.
    // The three members must be set before the rebuild, which creates the field from them and
    // selects all of its text once.
    m_editingName = displayName();
    m_editing = true;
    m_selectOnFocus = true;
    rebuild();
}

void AgentPaneHeader::commitRename()
{
    // Return and then the loss of focus commit once.
    if (!m_editing)
        return;
    m_editing = false;
    // With "Fix login" shown, typing " Fix login " trims to the same text and sends no rename.
    // Clearing the field sends an empty optional instead of an empty string, which asks for no
    // title at all. Leaving the default name as it is stores nothing either.
    const QString trimmed = m_editingName.trimmed();
    const QString current = displayName();
    if (trimmed != current) {
        actions().renameAgentSession(m_sessionId, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
    }
    // Needed even when the name did not change, because the field still has to give way to the
    // label. It is queued because this runs inside one of the field's own signals.
    scheduleRebuild();
}

void AgentPaneHeader::cancelRename()
{
    if (!m_editing)
        return;
    // Cleared right away, so the loss of focus that follows finds no rename to commit. The typed
    // text may stay behind, since beginRename overwrites it.
    m_editing = false;
    scheduleRebuild();
}

void AgentPaneHeader::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    // Clicks on the bar during a rename are left to end it by the loss of focus and do not also
    // act on the pane. Without a panel or a layout there is nothing to act on.
    if (m_editing || !m_panel || !m_layoutId)
        return;
    handlePaneHeaderTap(m_context.ui, m_context.operations, *m_layoutId, m_panel->id, modifiers);
}

void AgentPaneHeader::closePane()
{
    if (!m_panel || !m_layoutId)
        return;
    // Suppressing taps comes first, so that the panel no longer reacts to header taps by the time
    // the close action runs.
    m_context.ui.suppressHeaderTaps(m_panel->id, 0.22);
    actions().closeAgentPanel(*m_layoutId, m_panel->id, m_sessionId);
}

void AgentPaneHeader::reviewChanges()
{
    const std::optional<Project> project = repositoryProject();
    if (!project || !m_services.worktrees.openChangesReview)
        return;
    // The folder is always the agent's current one; the worktree only supplies the title. On a
    // branch "fix-login" the review is titled "fix-login", and without a known worktree it carries
    // the project's name.
    const std::optional<GitWorktree> worktree = sessionWorktree();
    const QString title = worktree ? worktreeLabel(*worktree) : project->name;
    m_services.worktrees.openChangesReview(sessionFolder(), title);
}

void AgentPaneHeader::requestNewWorktree()
{
    const std::optional<Project> project = repositoryProject();
    const std::optional<AgentSession> s = session();
    if (!project || !s)
        return;
    // Only puts the request into the pane UI store, with this project and the session's agent type
    // filled in.
    m_context.ui.setWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{*project, s->agentType}});
}

void AgentPaneHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (!fillContextMenu)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillContextMenu(menu);
    // An empty menu is never shown and so never closes, which means that delete on close would not
    // free it; it has to be deleted by hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace bramblet
