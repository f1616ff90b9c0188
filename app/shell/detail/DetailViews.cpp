/*
 * Fills the detail area from the stores' state and replaces its content when that state asks for
 * something else. A store signal leads to refresh(), which works out an id from the selection or
 * the pending selection and rebuilds the column only if what is shown differs. In a workspace a
 * layout goes before a single service, and a service before the chooser. A service dropped on the
 * single one goes from dropEvent() through the merge callback to beginMerge(), which keeps the
 * drop and asks for a name. createMergedView() then stores the new layout and selects it, which
 * leads back to refresh().
 */
#include "shell/detail/DetailViews.h"

#include "layout/DropZoneOverlay.h"
#include "layout/PaneContext.h"
#include "layout/ServicePaneView.h"
#include "layout/SplitGeometry.h"
#include "layout/SplitLayoutView.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The window colour behind a detail view.
void paintWindowBackground(QWidget *widget, Theme &theme)
{
    // With auto-fill on, Qt paints the palette's Window colour before the widget's own painting,
    // so a change of palette is all a theme change needs. The callback holds the widget and the
    // theme without owning them; both must be alive whenever it runs.
    widget->setAutoFillBackground(true);
    theme.follow(widget, [widget, &theme] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, theme.window());
        widget->setPalette(palette);
    });
}

// A centred symbol over a title and a line of text, in the secondary colours.
class DetailEmptyState : public QWidget {
public:
    DetailEmptyState(Theme &theme, QString symbol, QString title, QString text, int symbolSize, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_symbol(std::move(symbol))
        , m_title(std::move(title))
        , m_text(std::move(text))
        , m_symbolSize(symbolSize)
    {
        // Title and text are painted, not held in labels, so assistive tools get them only from
        // these two properties. The members are read because the parameters have already been
        // moved from.
        setAccessibleName(m_title);
        setAccessibleDescription(m_text);
        // paintEvent() reads the colours afresh each time, so a repaint is enough here.
        theme.follow(this, [this] { update(); });
    }

protected:
    // Measures symbol, title and text first, then draws them downwards as one block centred in the
    // height. With a symbol of 32, a title 24 high and a text 16 high, the total is 32 + 16 + 24 +
    // 16 + 16 = 104; in a height of 400 the symbol starts at 148, the title at 196 and the text at
    // 236.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont titleFont = systemFont(20, QFont::DemiBold);
        const QFont textFont = systemFont(13);
        const QFontMetrics titleMetrics(titleFont);
        // The 48 are the margins of 24 on either side used when the text is drawn below, so the
        // wrapped height measured here fits that width. The floor of 100 keeps the measuring box
        // from becoming tiny or negative in a very narrow widget; the 1000 only gives the wrapping
        // room downwards.
        const QRect textBox = QFontMetrics(textFont).boundingRect(QRect(0, 0, std::max(width() - 48, 100), 1000),
                                                                  Qt::AlignHCenter | Qt::TextWordWrap, m_text);
        const int gap = 16;
        const int total = m_symbolSize + gap + titleMetrics.height() + gap + textBox.height();
        // If the block is taller than the widget, y is negative and the block runs over the top
        // and the bottom by the same amount.
        double y = (height() - total) / 2.0;
        QColor symbol = m_theme.textSecondary();
        symbol.setAlphaF(0.3);
        SymbolIcon::paint(p, QRectF((width() - m_symbolSize) / 2.0, y, m_symbolSize, m_symbolSize), m_symbol, symbol);
        y += m_symbolSize + gap;
        p.setFont(titleFont);
        p.setPen(m_theme.textSecondary());
        p.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, m_title);
        y += titleMetrics.height() + gap;
        QColor text = m_theme.textSecondary();
        text.setAlphaF(0.7);
        p.setFont(textFont);
        p.setPen(text);
        p.drawText(QRectF(24, y, width() - 48, textBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, m_text);
    }

private:
    Theme &m_theme;
    QString m_symbol;
    QString m_title;
    QString m_text;
    int m_symbolSize;
};

