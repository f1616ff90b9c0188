/*
 * Draws the Dashboard: a bar of tab buttons with pin, expand and close, above a stack of pages.
 * The selected tab, the tab order and the pinned and expanded flags live in PanelUIStore; clicks
 * write there, and the store's dashboard change signal rebuilds the bar and shows the page. Pages
 * are made when first shown and then kept. The view holds the state of a tab drag, and the buttons
 * report to it. Beginning or ending a drag and selecting a tab replace the buttons, so a button's
 * handler has to be done with its own members before it calls the view.
 */
#include "metrics_views/DashboardWindowView.h"

#include "agents/AgentTypeInfo.h"
#include "metrics/UsageMetricsTracker.h"
#include "metrics_views/StatisticsView.h"
#include "model/Json.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/BlockTab.h"
#include "ui/ChromeIconButton.h"
#include "ui/HoverCursor.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Used for both the icon label's fixed size and the pixmap drawn into it, so the two stay equal.
constexpr int kTabIconSide = 13;

// The drop target at the trailing end of the tab bar: a drop there ends a tab drag.
class DashboardControlsArea : public ThemeFill {
public:
    DashboardControlsArea(Theme &theme, DashboardWindowView &owner)
        : ThemeFill(theme, [](const Theme &t) { return t.viewRow(); })
        , m_owner(owner)
    {
        setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Text dragged in from elsewhere also has text, so the view's own drag state decides
        // whether this is a tab drag.
        if (event->mimeData()->hasText() && m_owner.draggedTab())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent *event) override
    {
        // False means no tab drag was in progress, and the drop is refused. Ending the drag at
        // once is fine here, unlike in a tab button's drop handler, because the rebuild does not
        // replace this area.
        if (m_owner.endTabDrag())
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    DashboardWindowView &m_owner;
};

// A page standing in for one no factory makes: the tab's title, or how to set up voice input.
QWidget *makeNotePage(Theme &theme, DashboardTab tab)
{
    // Made without a parent; the page stack takes ownership when showSelectedPage adds it.
    auto *page = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    page->setObjectName(QStringLiteral("dashboardNote-") + dashboardTabIdentifier(tab));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(8);
    // This stretch and the equal one at the end keep the note vertically centred.
    column->addStretch(1);
    if (tab == DashboardTab::voice) {
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        // A pixmap has its colour baked in, so it is drawn inside the callback, which reads the
        // theme colour and the pixel ratio each time it runs.
        theme.follow(icon, [icon, &theme] {
            icon->setPixmap(
                SymbolIcon::pixmap(QStringLiteral("mic.slash"), 22, theme.textTertiary(), icon->devicePixelRatioF()));
        });
        column->addWidget(icon);
        auto *title = new ThemedLabel(theme, QStringLiteral("Voice input is not set up"),
                                      systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *hint = new ThemedLabel(theme, QStringLiteral("Set it up in Settings \u2192 Voice."), systemFont(12),
                                     [](const Theme &t) { return t.textTertiary(); });
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
    } else {
        auto *title = new ThemedLabel(theme, dashboardTabTitle(tab), systemFont(13, QFont::DemiBold),
                                      [](const Theme &t) { return t.textSecondary(); });
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
    }
    column->addStretch(1);
    return page;
}

} // namespace

// Builds the widgets first, then connects the stores, then fills everything once by hand, because
// the starting state brings no change signal. The page stack has to exist before showSelectedPage
// runs.
DashboardWindowView::DashboardWindowView(AppState &state, Theme &theme, Sources sources, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_sources(std::move(sources))
    , m_statisticsRefresh(new QTimer(this))
{
    setObjectName(QStringLiteral("dashboardWindowView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    bar->setObjectName(QStringLiteral("dashboardTabBar"));
    bar->setFixedHeight(tabBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    // The tabs have a layout of their own, so rebuildTabBar can replace them without disturbing
    // the controls beside them.
    m_tabRow = new QHBoxLayout;
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    barRow->addLayout(m_tabRow);
    m_controls = new DashboardControlsArea(theme, *this);
    m_controls->setObjectName(QStringLiteral("dashboardControls"));
    auto *controlsRow = new QHBoxLayout(m_controls);
    controlsRow->setContentsMargins(0, 0, 6, 0);
    controlsRow->setSpacing(8);
    controlsRow->addStretch(1);
    m_pin = new ChromeIconButton(theme, QStringLiteral("pin"), QString());
    m_expand = new ChromeIconButton(theme, QStringLiteral("arrow.up.left.and.arrow.down.right"), QString());
    m_close = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close"));
    m_pin->setObjectName(QStringLiteral("dashboardPin"));
    m_expand->setObjectName(QStringLiteral("dashboardExpand"));
    m_close->setObjectName(QStringLiteral("dashboardClose"));
    for (ChromeIconButton *button : {m_pin, m_expand, m_close})
        controlsRow->addWidget(button);
    // The stretch gives the controls area all the width the tabs leave, so the whole empty part of
    // the bar takes a drop.
    barRow->addWidget(m_controls, 1);
    column->addWidget(bar);

    connect(m_pin, &QAbstractButton::clicked, this, [this] {
        // Only the store is written here; the button's icon, tint and tooltip are set in
        // updateControls.
        PanelUIStore &ui = panelUIStoreOf(m_state);
        ui.setDashboardPinned(!ui.isDashboardPinned());
    });
    connect(m_expand, &QAbstractButton::clicked, this, [this] {
        PanelUIStore &ui = panelUIStoreOf(m_state);
        ui.setDashboardExpanded(!ui.isDashboardExpanded());
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        PanelUIStore &ui = panelUIStoreOf(m_state);
        ui.hideDashboard();
        ui.restoreKeyboardFocusAfterDashboard();
    });

    m_pages = new QStackedWidget;
    column->addWidget(m_pages, 1);

    // Trackers publish on every event; the page computes its statistics at most this often.
    m_statisticsRefresh->setSingleShot(true);
    m_statisticsRefresh->setInterval(250);
    connect(m_statisticsRefresh, &QTimer::timeout, this, &DashboardWindowView::refreshStatistics);

    // The signal names the field that changed. Other fields are ignored, since reacting to them
    // would replace the tab buttons for nothing.
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::dashboard) {
            rebuildTabBar();
            updateControls();
            showSelectedPage();
        }
    });
    // The expand button's tooltip contains its key binding, which is read from the settings.
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &DashboardWindowView::updateControls);
    rebuildTabBar();
    updateControls();
    showSelectedPage();
}

DashboardWindowView::~DashboardWindowView() = default;

QString DashboardWindowView::tabIcon(DashboardTab tab)
{
    // The jobs case leaves the switch and uses the return below it, so every path gives an icon
    // name.
    switch (tab) {
    case DashboardTab::statistics:
        return QStringLiteral("chart.bar.xaxis");
    case DashboardTab::kanban:
        return QStringLiteral("checklist.unchecked");
    case DashboardTab::voice:
        return QStringLiteral("waveform");
    case DashboardTab::jobs:
        break;
    }
    return QStringLiteral("clock.arrow.circlepath");
}

// Null until the statistics tab has been shown once, because makePage creates the view.
StatisticsView *DashboardWindowView::statisticsView() const
{
    return m_statistics.data();
}

QWidget *DashboardWindowView::currentPage() const
{
    return m_pages->currentWidget();
}

// Also gives up a drag in progress. The bar is rebuilt here without waiting for the store:
// clearing the dragged tab is not a store change, yet a faded button has to be replaced by a clear
// one. A calling button is replaced too.
void DashboardWindowView::selectTab(DashboardTab tab)
{
    m_dragged.reset();
    panelUIStoreOf(m_state).openDashboard(tab);
    rebuildTabBar();
}

void DashboardWindowView::beginTabDrag(DashboardTab tab)
{
    // Set before the rebuild, because each new button compares itself with the dragged tab in its
    // constructor to decide whether to fade.
    m_dragged = tab;
    rebuildTabBar();
}

// Moves the dragged tab while it is still over the bar, without waiting for the drop. The call
// comes through a zero timer, so the drag may already be over; then, or when the tab is over
// itself, nothing happens.
void DashboardWindowView::dragEntered(DashboardTab target)
{
    if (!m_dragged || *m_dragged == target)
        return;
    // The target's index before the move, counted from zero: entering the third tab passes 2. A
    // target that is not in the order gives -1 and moves nothing.
    const qsizetype position = panelUIStoreOf(m_state).dashboardTabOrder().indexOf(target);
    if (position >= 0)
        panelUIStoreOf(m_state).moveDashboardTab(*m_dragged, int(position));
}

// May be called more than once for one drag, since both the drop and the code after the drag's
// exec call it. The first call clears the state and rebuilds the bar; a later one returns false
// and changes nothing.
bool DashboardWindowView::endTabDrag()
{
    if (!m_dragged)
        return false;
    m_dragged.reset();
    rebuildTabBar();
    return true;
}

// Updates the present buttons in place, without a rebuild. With no source for the number it counts
// as 0, which hides the count.
void DashboardWindowView::refreshJobsWaiting()
{
    for (DashboardTabButton *button : m_buttons) {
        if (button->tab() == DashboardTab::jobs)
            button->setWaiting(m_sources.jobsWaiting ? m_sources.jobsWaiting() : 0);
    }
}

// For example, a binding that displays as "Ctrl+E" gives "Collapse (Ctrl+E)" while expanded and
// "Expand (Ctrl+E)" otherwise.
QString DashboardWindowView::expandHelp() const
{
    const QString shortcut = settingsStoreOf(m_state)
                                 .settings()
                                 .keyBindings.binding(ShortcutAction::toggleDashboardExpanded)
                                 .displayString();
    const QString verb =
        panelUIStoreOf(m_state).isDashboardExpanded() ? QStringLiteral("Collapse") : QStringLiteral("Expand");
    return verb + QStringLiteral(" (") + shortcut + u')';
}

// The Focus workspace has a fixed id and is checked before the stored list. That check ignores
// letter case, while the loop matches only a key written in upper case. No match gives nullopt.
std::optional<QString> DashboardWindowView::workspaceName(const QString &key) const
{
    if (key.compare(json::uuidText(SelectionStore::focusWorkspaceId), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Focus");
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        if (json::uuidText(workspace.id).toUpper() == key)
            return workspace.name;
    }
    return std::nullopt;
}

// Searches the projects of all workspaces. The key has to be spelled exactly as json::uuidText
// writes the id.
std::optional<QString> DashboardWindowView::projectName(const QString &key) const
{
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        for (const Service &service : workspace.projects) {
            if (json::uuidText(service.id) == key)
                return service.name;
        }
    }
    return std::nullopt;
}

// Agents are matched by display name, ignoring case; the id serves as the name only when the
// registry has no definition. A known agent without a colour gets gray, while an unknown one gets
// nullopt, so the caller can tell them apart.
std::optional<QColor> DashboardWindowView::agentColor(const QString &agent) const
{
    for (const AgentType &type : AgentTypeInfo::allRegistered()) {
        const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(type.id());
        const QString name = definition ? definition->name : type.id();
        if (name.compare(agent, Qt::CaseInsensitive) != 0)
            continue;
        if (definition && definition->color)
            return Theme::colorFromHex(*definition->color);
        return QColor(Qt::gray);
    }
    return std::nullopt;
}

// Replaces all the buttons, because a button's number, selection and fading are fixed when it is
// constructed.
void DashboardWindowView::rebuildTabBar()
{
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    const QList<DashboardTab> order = ui.dashboardTabOrder();
    const DashboardTab selected = ui.dashboardSelectedTab();
    // The old buttons may be inside one of their own events (a click, a drop): they go later.
    for (DashboardTabButton *button : std::as_const(m_buttons)) {
        // Until the deferred deletion runs, the old button must neither take room in the row nor
        // stay on screen beside its successor.
        m_tabRow->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The shortcut digit follows the position, not the tab: the first button gets 1, and a tab
        // moved from first to third changes from 1 to 3.
        auto *button = new DashboardTabButton(*this, m_theme, order[i], int(i) + 1, order[i] == selected);
        m_tabRow->addWidget(button);
        // A child added to a visible parent starts hidden. The layout has given the button its
        // parent by now, so this opens no separate window.
        button->show();
        m_buttons.append(button);
    }
    // New buttons start with the count hidden, so the number has to be set again after each
    // rebuild.
    refreshJobsWaiting();
}

void DashboardWindowView::updateControls()
{
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    const bool pinned = ui.isDashboardPinned();
    m_pin->setIcon(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    // The optional type is written out because a colour and nullopt have no common type for the
    // conditional operator.
    m_pin->setTint(pinned ? std::optional<QColor>(m_theme.accent()) : std::nullopt);
    m_pin->setToolTip(pinned ? QStringLiteral("Unpin: a click above the Dashboard closes it")
                             : QStringLiteral("Pin: keep the Dashboard open when you click above it"));
    m_expand->setIcon(ui.isDashboardExpanded() ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                               : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    m_expand->setToolTip(expandHelp());
}

void DashboardWindowView::showSelectedPage()
{
    const DashboardTab tab = panelUIStoreOf(m_state).dashboardSelectedTab();
    // The first lookup adds an empty entry, and a page destroyed elsewhere reads as null, so both
    // cases lead to makePage. The reference stays good across that call because makePage does not
    // touch this map.
    QPointer<QWidget> &page = m_pageOf[tab];
    if (!page) {
        page = makePage(tab);
        m_pages->addWidget(page);
    }
    m_pages->setCurrentWidget(page);
    // A kept page may hold old figures, so statistics are brought up to date each time the tab is
    // shown, without waiting for the timer.
    if (tab == DashboardTab::statistics)
        refreshStatistics();
}

// Returns a page for the stack to own. A tab whose factory is missing leaves the switch and gets
// the note page.
QWidget *DashboardWindowView::makePage(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::statistics: {
        // Has to come first: the view's starting figures below are read from the tracker this call
        // finds. Without one, the view starts with empty rollups and an invalid start time.
        connectTracker();
        StatisticsView::Lookups lookups;
        lookups.workspaceName = [this](const QString &key) { return workspaceName(key); };
        lookups.projectName = [this](const QString &key) { return projectName(key); };
        lookups.agentColor = [this](const QString &agent) { return agentColor(agent); };
        lookups.now = m_sources.now;
        m_statistics = new StatisticsView(m_theme, m_tracker ? m_tracker->snapshot() : UsageMetricsRollups(),
                                          m_tracker ? m_tracker->processSessionStartedAt() : QDateTime(), m_range,
                                          std::move(lookups));
        // The chosen range is remembered here, so a statistics view made later starts with it.
        connect(m_statistics, &StatisticsView::rangeChanged, this,
                [this](UsageStatisticsRange range) { m_range = range; });
        return m_statistics;
    }
    case DashboardTab::kanban:
        if (m_sources.kanbanPage)
            return m_sources.kanbanPage();
        break;
    case DashboardTab::voice:
        // Voice input may not exist yet (the state makes it at its first load): the note then.
        if (QWidget *page = m_sources.voicePage ? m_sources.voicePage() : nullptr)
            return page;
        break;
    case DashboardTab::jobs:
        if (m_sources.jobsPage)
            return m_sources.jobsPage();
        break;
    }
    return makeNotePage(m_theme, tab);
}

// Asks the source each time, because the tracker may appear or change after the page was made. An
// unchanged tracker returns early, so repeated refreshes do not pile up connections.
void DashboardWindowView::connectTracker()
{
    UsageMetricsTracker *tracker = m_sources.tracker ? m_sources.tracker() : nullptr;
    if (tracker == m_tracker)
        return;
    if (m_tracker)
        disconnect(m_tracker, nullptr, this, nullptr);
    m_tracker = tracker;
    if (tracker) {
        // At most one computation per interval, also while events keep coming.
        connect(tracker, &UsageMetricsTracker::snapshotChanged, m_statisticsRefresh, [timer = m_statisticsRefresh] {
            // Starting a running timer would begin its interval again, and a steady stream of
            // events would put the refresh off without end. As it is, events at 0, 100 and 200 ms
            // give one refresh at about 250 ms, and an event at 260 ms gives the next at about 510
            // ms.
            if (!timer->isActive())
                timer->start();
        });
    }
}

// Does nothing until the statistics page exists. With a tracker it hands over the start time and a
// new snapshot; without one the view gets no new figures and is only told to refresh.
void DashboardWindowView::refreshStatistics()
{
    if (!m_statistics)
        return;
    connectTracker();
    if (m_tracker) {
        m_statistics->setSessionStartedAt(m_tracker->processSessionStartedAt());
        m_statistics->setMetrics(m_tracker->snapshot());
    } else {
        m_statistics->refresh();
    }
}

DashboardTabButton::DashboardTabButton(DashboardWindowView &owner, Theme &theme, DashboardTab tab, int shortcutDigit,
                                       bool selected, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
    , m_theme(theme)
    , m_tab(tab)
    , m_digit(shortcutDigit)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("dashboardTab-") + dashboardTabIdentifier(tab));
    setAcceptDrops(true);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *block = new BlockTab(theme);
    block->setSelected(selected);
    block->setStripe(theme.accent());
    block->setFill(theme.viewRow());
    block->setSelectedFill(theme.pane());
    block->setHorizontalPadding(15);
    // Presses, moves and releases must reach this button, which tells clicks from drags; otherwise
    // the block covering it would receive them.
    block->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(block);
    QHBoxLayout *row = block->contentLayout();
    row->setSpacing(7);
    m_icon = new QLabel;
    m_icon->setFixedSize(kTabIconSide, kTabIconSide);
    m_title = new QLabel(dashboardTabTitle(tab));
    m_title->setFont(systemFont(13, QFont::Medium));
    m_count = new QLabel;
    m_count->setFont(systemFont(11, QFont::Bold));
    m_count->hide();
    m_hint = new QLabel(hintText());
    m_hint->setFont(systemFont(11, QFont::Normal, true));
    for (QLabel *label : {m_icon, m_title, m_count, m_hint})
        row->addWidget(label, 0, Qt::AlignVCenter);
    setAccessibleName(dashboardTabTitle(tab) + QStringLiteral(", Dashboard Tab ") + QString::number(shortcutDigit));
    // Comes after the labels are made, because updateColors uses all four of them.
    theme.follow(this, [this] { updateColors(); });
    // While a drag lasts the dragged tab fades; the others stay clear.
    if (owner.draggedTab() == tab) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
}

QString DashboardTabButton::hintText() const
{
    return QStringLiteral("Ctrl+") + QString::number(m_digit);
}

QString DashboardTabButton::countText() const
{
    // Asks isHidden, not isVisible, because isVisible is also false while the window itself is not
    // shown, and the count would then read as empty.
    return m_count->isHidden() ? QString() : m_count->text();
}

// A count of 0 or less hides the label. 1 gives "1 item is waiting", 3 gives "3 items are
// waiting".
void DashboardTabButton::setWaiting(int count)
{
    m_count->setVisible(count >= 1);
    m_count->setText(QString::number(count));
    m_count->setToolTip(count == 1 ? QStringLiteral("1 item is waiting for you in Jobs")
                                   : QString::number(count) + QStringLiteral(" items are waiting for you in Jobs"));
}

void DashboardTabButton::updateColors()
{
    // Changes a copy of the label's palette, so its other colour roles stay as they are.
    const auto paint = [](QLabel *label, QColor color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    // An idle tab's title keeps 85% of the theme colour's own opacity: 1.0 becomes 0.85, and 0.5
    // becomes 0.425. Hovering or selection uses the strong colour instead. The icon below follows
    // selection only.
    QColor title = m_theme.text();
    if (m_selected || m_hovered)
        title = m_theme.textStrong();
    else
        title.setAlphaF(0.85f * title.alphaF());
    paint(m_title, title);
    paint(m_hint, m_theme.textTertiary());
    paint(m_count, m_theme.fixed(FixedColor::warningOrange));
    m_icon->setPixmap(SymbolIcon::pixmap(DashboardWindowView::tabIcon(m_tab), kTabIconSide,
                                         m_selected ? m_theme.textSecondary() : m_theme.textTertiary(),
                                         devicePixelRatioF()));
}

void DashboardTabButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    updateColors();
}

void DashboardTabButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    updateColors();
}

