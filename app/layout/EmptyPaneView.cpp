#include "layout/EmptyPaneView.h"

#include "layout/PaneContext.h"
#include "layout/PaneHeaderBar.h"
#include "layout/PaneOperations.h"
#include "layout/StateBindings.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/WorkspaceStore.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Shows or hides a header's controls without moving anything: hidden controls keep their place,
// draw nothing and let clicks through.
void setControlsShown(QWidget *controls, bool shown)
{
    // Hidden controls keep their place in the row.
    QSizePolicy policy = controls->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    controls->setSizePolicy(policy);
    controls->setVisible(shown);
}

// A neutral body for an empty pane until the new-pane chooser exists. It says what to do next:
// drag something in, or, while the view's workspace has nothing to drag, add a folder first.
class EmptyChooser : public QWidget {
public:
    // The hint is worked out while painting, so a repaint on workspacesChanged is enough to switch
    // it once a first folder is added; no rebuild is needed.
    EmptyChooser(PaneContext &context, const QUuid &layoutId, QWidget *parent)
        : QWidget(parent)
        , m_context(context)
        , m_layoutId(layoutId)
    {
        setObjectName(QStringLiteral("pane.empty.chooser"));
        context.theme.repaintOnChange(this);
        connect(&context.workspaces, &WorkspaceStore::workspacesChanged, this, qOverload<>(&QWidget::update));
    }