// Empties the column for a rebuild. Taking an item out of a layout hands the item to the caller,
// and deleting it does not delete its widget, so the two are disposed of separately. The widget is
// hidden at once because deleteLater() acts only after control is back in the event loop; until
// then it would still be visible among the new content. The delay also lets a handler of the old
// widget that is still running finish.
void clearColumn(QVBoxLayout *column)
{
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// ---- LayoutDetailHostView ---------------------------------------------------------------------------

LayoutDetailHostView::LayoutDetailHostView(PaneContext &context, LayoutEnvironment *environment, const Layout &layout,
                                           QWidget *parent)
    : QWidget(parent)
    , m_layoutId(layout.id)
{
    // The split view is given the id and not the layout itself, so this host keeps no copy of the
    // pane tree. The detail views keep the same host for as long as the shown id stays the same.
    setObjectName(QStringLiteral("layoutDetailHost"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_split = new SplitLayoutView(context, environment, this);
    column->addWidget(m_split);
    m_split->showLayout(layout.id);
}

// ---- SingleProjectView ------------------------------------------------------------------------------

SingleProjectView::SingleProjectView(PaneContext &context, LayoutEnvironment *environment, const QUuid &serviceId,
                                     const QUuid &workspaceId, Merge onMerge, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_environment(environment)
    , m_serviceId(serviceId)
    , m_workspaceId(workspaceId)
    , m_onMerge(std::move(onMerge))
{
    setObjectName(QStringLiteral("singleProjectView"));
    setAcceptDrops(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The overlay is a plain child outside the layout, so its geometry is set by hand in
    // setTargeted() and resizeEvent(). It has to exist before rebuild() runs at the end of this
    // constructor, since rebuild() raises it.
    m_overlay = new DropZoneOverlay(this);
    m_overlay->setColor(QColor(QLatin1String(DropZoneOverlay::kHighlightHex)));
    // Keep this equal to the 0.25 that updateZone() and dropEvent() pass to dropZoneForLocation(),
    // so that the overlay and the drop go by the same edge size.
    m_overlay->setEdgeSize(0.25);
    m_overlay->hide();
    // A view model made or dropped later shows or takes the pane.
    connect(&serviceRunStoreOf(context.state), &ServiceRunStore::viewModelsChanged, this, [this] {
        // True only if pane and view model disagree: a model without a pane, or a pane without a
        // model. The signal also comes for other services, and those leave this pane untouched.
        if ((m_pane == nullptr) != (serviceRunStoreOf(m_context.state).viewModel(m_serviceId) == nullptr))
            rebuild();
    });
    rebuild();
}

// Shows a pane if the service has a view model and leaves the column empty otherwise. m_pane is
// cleared first, so pane() does not hand out the old widget while it waits to be deleted.
void SingleProjectView::rebuild()
{
    clearColumn(m_column);
    m_pane = nullptr;
    if (ServiceViewModel *model = serviceRunStoreOf(m_context.state).viewModel(m_serviceId)) {
        m_pane = new ServicePaneView(m_context, model, std::nullopt, std::nullopt, m_environment, this);
        m_column->addWidget(m_pane);
    }
    // A newly made child is stacked above its older siblings, so the new pane would cover the
    // overlay without this.
    m_overlay->raise();
}

bool SingleProjectView::acceptsDrag(const QMimeData *mime)
{
    // A file brings its path as text too; it is no service.
    return mime && !mime->hasUrls() && mime->hasText();
}

std::optional<QUuid> SingleProjectView::droppedServiceId(const QString &text, const QUuid &target)
{
    // fromString() returns a null id for text that is not a UUID, so the null check also turns
    // away ordinary dragged text. Whether a service with this id exists is not checked here.
    const QUuid id = QUuid::fromString(text.trimmed());
    if (id.isNull() || id == target)
        return std::nullopt;
    return id;
}

void SingleProjectView::setTargeted(bool targeted)
{
    m_targeted = targeted;
    m_overlay->setVisible(targeted);
    if (targeted) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
}

void SingleProjectView::updateZone(QPointF point)
{
    const DropZone zone = split::dropZoneForLocation(point, QSizeF(size()), 0.25);
    // An empty m_zone differs from every zone, so the first call after a drag enters always
    // writes. Later calls write only on a change: left, left, top makes two writes, not three.
    if (m_zone == zone)
        return;
    m_zone = zone;
    ++m_zoneWrites;
    m_overlay->setActiveZone(zone);
}

void SingleProjectView::dragEnterEvent(QDragEnterEvent *event)
{
    // Ignoring the event leaves the drag to the parent widgets.
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    setTargeted(true);
    updateZone(event->position());
    // The action is set to copy whatever the source proposed, so the source is not told that its
    // item was moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SingleProjectView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    updateZone(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SingleProjectView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Ends the highlight for a drag that goes away without a drop. A drop is not followed by a
    // leave event, so dropEvent() repeats these steps itself.
    setTargeted(false);
    m_zone.reset();
    m_overlay->setActiveZone(std::nullopt);
    QWidget::dragLeaveEvent(event);
}

void SingleProjectView::dropEvent(QDropEvent *event)
{
    // The highlight is cleared before the checks below, so a drop that is turned down leaves no
    // zone marked either.
    setTargeted(false);
    m_zone.reset();
    m_overlay->setActiveZone(std::nullopt);
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The zone where the drop lands, not the last one hovered.
    const DropZone zone = split::dropZoneForLocation(event->position(), QSizeF(size()), 0.25);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The event is already accepted at this point: text that is no id, or the shown service's own
    // id, is taken in and has no effect. For a usable id the merge is queued with copies of id and
    // zone, as the event is gone by then, and with this view as context, so it is dropped if the
    // view is destroyed first.
    const std::optional<QUuid> dropped = droppedServiceId(event->mimeData()->text(), m_serviceId);
    if (!dropped || !m_onMerge)
        return;
    // The merge runs after the drop has finished.
    QTimer::singleShot(0, this, [this, id = *dropped, zone] { m_onMerge(id, m_serviceId, zone); });
}

void SingleProjectView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Done while the overlay is hidden too; a resize in the middle of a drag keeps it covering the
    // whole view.
    m_overlay->setGeometry(rect());
}

// ---- NewViewSheet -------------------------------------------------------------------------------------

NewViewSheet::NewViewSheet(Theme &theme, const QString &name, std::function<void(const QString &)> onCreate,
                           std::function<void()> onCancel, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("New View"), QStringLiteral("Name the view to save this layout."), width,
          [this] {
              // The base class is constructed before m_onCancel, so the member is read when the
              // lambda runs, not when it is made.
              if (m_onCancel)
                  m_onCancel();
          },
          true, parent)
    , m_onCreate(std::move(onCreate))
    , m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("newViewSheet"));
    m_name = new SettingsTextField(theme, QStringLiteral("View name"), name);
    addContent(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_name));
    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    addFooter(m_cancel);
    m_create = SettingsButtonStyle::makeButton(theme, QStringLiteral("Create"), true);
    m_create->setObjectName(QStringLiteral("create"));
    connect(m_create, &QPushButton::clicked, this, &NewViewSheet::create);
    addFooter(m_create);
    // Inside a dialog Return would press the first button; here it only submits the field.
    for (QPushButton *button : {m_cancel, m_create})
        button->setAutoDefault(false);
    // Called once by hand because the initial name was set before the signal is connected.
    // Submitting the field reaches create() without the button, which is why create() checks for
    // an empty name again.
    const auto refresh = [this] { m_create->setEnabled(!m_name->text().isEmpty()); };
    refresh();
    connect(m_name, &SettingsTextField::textChanged, this, refresh);
    connect(m_name, &SettingsTextField::submitted, this, &NewViewSheet::create);
}

void NewViewSheet::create()
{
    // Not trimmed: a name of blanks is taken as typed; an empty one does nothing.
    if (m_name->text().isEmpty() || !m_onCreate)
        return;
    // For a merge this callback dismisses the sheet, so it should stay the last thing done here.
    m_onCreate(m_name->text());
}

void NewViewSheet::showEvent(QShowEvent *event)
{
    ModalSheet::showEvent(event);
    // No field is focused when the form opens; the form itself takes the keys.
    setFocus(Qt::OtherFocusReason);
}

ModalSheet::KeyAction NewViewSheet::cancelAction()
{
    // Does the same as the Cancel button; without a cancel callback it has no effect.
    return {[this] {
        if (m_onCancel)
            m_onCancel();
    }};
}

// ---- WorkspaceDetailView ------------------------------------------------------------------------------

WorkspaceDetailView::WorkspaceDetailView(PaneContext &context, LayoutEnvironment *environment,
                                         const Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_environment(environment)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("workspaceDetailView"));
    paintWindowBackground(this, context.theme);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    AppState &state = context.state;
    // Both signals have the same signature, so one loop connects them. Selecting something may
    // send several signals in a row; refresh() returns early when the outcome is the same.
    for (auto signal : {&SelectionStore::selectedLayoutIdChanged, &SelectionStore::selectedProjectIdChanged}) {
        connect(&selectionStoreOf(state), signal, this, &WorkspaceDetailView::refresh);
    }
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, &WorkspaceDetailView::refresh);
    // displayedServiceId() accepts an id with a live view model even if this workspace does not
    // list it, so a model that comes or goes can change what is shown.
    connect(&serviceRunStoreOf(state), &ServiceRunStore::viewModelsChanged, this, &WorkspaceDetailView::refresh);
    // m_workspace is a copy, so it is renewed before refresh() reads its services and name. If the
    // workspace is no longer in the store, the last copy stays in use.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, [this] {
        for (const Workspace &w : workspaceStoreOf(m_context.state).workspaces()) {
            if (w.id == m_workspace.id)
                m_workspace = w;
        }
        refresh();
    });
    refresh();
}

