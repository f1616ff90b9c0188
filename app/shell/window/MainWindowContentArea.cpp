#include "shell/window/MainWindowContentArea.h"

#include "model/Log.h"
#include "shell/detail/DetailViews.h"
#include "shell/window/MainWindowStateHooks.h"
#include "shell/window/SharedWorkspaceLayoutView.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StatePieces.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// A centred column on the pane colour: the empty state and the stand-ins share it.
class CentredColumn : public ThemeFill {
public:
    explicit CentredColumn(Theme &theme, QWidget *parent = nullptr)
        : ThemeFill(
              theme, [](const Theme &t) { return t.pane(); }, false, parent)
    {}
};

ThemedLabel *centredText(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    label->setWrapping(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop); // after wrapping, which sets its own

    return label;
}

} // namespace

MainWindowContentArea::MainWindowContentArea(AppState &state, Theme &theme, PaneContext &context,
                                             LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_context(context)
    , m_environment(environment)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("contentArea"));
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MainWindowContentArea::refresh);
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &MainWindowContentArea::refresh);
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, &MainWindowContentArea::refresh);
    // Both signals have the same member-pointer type, which is what lets one loop connect them.
    for (auto signal : {&SelectionStore::selectedWorkspaceIdChanged, &SelectionStore::selectedLayoutIdChanged}) {
        connect(&selectionStoreOf(state), signal, this, &MainWindowContentArea::refresh);
    }
    // Fills the stack at once. No content views have been set yet, so this first pass uses the
    // built-in ones until setContentViews replaces them.
    refresh();
}

// Left to the QWidget destructor, the view would be deleted only after this object's own members
// were gone. Deleting it here avoids that, and a null pointer is harmless.
MainWindowContentArea::~MainWindowContentArea()
{
    // The views refer to the pane context and environment, which outlive this area only barely.
    delete m_current.data();
}

// Decides without touching any widget. The order of the tests is the order of precedence: welcome,
// tour, no selection, a layout, the Focus overview, the workspace overview, and the empty state
// when nothing else fits.
MainWindowContentArea::Choice MainWindowContentArea::choose(AppState &state, bool drawerVisible)
{
    using Stage = GuideSettings::FirstLaunchStage;
    Choice choice;
    const std::optional<Stage> stage = settingsStoreOf(state).settings().guide.firstLaunch;
    const QList<Workspace> workspaces = workspaceStoreOf(state).workspaces();
    // Comes before any look at the selection, so the welcome shows even when workspaces already
    // exist.
    if (stage == Stage::welcome) {
        choice.kind = Kind::welcome;
        return choice;
    }
    const bool anyFolder =
        std::any_of(workspaces.cbegin(), workspaces.cend(), [](const Workspace &w) { return !w.folders.isEmpty(); });
    // The tour's text points to the guide beside the area, so it needs the drawer open. It also
    // ends with the first project folder: once one workspace has a folder, the next refresh falls
    // through to the selection.
    if (stage == Stage::tour && drawerVisible && !anyFolder) {
        choice.kind = Kind::tour;
        return choice;
    }
    const std::optional<QUuid> selected = selectionStoreOf(state).selectedWorkspaceId();
    if (!selected) {
        choice.kind = Kind::emptyState;
        return choice;
    }
    choice.workspaceId = *selected;
    // Asked before the Focus test, so the Focus list with a layout shows that layout, and its
    // overview appears only without one.
    if (std::optional<Layout> layout = windowhooks::layoutForWorkspace(state, *selected)) {
        choice.kind = Kind::layout;
        choice.layout = std::move(layout);
        return choice;
    }
    if (*selected == SelectionStore::focusWorkspaceId) {
        choice.kind = Kind::focusOverview;
        return choice;
    }
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == *selected) {
            choice.kind = Kind::workspaceOverview;
            choice.workspace = workspace;
            return choice;
        }
    }
    // The selected id matches no workspace, for instance one that was just removed, so it is
    // treated like no selection.
    choice.kind = Kind::emptyState;
    return choice;
}

// Null unless a layout is on show, because `show` clears the pointer on each swap.
SharedWorkspaceLayoutView *MainWindowContentArea::layoutArea() const
{
    return m_layoutArea.data();
}

void MainWindowContentArea::setContentViews(ContentViews views)
{
    m_views = std::move(views);
    // Clearing the flag turns off both shortcuts in `refresh`, so even an unchanged choice is
    // rebuilt, a mounted layout area included.
    m_chosen = false; // rebuild whatever shows with the new views
    refresh();
}

