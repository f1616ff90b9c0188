/*
 * Shows one service as a pane: a header with its state, links and controls, then its log, a banner
 * for local addresses found in that log, a card for a pending prompt and the quick-command bar.
 * build() makes these widgets and buildHeader() remakes the header row alone. What must outlive a
 * rebuild, such as the follow mode, the banner's step and address and the hover, is kept in
 * members of the pane. Changes in the view model, log buffer, settings, workspaces and layouts
 * come in as signals. The log reads nothing until updateLogInputs() has tied it to the service's
 * buffer, so that call has to follow build().
 */
#include "layout/ServicePaneView.h"

#include "layout/GuideTargetHighlight.h"
#include "layout/PaneContext.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "layout/PaneOperations.h"
#include "layout/SharedServiceChip.h"
#include "layout/StateBindings.h"
#include "layout/sheets/ProjectLinksBar.h"
#include "layout/sheets/PromptOverlay.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "layout/sheets/ServiceLogPatternsSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "model/AddressText.h"
#include "model/EnumText.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "processes/LogBuffer.h"
#include "processes/ServiceViewModel.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/ServiceStartOrigin.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/PopoverPlacement.h"
#include "ui/ProcessControlButtons.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

const QColor kBannerAccent(QStringLiteral("#667eea"));

// The green for the banner's "saved" icon, darker on a light theme. The two values are the same as
// those of the running state in stateColor().
QColor successGreen(bool light)
{
    return light ? QColor(QStringLiteral("#02684A")) : QColor(QStringLiteral("#10B981"));
}

// The 6-pixel dot of the service's state, with the state's name as its tooltip.
class StateDot : public QWidget {
public:
    StateDot(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFixedSize(6, 6);
        theme.repaintOnChange(this);
    }
    // The tooltip is set together with the colour, so the state can also be read without telling
    // colours apart.
    void setState(ProcessState state)
    {
        m_state = state;
        setToolTip(ServicePaneView::stateText(state));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ServicePaneView::stateColor(m_state, m_theme.isLight()));
        p.drawEllipse(QRectF(rect()));
    }

private:
    Theme &m_theme;
    ProcessState m_state = ProcessState::stopped;
};

// Centred icon and caption of an empty log.
class EmptyLogState : public QWidget {
public:
    EmptyLogState(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
    }
    void setRunning(bool running)
    {
        m_running = running;
        update();
    }
    QString caption() const { return m_running ? QStringLiteral("Waiting for output...") : QStringLiteral("No logs"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_theme.textSecondary();
        // Icon and caption are placed as one block around the middle. In a pane 200 high, top is
        // 100 - 22 = 78: the 24-pixel icon covers 78 to 102, and the caption starts 32 below top,
        // at 110, leaving a gap of 8.
        const double top = height() / 2.0 - 22;
        SymbolIcon::paint(p, QRectF(width() / 2.0 - 12, top, 24, 24),
                          m_running ? QStringLiteral("text.alignleft") : QStringLiteral("terminal"), ink);
        p.setPen(ink);
        p.setFont(systemFont(11));
        p.drawText(QRectF(0, top + 32, width(), 16), Qt::AlignHCenter | Qt::AlignTop, caption());
    }

private:
    Theme &m_theme;
    bool m_running = false;
};

void setControlsShown(QWidget *controls, bool shown)
{
    // Hidden controls keep their place in the row.
    QSizePolicy policy = controls->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    controls->setSizePolicy(policy);
    controls->setVisible(shown);
}

// The form in which a dismissed address is remembered. Both dismissDetectedLink() and
// localhostDetected() go through it, so an address is looked up by the same key it was stored
// under. An address with no local server key falls back to its normalized text.
QString addressKey(const QUrl &url)
{
    return localServerKey(url).value_or(normalizedURLKey(url.toString()));
}

} // namespace

// ---- LocalhostLinkBanner ----------------------------------------------------------------------------

LocalhostLinkBanner::LocalhostLinkBanner(PaneContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    context.theme.repaintOnChange(this);
    // Stock buttons inside take the theme's palette, not the application's.
    context.theme.follow(this, [this] { setPalette(m_context.theme.palette()); });
    auto *row = new QHBoxLayout(this);
    // The wide left margin leaves room for the icon that paintEvent() draws itself: it covers 12
    // to 26, and the text starts at 34.
    row->setContentsMargins(34, 8, 12, 8);
    row->setSpacing(10);
    m_text = new ThemedLabel(
        context.theme, {}, systemFont(12), [](const Theme &t) { return t.text(); }, this);
    // The text is read as HTML, so whatever is put into it from a log has to be escaped first, as
    // show() does with the address.
    m_text->setTextFormat(Qt::RichText);
    row->addWidget(m_text, 1);
    m_action = new QPushButton(this);
    m_action->setFont(systemFont(11, QFont::Medium));
    row->addWidget(m_action);
    m_close = new PaneIconButton(context.theme, QStringLiteral("xmark"), std::nullopt, false, true, 20,
                                 QStringLiteral("Dismiss"), this);
    m_close->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_close);
    // The banner starts out hidden and appears when show() is given a step other than none.
    hide();
}

QString LocalhostLinkBanner::addressText(const QUrl &url)
{
    const QString host = url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
    return url.port() >= 0 ? host + u':' + QString::number(url.port()) : host;
}

// Puts the banner into the step it is given. The pane owns the real step and address; the banner
// just mirrors them for its text and painting, so a change of step in the pane must be followed by
// a call here.
void LocalhostLinkBanner::show(const QUrl &url, Step step)
{
    m_url = url;
    m_step = step;
    if (step == Step::none) {
        hide();
        return;
    }
    if (step == Step::offerAdd) {
        m_text->setText(QStringLiteral("Detected <span style=\"font-family: monospace; font-weight: 600\">%1</span>, "
                                       "add it as a project link?")
                            .arg(addressText(url).toHtmlEscaped()));
        m_action->setText(QStringLiteral("Add"));
    } else {
        m_text->setText(QStringLiteral("Link saved. Open it here?"));
        m_action->setText(QStringLiteral("Open"));
    }
    setVisible(true);
    update();
}

// The sentence on display as plain text, without the markup that show() puts around the address.
// The wording is written out in both places, so a change to one needs the same change in the
// other.
QString LocalhostLinkBanner::message() const
{
    if (m_step == Step::offerAdd)
        return QStringLiteral("Detected %1, add it as a project link?").arg(addressText(m_url));
    if (m_step == Step::offerOpen)
        return QStringLiteral("Link saved. Open it here?");
    return {};
}

void LocalhostLinkBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), m_context.theme.popover());
    QColor line = m_context.theme.text();
    line.setAlphaF(0.06);
    // A one-pixel line along the bottom edge, in the text colour at 6 percent opacity, parts the
    // banner from the log below it.
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
    const bool saved = m_step == Step::offerOpen;
    const QColor tint = saved ? successGreen(m_context.theme.isLight()) : kBannerAccent;
    SymbolIcon::paint(p, QRectF(12, height() / 2.0 - 7, 14, 14),
                      saved ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("link.badge.plus"), tint);
}

