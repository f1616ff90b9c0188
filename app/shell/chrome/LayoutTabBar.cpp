/*
 * Shows the views of one workspace, or of the Focus list, as a row of tabs and turns what the tabs
 * report into operations on the shared state. The strip is thrown away and built anew by
 * rebuild(), which runs straight from the setters and through ChromeRefresh otherwise, so a tab
 * pointer is good until the next rebuild. Two members carry a drag across events: the view being
 * dragged and the tab outlined as its target; applyDragMarks() copies them onto the tabs and has
 * to follow a change to either. While a pane is dragged, a drop target takes the place of the plus
 * button and makes a new view from the pane.
 */
#include "shell/chrome/LayoutTabBar.h"

#include "layout/PaneDragData.h"
#include "shell/chrome/ChromeDrag.h"
#include "shell/chrome/ChromeRefresh.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/NameSheet.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/StateRecords.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ChromeIconButton.h"
#include "ui/KeyboardMonitor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Marks views that belong to Focus itself, both as the tab tint and as the swatch in the edit
// sheet.
const QString kFocusTint = QStringLiteral("7C93FF");
// Swatch for a view whose workspace can't be found; it also colours the outlines of both kinds of
// drop target.
const QString kFallbackColor = QStringLiteral("667eea");

} // namespace

// Sets up the parts that outlive a rebuild: the scroll area, the trailing row and the drawer
// button. The tabs, the plus button, the runs button and the picker are made by rebuild().
LayoutTabBar::LayoutTabBar(AppState &state, Theme &theme, const QUuid &workspaceId, KeyboardMonitor *keyboard,
                           QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.viewRow(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_workspaceId(workspaceId)
    , m_keyboard(keyboard ? *keyboard : KeyboardMonitor::shared())
    , m_refresh(new ChromeRefresh(
          state, theme, [this] { rebuild(); }, this))
    , m_scroll(new QScrollArea(this))
{
    setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    setObjectName(QStringLiteral("LayoutTabBar"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    // The one pixel at the bottom keeps the row off the hairline, so the contents get 35 of the
    // bar's 36 pixels.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The tabs inside take the focus; the scroll area is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the width of the viewport when its tabs are narrower; the stretch at
    // the end of the strip takes up the rest.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1);

    auto *trailing = new QWidget(this);
    m_trailing = new QHBoxLayout(trailing);
    m_trailing->setContentsMargins(0, 0, 10, 0);
    m_trailing->setSpacing(6);
    m_drawerButton = new ChromeIconButton(theme, QStringLiteral("sidebar.right"), QString(), std::nullopt, trailing);
    // The tooltip is refreshed here because it names the next action, Show or Hide, which the
    // click has just reversed.
    connect(m_drawerButton, &QAbstractButton::clicked, this, [this] {
        DrawerPort &drawer = *neighboursOf(m_state).drawer;
        drawer.setVisible(!drawer.isVisible());
        settingsStoreOf(m_state).completeGuideTask(GuideTask(GuideTask::toggleRightSidebar));
        updateDrawerHelp();
    });
    m_trailing->addWidget(m_drawerButton);
    row->addWidget(trailing, 0);

    // The start or end of a pane drag swaps the plus button and the drop target, which takes a
    // rebuild. It is scheduled rather than run inside the store's signal.
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::panelDrag)
            m_refresh->schedule();
    });
    // Has to come last: rebuild() uses the trailing row and the drawer button made above.
    rebuild();
}

// An open sheet goes away with its bar. Deletion is deferred, so a sheet's closures can still run
// after this and test their pointer to the bar first.
LayoutTabBar::~LayoutTabBar()
{
    if (m_renameDialog)
        m_renameDialog->deleteLater();
    if (m_editDialog)
        m_editDialog->deleteLater();
}

// The drag marks refer to tabs of the old workspace, so they are dropped before the new tabs are
// built.
void LayoutTabBar::setWorkspaceId(const QUuid &workspaceId)
{
    if (m_workspaceId == workspaceId)
        return;
    m_workspaceId = workspaceId;
    m_draggedLayout.reset();
    m_dropTargetId.reset();
    rebuild();
}

void LayoutTabBar::setPresetPicker(PresetPickerFactory factory)
{
    m_presetFactory = std::move(factory);
    rebuild();
}

void LayoutTabBar::setRunsSource(std::optional<QuickCommandRunsButton::Source> source)
{
    m_runsSource = std::move(source);
    rebuild();
}

NameSheet *LayoutTabBar::renameSheet() const
{
    return m_renameSheet;
}

LayoutEditSheet *LayoutTabBar::editSheet() const
{
    return m_editSheet;
}

bool LayoutTabBar::isFocusBar() const
{
    return m_workspaceId == SelectionStore::focusWorkspaceId;
}

// Linear search over the tabs of the latest rebuild; null when the view has no tab here.
LayoutTab *LayoutTabBar::tabFor(const QUuid &layoutId) const
{
    for (LayoutTab *tab : m_tabs) {
        if (tab->layout().id == layoutId)
            return tab;
    }
    return nullptr;
}

QSize LayoutTabBar::sizeHint() const
{
    return {400, barHeight};
}

// The views in the order the stores hold them, which reorder() counts positions in. The tabs are
// built from viewops::layoutsForTabBar instead, so don't take a tab's place in the bar for an
// index into this list.
QList<Layout> LayoutTabBar::plainList() const
{
    return isFocusBar() ? selectionStoreOf(m_state).focusLayouts()
                        : layoutStoreOf(m_state).layoutsInWorkspace(m_workspaceId);
}

// With collapsing on, there are two groups: views found in the activation order and views missing
// from it. Two views match when both are in or both are out; with collapsing off, every pair
// matches. The selection plays no part here, unlike in isCollapsed().
bool LayoutTabBar::sameCollapseGroup(const Layout &a, const Layout &b) const
{
    if (!settingsStoreOf(m_state).settings().collapseInactiveViews)
        return true;
    const QList<QUuid> &recent = layoutStoreOf(m_state).layoutActivationOrder();
    return recent.contains(a.id) == recent.contains(b.id);
}

// The selected view stays open even when it is missing from the activation order.
bool LayoutTabBar::isCollapsed(const Layout &layout) const
{
    return settingsStoreOf(m_state).settings().collapseInactiveViews &&
        !layoutStoreOf(m_state).layoutActivationOrder().contains(layout.id) &&
        selectionStoreOf(m_state).selectedLayoutId() != layout.id;
}

// Tells apart views of different workspaces in the Focus list. An ordinary workspace bar gets no
// tint, nor does a view whose workspace is no longer in the store.
std::optional<QColor> LayoutTabBar::focusTint(const Layout &layout) const
{
    if (!isFocusBar())
        return std::nullopt;
    if (layout.workspaceId == SelectionStore::focusWorkspaceId)
        return Theme::colorFromHex(kFocusTint);
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        if (workspace.id == layout.workspaceId)
            return Theme::colorFromHex(workspace.color);
    }
    return std::nullopt;
}