// Both candidate ids must name a stored layout of this workspace. If the selected layout belongs
// to workspace A while this view shows B, the selection is passed over, and a pending selection
// naming a layout of B is shown instead. A deleted layout or a missing id gives nothing, and
// refresh() goes on to the service.
std::optional<Layout> WorkspaceDetailView::displayedLayout() const
{
    const AppState &state = m_context.state;
    const auto ofThisWorkspace = [&](const std::optional<QUuid> &id) -> std::optional<Layout> {
        if (!id)
            return std::nullopt;
        std::optional<Layout> layout = layoutStoreOf(state).layoutWithId(*id);
        if (layout && layout->workspaceId == m_workspace.id)
            return layout;
        return std::nullopt;
    };
    if (std::optional<Layout> selected = ofThisWorkspace(selectionStoreOf(state).selectedLayoutId()))
        return selected;
    if (const auto pending = selectionStoreOf(state).pendingWorkspaceSelection())
        return ofThisWorkspace(pending->layoutId);
    return std::nullopt;
}

// Unlike displayedLayout(), this turns to the pending selection only if no service is selected at
// all. A selected id that passes neither check below gives nothing, even if a pending one would.
std::optional<QUuid> WorkspaceDetailView::displayedServiceId() const
{
    const AppState &state = m_context.state;
    std::optional<QUuid> id = selectionStoreOf(state).selectedProjectId();
    if (!id) {
        if (const auto pending = selectionStoreOf(state).pendingWorkspaceSelection())
            id = pending->projectId;
    }
    if (!id)
        return std::nullopt;
    // A live view model counts wherever its service lives; otherwise the workspace's own list.
    if (serviceRunStoreOf(state).viewModel(*id))
        return id;
    for (const Service &service : m_workspace.projects) {
        if (service.id == *id)
            return id;
    }
    return std::nullopt;
}