// ---- ServicePaneView --------------------------------------------------------------------------------

ServicePaneView::ServicePaneView(PaneContext &context, ServiceViewModel *viewModel,
                                 std::optional<LayoutNode::PanelNode> panel, std::optional<QUuid> layoutId,
                                 LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_viewModel(viewModel)
    , m_panel(std::move(panel))
    , m_layoutId(layoutId)
{
    setObjectName(QStringLiteral("pane.service"));
    context.theme.repaintOnChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_environment = environment;
    if (environment != nullptr)
        m_environmentConnection =
            connect(environment, &LayoutEnvironment::changed, this, &ServicePaneView::applyControlsVisibility);

    // The id is taken once here for the first lookups. The handlers below ask serviceId() again at
    // the time they run, since the view model may be gone by then.
    const QUuid id = serviceId();
    m_followMode = context.ui.scrollFollowMode(ScrollFollowKey::project(id));
    // The follow mode is stored per service, so a change made elsewhere for the same service
    // reaches this pane too. setFollowMode() sets the member before it writes to the store; the
    // pane's own change therefore arrives here as equal and goes no further.
    connect(&context.ui, &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field != PanelUIStore::Field::scrollFollowModes)
            return;
        const ScrollFollowMode mode = m_context.ui.scrollFollowMode(ScrollFollowKey::project(serviceId()));
        if (mode != m_followMode) {
            m_followMode = mode;
            updateLogInputs();
        }
    });
    connect(viewModel, &ServiceViewModel::changed, this, &ServicePaneView::refreshFromModel);
    connect(&context.workspaces, &WorkspaceStore::workspacesChanged, this, &ServicePaneView::updateLogPatterns);
    connect(&settingsStoreOf(context.state), &SettingsStore::settingsChanged, this, [this] {
        updateLogPatterns();
        // A new terminal font styles the log again at once, not at the service's next start.
        if (settingsStoreOf(m_context.state).settings().terminalFont != m_logFont)
            updateLogInputs();
    });
    connect(&context.layouts, &LayoutStore::layoutsChanged, this, [this] {
        // A chip that stays takes the new count in place; only one that comes or goes remakes the
        // header (and with it the links bar and whatever of it has the keyboard).
        const int views = m_context.operations.layoutsContainingService(serviceId());
        // With a chip in place, going from 2 views to 3 just changes its number. Going from 2 to
        // 1, or from 1 to 2, has to remove or add the chip, and that takes a new header.
        if (m_chip && views >= 2)
            m_chip->setViewCount(views);
        else if (m_chip || views >= 2)
            scheduleHeaderRebuild();
    });
    if (LogBuffer *buffer = context.services.logBuffer(id))
        connect(buffer, &LogBuffer::changed, this, &ServicePaneView::refreshOutput);
    build();
    // A fresh id in the log's inputs is the request to jump to the end, so a pane that opens in
    // following mode starts at the newest lines. It has to be set before updateLogInputs(), which
    // passes it on.
    if (m_followMode == ScrollFollowMode::following)
        m_scrollToBottomTrigger = QUuid::createUuid();
    // build() creates the log view but does not connect it to the buffer; this call does.
    updateLogInputs();
}

PaneContext &ServicePaneView::context() const
{
    return m_context;
}

// Gives a null id when there is no view model, so callers that need a real service check
// m_viewModel first.
QUuid ServicePaneView::serviceId() const
{
    return m_viewModel ? m_viewModel->project().id : QUuid();
}

// Two separate things reduce the pane to its header: its own panel being minimized, or the group
// around it being collapsed. The second comes from the environment, so the answer can change
// without a new panel node.
bool ServicePaneView::showsHeaderOnly() const
{
    return (m_panel && m_panel->isMinimized) || (m_environment && m_environment->isInsideCollapsedGroup());
}

void ServicePaneView::setPanelNode(const LayoutNode::PanelNode &panel)
{
    // The old answer has to be taken before m_panel is replaced, because showsHeaderOnly() reads
    // it.
    const bool wasHeaderOnly = showsHeaderOnly();
    m_panel = panel;
    // The second test compares with what build() last made. It catches a group that was collapsed
    // or opened in the meantime, where the answers before and after this call agree but the
    // widgets are still of the other kind.
    if (wasHeaderOnly != showsHeaderOnly() || m_builtHeaderOnly != showsHeaderOnly()) {
        build();
        if (wasHeaderOnly && !showsHeaderOnly())
            resumeFollowing();
    } else {
        // The header is remade even when its height stays the same, since its drag data and its
        // minimize and close actions hold copies of the old panel's values.
        buildHeader();
    }
}

void ServicePaneView::setEnvironment(LayoutEnvironment *environment)
{
    const bool wasHeaderOnly = showsHeaderOnly();
    // The old environment must stop calling in before the new one is connected, or the pane would
    // go on reacting to a layout it has left. With no earlier connection this does nothing.
    disconnect(m_environmentConnection);
    m_environment = environment;
    if (environment != nullptr)
        m_environmentConnection =
            connect(environment, &LayoutEnvironment::changed, this, &ServicePaneView::applyControlsVisibility);
    if (m_header)
        m_header->setEnvironment(environment);
    if (wasHeaderOnly != showsHeaderOnly() || m_builtHeaderOnly != showsHeaderOnly()) {
        build();
        if (wasHeaderOnly && !showsHeaderOnly())
            resumeFollowing();
    } else {
        buildHeader();
    }
}