// Runs on each store signal, often with nothing visible changed, so it looks for a reason to keep
// the present view before building another. Rebuilding needlessly would throw away mounted views
// and their state.
void MainWindowContentArea::refresh()
{
    const bool drawerVisible = neighboursOf(m_state).drawer && neighboursOf(m_state).drawer->isVisible();
    Choice next = choose(m_state, drawerVisible);
    if (m_chosen && next.kind == Kind::layout && m_choice.kind == Kind::layout && m_layoutArea &&
        m_layoutArea->workspaceId() == next.workspaceId) {
        // Same workspace: the area keeps its mounted views and switches among them.
        const bool another = m_layoutArea->currentLayoutId() != next.layout->id;
        m_choice = next;
        m_layoutArea->showLayout(next.workspaceId, *next.layout);
        // Edits to the shown layout also pass through here and reach the area, but only a move to
        // another layout is logged. That is why `another` is worked out before showLayout moves
        // the area on.
        if (another) {
            logShownLayout(*next.layout);
        }
        return;
    }
    // The empty state has two wordings. If the first workspace is added while none is selected,
    // the kind stays the same but the list is no longer empty, so the view is rebuilt without its
    // Create button.
    const bool sameEmpty = next.kind == Kind::emptyState && m_choice.kind == Kind::emptyState &&
        workspaceStoreOf(m_state).workspaces().isEmpty() == m_emptyHadNoWorkspaces;
    // A workspace overview is built from a copy of the record, so a change such as a new name must
    // rebuild it; for the other kinds, kind and id are enough. Layouts are left out because one
    // that gets this far belongs to another workspace or has no area yet.
    const bool sameOther = next.kind != Kind::layout && next.kind != Kind::emptyState && next.kind == m_choice.kind &&
        next.workspaceId == m_choice.workspaceId &&
        (next.kind != Kind::workspaceOverview || next.workspace == m_choice.workspace);
    if (m_chosen && (sameEmpty || sameOther)) {
        m_choice = next;
        return;
    }
    m_chosen = true;
    m_choice = next;
    switch (next.kind) {
    case Kind::welcome:
        show(m_views.welcome ? m_views.welcome() : makeWelcomeStandIn());
        break;
    case Kind::tour:
        show(m_views.tour
                 ? m_views.tour()
                 : makeStandIn(QStringLiteral("Add your first project"),
                               QStringLiteral("The getting-started guide beside this area walks you through it.")));
        break;
    case Kind::emptyState:
        show(makeEmptyState());
        break;
    case Kind::layout: {
        auto *area = new SharedWorkspaceLayoutView(m_state, m_theme, m_context, m_environment);
        if (m_views.banner) {
            // The banner callback may return null, in which case the slot stays empty.
            if (QWidget *banner = m_views.banner()) {
                area->bannerSlot()->addWidget(banner);
            }
        }
        // The order matters: `show` resets m_layoutArea, so the pointer has to be set after it, or
        // the next refresh would find no area to reuse and build another.
        show(area);
        m_layoutArea = area;
        area->showLayout(next.workspaceId, *next.layout);
        logShownLayout(*next.layout);
        break;
    }
    case Kind::focusOverview:
        show(m_views.focusOverview ? m_views.focusOverview() : new FocusDetailView(m_context, m_environment));
        break;
    case Kind::workspaceOverview:
        // Dereferencing is fine for this kind, because `choose` sets the workspace whenever it
        // returns a workspace overview.
        show(m_views.workspaceOverview ? m_views.workspaceOverview(*next.workspace)
                                       : new WorkspaceDetailView(m_context, m_environment, *next.workspace));
        break;
    }
}

// Swaps the visible view. The old one is deleted later, not at once, because the swap may have
// been started from inside it: pressing Get Started changes the settings, which leads here while
// the button's clicked signal is still being handled.
void MainWindowContentArea::show(QWidget *view)
{
    if (m_current) {
        m_stack->removeWidget(m_current);
        m_current->deleteLater();
    }
    m_layoutArea = nullptr;
    m_current = view;
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
}

// Writes, for instance, "with 1 pane" or "with 3 panes", counted from the layout's tree rather
// than from the widgets.
void MainWindowContentArea::logShownLayout(const Layout &layout)
{
    const int panes = layout.root.panelCount();
    log(u"Window",
        QStringLiteral("Showing view \"%1\" with %2 %3")
            .arg(layout.name)
            .arg(panes)
            .arg(panes == 1 ? QStringLiteral("pane") : QStringLiteral("panes")));
}