// Follows the same lookup as focusTint() but in any bar, and ends in a fallback because the sheet
// needs some colour.
QString LayoutTabBar::editSheetColor(const Layout &layout) const
{
    if (layout.workspaceId == SelectionStore::focusWorkspaceId)
        return kFocusTint;
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        if (workspace.id == layout.workspaceId)
            return workspace.color;
    }
    return kFallbackColor;
}

// Whether a drop of the dragged pane on this view is accepted. It needs a pane drag under way in
// the store and a selected view other than this one. The target must then belong to Focus or to
// the workspace of the selected view: with a view of workspace A selected, other views of A and
// Focus's own views accept, those of workspace B don't.
bool LayoutTabBar::takesPanels(const Layout &layout) const
{
    if (!panelUIStoreOf(m_state).draggedPanelId())
        return false;
    const std::optional<QUuid> selected = selectionStoreOf(m_state).selectedLayoutId();
    if (!selected)
        return false;
    const std::optional<Layout> current = layoutStoreOf(m_state).layoutWithId(*selected);
    if (!current || current->id == layout.id)
        return false;
    return layout.workspaceId == SelectionStore::focusWorkspaceId || layout.workspaceId == current->workspaceId;
}

// Replaces the strip and the trailing controls with ones made from the current state, keeping the
// scroll position and putting the drag marks back on the new tabs.
void LayoutTabBar::rebuild()
{
    // When a view joins or leaves Focus, the dragged view is forgotten, so its tab is no longer
    // dimmed. The count starts at -1, which keeps the first rebuild from passing for a change.
    const int focusCount = int(selectionStoreOf(m_state).focusLayouts().size());
    if (m_lastFocusCount >= 0 && focusCount != m_lastFocusCount)
        m_draggedLayout.reset();
    m_lastFocusCount = focusCount;

    // Read before the strip is swapped, since the scroll bar follows the widget it scrolls.
    const int scrolled = m_scroll->horizontalScrollBar()->value();
    // These pointers lead into the old strip, which is deleted further down.
    m_tabs.clear();
    m_newViewButton = nullptr;
    m_newViewTarget = nullptr;
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QList<Layout> layouts = viewops::layoutsForTabBar(m_state, m_workspaceId);
    const Configuration::Settings &settings = settingsStoreOf(m_state).settings();
    for (int p = 0; p < layouts.size(); ++p) {
        const Layout &layout = layouts.at(p);
        LayoutTab::Inputs inputs(layout);
        // Counted from 1, because it is the shortcut number the tab can show.
        inputs.index = p + 1;
        inputs.isSelected = selectionStoreOf(m_state).selectedLayoutId() == layout.id;
        inputs.isCollapsed = isCollapsed(layout);
        inputs.isFocusOwned = layout.workspaceId == SelectionStore::focusWorkspaceId;
        inputs.isInFocus = settings.focusLayoutIds.contains(layout.id);
        inputs.workspaceColor = focusTint(layout);
        inputs.sharedProjectsNote = serviceRunStoreOf(m_state).keptServicesSummary(layout);

        LayoutTab::Callbacks callbacks;
        // The closures below keep copies: layout is a reference into a list that ends with this
        // function, while the tabs live on.
        AppState *state = &m_state;
        const QUuid id = layout.id;
        callbacks.onSelect = [state, id] { viewops::selectLayout(*state, id, LayoutSwitchSource::click); };
        callbacks.onStartAll = [state, layout] {
            // The store is the context of the task, not the tab or the bar, so starting the
            // services doesn't depend on a strip that the next rebuild deletes.
            QCoro::connect(serviceRunStoreOf(*state).startAllInLayout(layout), &serviceRunStoreOf(*state), [] {});
        };
        callbacks.onStopAll = [state, layout] {
            QCoro::connect(serviceRunStoreOf(*state).stopAllInLayout(layout), &serviceRunStoreOf(*state), [] {});
        };
        callbacks.onRestartAll = [state, layout] { serviceRunStoreOf(*state).restartLayout(layout); };
        callbacks.onRename = [this, layout] { rename(layout); };
        callbacks.onEdit = [this, layout] { edit(layout); };
        callbacks.onDelete = [state, layout] { viewops::closeLayout(*state, layout, true); };
        callbacks.onToggleFocus = [this, layout] { toggleFocus(layout); };
        callbacks.onMarksChanged = [this] { m_refresh->schedule(); };

        auto *tab = new LayoutTab(m_state, m_theme, m_keyboard, inputs, callbacks, strip);
        // In order: the payload, the preview, the start and end of a drag from this tab, then
        // another drag moving over it, leaving it and dropping on it. The start and end closures
        // pair beginDrag() with endDrag(); keep them matched.
        tab->addDragHandling(
            [layout] { return chromedrag::layoutPayload(layout); },
            [this, layout] {
                return chromedrag::preview(m_theme, layout.icon,
                                           Theme::colorFromHex(viewops::colorOfLayout(m_state, layout)), layout.name,
                                           false, devicePixelRatioF());
            },
            [this, layout] {
                m_refresh->beginDrag();
                m_draggedLayout = layout;
                applyDragMarks();
            },
            [this] {
                // A drag that ends anywhere undims its tab.
                m_draggedLayout.reset();
                m_dropTargetId.reset();
                applyDragMarks();
                m_refresh->endDrag();
            },
            [this, layout](const QMimeData *mime) { return dragOverTab(layout, mime); },
            [this, layout] { dragLeftTab(layout, panelUIStoreOf(m_state).draggedPanelId().has_value()); },
            [this, layout](const QMimeData *mime) { return dropOnTab(layout, mime); });
        m_tabs.append(tab);
        row->addWidget(tab);
    }
    // One of the two pointers is set and the other stays null from the reset above, which tells
    // callers which control is showing.
    if (panelUIStoreOf(m_state).draggedPanelId()) {
        m_newViewTarget = new NewViewDropTarget(m_state, m_theme, m_workspaceId, strip);
        row->addWidget(m_newViewTarget);
    } else {
        row->addSpacing(4);
        m_newViewButton = new ChromeIconButton(m_theme, QStringLiteral("plus"), QStringLiteral("Create new view"),
                                               std::nullopt, strip);
        // Copied, so the button makes its view in the workspace this strip was built for.
        const QUuid workspaceId = m_workspaceId;
        connect(m_newViewButton, &QAbstractButton::clicked, this,
                [this, workspaceId] { viewops::createNewView(m_state, workspaceId); });
        row->addWidget(m_newViewButton, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    // setWidget() deletes the widget it replaces at once. Taking the old strip out first allows a
    // deferred deletion, so a rebuild set off from a handler of an old tab doesn't destroy that
    // tab while it is still running.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(strip);
    // The scroll area fills the strip it is given; the bar's own colour shows through instead.
    strip->setAutoFillBackground(false);
    if (old)
        old->deleteLater();
    // The scroll bar clamps this to its range, so a position beyond the end of a shorter strip is
    // harmless.
    m_scroll->horizontalScrollBar()->setValue(scrolled);

    // Trailing controls: runs button, arrangement picker, drawer button.
    if (m_runsButton) {
        m_runsButton->deleteLater();
        m_runsButton = nullptr;
    }
    // No button without a source, without a function that lists the runs, or with an empty list.
    if (m_runsSource && m_runsSource->runs && !m_runsSource->runs().isEmpty()) {
        // Working on a copy leaves the stored source as the window gave it; the default for
        // isAvailable is added anew each time.
        QuickCommandRunsButton::Source source = *m_runsSource;
        if (!source.isAvailable)
            source.isAvailable = [state = &m_state] { return neighboursOf(*state).drawer->isAvailable(); };
        m_runsButton = new QuickCommandRunsButton(m_theme, source, m_drawerButton->parentWidget());
        m_trailing->insertWidget(0, m_runsButton);
    }
    if (m_presetPicker) {
        // Out of the row at once: it would show beside its successor until it is deleted.
        m_presetPicker->hide();
        m_presetPicker->deleteLater();
        m_presetPicker = nullptr;
    }
    // The picker needs a selected view that has a tab in this bar and holds at least two panels.
    // The factory may still decline by returning null.
    if (m_presetFactory && selectionStoreOf(m_state).selectedLayoutId()) {
        const std::optional<QUuid> selected = selectionStoreOf(m_state).selectedLayoutId();
        for (const Layout &layout : layouts) {
            if (layout.id == *selected && layout.root.panelCount() >= 2) {
                m_presetPicker = m_presetFactory(layout, m_drawerButton->parentWidget());
                if (m_presetPicker)
                    m_trailing->insertWidget(m_trailing->indexOf(m_drawerButton), m_presetPicker);
            }
        }
    }
    // The new tabs carry no marks yet, so a drag in progress has to be drawn on them again.
    updateDrawerHelp();
    applyDragMarks();
}

// Keeps the button in step with the drawer: disabled with an explanation when there is none,
// otherwise a tooltip with the next action and the current shortcut.
void LayoutTabBar::updateDrawerHelp()
{
    if (!neighboursOf(m_state).drawer->isAvailable()) {
        m_drawerButton->setEnabled(false);
        m_drawerButton->setToolTip(QString::fromLatin1(drawerUnavailableText));
        return;
    }
    m_drawerButton->setEnabled(true);
    const KeyBinding binding =
        settingsStoreOf(m_state).settings().keyBindings.binding(ShortcutAction::toggleFileDrawer);
    m_drawerButton->setToolTip(
        (neighboursOf(m_state).drawer->isVisible() ? QStringLiteral("Hide") : QStringLiteral("Show")) +
        QStringLiteral(" sidebar (") + binding.displayString() + u')');
}

// Opens the rename sheet, one at a time: the request is ignored while a sheet exists. The pointer
// is a QPointer, so it turns null once the dialog is deleted and the next request goes through.
void LayoutTabBar::rename(const Layout &layout)
{
    if (m_renameDialog)
        return;
    const QUuid id = layout.id;
    // The sheet's closures can run after the bar is gone, so they hold a guarded pointer and not
    // this.
    QPointer<LayoutTabBar> self(this);
    m_renameSheet = new NameSheet(
        m_theme, QStringLiteral("Rename View"), layout.name,
        [self, layout](const QString &name) {
            if (!self)
                return;
            Layout renamed = layout;
            renamed.name = name;
            viewops::persistLayout(self->m_state, renamed);
            neighboursOf(self->m_state).telemetry->track(QStringLiteral("layout_updated"));
            if (self->m_renameDialog)
                self->m_renameDialog->close();
        },
        [self] {
            if (self && self->m_renameDialog)
                self->m_renameDialog->close();
        });
    Q_UNUSED(id);
    // Set after the closures are made; they read it through the bar when they run, by which time
    // it names the dialog to close.
    m_renameDialog = m_renameSheet->presentAsSheet(this);
}

// Works like rename(), with a guard of its own, but the sheet hands back a whole view, which is
// saved as it comes.
void LayoutTabBar::edit(const Layout &layout)
{
    if (m_editDialog)
        return;
    QPointer<LayoutTabBar> self(this);
    m_editSheet = new LayoutEditSheet(
        m_theme, layout, editSheetColor(layout),
        [self](const Layout &edited) {
            if (!self)
                return;
            viewops::persistLayout(self->m_state, edited);
            neighboursOf(self->m_state).telemetry->track(QStringLiteral("layout_updated"));
            if (self->m_editDialog)
                self->m_editDialog->close();
        },
        [self] {
            if (self && self->m_editDialog)
                self->m_editDialog->close();
        });
    m_editDialog = m_editSheet->presentAsSheet(this);
}

// Asks the settings at the time of the click instead of trusting the flag the tab was built with.
void LayoutTabBar::toggleFocus(const Layout &layout)
{
    if (settingsStoreOf(m_state).settings().focusLayoutIds.contains(layout.id))
        viewops::removeLayoutFromFocus(m_state, layout.id);
    else
        viewops::addLayoutToFocus(m_state, layout.id);
}

// Returns whether a drop here would be accepted, and moves the outline to match. The marks are
// reapplied just when the target changes, as this can run many times while the pointer stays on
// one tab.
bool LayoutTabBar::dragOverTab(const Layout &target, const QMimeData *mime)
{
    if (chromedrag::carriesPanel(mime)) {
        const bool takes = takesPanels(target);
        if (takes && m_dropTargetId != target.id) {
            m_dropTargetId = target.id;
            applyDragMarks();
        }
        // A tab that refuses a pane leaves the present outline alone, whereas a refused view
        // clears it below.
        return takes;
    }
    if (!chromedrag::layoutIn(mime))
        return false;
    // A view dragged in from elsewhere may be outlined; one of this bar only within its group.
    const bool allowed = !m_draggedLayout || sameCollapseGroup(*m_draggedLayout, target);
    const std::optional<QUuid> wanted = allowed ? std::optional(target.id) : std::nullopt;
    if (m_dropTargetId != wanted) {
        m_dropTargetId = wanted;
        applyDragMarks();
    }
    return allowed;
}

// Should tab B already be outlined when tab A reports that a pane left it, B keeps its outline.
void LayoutTabBar::dragLeftTab(const Layout &target, bool panelDrag)
{
    // A pane drag keeps the outline of the tab it already entered; a view drag clears it.
    if (panelDrag && m_dropTargetId != target.id)
        return;
    m_dropTargetId.reset();
    applyDragMarks();
}

// Handles both kinds of drop: a pane moves into the target view, a view takes a new place in the
// bar. Returns whether the drop was taken.
bool LayoutTabBar::dropOnTab(const Layout &target, const QMimeData *mime)
{
    if (chromedrag::carriesPanel(mime)) {
        if (m_dropTargetId == target.id)
            m_dropTargetId.reset();
        applyDragMarks();
        // Asked before endPanelDrag(), because the answer depends on the store still knowing the
        // dragged pane.
        if (!takesPanels(target))
            return false;
        panelUIStoreOf(m_state).endPanelDrag();
        // The closure holds a guard and a copied id rather than this, and tests the guard before
        // it touches the state.
        StateGuard state(&m_state);
        const QUuid targetId = target.id;
        return PaneDragData::load(mime, [state, targetId](const PaneDragData &data) {
            if (state)
                viewops::movePanelsToLayout(*state, data.panelId, targetId);
        });
    }
    // Cleared before the checks, so a refused drop leaves no marks behind. The dropped view is
    // read from the payload, which also covers one dragged in from elsewhere.
    m_draggedLayout.reset();
    m_dropTargetId.reset();
    applyDragMarks();
    const std::optional<Layout> dropped = chromedrag::layoutIn(mime);
    if (!dropped || !sameCollapseGroup(*dropped, target))
        return false;
    return reorder(*dropped, target);
}

// Moves the dropped view to the place of the target. Either one missing from this bar's list, such
// as a view of another workspace, refuses the drop.
bool LayoutTabBar::reorder(const Layout &dropped, const Layout &target)
{
    const QList<Layout> list = plainList();
    const auto position = [&](const QUuid &id) -> int {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).id == id)
                return i;
        }
        return -1;
    };
    const int from = position(dropped.id);
    const int to = position(target.id);
    if (from < 0 || to < 0)
        return false;
    // Dropping a view on itself counts as handled but writes nothing.
    if (from == to)
        return true;
    // Counted with the dragged view still in the list, so a move to the right has to go past its
    // target. In A B C D, dragging A (0) onto C (2) gives 3; dragging D (3) onto B (1) gives 1.
    const int destination = from < to ? to + 1 : to;
    if (isFocusBar())
        return viewops::moveFocusLayouts(m_state, {from}, destination);
    viewops::reorderLayouts(m_state, {from}, destination, m_workspaceId);
    return true;
}