// Remakes the pane's contents from nothing, either as a bare header or in full. Typed text, scroll
// position and other state inside the child widgets is lost, so setPanelNode() and
// setEnvironment() call it just when the pane changes between the two forms.
void ServicePaneView::build()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayoutLater(column);
    // The old widgets are on their way out, so the pointers are cleared before anything else runs.
    // The other methods take a null pointer as "not there in this form" and skip that part.
    m_header = nullptr;
    m_hairline = nullptr;
    m_output = nullptr;
    m_banner = nullptr;
    m_log = nullptr;
    m_empty = nullptr;
    m_newLogs = nullptr;
    m_prompt = nullptr;
    m_quickBar = nullptr;
    m_builtHeaderOnly = showsHeaderOnly();

    m_header = new PaneHeaderBar(m_context, this);
    column->addWidget(m_header);
    buildHeader();
    if (m_builtHeaderOnly) {
        // Minimum and maximum are both set to the header's height, which pins the pane to it. The
        // full form has to undo both, or a restored pane would stay as low as its header.
        setMinimumHeight(PaneHeaderBar::kHeight);
        setMaximumHeight(PaneHeaderBar::kHeight);
        return;
    }
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);

    // This widget just holds a pixel of height in the column. Its colour is painted by the pane's
    // own paintEvent(), at this widget's geometry.
    m_hairline = new QWidget(this);
    m_hairline->setFixedHeight(1);
    m_hairline->setObjectName(QStringLiteral("pane.hairline"));
    column->addWidget(m_hairline);

    m_output = new QWidget(this);
    auto *out = new QVBoxLayout(m_output);
    out->setContentsMargins(0, 0, 0, 0);
    out->setSpacing(0);
    m_banner = new LocalhostLinkBanner(m_context, m_output);
    // One button serves both steps of the banner, so the step is read at the time of the click:
    // first it saves the link, then it opens the link just saved.
    connect(m_banner->actionButton(), &QPushButton::clicked, this, [this] {
        if (m_bannerStep == BannerStep::offerAdd)
            addDetectedLink();
        else
            openSavedLink();
    });
    connect(m_banner->closeButton(), &QAbstractButton::clicked, this, &ServicePaneView::dismissDetectedLink);
    out->addWidget(m_banner);
    m_log = new UnifiedLogView(m_context.theme, m_output);
    m_log->setLayoutEnvironment(m_environment);
    m_log->openLink = [this](const QUrl &url) { m_context.links.open(url, this); };
    // Log and empty state take the same stretch in the same column. refreshOutput() shows exactly
    // one of them, so whichever is visible fills the space.
    out->addWidget(m_log, 1);
    updateLogPatterns();
    m_empty = new EmptyLogState(m_context.theme, m_output);
    out->addWidget(m_empty, 1);
    column->addWidget(m_output, 1);
    m_quickBar = new QuickCommandsBar(m_context.state, m_context.theme, m_viewModel, this);
    connect(m_quickBar, &QuickCommandsBar::showRunRequested, this, &ServicePaneView::showQuickCommandRun);
    column->addWidget(m_quickBar);

    // The button is a child of the output area but not part of its layout. It floats over the log,
    // and positionNewLogs() has to place it by hand whenever sizes change.
    m_newLogs = new QPushButton(QStringLiteral("New logs"), m_output);
    m_newLogs->setCursor(Qt::PointingHandCursor);
    m_newLogs->setFont(systemFont(11, QFont::Medium));
    m_newLogs->hide();
    m_context.theme.follow(m_newLogs, [this] { m_newLogs->setPalette(m_context.theme.palette()); });
    connect(m_newLogs, &QPushButton::clicked, this, &ServicePaneView::resumeFollowing);

    // The new banner takes up the step and address kept in the pane, so an offer survives
    // minimizing and restoring. One that was found while only the header was showing appears here
    // for the first time.
    m_banner->show(m_bannerUrl.value_or(QUrl()), m_bannerStep);
    refreshOutput();
}

// Keeps the card in step with the view model: it is made when a prompt begins to wait and removed
// when none does. While the same card stays needed, neither branch runs, so new log output does
// not disturb what is being typed.
void ServicePaneView::updatePromptOverlay()
{
    if (m_output == nullptr || !m_viewModel)
        return;
    const bool waits = m_viewModel->pendingPrompt().has_value();
    if (waits && m_prompt == nullptr) {
        // A new card for each prompt: its typed text lives only as long as the prompt.
        m_prompt = new PromptOverlay(m_context.theme, m_viewModel, m_output);
        static_cast<QVBoxLayout *>(m_output->layout())->addWidget(m_prompt);
        m_prompt->show();
    } else if (!waits && m_prompt != nullptr) {
        // Hiding takes the card off the screen at once, while the deletion waits for the event
        // loop, so the card is not destroyed beneath a call that may have come from it.
        m_prompt->hide();
        m_prompt->deleteLater();
        m_prompt = nullptr;
    }
}