    QString text() const
    {
        return hasServices() ? QStringLiteral("Drag a pane or a service here")
                             : QStringLiteral("Add a project folder, then drag its service here");
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 28 pixel icon ends 2 pixels above the middle and the text starts 6 below it, leaving
        // a gap of 8.
        const QRectF icon(width() / 2.0 - 14, height() / 2.0 - 30, 28, 28);
        SymbolIcon::paint(p, icon, QStringLiteral("square.grid.2x2"), m_context.theme.textFaint());
        p.setPen(m_context.theme.textTertiary());
        p.setFont(systemFont(13));
        // Below a width of 24 the two 12 pixel margins would make the text width negative, hence
        // the floor at 0.
        p.drawText(QRectF(12, height() / 2.0 + 6, std::max(0, width() - 24), 40),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    // Whether the view's workspace has a service to drag in (a view of no workspace: the
    // sidebar has services of other workspaces to offer).
    bool hasServices() const
    {
        // Answers false in one case: the view's workspace is found and has no projects. An unknown
        // layout, or a workspace id that matches none in the list, counts as having services, so
        // the hint doesn't ask for a folder without reason.
        const std::optional<Layout> layout = m_context.layouts.layoutWithId(m_layoutId);
        if (!layout)
            return true;
        for (const Workspace &workspace : m_context.workspaces.workspaces()) {
            if (workspace.id == layout->workspaceId)
                return !workspace.projects.isEmpty();
        }
        return true;
    }

    PaneContext &m_context;
    QUuid m_layoutId;
};

} // namespace

EmptyPaneView::EmptyPaneView(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                             LayoutEnvironment *environment, QWidget *parent)
    : ThemeFill(
          context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(context)
    , m_panel(panel)
    , m_layoutId(layoutId)
    , m_environment(environment)
{
    setObjectName(QStringLiteral("pane.empty"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // rebuild() fetches the column through layout(), so the layout must be installed before this
    // call.
    rebuild();
}

// The node is stored before the rebuild because the header, the compact state and the drag data
// are all read from m_panel.
void EmptyPaneView::setPanelNode(const LayoutNode::PanelNode &panel)
{
    m_panel = panel;
    rebuild();
}

void EmptyPaneView::setEnvironment(LayoutEnvironment *environment)
{
    m_environment = environment;
    if (m_header)
        m_header->setEnvironment(environment);
    rebuild();
}

// Counts the panes of the stored layout at the moment of the call; a layout that is not found
// gives false. The widgets reflect the answer of the last rebuild, so a changed pane count shows
// here after the next setPanelNode or setEnvironment.
bool EmptyPaneView::hasHeader() const
{
    const std::optional<Layout> layout = m_context.layouts.layoutWithId(m_layoutId);
    return layout && layout->root.panelCount() >= 2;
}

// Needs a header as well: the lone pane of a view stays full size even when its node is marked
// minimized, since a compact pane without a header would show nothing.
bool EmptyPaneView::isCompact() const
{
    const bool collapsed = m_environment && m_environment->isInsideCollapsedGroup();
    return hasHeader() && (m_panel.isMinimized || collapsed);
}

// The member pointers are reset right after the column is cleared, because the old widgets are on
// their way out and not each branch below creates a replacement. A compact pane, for instance,
// ends with m_hairline and m_chooser null, and callers of the getters must expect that.
void EmptyPaneView::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayoutLater(column);
    m_header = nullptr;
    m_title = nullptr;
    m_controls = nullptr;
    m_hairline = nullptr;
    m_chooser = nullptr;

    const bool compact = isCompact();
    if (hasHeader()) {
        m_header = new PaneHeaderBar(m_context, this);
        m_header->setEnvironment(m_environment);
        m_header->setPanel(m_panel.id);
        // Reads m_panel when the drag starts, not when the header is built.
        m_header->dragData = [this] {
            return PaneDragData{m_panel.id, m_panel.content, m_panel.isMinimized}.mimeData();
        };
        m_header->onTap = [this](Qt::KeyboardModifiers modifiers) { handleHeaderTap(modifiers); };
        const bool minimizedLook = m_panel.isMinimized || (m_environment && m_environment->isInsideCollapsedGroup());
        m_title = new ThemedLabel(
            m_context.theme, QStringLiteral("New pane"),
            systemFont(13, minimizedLook ? QFont::Medium : QFont::DemiBold),
            [](const Theme &t) { return t.textSecondary(); }, m_header);
        m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Presses on the title fall through to the header, which handles taps and drags.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_header->row()->addWidget(m_title, 2);

        std::optional<PanelHeaderControls::MinimizeControl> minimize;
        // The button callbacks take copies of the ids and a reference to the context rather than
        // this view, so they don't depend on the view surviving the change they cause. The context
        // must outlive them.
        const QUuid layoutId = m_layoutId;
        const QUuid panelId = m_panel.id;
        PaneContext &context = m_context;
        // When the operations refuse, minimize stays empty and the controls are built without that
        // part.
        if (m_context.operations.isPanelMinimizable(m_layoutId, m_panel.id)) {
            minimize = PanelHeaderControls::MinimizeControl{
                m_panel.isMinimized ? QStringLiteral("plus") : QStringLiteral("minus"),
                m_panel.isMinimized ? QStringLiteral("Restore panel") : QStringLiteral("Minimize panel"),
                [&context, layoutId, panelId] { context.operations.toggleMinimizePanel(layoutId, panelId); }};
        }
        // The environment may be gone by the time of the click, so it is held weakly and tested.
        // Header taps are suppressed before the removal, while the panel still exists, so that the
        // click on the close button isn't also taken as a tap.
        QPointer<LayoutEnvironment> env = m_environment;
        PanelHeaderControls::CloseControl close{QStringLiteral("Remove from view"), [&context, env, layoutId, panelId] {
                                                    context.ui.suppressHeaderTaps(panelId, 0.22);
                                                    if (env)
                                                        env->paneActions().removePanel(layoutId, panelId);
                                                }};
        m_controls = new PanelHeaderControls(m_context.theme, minimize, close, {}, {}, {}, {}, {}, m_header);
        m_header->row()->addWidget(m_controls, 1);
        m_header->guardControl(m_controls);
        // A rebuild under a resting pointer brings no new enter event for this view, so the fresh
        // controls take their visibility from the remembered hover state. During a split drag they
        // start hidden whatever that state is.
        setControlsShown(m_controls, m_hovered && !(m_environment && m_environment->isSplitDragging()));
        column->addWidget(m_header);
        if (!compact) {
            m_hairline = new ThemeFill(
                m_context.theme, [](const Theme &t) { return t.hairline(); }, true, this);
            m_hairline->setFixedHeight(1);
            column->addWidget(m_hairline);
        }
    }
    if (!compact) {
        // The factory is optional and may also return null; in both cases the simple chooser below
        // fills the pane, so a pane that isn't compact has a body.
        if (m_context.chooserFactory)
            m_chooser = m_context.chooserFactory(m_context, m_panel.id, m_layoutId, std::nullopt, m_environment, this);
        if (!m_chooser)
            m_chooser = new EmptyChooser(m_context, m_layoutId, this);
        column->addWidget(m_chooser, 1);
    }
    // Compact pins both limits to the header's height. The other branch must undo both, or a
    // restored pane would stay at header height; QWIDGETSIZE_MAX is Qt's value for no maximum.
    if (compact) {
        setMinimumHeight(PaneHeaderBar::kHeight);
        setMaximumHeight(PaneHeaderBar::kHeight);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void EmptyPaneView::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    handlePaneHeaderTap(m_context.ui, m_context.operations, m_layoutId, m_panel.id, modifiers);
}

// Enter and leave are both dropped while a split is dragged or the layout is inactive, so
// m_hovered and the controls keep their earlier state until the next event that counts. Without an
// environment neither test applies and the event is taken.
void EmptyPaneView::setHovered(bool hovered)
{
    if (m_environment && m_environment->isSplitDragging())
        return;
    if (m_environment && !m_environment->isLayoutActive())
        return;
    m_hovered = hovered;
    if (m_controls)
        setControlsShown(m_controls, hovered);
}

void EmptyPaneView::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void EmptyPaneView::leaveEvent(QEvent *)
{
    setHovered(false);
}

// ---- PaneStandIn ----------------------------------------------------------------------------------

QString PaneStandIn::titleFor(const PanelContent &content)
{
    // The switch has no default, so a compiler that checks enum switches can point out a new kind
    // that lacks a title. A project leaves the switch and gets the title after it.
    switch (content.kind()) {
    case PanelContent::Kind::agent:
        return QStringLiteral("Agent");
    case PanelContent::Kind::browser:
        return QStringLiteral("Browser");
    case PanelContent::Kind::device:
        return QStringLiteral("Device");
    case PanelContent::Kind::project:
        break;
    }
    return QStringLiteral("Service");
}

// Gives an empty string for content that is not an agent, a browser or a device. The agent's id is
// cut to its first 8 characters, and without braces these are all hexadecimal digits. Passing both
// values to one arg() call fills the markers in a single pass, so a "%2" inside the first value is
// left as text. Zero tabs take the plural form: "0 browser tabs".
QString PaneStandIn::lineFor(const PanelContent &content)
{
    if (const auto *agent = content.asAgent())
        return QStringLiteral("This pane holds the %1 agent session %2.")
            .arg(agent->agentType.id(), agent->id.toString(QUuid::WithoutBraces).left(8));
    if (const auto *browser = content.asBrowser())
        return browser->tabs.size() == 1 ? QStringLiteral("This pane holds a browser tab.")
                                         : QStringLiteral("This pane holds %1 browser tabs.").arg(browser->tabs.size());
    if (const auto *device = content.asDevice())
        return QStringLiteral("This pane holds the %1 device %2.")
            .arg(device->platform == DevicePlatform::android ? QStringLiteral("Android") : QStringLiteral("iOS"),
                 device->deviceId);
    return {};
}

PaneStandIn::PaneStandIn(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                         LayoutEnvironment *environment, QWidget *parent)
    : ThemeFill(
          context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(context)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PaneHeaderBar(context, this);
    header->setEnvironment(environment);
    header->setPanel(panel.id);
    // The panel is copied into the callback, because the reference passed to the constructor may
    // not live until a drag starts.
    header->dragData = [panel] { return PaneDragData{panel.id, panel.content, panel.isMinimized}.mimeData(); };
    header->onTap = [&context, layoutId, id = panel.id](Qt::KeyboardModifiers modifiers) {
        handlePaneHeaderTap(context.ui, context.operations, layoutId, id, modifiers);
    };
    auto *title = new ThemedLabel(
        context.theme, titleFor(panel.content), systemFont(13, QFont::DemiBold),
        [](const Theme &t) { return t.textStrong(); }, header);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->row()->addWidget(title, 1);
    column->addWidget(header);
    // Compact leaves out just the line of text; unlike the empty pane, no height limit is set
    // here, so the surrounding layout has to give the height.
    const bool compact = panel.isMinimized || (environment && environment->isInsideCollapsedGroup());
    if (!compact) {
        auto *line = new ThemedLabel(
            context.theme, lineFor(panel.content), systemFont(12), [](const Theme &t) { return t.textSecondary(); },
            this);
        line->setContentsMargins(14, 12, 14, 12);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(line, 1);
    }
}

void PaneStandIn::paintEvent(QPaintEvent *event)
{
    ThemeFill::paintEvent(event);
    if (height() > PaneHeaderBar::kHeight) {
        QPainter p(this);
        paintHairline(p, QRectF(0, PaneHeaderBar::kHeight, width(), 1), m_context.theme.hairline());
    }
}

// ---- PanePlaceholder -------------------------------------------------------------------------------

PanePlaceholder::PanePlaceholder(PaneContext &context, const QString &icon, const QString &text, const QString &button,
                                 std::function<void()> action, QWidget *parent)
    : ThemeFill(
          context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(context)
    , m_text(text)
{
    // The equal stretches at the top and the bottom keep the icon, text and button centred as a
    // group.
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    // This widget paints nothing itself. It reserves a 36 by 36 place in the column, and
    // paintEvent draws the icon at its geometry, so the icon follows the layout on resize.
    auto *symbol = new QWidget(this);
    symbol->setFixedSize(36, 36);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *label = new ThemedLabel(
        context.theme, text, systemFont(13), [](const Theme &t) { return t.textSecondary(); }, this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    if (!button.isEmpty()) {
        // A bordered button of the pane's own theme, whatever the application's palette is.
        QPushButton *push = SettingsButtonStyle::makeButton(context.theme, button, false, false, this);
        push->setFont(systemFont(11));
        push->updateGeometry();
        push->setObjectName(QStringLiteral("placeholder.button"));
        // The callback is copied into the connection; an empty one leaves a button whose click
        // does nothing.
        connect(push, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        column->addWidget(push, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    // paintEvent reads the icon name back under this same key, so the two must change together.
    // Setting the property later asks for no repaint by itself.
    setProperty("symbol", icon);
    m_symbolWidget = symbol;
}

void PanePlaceholder::paintEvent(QPaintEvent *event)
{
    ThemeFill::paintEvent(event);
    if (m_symbolWidget) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QRectF(m_symbolWidget->geometry()), property("symbol").toString(),
                          m_context.theme.textSecondary());
    }
}

// EmptyChooser has no Q_OBJECT, so qobject_cast can't be used here. A chooser from the factory
// fails the cast and gives an empty hint, as does a compact pane's null pointer.
QString EmptyPaneView::hint() const
{
    const auto *chooser = dynamic_cast<const EmptyChooser *>(m_chooser);
    return chooser != nullptr ? chooser->text() : QString();
}

} // namespace bramblet