// Sets or clears both marks on each tab, so leftovers from an earlier state go too. An empty
// target matches no tab.
void LayoutTabBar::applyDragMarks()
{
    const QColor outline = Theme::colorFromHex(kFallbackColor);
    for (LayoutTab *tab : m_tabs) {
        tab->setDimmed(m_draggedLayout && m_draggedLayout->id == tab->layout().id);
        tab->setDropOutline(m_dropTargetId == tab->layout().id ? std::optional(outline) : std::nullopt);
    }
}

NewViewDropTarget::NewViewDropTarget(AppState &state, Theme &theme, const QUuid &workspaceId, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_workspaceId(workspaceId)
{
    setObjectName(QStringLiteral("NewViewDropTarget"));
    setAcceptDrops(true);
    theme.repaintOnChange(this);
}

// Left margin 15, icon 14, gap 7, the text and right margin 15: a text 60 pixels wide gives 111.
// paintEvent() repeats these numbers, so change them together. The height leaves out the bar's
// hairline.
QSize NewViewDropTarget::sizeHint() const
{
    const QFontMetrics metrics(systemFont(13, QFont::Medium));
    return {15 + 14 + 7 + metrics.horizontalAdvance(QStringLiteral("New View")) + 15, LayoutTabBar::barHeight - 1};
}

void NewViewDropTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_targeted)
        p.fillRect(rect(), m_theme.hover());
    const QColor color = m_targeted ? m_theme.textStrong() : m_theme.textSecondary();
    const int iconSide = SymbolIcon::sideForPointSize(11);
    SymbolIcon::paint(p, QRectF(15, (height() - iconSide) / 2.0, 14, iconSide), QStringLiteral("plus"), color);
    p.setFont(systemFont(13, QFont::Medium));
    p.setPen(color);
    // The text starts at 36, after the margin, the icon and the gap.
    p.drawText(QRectF(15 + 14 + 7, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("New View"));
    if (m_targeted) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Theme::colorFromHex(kFallbackColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // A pen 2 pixels wide is centred on its path, so moving the rectangle in by 1 keeps the
        // whole line inside the widget.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Skips the repaint when nothing changes.
void NewViewDropTarget::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

// Drags that carry no pane are turned away and don't light up the target.
void NewViewDropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!chromedrag::carriesPanel(event->mimeData())) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->acceptProposedAction();
}

void NewViewDropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    if (chromedrag::carriesPanel(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NewViewDropTarget::dragLeaveEvent(QDragLeaveEvent *event)
{
    setTargeted(false);
    event->accept();
}

// Ends the pane drag, then makes the view from the pane in the payload. The drop is accepted when
// load() reports that it found one.
void NewViewDropTarget::dropEvent(QDropEvent *event)
{
    setTargeted(false);
    panelUIStoreOf(m_state).endPanelDrag();
    // The end of the drag can lead the bar to replace this widget, so the closure relies on copies
    // and the guard, not on this.
    StateGuard state(&m_state);
    const QUuid workspaceId = m_workspaceId;
    const bool found = PaneDragData::load(event->mimeData(), [state, workspaceId](const PaneDragData &data) {
        if (state)
            viewops::createLayoutFromPanel(*state, data.panelId, workspaceId);
    });
    if (found)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace bramblet