void WorkspaceDetailView::refresh()
{
    Shows shows = Shows::chooser;
    std::optional<QUuid> shownId;
    std::optional<Layout> layout = displayedLayout();
    std::optional<QUuid> service;
    // The service is looked up only if there is no layout, so a view wins when both are selected.
    if (layout) {
        shows = Shows::layout;
        shownId = layout->id;
    } else if ((service = displayedServiceId())) {
        shows = Shows::service;
        shownId = service;
    }
    // The stores signal often, and rebuilding each time would throw away the live widgets. m_built
    // is needed for the first call: the members start as chooser with no id, which equals the
    // result for an empty selection, and without the flag nothing would be built.
    if (m_built && shows == m_shows && shownId == m_shownId)
        return;
    m_built = true;
    m_shows = shows;
    m_shownId = shownId;
    // m_main still points to the old widget after this, so each case below has to set it anew.
    clearColumn(m_column);
    switch (shows) {
    case Shows::layout:
        m_main = new LayoutDetailHostView(m_context, m_environment, *layout, this);
        m_column->addWidget(m_main, 1);
        break;
    case Shows::service: {
        // The extra widget only provides the margin of 12 around the service. m_main is set to the
        // service view inside it, while the column holds the outer widget, whose deletion takes
        // the inner one along.
        auto *inset = new QWidget(this);
        auto *box = new QVBoxLayout(inset);
        box->setContentsMargins(12, 12, 12, 12);
        // The callback is stored in the child view; the guarded pointer makes it do nothing once
        // this view is gone.
        QPointer<WorkspaceDetailView> self(this);
        auto *single = new SingleProjectView(
            m_context, m_environment, *service, m_workspace.id,
            [self](const QUuid &dropped, const QUuid &target, DropZone zone) {
                if (self)
                    self->beginMerge(dropped, target, zone);
            },
            inset);
        box->addWidget(single);
        m_main = single;
        m_column->addWidget(inset, 1);
        break;
    }
    case Shows::chooser:
        // An unset factory and a factory that returns null both lead to the empty state below.
        m_main = m_context.chooserFactory
            ? m_context.chooserFactory(m_context, std::nullopt, std::nullopt, m_workspace.id, m_environment, this)
            : nullptr;
        if (m_main) {
            m_column->addWidget(m_main, 1);
            break;
        }
        // A workspace with nothing in it yet: the first step is a folder.
        m_main =
            new DetailEmptyState(m_context.theme, QStringLiteral("square.grid.2x2"), m_workspace.name,
                                 m_workspace.projects.isEmpty()
                                     ? QStringLiteral("Add a project folder, then pick its service in the sidebar.")
                                     : QStringLiteral("Pick a service in the sidebar, or drag one here."),
                                 32, this);
        m_main->setObjectName(QStringLiteral("newPaneChooser"));
        m_column->addWidget(m_main, 1);
        break;
    }
}