// Clears the header row and fills it again from the current service, panel and environment. It can
// run many times in the life of one PaneHeaderBar, so whatever is set on the header here replaces
// the earlier value. Click handlers should go through scheduleHeaderRebuild() instead.
void ServicePaneView::buildHeader()
{
    if (m_header == nullptr || !m_viewModel)
        return;
    m_header->setEnvironment(m_environment);
    m_header->setPanel(m_panel ? std::optional(m_panel->id) : std::nullopt);
    QHBoxLayout *row = m_header->row();
    clearLayoutLater(row);
    m_dot = nullptr;
    m_name = nullptr;
    m_subtitle = nullptr;
    m_chip = nullptr;
    m_controls = nullptr;
    m_linksBar = nullptr;

    const Service service = m_viewModel->project();
    const ProcessState state = m_viewModel->effectiveState();
    // Records which state the header shows. refreshOutput() compares with it to notice that the
    // service has just begun to run.
    m_shownState = state;
    // The key of what is being built now. refreshFromModel() compares later keys with this one to
    // decide whether the header is out of date.
    m_headerKey = headerKey();
    const bool headerOnly = showsHeaderOnly();

    // A pane in a layout is dragged as that panel, with its content and minimized flag. A pane
    // outside a layout has no panel to move and offers the service's id as text.
    if (m_panel) {
        const LayoutNode::PanelNode panel = *m_panel;
        m_header->dragData = [panel] { return PaneDragData{panel.id, panel.content, panel.isMinimized}.mimeData(); };
    } else {
        m_header->dragData = [id = service.id] {
            auto *mime = new QMimeData;
            mime->setText(json::uuidText(id));
            return mime;
        };
    }
    m_header->onTap = [this](Qt::KeyboardModifiers modifiers) { handleHeaderTap(modifiers); };
    // With just the header showing, the header reports the hover. In the full form enterEvent()
    // and leaveEvent() do so for the whole pane, so the controls stay up while the pointer is over
    // the log.
    m_header->onHover = [this](bool hovered) {
        if (showsHeaderOnly())
            setHovered(hovered);
    };

    auto *dot = new StateDot(m_context.theme, m_header);
    dot->setState(state);
    m_dot = dot;
    row->addWidget(dot);
    const bool stopped = state == ProcessState::stopped;
    m_name =
        new ThemedLabel(m_context.theme, service.name, systemFont(13, headerOnly ? QFont::Medium : QFont::DemiBold),
                        stopped ? ThemedLabel::ColorRole([](const Theme &t) { return t.textSecondary(); })
                                : ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); }),
                        m_header);
    // Mouse events pass through the label to the header beneath, so that a tap or drag that begins
    // on the name still works. The subtitle does the same.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_name);
    if (!headerOnly) {
        if (const std::optional<QString> subtitle = headerSubtitle()) {
            m_subtitle = new ThemedLabel(
                m_context.theme, *subtitle, systemFont(12, QFont::Normal, true),
                [](const Theme &t) { return t.textTertiary(); }, m_header);
            m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
            // As wide as its text, giving way when the row is short: the chip and the links follow
            // the name and subtitle, and the free space lies after them.
            m_subtitle->setMinimumWidth(0);
            m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            row->addWidget(m_subtitle);
        }
    }
    // The chip tells that the service is shown in more than one layout, so it starts at two. The
    // layoutsChanged handler uses the same limit, and the two have to stay alike.
    const int views = m_context.operations.layoutsContainingService(service.id);
    if (views >= 2) {
        m_chip = new SharedServiceChip(m_context.theme, views, m_header);
        row->addWidget(m_chip);
    }
    if (!headerOnly) {
        m_linksBar =
            new ProjectLinksBar(m_context.state, m_context.theme, service.id, true, m_context.dialogs, m_header);
        m_linksBar->setEnvironment(m_environment);
        // A rebuilt links bar knows nothing of the banner, so it is told again whether an offer is
        // open.
        m_linksBar->setHasLinkOffer(m_bannerStep == BannerStep::offerAdd);
        // A link saved from the banner a moment ago still flashes in the rebuilt header.
        if (m_flashLink && m_flashClock.isValid() && m_flashClock.elapsed() < ProjectLinksBar::flashMs)
            m_linksBar->flashLink(*m_flashLink);
        m_header->guardControl(m_linksBar);
        row->addWidget(m_linksBar);
    } else if (!service.links.isEmpty()) {
        auto *globe = new PaneIconButton(m_context.theme, QStringLiteral("globe"), std::nullopt, false, true, 26,
                                         QStringLiteral("Links"), m_header);
        globe->setObjectName(QStringLiteral("pane.links"));
        connect(globe, &QAbstractButton::clicked, this, [this, globe] {
            QMenu menu(this);
            fillLinksMenu(&menu);
            menu.exec(globe->mapToGlobal(QPoint(0, globe->height())));
        });
        m_header->guardControl(globe);
        row->addWidget(globe);
    }
    row->addStretch(1);

    // Stays empty, which leaves out the minimize button, unless the pane is a panel in a layout
    // and the operations allow that panel to be minimized.
    std::optional<PanelHeaderControls::MinimizeControl> minimize;
    // The actions below hold the context and copied ids rather than the pane, because removing a
    // panel or clearing the selection can take this very pane away while the action is still
    // running.
    PaneContext &context = m_context;
    if (m_panel && m_layoutId && m_context.operations.isPanelMinimizable(*m_layoutId, m_panel->id)) {
        const QUuid layoutId = *m_layoutId;
        const QUuid panelId = m_panel->id;
        minimize = PanelHeaderControls::MinimizeControl{
            m_panel->isMinimized ? QStringLiteral("plus") : QStringLiteral("minus"),
            m_panel->isMinimized ? QStringLiteral("Restore panel") : QStringLiteral("Minimize panel"),
            [&context, layoutId, panelId] { context.operations.toggleMinimizePanel(layoutId, panelId); }};
    }
    PanelHeaderControls::CloseControl close;
    if (m_panel && m_layoutId) {
        close.help = QStringLiteral("Remove from view");
        // The environment may be gone by the time of the click; the guarded pointer is then null,
        // and the panel is removed through the operations directly.
        QPointer<LayoutEnvironment> env = m_environment;
        close.action = [&context, env, layoutId = *m_layoutId, panelId = m_panel->id] {
            // Taps on this panel's header are held off before the panel goes, so the click that
            // closes it is not also taken as a tap on the header.
            context.ui.suppressHeaderTaps(panelId, 0.22);
            if (env)
                env->paneActions().removePanel(layoutId, panelId);
            else
                context.operations.removePanel(layoutId, panelId);
        };
    } else {
        // Outside a layout there is no panel to remove. Closing means that no project is selected
        // any more.
        close.help = QStringLiteral("Close project view");
        close.action = [&context] { selectionStoreOf(context.state).setSelectedProjectId(std::nullopt); };
    }
    // "startService" is listed just while the service can be started. areHeaderControlsVisible()
    // applies the same condition, so the controls are not forced into view for a step that cannot
    // be taken.
    QStringList guideTasks = m_viewModel->canStart()
        ? QStringList{QStringLiteral("startService"), QStringLiteral("addQuickCommand")}
        : QStringList{QStringLiteral("addQuickCommand")};
    // The two functions below are handed to the header controls and may be called after the pane
    // is gone, so they hold a guarded pointer and check it first.
    QPointer<ServicePaneView> self(this);
    // Builds the full row of buttons for the size that is asked for: 28 pixels a side for the
    // regular size, 24 otherwise. The box is returned without a parent, and the buttons belong to
    // the box.
    const auto full = [self](PanelHeaderControlSize size) -> QWidget * {
        if (!self)
            return nullptr;
        const qreal side = size == PanelHeaderControlSize::regular ? 28 : 24;
        auto *box = new QWidget;
        auto *r = new QHBoxLayout(box);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(2);
        Theme &theme = self->m_context.theme;
        auto *quick = new PaneIconButton(theme, QStringLiteral("bolt"), std::nullopt, false, true, side,
                                         QStringLiteral("Quick Commands"), box);
        quick->setObjectName(QStringLiteral("pane.quickCommands"));
        QObject::connect(quick, &QAbstractButton::clicked, self, [self, quick] {
            if (!self)
                return;
            QMenu menu(self);
            self->fillQuickCommandMenu(&menu);
            menu.exec(quick->mapToGlobal(QPoint(0, quick->height())));
        });
        r->addWidget(quick);
        GuideTargetHighlight::Options guide;
        guide.tasks = {GuideTask::addQuickCommand};
        GuideTargetHighlight::attach(quick, interfaceFlagStoreOf(self->m_context.state), theme, std::move(guide));
        auto *clear = new PaneIconButton(theme, QStringLiteral("trash"), std::nullopt, false, true, side,
                                         QStringLiteral("Clear Log"), box);
        QObject::connect(clear, &QAbstractButton::clicked, self, &ServicePaneView::clearLog);
        r->addWidget(clear);
        r->addWidget(new LogPatternButton(
            theme, [self] { self ? self->editLogPatterns() : void(); }, side, box));
        auto *folder = new PaneIconButton(theme, QStringLiteral("folder"), std::nullopt, false, true, side,
                                          QStringLiteral("Open Folder"), box);
        QObject::connect(folder, &QAbstractButton::clicked, self, &ServicePaneView::openFolder);
        r->addWidget(folder);
        // The device button appears just when deviceSlot() has a value. headerKey() includes the
        // slot and its help text, so a change in either brings a new header.
        if (self->deviceSlot()) {
            // The service device button: opens the service's device menu.
            const DevicePort &devices = *self->m_context.neighbours.devices;
            auto *device = new PaneIconButton(theme, QStringLiteral("iphone"), std::nullopt, false, true, side,
                                              devices.serviceDeviceHelp(self->serviceId()), box);
            device->setObjectName(QStringLiteral("pane.device"));
            QObject::connect(device, &QAbstractButton::clicked, self, [self, device] {
                if (!self)
                    return;
                QMenu menu(self);
                self->fillServiceDeviceItems(&menu);
                menu.exec(device->mapToGlobal(QPoint(0, device->height())));
            });
            r->addWidget(device);
        }
        if (self->m_context.makeAgentButton)
            r->addWidget(self->m_context.makeAgentButton(self->m_viewModel->project().id, side, box));
        r->addWidget(new PaneHeaderSeparator(theme, box));
        // The buttons are given the state of this moment and are not updated afterwards. A new
        // state changes headerKey(), and the header rebuilt for it brings buttons that fit.
        auto *process = new ProcessControlButtons(
            theme, self->m_viewModel->effectiveState(), [self] { self ? self->start() : void(); },
            [self] { self ? self->stop() : void(); }, [self] { self ? self->restart() : void(); },
            ProcessControlButtons::Style::compact, ProcessControlButtons::Size::small, box);
        process->setObjectName(QStringLiteral("pane.processControls"));
        r->addWidget(process);
        return box;
    };
    const auto overflow = [self](QMenu *menu) {
        if (self)
            self->fillOverflowMenu(menu);
    };
    m_controls =
        new PanelHeaderControls(m_context.theme, minimize, close, guideTasks, {}, {}, full, overflow, m_header);
    m_header->guardControl(m_controls);
    // The controls consist of nested widgets, and findChildren() goes through all levels, so the
    // buttons inside the box are guarded as well as the outer widget.
    for (QWidget *child : m_controls->findChildren<QWidget *>())
        m_header->guardControl(child);
    row->addWidget(m_controls);
    // New controls know nothing of the hover or the guide. Without this call they would ignore
    // both until the next change.
    applyControlsVisibility();
}