// The remembered point marks a possible click or drag. Other buttons leave it empty, so they start
// neither.
void DashboardTabButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
}

void DashboardTabButton::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes. With a start distance of 10, moving 6 across and 5
    // down makes 11 and starts a drag; 6 and 3 makes 9 and does not.
    if (!m_pressAt || (event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressAt.reset();
    // Copied to locals because both are still needed after this button has been replaced.
    DashboardWindowView &owner = m_owner;
    const DashboardTab tab = m_tab;
    owner.beginTabDrag(tab); // this button is replaced: touch no member after here
    // The view is the drag's source because it stays when the button is replaced.
    auto *drag = new QDrag(&owner);
    auto *data = new QMimeData;
    // The drag handlers only test that text is present; which tab is moving comes from the view's
    // drag state.
    data->setText(dashboardTabIdentifier(tab));
    drag->setMimeData(data);
    // Returns only once the drag is over, whether it was dropped or cancelled.
    drag->exec(Qt::MoveAction);
    // A drag that ends outside the bar passes no drop: it ends here.
    owner.endTabDrag();
}

// A click needs a left press on this button and a release inside it, so sliding off before letting
// go cancels it. A press that became a drag has already cleared its point and does not select.
void DashboardTabButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressAt && rect().contains(event->position().toPoint())) {
        m_pressAt.reset();
        m_owner.selectTab(m_tab); // replaces this button
        return;
    }
    m_pressAt.reset();
}

void DashboardTabButton::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText() || !m_owner.draggedTab()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Reordering can replace this button while Qt is still delivering the event to it, so the move
    // waits for the next pass of the event loop. The lambda holds the view and the tab, not the
    // button, and the timer drops the call if the view is destroyed first.
    DashboardWindowView &owner = m_owner;
    const DashboardTab tab = m_tab;
    QTimer::singleShot(0, &owner, [&owner, tab] { owner.dragEntered(tab); });
}

void DashboardTabButton::dragMoveEvent(QDragMoveEvent *event)
{
    // The text was already checked on entering, so only the drag state is asked for here.
    if (m_owner.draggedTab())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DashboardTabButton::dropEvent(QDropEvent *event)
{
    DashboardWindowView &owner = m_owner;
    event->acceptProposedAction();
    // Ending the drag rebuilds the bar and replaces this button, so it waits until the drop event
    // has been handled.
    QTimer::singleShot(0, &owner, [&owner] { owner.endTabDrag(); });
}

} // namespace bramblet