// Remembers the drop and opens the naming sheet; nothing is stored until a name is confirmed.
// Dropping B on the right edge of A keeps {B, A, right}, and Create then leads to a view with A on
// the left and B on the right. Another merge while a sheet is open replaces both the kept drop and
// the sheet.
void WorkspaceDetailView::beginMerge(const QUuid &dropped, const QUuid &target, DropZone zone)
{
    m_pendingMerge = PendingMerge{dropped, target, zone};
    m_newLayoutName = QStringLiteral("New View");
    if (m_sheet)
        dismissSheet(m_sheet);
    QPointer<WorkspaceDetailView> self(this);
    m_sheet = new NewViewSheet(
        m_context.theme, m_newLayoutName,
        [self](const QString &name) {
            if (!self)
                return;
            self->m_newLayoutName = name;
            self->createMergedView();
        },
        [self] {
            if (self)
                self->cancelNewView();
        });
    // Keeps the name in step with the typing, so createMergedView() uses the current text even
    // when it is called directly and not through the sheet.
    connect(m_sheet->nameField(), &SettingsTextField::textChanged, this,
            [this](const QString &text) { m_newLayoutName = text; });
    presentSheet(m_sheet, this);
}

void WorkspaceDetailView::cancelNewView()
{
    m_pendingMerge.reset();
    // m_sheet is cleared before the dismissal, so a cancel arriving while the sheet closes finds
    // none and does not dismiss it twice. The local guarded pointer keeps hold of the sheet for
    // the call.
    if (QPointer<NewViewSheet> sheet = m_sheet) {
        m_sheet = nullptr;
        dismissSheet(sheet);
    }
}

// The first child of a split is the upper or left pane, so top and left put the dropped service
// first, bottom and right put it second. Dropping B on the left of A gives a horizontal split of B
// and A at 0.5. The switch has no default, so a zone added to the enum would end at the same
// return as the centre.
LayoutNode WorkspaceDetailView::mergedTree(const QUuid &dropped, const QUuid &target, DropZone zone)
{
    const LayoutNode targetPane = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(target), false);
    const LayoutNode droppedPane = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(dropped), false);
    const auto split = [](SplitAxis axis, LayoutNode first, LayoutNode second) {
        return LayoutNode::split(QUuid::createUuid(), axis, 0.5, std::move(first), std::move(second));
    };
    switch (zone) {
    case DropZone::top:
        return split(SplitAxis::vertical, droppedPane, targetPane);
    case DropZone::bottom:
        return split(SplitAxis::vertical, targetPane, droppedPane);
    case DropZone::left:
        return split(SplitAxis::horizontal, droppedPane, targetPane);
    case DropZone::right:
        return split(SplitAxis::horizontal, targetPane, droppedPane);
    case DropZone::center:
        break;
    }
    // The centre replaces what the target shows: the dropped service is not placed.
    return targetPane;
}