void ServicePaneView::scheduleHeaderRebuild()
{
    // Later, never inside the click of one of the header's own controls.
    if (m_headerRebuildPending)
        return;
    // Several requests within one turn of the event loop end in a single rebuild.
    m_headerRebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is lowered before the rebuild, so a request made while it runs is queued again
        // and not lost.
        m_headerRebuildPending = false;
        buildHeader();
    });
}

// The line beside the name: the project folder and the service's path within it. A service "api"
// in folder "Shop" with the relative path "server/api" gives "Shop · server/api". With a service
// named "shop" the folder's name would repeat it, so just the path remains. Without a folder, or
// with neither part to show, there is no subtitle.
std::optional<QString> ServicePaneView::headerSubtitle() const
{
    if (!m_viewModel)
        return std::nullopt;
    const Service service = m_viewModel->project();
    std::optional<Project> folder;
    for (const Workspace &workspace : m_context.workspaces.workspaces()) {
        if (!std::any_of(workspace.projects.cbegin(), workspace.projects.cend(),
                         [&](const Service &s) { return s.id == service.id; }))
            continue;
        // The folder the service names by id comes first. If it names none, or the id matches no
        // folder of this workspace, the folder that contains the working directory is taken.
        if (service.projectId) {
            for (const Project &p : workspace.folders) {
                if (p.id == *service.projectId)
                    folder = p;
            }
        }
        if (!folder)
            folder = workspace.projectContainingPath(service.workingDirectory);
        // The search ends at the first workspace that holds the service, even if no folder was
        // found in it.
        break;
    }
    if (!folder)
        return std::nullopt;
    QStringList parts;
    if (QString::compare(service.name, folder->name, Qt::CaseInsensitive) != 0)
        parts.append(folder->name);
    if (const std::optional<QString> relative = folder->relativeFolderPath(service.workingDirectory))
        parts.append(*relative);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The switch has no default, so a compiler with that warning on points here when a state is added.
// A value outside the list gives an empty text.
QString ServicePaneView::stateText(ProcessState state)
{
    switch (state) {
    case ProcessState::stopped:
        return QStringLiteral("Stopped");
    case ProcessState::starting:
        return QStringLiteral("Starting");
    case ProcessState::running:
        return QStringLiteral("Running");
    case ProcessState::stopping:
        return QStringLiteral("Stopping");
    case ProcessState::failed:
        return QStringLiteral("Failed");
    case ProcessState::crashed:
        return QStringLiteral("Crashed");
    }
    return {};
}

// One colour for light themes and one for dark per state. Failed and crashed look alike and are
// told apart by the text of stateText().
QColor ServicePaneView::stateColor(ProcessState state, bool light)
{
    const auto pick = [light](const char *l, const char *d) { return QColor(QLatin1String(light ? l : d)); };
    switch (state) {
    case ProcessState::stopped:
        return pick("#545A66", "#6B7280");
    case ProcessState::starting:
        return pick("#7F5205", "#FBBF24");
    case ProcessState::running:
        return pick("#02684A", "#10B981");
    case ProcessState::stopping:
        return pick("#8F4A0A", "#F59E0B");
    case ProcessState::failed:
    case ProcessState::crashed:
        return pick("#B91C1C", "#EF4444");
    }
    return {};
}

// Boils down what the header depends on to bytes that can be compared. The service's own JSON is
// not enough: the shown state, the ability to start, the subtitle and the device texts come from
// elsewhere, so they are added. QJsonObject keeps its keys sorted, so equal content gives equal
// bytes. Anything new in the header that can change by itself must be added here, or it will go
// stale.
QByteArray ServicePaneView::headerKey() const
{
    if (!m_viewModel)
        return {};
    QJsonObject key = m_viewModel->project().toJson();
    key.insert(QStringLiteral("shownState"), enumText(m_viewModel->effectiveState()));
    key.insert(QStringLiteral("canStart"), m_viewModel->canStart());
    key.insert(QStringLiteral("subtitle"), headerSubtitle().value_or(QString()));
    if (const std::optional<QString> slot = deviceSlot()) {
        key.insert(QStringLiteral("deviceSlot"), *slot);
        key.insert(QStringLiteral("deviceHelp"), m_context.neighbours.devices->serviceDeviceHelp(serviceId()));
    }
    return QJsonDocument(key).toJson(QJsonDocument::Compact);
}

// Runs on each change the model reports, so it has to be cheap when nothing visible changed. The
// header's rebuild is merely queued, which means refreshOutput() below still sees the old
// m_shownState and can recognise a start.
void ServicePaneView::refreshFromModel()
{
    if (!m_viewModel)
        return;
    // The header follows the state, name, links and folder. The model also reports every batch of
    // log lines: remaking the header then would close an open link form or menu of a busy service.
    if (headerKey() != m_headerKey)
        scheduleHeaderRebuild();
    updateLogPatterns();
    refreshOutput();
}

// Brings the output area in line with the buffer and the service: prompt card, log or empty state,
// and the "New logs" button. It returns at once in the bare-header form, where there is no log.
void ServicePaneView::refreshOutput()
{
    if (m_log == nullptr || !m_viewModel)
        return;
    updatePromptOverlay();
    LogBuffer *buffer = m_context.services.logBuffer(serviceId());
    const bool hasEntries = buffer != nullptr && !buffer->entries().isEmpty();
    m_log->setVisible(hasEntries);
    m_empty->setVisible(!hasEntries);
    static_cast<EmptyLogState *>(m_empty)->setRunning(m_viewModel->project().state == ProcessState::running);
    // True once per start: the service runs, but the header was last built for another state.
    // m_shownState is set first, because updateLogInputs() calls this method again; that second
    // pass finds the states equal and does the rest, which is why this one may return.
    if (m_viewModel->project().state == ProcessState::running && m_shownState != ProcessState::running) {
        m_shownState = ProcessState::running;
        if (m_followMode == ScrollFollowMode::following) {
            m_scrollToBottomTrigger = QUuid::createUuid();
            updateLogInputs();
            return;
        }
    }
    // The button is of use only to someone who has scrolled away from the end of a log that has
    // lines.
    m_newLogs->setVisible(m_followMode == ScrollFollowMode::detached && hasEntries);
    positionNewLogs();
}

// Hands the log its buffer, follow mode, font and callbacks in one go. It is needed after a new
// log view is made and after a change in one of these values.
void ServicePaneView::updateLogInputs()
{
    if (m_log == nullptr)
        return;
    UnifiedLogView::Inputs inputs;
    inputs.isAutoScrollEnabled = m_followMode == ScrollFollowMode::following;
    inputs.scrollToBottomTrigger = m_scrollToBottomTrigger;
    inputs.terminalFont = settingsStoreOf(m_context.state).settings().terminalFont;
    // Remembered so that the settings handler can tell a new font from other changes in the
    // settings.
    m_logFont = inputs.terminalFont;
    QPointer<ServicePaneView> self(this);
    // The log reports when the user scrolls away from the end or back to it. The mode is changed
    // only if the report disagrees with it, so a repeated report causes no further write to the
    // store.
    inputs.onAutoScrollStateChanged = [self](bool following) {
        if (!self)
            return;
        if (following && self->m_followMode == ScrollFollowMode::detached)
            self->setFollowMode(ScrollFollowMode::following);
        else if (!following && self->m_followMode == ScrollFollowMode::following)
            self->setFollowMode(ScrollFollowMode::detached);
    };
    inputs.onLocalhostDetected = [self](const QUrl &url) {
        if (self)
            self->localhostDetected(url);
    };
    inputs.onLocalhostLinkClicked = [self](const QUrl &url) {
        if (self)
            self->localhostLinkClicked(url);
    };
    m_log->followBuffer(m_context.services.logBuffer(serviceId()), inputs);
    refreshOutput();
}

// Stores the mode and updates the button but does not tell the log. When the log itself reported
// the scrolling it needs no telling; resumeFollowing() does it with updateLogInputs().
void ServicePaneView::setFollowMode(ScrollFollowMode mode)
{
    m_followMode = mode;
    m_context.ui.setScrollFollowMode(mode, ScrollFollowKey::project(serviceId()));
    if (m_newLogs) {
        LogBuffer *buffer = m_context.services.logBuffer(serviceId());
        m_newLogs->setVisible(mode == ScrollFollowMode::detached && buffer && !buffer->entries().isEmpty());
        positionNewLogs();
    }
}

// Back to the end of the log. The mode and the new trigger both have to be set before
// updateLogInputs() reads them. Setting the mode alone would not ask the log to jump.
void ServicePaneView::resumeFollowing()
{
    setFollowMode(ScrollFollowMode::following);
    m_scrollToBottomTrigger = QUuid::createUuid();
    updateLogInputs();
}

void ServicePaneView::positionNewLogs()
{
    if (m_newLogs == nullptr || m_output == nullptr)
        return;
    // Keeps the button 12 pixels from the right and bottom edges. For an output area of 600 by 400
    // and a button of 80 by 24, its corner lies at 508, 364.
    const QSize hint = m_newLogs->sizeHint();
    m_newLogs->setGeometry(m_output->width() - hint.width() - 12, m_output->height() - hint.height() - 12, hint.width(),
                           hint.height());
    m_newLogs->raise();
}

// The controls show under the pointer, or when the guide points at one of them, but not while a
// split is being dragged, which overrules both.
bool ServicePaneView::areHeaderControlsVisible() const
{
    const bool dragging = m_environment && m_environment->isSplitDragging();
    const auto guide = interfaceFlagStoreOf(m_context.state).guideTarget();
    const bool guideWants = guide &&
        (*guide == GuideTask::addQuickCommand ||
         (*guide == GuideTask::startService && m_viewModel && m_viewModel->canStart()));
    return (m_hovered || guideWants) && !dragging;
}

void ServicePaneView::applyControlsVisibility()
{
    if (m_controls)
        setControlsShown(m_controls, areHeaderControlsVisible());
}

// Every change of hover passes through here. While a split is dragged or the layout is not the
// active one it is ignored, so m_hovered keeps its value. A repeated value stops as well, so the
// work below is done once per entry.
void ServicePaneView::setHovered(bool hovered)
{
    if (m_environment && (m_environment->isSplitDragging() || !m_environment->isLayoutActive()))
        return;
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    applyControlsVisibility();
    // The controls are about to be used: the Run From list is read fresh in the background.
    if (hovered)
        refreshWorktrees();
    if (hovered && m_environment) {
        const PaneActions &actions = m_environment->paneActions();
        // The pane under the pointer becomes the active one. The browser and agent ids are cleared
        // along with it, so that no pane of another kind counts as active at the same time.
        actions.setActiveProjectId(serviceId());
        actions.setActiveBrowserSessionId(std::nullopt);
        actions.setActiveAgentSessionId(std::nullopt);
    }
}

void ServicePaneView::enterEvent(QEnterEvent *)
{
    if (!showsHeaderOnly())
        setHovered(true);
}

void ServicePaneView::leaveEvent(QEvent *)
{
    if (!showsHeaderOnly())
        setHovered(false);
}

void ServicePaneView::resizeEvent(QResizeEvent *)
{
    positionNewLogs();
}

void ServicePaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_context.theme.pane());
    if (m_hairline)
        p.fillRect(m_hairline->geometry(), m_context.theme.hairline());
}