QWidget *MainWindowContentArea::makeEmptyState()
{
    const bool none = workspaceStoreOf(m_state).workspaces().isEmpty();
    // Remembers which wording was built, since `refresh` compares it with the present list to tell
    // whether the view still fits.
    m_emptyHadNoWorkspaces = none;
    auto *view = new CentredColumn(m_theme);
    view->setObjectName(QStringLiteral("contentEmptyState"));
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    auto *logo = new SymbolView(m_theme, QStringLiteral("AppLogo"), 64, [](const Theme &t) { return t.accent(); });
    logo->setObjectName(QStringLiteral("appLogo"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = centredText(m_theme, none ? QStringLiteral("No workspaces") : QStringLiteral("No workspace selected"),
                              systemFont(15, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
    title->setObjectName(QStringLiteral("emptyTitle"));
    auto *subtitle =
        centredText(m_theme,
                    none ? QStringLiteral("A workspace holds your services and the views you arrange them in.")
                         : QStringLiteral("Pick a workspace in the workspace row."),
                    systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    subtitle->setObjectName(QStringLiteral("emptySubtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    column->addLayout(texts);
    // The button is offered only when there are no workspaces at all. It just emits a signal;
    // creating the workspace is left to whoever listens.
    if (none) {
        QPushButton *create = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Create Workspace"), true);
        create->setObjectName(QStringLiteral("createWorkspaceButton"));
        connect(create, &QPushButton::clicked, this, &MainWindowContentArea::createWorkspaceRequested);
        column->addWidget(create, 0, Qt::AlignHCenter);
    }
    // Equal stretches on both sides centre the column across the width, as those in `outer` do
    // over the height.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(column, 0);
    row->addStretch(1);
    // The texts wrap within a comfortable measure rather than across the whole window.
    title->setMaximumWidth(480);
    subtitle->setMaximumWidth(480);
    outer->addLayout(row);
    outer->addStretch(1);
    return view;
}

QWidget *MainWindowContentArea::makeWelcomeStandIn()
{
    QWidget *view = makeStandIn(QStringLiteral("Welcome to Bramblet"),
                                QStringLiteral("Run your services side by side, each with its live log."));
    // Until the welcome and its tour join, the way on skips straight to the workspace.
    QPushButton *start = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Get Started"), true);
    start->setObjectName(QStringLiteral("getStartedButton"));
    connect(start, &QPushButton::clicked, this, [this] {
        // With state pieces, skipping the tour is left to the guide progress. Otherwise the same
        // step is done by hand: the first-launch stage is cleared, then the tab rows and the
        // sidebar are shown. The settings are changed in a copy and stored whole, and the
        // resulting signal makes `refresh` replace this view, so the lines after it use only the
        // area's state.
        if (StatePieces *pieces = piecesOf(m_state)) {
            pieces->guideProgress().skipTour();
            return;
        }
        SettingsStore &store = settingsStoreOf(m_state);
        Configuration::Settings settings = store.settings();
        settings.guide.firstLaunch.reset();
        store.updateSettings(settings);
        panelUIStoreOf(m_state).setTabRowsVisible(true, true, true);
        interfaceFlagStoreOf(m_state).setSidebarVisible(true);
    });
    // The cast relies on makeStandIn giving its view a QVBoxLayout; changing the layout there
    // means changing this line too.
    auto *column = static_cast<QVBoxLayout *>(view->layout());
    // The column holds a stretch, title, subtitle and a closing stretch, four items in all. The
    // spacing goes in at index 3, the count becomes 5, and the button goes in at index 4, so both
    // stay above the closing stretch and the group remains centred.
    column->insertSpacing(column->count() - 1, 12);
    column->insertWidget(column->count() - 1, start, 0, Qt::AlignHCenter);
    return view;
}

// The stretches above and below the two texts keep them in the middle. makeWelcomeStandIn counts
// on the last item being a stretch when it inserts its button.
QWidget *MainWindowContentArea::makeStandIn(const QString &title, const QString &subtitle)
{
    auto *view = new CentredColumn(m_theme);
    view->setObjectName(QStringLiteral("contentStandIn"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(4);
    column->addStretch(1);
    column->addWidget(
        centredText(m_theme, title, systemFont(15, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }));
    column->addWidget(centredText(m_theme, subtitle, systemFont(13), [](const Theme &t) { return t.textSecondary(); }));
    column->addStretch(1);
    return view;
}

} // namespace bramblet