void WorkspaceDetailView::createMergedView()
{
    // Without a kept drop or with an empty name nothing happens, and an open sheet stays open.
    if (!m_pendingMerge || m_newLayoutName.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Layout layout = Layout::makeNew(m_workspace.id);
    layout.id = QUuid::createUuid();
    layout.name = m_newLayoutName;
    // Has to come before the reset of m_pendingMerge below, which it reads.
    layout.root = mergedTree(m_pendingMerge->dropped, m_pendingMerge->target, m_pendingMerge->zone);
    layout.order = 0;
    layout.icon = QStringLiteral("square.grid.2x2");
    layout.createdAt = now;
    layout.updatedAt = now;
    // Cleared before the stores are touched, so a second submit stops at the check above and does
    // not add the view twice.
    m_pendingMerge.reset();
    if (QPointer<NewViewSheet> sheet = m_sheet) {
        m_sheet = nullptr;
        dismissSheet(sheet);
    }
    // Stored before it is selected: displayedLayout() looks the selected id up in the layout
    // store, and an id not yet stored would bring up the service or the chooser instead of the new
    // view.
    viewops::addLayout(m_context.state, layout);
    selectionStoreOf(m_context.state).setSelectedLayoutId(layout.id);
}

// ---- FocusDetailView -----------------------------------------------------------------------------------

FocusDetailView::FocusDetailView(PaneContext &context, LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_environment(environment)
{
    setObjectName(QStringLiteral("focusDetailView"));
    paintWindowBackground(this, context.theme);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(&selectionStoreOf(context.state), &SelectionStore::selectedLayoutIdChanged, this,
            &FocusDetailView::refresh);
    connect(&layoutStoreOf(context.state), &LayoutStore::layoutsChanged, this, &FocusDetailView::refresh);
    // The Focus list is read afresh in each refresh(), so these connections only prompt a new
    // look; a signal that leaves the shown id unchanged costs no rebuild.
    connect(&settingsStoreOf(context.state), &SettingsStore::settingsChanged, this, &FocusDetailView::refresh);
    connect(&workspaceStoreOf(context.state), &WorkspaceStore::workspacesChanged, this, &FocusDetailView::refresh);
    refresh();
}

// Looks only through the Focus list, first for the selected id, then for the pending one. A view
// taken off the list while it is shown is no longer found, even if it is still stored and
// selected, and refresh() then moves on to the pending view or the empty state.
std::optional<Layout> FocusDetailView::displayedLayout() const
{
    const AppState &state = m_context.state;
    const QList<Layout> focus = selectionStoreOf(state).focusLayouts();
    const auto find = [&](const std::optional<QUuid> &id) -> std::optional<Layout> {
        if (!id)
            return std::nullopt;
        for (const Layout &layout : focus) {
            if (layout.id == *id)
                return layout;
        }
        return std::nullopt;
    };
    if (std::optional<Layout> selected = find(selectionStoreOf(state).selectedLayoutId()))
        return selected;
    if (const auto pending = selectionStoreOf(state).pendingWorkspaceSelection())
        return find(pending->layoutId);
    return std::nullopt;
}

void FocusDetailView::refresh()
{
    const std::optional<Layout> layout = displayedLayout();
    const std::optional<QUuid> id = layout ? std::optional(layout->id) : std::nullopt;
    // m_shownId starts empty, the same as the result when there is nothing to show, so m_built
    // makes sure the first call builds the empty state.
    if (m_built && id == m_shownId)
        return;
    m_built = true;
    m_shownId = id;
    clearColumn(m_column);
    // Both pointers are cleared because the widgets behind them are about to be deleted. One of
    // them is set again below, so after a rebuild either host() or emptyState() is non-null, not
    // both.
    m_host = nullptr;
    m_empty = nullptr;
    if (layout) {
        m_host = new LayoutDetailHostView(m_context, m_environment, *layout, this);
        m_column->addWidget(m_host, 1);
        return;
    }
    m_empty = new DetailEmptyState(
        m_context.theme, QStringLiteral("scope"), QStringLiteral("Focus"),
        QStringLiteral("Make a view here with +, or right-click a view tab in a workspace to add it to Focus"), 40,
        this);
    m_empty->setObjectName(QStringLiteral("focusEmptyState"));
    m_column->addWidget(m_empty, 1);
}

} // namespace bramblet