// Header taps act on a panel within a layout, so a pane shown by itself ignores them.
void ServicePaneView::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    if (!m_panel || !m_layoutId)
        return;
    handlePaneHeaderTap(m_context.ui, m_context.operations, *m_layoutId, m_panel->id, modifiers);
}

// ---- actions ----------------------------------------------------------------------------------------

void ServicePaneView::start()
{
    // The call returns before the service is up. The result is dropped here, because the pane
    // follows the service through the view model's signal. With the pane as context, the callback
    // is not run once the pane is gone.
    QCoro::connect(m_context.services.startService(serviceId(), {}, ServiceStartOrigin::user), this, [](bool) {});
}

void ServicePaneView::stop()
{
    QCoro::connect(m_context.services.stopService(serviceId()), this, [] {});
}

void ServicePaneView::restart()
{
    QCoro::connect(m_context.services.restartService(serviceId()), this, [] {});
}

void ServicePaneView::clearLog()
{
    clearServiceLogs(m_context.state, serviceId());
}

void ServicePaneView::openFolder()
{
    if (!m_viewModel)
        return;
    // The operations decide which directory applies. A leading tilde is expanded, because
    // QUrl::fromLocalFile() would take it as part of a file name.
    const QString folder = paths::expandTilde(m_context.operations.effectiveWorkingDirectory(m_viewModel->project()));
    if (m_context.links.openExternally)
        m_context.links.openExternally(QUrl::fromLocalFile(folder));
}

// Without a view model the menu comes back empty, not null, so the caller can use it without a
// check. The menu belongs to the parent it was given.
QMenu *ServicePaneView::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_viewModel)
        return menu;
    const Service service = m_viewModel->project();
    if (m_viewModel->canStart())
        menu->addAction(QStringLiteral("Start"), this, &ServicePaneView::start);
    if (service.state.isRunningOrStarting())
        menu->addAction(QStringLiteral("Stop"), this, &ServicePaneView::stop);
    if (m_viewModel->canRestart())
        menu->addAction(QStringLiteral("Restart"), this, &ServicePaneView::restart);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Clear Log"), this, &ServicePaneView::clearLog);
    menu->addAction(QStringLiteral("Open Folder"), this, &ServicePaneView::openFolder);
    addRunFromMenu(menu);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Edit"), this, &ServicePaneView::editService);
    menu->addAction(QStringLiteral("Log Patterns"), this, &ServicePaneView::editLogPatterns);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), this, &ServicePaneView::confirmRemoval);
    return menu;
}

// Shows the run of one command in a small window, of which the pane keeps one. Asked for the same
// run again, it raises that window; for another run it closes the old window and opens a new one.
// An id without a runner does nothing.
void ServicePaneView::showQuickCommandRun(const QUuid &commandId)
{
    ServiceViewModel *runner = m_context.quickCommands.runner(commandId);
    if (!runner)
        return;
    if (m_runWindow) {
        auto *shown = m_runWindow->findChild<QuickCommandRunnerView *>();
        if (shown && shown->runner() == runner) {
            m_runWindow->raise();
            return;
        }
        m_runWindow->close();
    }
    auto *window = new QWidget(this->window(), Qt::Tool);
    // The window destroys itself when closed, and the run view inside it goes too. The runner
    // comes from the quick-command store and is not the window's child.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(runner->project().name);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *runView = new QuickCommandRunnerView(m_context.theme, runner, window);
    // Closing the window only hides the run; the bar keeps it until it is cleared.
    connect(runView, &QuickCommandRunnerView::closeRequested, window, &QWidget::close);
    column->addWidget(runView);
    window->resize(560, 320);
    // Centring comes after the resize, since it depends on the window's final size.
    centreWindowOn(window, this);
    window->show();
    m_runWindow = window;
}

QuickCommandRunnerView *ServicePaneView::runView() const
{
    return m_runWindow ? m_runWindow->findChild<QuickCommandRunnerView *>() : nullptr;
}

ServiceEditSheet *ServicePaneView::editSheet() const
{
    return m_editSheet;
}

ServiceLogPatternsSheet *ServicePaneView::logPatternsSheet() const
{
    return m_patternsSheet;
}

void ServicePaneView::editLogPatterns()
{
    // While one sheet is open, asking again does nothing, so two sheets cannot edit the same
    // patterns side by side. editService() keeps the same rule.
    if (!m_viewModel || m_patternsSheet)
        return;
    m_patternsSheet = new ServiceLogPatternsSheet(m_context.workspaces, m_context.theme, serviceId());
    presentSheet(m_patternsSheet, this);
}

// Collects the patterns from three levels: the settings, the workspace that holds the service, and
// the service itself. They are kept apart and handed over in that order.
void ServicePaneView::updateLogPatterns()
{
    if (m_log == nullptr || !m_viewModel)
        return;
    const QList<LogPattern> global = settingsStoreOf(m_context.state).settings().notifications.logPatterns;
    QList<LogPattern> workspace;
    for (const Workspace &w : m_context.workspaces.workspaces()) {
        if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                        [&](const Service &s) { return s.id == serviceId(); })) {
            workspace = w.logPatterns;
            break;
        }
    }
    const QList<LogPattern> own = m_viewModel->project().logPatterns;
    // This method runs with each change the model reports, new log lines included, so the resolver
    // is left alone when the three lists are the ones it was built from. Having no resolver counts
    // as unchanged when all three are empty.
    if (m_logPatterns ? m_logPatterns->isBuiltFrom(global, workspace, own)
                      : global.isEmpty() && workspace.isEmpty() && own.isEmpty())
        return;
    if (global.isEmpty() && workspace.isEmpty() && own.isEmpty())
        m_logPatterns.reset();
    else
        m_logPatterns.emplace(global, workspace, own);
    m_log->setPatternResolver(m_logPatterns);
}

void ServicePaneView::editService()
{
    if (!m_viewModel || m_editSheet)
        return;
    m_editSheet = new ServiceEditSheet(m_context.state, m_context.theme, serviceId());
    presentSheet(m_editSheet, this);
}

void ServicePaneView::confirmRemoval()
{
    if (!m_viewModel)
        return;
    // The presenter is made at the first use and kept for later ones.
    if (!m_removal)
        m_removal = new ConfirmationSheetPresenter(this, m_context.theme);
    const Service service = m_viewModel->project();
    ConfirmationRequest request;
    request.title = QStringLiteral("Remove Service");
    request.message = QStringLiteral("Remove the service '%1'? This can't be undone.").arg(service.name);
    // The button's action holds the state and the id, not the pane, since removing the service can
    // take the pane with it.
    AppState *state = &m_context.state;
    const QUuid id = service.id;
    request.buttons = {
        {QStringLiteral("Remove"), ConfirmationButton::Role::destructive,
         [state, id] { removeServiceFromItsWorkspace(*state, id); }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, [] {}},
    };
    m_removal->present(request);
}

void ServicePaneView::fillOverflowMenu(QMenu *menu)
{
    if (!m_viewModel)
        return;
    const auto icon = [this](const char *name) {
        return QIcon(SymbolIcon::pixmap(QString::fromLatin1(name), 14, m_context.theme.textSecondary(), 2));
    };
    // The submenus are filled by the same methods as the menus of the full row's buttons, so a
    // narrow header offers the same entries.
    fillQuickCommandMenu(menu->addMenu(icon("bolt"), QStringLiteral("Quick Commands")));
    if (deviceSlot())
        fillServiceDeviceItems(menu->addMenu(icon("iphone"), QStringLiteral("Device")));
    menu->addAction(icon("trash"), QStringLiteral("Clear Log"), this, &ServicePaneView::clearLog);
    menu->addAction(icon("bell.badge"), QStringLiteral("Log Patterns"), this, &ServicePaneView::editLogPatterns);
    menu->addAction(icon("folder"), QStringLiteral("Open Folder"), this, &ServicePaneView::openFolder);
    addRunFromMenu(menu);
    fillStartAgentMenu(menu->addMenu(icon("message"), QStringLiteral("Start Agent")));
    menu->addSeparator();
    if (m_viewModel->canStart())
        menu->addAction(icon("play.fill"), QStringLiteral("Start"), this, &ServicePaneView::start);
    // The stored state, not the one shown: a service waiting to be resumed offers no "Stop".
    if (m_viewModel->project().state.isRunningOrStarting())
        menu->addAction(icon("stop.fill"), QStringLiteral("Stop"), this, &ServicePaneView::stop);
    if (m_viewModel->canRestart())
        menu->addAction(icon("arrow.clockwise"), QStringLiteral("Restart"), this, &ServicePaneView::restart);
}

// Fills the menu of the globe button that stands in for the links bar. Each entry holds its own
// copy of the link, so a change to the service's list while the menu is open does no harm.
void ServicePaneView::fillLinksMenu(QMenu *menu)
{
    if (!m_viewModel)
        return;
    const QUuid id = serviceId();
    for (const ProjectLink &link : m_viewModel->project().links) {
        menu->addAction(QIcon(SymbolIcon::pixmap(QStringLiteral("globe"), 14, m_context.theme.textSecondary(), 2)),
                        link.label, this, [this, link, id] {
                            // Ctrl opens the default web browser, a plain click a built-in pane.
                            const bool outside = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
                            openServiceLink(m_context.state, link, id,
                                            outside ? LinkOpenPreference::browser : LinkOpenPreference::panel,
                                            LinkOpenPreference::panel, QStringLiteral("layout_panel"));
                        });
    }
}

void ServicePaneView::contextMenuEvent(QContextMenuEvent *event)
{
    // The pane's menu belongs to the header. A right click elsewhere is left to the default
    // handling. The header is a direct child, so its geometry and the event's position share the
    // same coordinates.
    if (m_header == nullptr || !m_header->geometry().contains(event->pos())) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu *menu = buildContextMenu(this);
    // popup() returns at once, so the menu cannot be deleted here; it has to destroy itself on
    // closing, or one would pile up under the pane per right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- localhost links --------------------------------------------------------------------------------

std::optional<ProjectLink> ServicePaneView::existingLink(const QUrl &url) const
{
    if (!m_viewModel)
        return std::nullopt;
    // A local address is compared by its server key, other addresses by their normalized text. A
    // local address therefore matches only links that are local too.
    const std::optional<QString> key = UnifiedLogView::isLocalServerAddress(url) ? localServerKey(url) : std::nullopt;
    for (const ProjectLink &link : m_viewModel->project().links) {
        const QUrl linkUrl(link.url);
        if (key) {
            if (UnifiedLogView::isLocalServerAddress(linkUrl) && localServerKey(linkUrl) == key)
                return link;
        } else if (normalizedURLKey(link.url) == normalizedURLKey(url.toString())) {
            return link;
        }
    }
    return std::nullopt;
}

// Decides whether a found address is worth an offer. It is not while the banner is in use, if it
// was dismissed in this pane or in the saved service, or if a link for it exists. An address that
// comes while another is on offer is dropped, not queued.
void ServicePaneView::localhostDetected(const QUrl &url)
{
    if (m_bannerStep != BannerStep::none || !m_viewModel)
        return;
    if (m_dismissed.contains(addressKey(url)))
        return;
    if (m_viewModel->project().hasDismissedLocalhostURL(url))
        return;
    if (existingLink(url))
        return;
    m_bannerUrl = url;
    // The step is kept in the pane even when there is no banner, as in the bare-header form;
    // build() shows it later.
    m_bannerStep = BannerStep::offerAdd;
    if (m_banner)
        m_banner->show(url, m_bannerStep);
}

void ServicePaneView::localhostLinkClicked(const QUrl &url)
{
    // A click on an address that is already saved opens its link. For one that is not, the click
    // counts as a detection and meets the same conditions, so a dismissed address brings no
    // banner.
    if (const std::optional<ProjectLink> link = existingLink(url)) {
        openServiceLink(m_context.state, *link, serviceId(), LinkOpenPreference::panel, LinkOpenPreference::panel,
                        QStringLiteral("terminal_click"));
        return;
    }
    localhostDetected(url);
}

void ServicePaneView::addDetectedLink()
{
    if (m_bannerStep != BannerStep::offerAdd || !m_bannerUrl || !m_viewModel)
        return;
    if (existingLink(*m_bannerUrl))
        return;
    ProjectLink link;
    link.id = QUuid::createUuid();
    link.label = QStringLiteral("dev");
    link.url = m_bannerUrl->toString();
    m_context.workspaces.addServiceLink(link, m_viewModel->project());
    // The link is kept so that the "Open" step can use it without searching the service for it.
    m_savedLink = link;
    m_bannerStep = BannerStep::offerOpen;
    if (m_banner)
        m_banner->show(*m_bannerUrl, m_bannerStep);
    // Saving the link changes the service and so leads to a new header, whose links bar would know
    // nothing of a running flash. The id and the time are kept for buildHeader(), while the bar in
    // place now is told directly below.
    m_flashLink = link.id;
    m_flashClock.start();
    if (m_linksBar)
        m_linksBar->flashLink(link.id);
    Q_EMIT localhostLinkAdded(link.id);
}

void ServicePaneView::openSavedLink()
{
    if (m_bannerStep == BannerStep::none || !m_savedLink)
        return;
    // The link is copied and the banner cleared before opening, so the offer is already gone when
    // the open changes the layout.
    const ProjectLink link = *m_savedLink;
    m_bannerStep = BannerStep::none;
    m_bannerUrl.reset();
    if (m_banner)
        m_banner->show({}, m_bannerStep);
    openServiceLink(m_context.state, link, serviceId(), LinkOpenPreference::panel, LinkOpenPreference::panel,
                    QStringLiteral("localhost_banner"));
}

void ServicePaneView::dismissDetectedLink()
{
    // The address is noted before m_bannerUrl is reset below. The set covers this pane at once,
    // and the service keeps it for later panes.
    if (m_bannerUrl && m_viewModel) {
        m_dismissed.insert(addressKey(*m_bannerUrl));
        Service service = m_viewModel->project();
        // The change is made to a copy of the service, which is written back only if the call
        // reports that something changed.
        if (service.dismissLocalhostURL(*m_bannerUrl))
            m_context.workspaces.updateService(service);
    }
    m_bannerStep = BannerStep::none;
    m_bannerUrl.reset();
    if (m_banner)
        m_banner->show({}, m_bannerStep);
}

// Starts detection afresh, for the pane and for its log. Dismissals saved with the service are not
// touched, so localhostDetected() still leaves those addresses out.
void ServicePaneView::resetLocalhostDetection()
{
    m_bannerStep = BannerStep::none;
    m_bannerUrl.reset();
    m_dismissed.clear();
    if (m_banner)
        m_banner->show({}, m_bannerStep);
    if (m_log)
        m_log->resetLocalhostDetection();
}

} // namespace bramblet
