/*
 * Keeps a tree of board widgets in step with one KanbanViewModel, which this view owns. Board and
 * filter changes go to rebuildColumns(), which reuses column views by id, and changes of interface
 * state go to followOverlays(), which opens or closes the archive, card detail and label manager.
 * In the other direction, reportFrames() tells the model where columns and cards lie in the
 * window, the coordinates the drag preview also uses. Frame reports are put off to the event loop
 * so that many layout changes end in one report. The widgets refer to the model and must be
 * destroyed before it.
 */
#include "tasks/KanbanBoardView.h"

#include "config/ConfigurationManager.h"
#include "model/KanbanOperations.h"
#include "model/TextTrimming.h"
#include "tasks/KanbanArchivePanel.h"
#include "tasks/KanbanCardDetailView.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanColumnView.h"
#include "tasks/KanbanFieldChrome.h"
#include "tasks/KanbanFilterBar.h"
#include "tasks/KanbanLabelManagerView.h"
#include "tasks/KanbanViewModel.h"
#include "ui/FadeAway.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The card under the pointer during a drag: a copy of the card's view, outlined in the accent.
class DragPreview : public QWidget {
public:
    DragPreview(KanbanViewModel &model, Theme &theme, int width, std::function<QString(const QUuid &)> projectName,
                QWidget *parent)
        : QWidget(parent)
        , m_model(model)
        , m_theme(theme)
        , m_width(width)
        , m_projectName(std::move(projectName))
    {
        // The preview lies right under the pointer, so without this it would take the mouse events
        // meant for the widgets below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_card = new KanbanCardView(model, theme, this);
        m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Reads everything from the model at each call, so it serves for the start, the moves and the
    // end of a drag alike. The preview hides when no card is dragged and also when the dragged
    // card is no longer in the index.
    void follow()
    {
        const auto id = m_model.draggingCardId();
        const auto card = id ? m_model.cardIndex().constFind(*id) : m_model.cardIndex().cend();
        if (!id || card == m_model.cardIndex().cend()) {
            hide();
            return;
        }
        // The card is set before it is measured, because its height depends on its content.
        m_card->setCard(*card, m_projectName(card->projectId));
        const int height = m_card->heightForWidth(m_width);
        m_card->setGeometry(1, 1, m_width, height);
        // The model's drag location is taken as a point in the window, not on the screen, and is
        // mapped into the board, the preview's parent.
        const QPoint centre = parentWidget()->mapFrom(window(), m_model.dragGlobalLocation().toPoint());
        // Centres the card on the pointer with one pixel around it for the outline. A card 260 by
        // 80 at centre (500, 300) gives the preview x 369, y 259 and the size 262 by 82.
        setGeometry(centre.x() - m_width / 2 - 1, centre.y() - height / 2 - 1, m_width + 2, height + 2);
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor accent = m_theme.accent();
        paintHairline(p, QRectF(0, 0, width(), 1), accent);
        paintHairline(p, QRectF(0, height() - 1, width(), 1), accent);
        paintHairline(p, QRectF(0, 0, 1, height()), accent);
        paintHairline(p, QRectF(width() - 1, 0, 1, height()), accent);
    }

private:
    KanbanViewModel &m_model;
    Theme &m_theme;
    int m_width;
    std::function<QString(const QUuid &)> m_projectName;
    KanbanCardView *m_card;
};

// A click-to-close shade over the board behind a panel.
class BoardBackdrop : public QWidget {
public:
    BoardBackdrop(qreal opacity, std::function<void()> click, QWidget *parent)
        : QWidget(parent)
        , m_opacity(opacity)
        , m_click(std::move(click))
    {}
    // The sheet lying on this backdrop gets its edge drawn around it (no compositor shadow).
    void setSheet(QWidget *sheet, QColor edge)
    {
        m_sheet = sheet;
        m_edge = edge;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(m_opacity * 255)));
        if (m_sheet) {
            // The sheet is a sibling, so its geometry is in the board's coordinates. These match
            // the shade's own because placeOverlays() gives a shade with a sheet the board's whole
            // rectangle, starting at (0, 0). A sheet at (100, 50) of 400 by 300 gets its lower
            // line at y 350, the first row below it.
            const QRectF edge = QRectF(m_sheet->geometry()).adjusted(-1, -1, 1, 1);
            paintHairline(p, QRectF(edge.left(), edge.top(), edge.width(), 1), m_edge);
            paintHairline(p, QRectF(edge.left(), edge.bottom() - 1, edge.width(), 1), m_edge);
            paintHairline(p, QRectF(edge.left(), edge.top(), 1, edge.height()), m_edge);
            paintHairline(p, QRectF(edge.right() - 1, edge.top(), 1, edge.height()), m_edge);
        }
    }
    // Accepting the press keeps it from the board underneath and makes this widget the one that
    // receives the release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Closing waits for the release, so a press can be called off by dragging out of the shade
        // before letting go.
        if (rect().contains(event->position().toPoint())) {
            m_click();
        }
    }

private:
    qreal m_opacity;
    std::function<void()> m_click;
    // Clears itself when the sheet is deleted, so a shade that is still fading out does not read a
    // dead widget.
    QPointer<QWidget> m_sheet;
    QColor m_edge;
};

// "Add column": a plus and the text, brighter on a hover ground under the pointer.
class AddColumnButton : public QAbstractButton {
public:
    AddColumnButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(QStringLiteral("Add column"));
        setFont(systemFont(13, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(36);
        theme.repaintOnChange(this);
    }
    QSize sizeHint() const override
    {
        // Margin, icon, gap, text with one spare pixel, margin: text 80 wide gives 126.
        // paintEvent() places the icon and text by the same numbers, so they change together.
        return {14 + 11 + 6 + QFontMetrics(font()).horizontalAdvance(text()) + 1 + 14, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        if (hovered) {
            p.fillRect(rect(), m_theme.hover());
        }
        const QColor color = hovered ? m_theme.textStrong() : m_theme.textTertiary();
        SymbolIcon::paint(p, QRectF(14, height() / 2.0 - 5.5, 11, 11), QStringLiteral("plus"), color);
        p.setFont(font());
        p.setPen(color);
        p.drawText(QRectF(14 + 11 + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 4, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    Theme &m_theme;
};

} // namespace

// The model is built from m_context, since the parameter has already been moved from; m_context
// must therefore be initialized before m_model. Signals are connected only after the widgets their
// slots use exist, and the closing rebuildColumns() fills the board for the first time.
KanbanBoardView::KanbanBoardView(ConfigurationManager &config, Theme &theme, Context context, int columnWidth,
                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_context(std::move(context))
    , m_columnWidth(columnWidth)
    , m_model(
          std::make_unique<KanbanViewModel>(m_context.workspaceId, m_context.viewProjectIds, config, m_context.hooks))
    , m_config(config)
{
    // Stock controls (the fields, scroll bars) follow the board's theme.
    theme.follow(this, [this] {
        setPalette(m_theme.palette());
        update();
    });
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    KanbanProjectBar::Context bar;
    // Asks for the folders at each call instead of storing a list, and gives an empty one when the
    // context has no such callback.
    bar.projects = [this] { return m_context.folders ? m_context.folders() : QList<Project>(); };
    bar.workspaceChoices = m_context.workspaceChoices;
    bar.selectWorkspace = m_context.selectWorkspace;
    bar.focusColor = Theme::colorFromHex(u"7C93FF");
    m_projectBar = new KanbanProjectBar(*m_model, theme, std::move(bar), this);
    stack->addWidget(m_projectBar);
    // This pixel and the one after the filter bar stay uncovered for the hairlines drawn in
    // paintEvent().
    stack->addSpacing(1);
    m_filterBar = new KanbanFilterBar(*m_model, theme, this);
    stack->addWidget(m_filterBar);
    stack->addSpacing(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The board scrolls sideways only; each column has a scroll area of its own for its cards.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    // The gap between columns is where paintEvent() draws the dividing lines. They are painted on
    // the board itself and show through because the viewport and the row do not fill their
    // backgrounds.
    m_rowLayout->setSpacing(1);
    m_scroll->setWidget(m_row);
    // Repeated because QScrollArea::setWidget() switches background filling back on.
    m_row->setAutoFillBackground(false);
    stack->addWidget(m_scroll, 1);
    // Scrolling moves the columns within the window without changing their geometry inside the
    // row, so the event filter on the columns would not notice it.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &KanbanBoardView::scheduleFrameReport);

    // The add-column control: a plain button, or the form that names the new column.
    m_addColumn = new QWidget(m_row);
    auto *addStack = new QVBoxLayout(m_addColumn);
    addStack->setContentsMargins(0, 0, 0, 0);
    addStack->setSpacing(0);
    m_addColumnButton = new AddColumnButton(theme, m_addColumn);
    addStack->addWidget(m_addColumnButton, 0, Qt::AlignLeft);
    m_addColumnForm = new QWidget(m_addColumn);
    m_addColumnForm->setFixedWidth(columnWidth - 40);
    auto *form = new QVBoxLayout(m_addColumnForm);
    form->setContentsMargins(10, 10, 10, 10);
    form->setSpacing(8);
    m_columnName = new QLineEdit;
    m_columnName->setPlaceholderText(QStringLiteral("Column name"));
    m_columnName->setFont(systemFont(12));
    form->addWidget(new KanbanFieldChrome(theme, m_columnName));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_addColumnConfirm = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add"), true, false);
    // The field starts empty and sends no textChanged for that, so the button's first state is set
    // by hand.
    m_addColumnConfirm->setEnabled(false);
    QPushButton *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"), false, false);
    buttons->addWidget(m_addColumnConfirm);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    form->addLayout(buttons);
    m_addColumnForm->hide();
    addStack->addWidget(m_addColumnForm, 0, Qt::AlignLeft);
    addStack->addStretch(1);
    connect(m_addColumnButton, &QAbstractButton::clicked, this, [this] { setAddingColumn(true); });
    connect(m_columnName, &QLineEdit::returnPressed, this, &KanbanBoardView::addColumnFromField);
    connect(m_columnName, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_addColumnConfirm->setEnabled(!trimmedSpacesAndTabs(text).isEmpty()); });
    connect(m_addColumnConfirm, &QPushButton::clicked, this, &KanbanBoardView::addColumnFromField);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_columnName->clear();
        setAddingColumn(false);
    });

    // The board is the parent, not the row, so the preview can be drawn over the bars and is not
    // clipped by the scroll area.
    m_preview = new DragPreview(
        *m_model, theme, columnWidth - 16, [this](const QUuid &projectId) { return shownProjectName(projectId); },
        this);
    m_preview->hide();

    connect(m_model.get(), &KanbanViewModel::boardChanged, this, &KanbanBoardView::rebuildColumns);
    connect(m_model.get(), &KanbanViewModel::filtersChanged, this, &KanbanBoardView::rebuildColumns);
    // A new drop target only moves the placeholder, so the columns are kept as they are and no
    // rebuild is run during a drag.
    connect(m_model.get(), &KanbanViewModel::dropTargetChanged, this, [this] {
        for (KanbanColumnView *column : std::as_const(m_columns)) {
            column->updateDropPlaceholder();
        }
    });
    connect(m_model.get(), &KanbanViewModel::dragChanged, this, &KanbanBoardView::updateDragPreview);
    connect(m_model.get(), &KanbanViewModel::interfaceStateChanged, this, &KanbanBoardView::followOverlays);
    rebuildColumns();
}

// A listener that was told a sheet is open is first told that it is closed, or it would keep that
// state after the board has gone. The children are then deleted by hand because the base class
// would do so only after the members, the model among them, had been destroyed.
KanbanBoardView::~KanbanBoardView()
{
    if (m_context.detailOpen && m_detailReported) {
        m_context.detailOpen(false);
    }
    // The views hold the view model: they go first.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // The changes made last are written now rather than after the store's pause.
    if (KanbanBoardStore *store = m_model->store()) {
        QPointer<KanbanBoardStore> guarded(store);
        if (m_model->unansweredChanges() == 0 && guarded->hasPendingWrite()) {
            guarded->flushPendingWrite();
        }
    }
}

// Null when no shown column has this id. The next rebuild may delete the view, so callers should
// not keep the pointer.
KanbanColumnView *KanbanBoardView::columnView(const QUuid &columnId) const
{
    for (KanbanColumnView *column : m_columns) {
        if (column->columnId() == columnId) {
            return column;
        }
    }
    return nullptr;
}

// Matches the board's columns to the existing views by id, so a column that stays keeps its widget
// and the state within it. With views A, B, C and a board now ordered C, A, D, the views of C and
// A are taken over, D gets a new one and B is left in the old list to be removed.
void KanbanBoardView::rebuildColumns()
{
    QList<KanbanColumn> columns = m_model->board().columns;
    sortKanbanColumnsByOrder(columns);
    QList<KanbanColumnView *> views;
    QList<KanbanColumnView *> old = m_columns;
    for (const KanbanColumn &column : std::as_const(columns)) {
        KanbanColumnView *view = nullptr;
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (old[i]->columnId() == column.id) {
                // Taking the view out of the old list is what marks it as kept; whatever remains
                // there after the loop has lost its column.
                view = old.takeAt(i);
                break;
            }
        }
        if (!view) {
            view = new KanbanColumnView(
                *m_model, m_theme, [this](const QUuid &projectId) { return shownProjectName(projectId); },
                [this] {
                    // The view's folders first, in the view's order, then the workspace's others.
                    const QList<Project> folders = m_context.folders ? m_context.folders() : QList<Project>();
                    QList<Project> offered;
                    // The view's ids set the order here, and an id without a folder adds nothing.
                    // For view ids B, X and folders A, B, C the result is B, A, C; the contains()
                    // checks keep B from appearing twice.
                    for (const QUuid &id : std::as_const(m_context.viewProjectIds)) {
                        for (const Project &folder : folders) {
                            if (folder.id == id && !offered.contains(folder)) {
                                offered.append(folder);
                            }
                        }
                    }
                    for (const Project &folder : folders) {
                        if (!offered.contains(folder)) {
                            offered.append(folder);
                        }
                    }
                    return offered;
                },
                m_row);
            view->setFixedWidth(m_columnWidth);
            // Lets eventFilter() see the column being moved or resized, which makes the reported
            // frames out of date.
            view->installEventFilter(this);
            connect(view, &KanbanColumnView::geometryMoved, this, &KanbanBoardView::scheduleFrameReport);
        }
        // Runs for reused views too, as a column with the same id may have a new name or other
        // contents.
        view->setColumn(column);
        views.append(view);
    }
    // Deletion is deferred because the change that removed the column may have started in one of
    // its own handlers.
    for (KanbanColumnView *gone : std::as_const(old)) {
        gone->hide();
        gone->deleteLater();
    }
    m_columns = views;
    // Deletes just the layout's items, not the widgets in them, so the column views and the
    // add-column control survive and are added again in the new order.
    while (m_rowLayout->count() > 0) {
        delete m_rowLayout->takeAt(0);
    }
    for (KanbanColumnView *view : std::as_const(m_columns)) {
        m_rowLayout->addWidget(view);
        view->show();
    }
    m_rowLayout->addWidget(m_addColumn);
    // Keeps the columns at the leading edge when they do not fill the width.
    m_rowLayout->addStretch(1);
    update();
    // The new layout has not been carried out yet, so positions read at this point would be the
    // old ones.
    scheduleFrameReport();
}

// Used for the cards on the board and in the drag preview. The archive and the detail sheet call
// the context's projectName directly, so they name the project even when there is a single folder.
QString KanbanBoardView::shownProjectName(const QUuid &projectId) const
{
    // Cards name their project only where the workspace has more than one.
    if (!m_context.folders || !m_context.projectName || m_context.folders().size() < 2) {
        return {};
    }
    return m_context.projectName(projectId);
}

void KanbanBoardView::addColumnFromField()
{
    // Return in the field reaches this method even while the Add button is disabled, so blank
    // names are turned away here as well.
    const QString name = trimmedSpacesAndTabs(m_columnName->text());
    if (name.isEmpty()) {
        return;
    }
    m_model->addColumn(name);
    m_columnName->clear();
    setAddingColumn(false);
}

void KanbanBoardView::setAddingColumn(bool adding)
{
    m_addColumnButton->setVisible(!adding);
    m_addColumnForm->setVisible(adding);
    // The field takes the focus once its form is visible, so the name can be typed straight away.
    if (adding) {
        m_columnName->setFocus(Qt::OtherFocusReason);
    }
}

QLineEdit *KanbanBoardView::searchField() const
{
    return m_filterBar->searchField();
}

void KanbanBoardView::refreshWorkspaces()
{
    m_projectBar->refresh();
    // The number of folders decides whether cards name their project: going from one to two makes
    // shownProjectName() return names where it returned nothing before.
    rebuildColumns();
}

// Compares the model's flags with the overlays that exist and acts where they differ, so it may
// run after any interface change and does nothing for an overlay that already agrees. The pointers
// are cleared as soon as an overlay starts to leave; from then on it is outside placement and
// stacking, and a new one can open while the old one fades.
void KanbanBoardView::followOverlays()
{
    const auto backdrop = [this](qreal opacity, std::function<void()> click) {
        auto *shade = new BoardBackdrop(opacity, std::move(click), this);
        shade->show();
        return shade;
    };
    // Layers leave fading (the archive panel sliding back out); new ones come in the same way once
    // they are placed.
    const bool animated = !(m_context.reduceMotion && m_context.reduceMotion());
    // The event filter comes off first, so that a layer on its way out no longer causes frame
    // reports.
    const auto takeAway = [this, animated](QWidget *layer) {
        if (layer)
            layer->removeEventFilter(this);
        fadeAwayAndDelete(layer, animated);
    };
    QList<QWidget *> fadingIn;
    bool archiveOpened = false;
    // The archive covers only the column area; the bars stay usable.
    if (m_model->showArchive() && !m_archivePanel) {
        archiveOpened = true;
        m_archiveBackdrop = backdrop(0.3, [this] { m_model->setShowArchive(false); });
        m_archivePanel = new KanbanArchivePanel(
            *m_model, m_theme,
            [this](const QUuid &projectId) {
                return m_context.projectName ? m_context.projectName(projectId) : QString();
            },
            this);
        m_archivePanel->show();
        fadingIn.append(m_archiveBackdrop);
    } else if (!m_model->showArchive() && m_archivePanel) {
        slideAwayAndDelete(m_archivePanel, animated);
        takeAway(m_archiveBackdrop);
        m_archivePanel = nullptr;
        m_archiveBackdrop = nullptr;
    }
    const std::optional<QUuid> editing = m_model->editingCardId();
    // Going straight from one card to another also closes the sheet. m_detail is null afterwards,
    // so the next block opens the sheet for the new card in the same pass.
    if (m_detail && (!editing || m_detail->cardId() != *editing)) {
        takeAway(m_detail);
        takeAway(m_detailBackdrop);
        m_detail = nullptr;
        m_detailBackdrop = nullptr;
    }
    if (editing && !m_detail) {
        m_detailBackdrop = backdrop(0.4, [this] { m_model->setEditingCardId(std::nullopt); });
        m_detail = new KanbanCardDetailView(
            *m_model, m_theme, *editing, m_config.screenshotStorage(),
            [this](const QUuid &projectId) {
                return m_context.projectName ? m_context.projectName(projectId) : QString();
            },
            this);
        // Has placeOverlays() run again when the sheet's content asks for another size.
        m_detail->installEventFilter(this);
        m_detail->show();
        fadingIn << m_detailBackdrop << m_detail;
    }
    if (m_model->showLabelManager() && !m_labelManager) {
        m_labelBackdrop = backdrop(0.4, [this] { m_model->setShowLabelManager(false); });
        m_labelManager = new KanbanLabelManagerView(*m_model, m_theme, this);
        m_labelManager->installEventFilter(this);
        m_labelManager->show();
        fadingIn << m_labelBackdrop << m_labelManager;
    } else if (!m_model->showLabelManager() && m_labelManager) {
        takeAway(m_labelManager);
        takeAway(m_labelBackdrop);
        m_labelManager = nullptr;
        m_labelBackdrop = nullptr;
    }
    // Stacking: archive, then the detail, then the label manager, then the drag preview.
    for (QWidget *layer :
         {static_cast<QWidget *>(m_archiveBackdrop), static_cast<QWidget *>(m_archivePanel), m_detailBackdrop,
          static_cast<QWidget *>(m_detail), m_labelBackdrop, static_cast<QWidget *>(m_labelManager), m_preview}) {
        // Raised from bottom to top, so the layer raised last lies highest; overlays that are not
        // open are null and skipped.
        if (layer) {
            layer->raise();
        }
    }
    placeOverlays();
    for (QWidget *layer : std::as_const(fadingIn))
        fadeIn(layer, animated);
    if (archiveOpened)
        slideInFromTrailingEdge(m_archivePanel, animated);
    if (m_context.detailOpen) {
        // The label manager counts as an open detail here, the archive does not. The callback is
        // told only of changes: opening the label manager over an open card reports nothing new.
        const bool open = editing.has_value() || m_model->showLabelManager();
        if (open != m_detailReported) {
            // Stored before the callback runs, so that a nested call already sees the new state
            // and does not report it twice.
            m_detailReported = open;
            m_context.detailOpen(open);
        }
    }
}

// The overlays belong to no layout, so their geometry is set here after they open, when the board
// is resized and when a sheet's content changes.
void KanbanBoardView::placeOverlays()
{
    const QRect columnArea = m_scroll->geometry();
    if (m_archiveBackdrop) {
        m_archiveBackdrop->setGeometry(columnArea);
    }
    if (m_archivePanel) {
        // QRect::right() is the last pixel inside, hence the 1: for an area starting at 0 and 1000
        // wide, right() is 999 and a panel of 361 starts at 639.
        m_archivePanel->setGeometry(columnArea.right() + 1 - m_archivePanel->width(), columnArea.top(),
                                    m_archivePanel->width(), columnArea.height());
    }
    const auto centre = [this](QWidget *sheet) {
        const QSize hint = sheet->sizeHint();
        // A sheet keeps its preferred width but leaves 20 pixels free above and below. On a board
        // of 900 by 600, a hint of 500 by 700 becomes 500 by 560 at (200, 20), while one of 500 by
        // 300 keeps its size and sits at (200, 150).
        const QSize size(hint.width(), std::min(hint.height(), height() - 40));
        sheet->setGeometry((width() - size.width()) / 2, std::max(20, (height() - size.height()) / 2), size.width(),
                           size.height());
    };
    for (QWidget *shade : {m_detailBackdrop, m_labelBackdrop}) {
        if (shade) {
            shade->setGeometry(rect());
        }
    }
    if (m_detail) {
        centre(m_detail);
        // The shade is held as a plain QWidget, but followOverlays() creates it as a BoardBackdrop
        // together with the sheet, so it exists and has this type whenever the sheet does. Calling
        // setSheet() again also repaints the edge at the sheet's new place.
        static_cast<BoardBackdrop *>(m_detailBackdrop)->setSheet(m_detail, m_theme.popoverBorder());
    }
    if (m_labelManager) {
        centre(m_labelManager);
        static_cast<BoardBackdrop *>(m_labelBackdrop)->setSheet(m_labelManager, m_theme.popoverBorder());
    }
}

// Merges all requests made before control returns to the event loop into one report. The timer has
// the board as its context, so a queued report is dropped when the board is destroyed.
void KanbanBoardView::scheduleFrameReport()
{
    if (m_frameReportQueued) {
        return;
    }
    m_frameReportQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the report, so that a layout change caused by it can queue the next one.
        m_frameReportQueued = false;
        reportFrames();
    });
}

// All frames are in window coordinates, which makes them comparable with the drag location
// wherever the board lies in the window.
void KanbanBoardView::reportFrames()
{
    QWidget *top = window();
    QHash<QUuid, QRectF> columns;
    QHash<QUuid, QRectF> cards;
    const QRect visibleRow(m_scroll->viewport()->mapTo(top, QPoint(0, 0)), m_scroll->viewport()->size());
    for (KanbanColumnView *column : std::as_const(m_columns)) {
        const QRect frame(column->mapTo(top, QPoint(0, 0)), column->size());
        // Cut to the visible part of the row. A column scrolled fully out of sight stays in the
        // map under its id, with an empty rectangle.
        columns.insert(column->columnId(), QRectF(frame.intersected(visibleRow)));
        const QRect list(column->scrollArea()->viewport()->mapTo(top, QPoint(0, 0)),
                         column->scrollArea()->viewport()->size());
        for (auto it = column->cardViews().cbegin(); it != column->cardViews().cend(); ++it) {
            // A hidden card view may still hold an old geometry, which would put a card where none
            // is shown.
            if (!it.value()->isVisible()) {
                continue;
            }
            const QRect card(it.value()->mapTo(top, QPoint(0, 0)), it.value()->size());
            // A card counts when some of it lies in the list's viewport, and its whole frame is
            // then reported. With the viewport's top at 200, a card 80 high at y 150 is included
            // with its full height, while one at y 100 is left out.
            if (card.intersects(list)) {
                cards.insert(it.key(), QRectF(card));
            }
        }
    }
    // Both maps replace the earlier ones completely, so columns and cards that have gone do not
    // linger in the model.
    m_model->setColumnFrames(std::move(columns));
    m_model->setCardFrames(std::move(cards));
}

void KanbanBoardView::updateDragPreview()
{
    static_cast<DragPreview *>(m_preview)->follow();
}

void KanbanBoardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
    // bottom() is the bar's last row, so adding 1 hits the spacing pixel below it: a bar 40 high
    // at y 0 gets its line at y 40.
    paintHairline(p, QRectF(0, m_projectBar->geometry().bottom() + 1, width(), 1), m_theme.hairline());
    paintHairline(p, QRectF(0, m_filterBar->geometry().bottom() + 1, width(), 1), m_theme.hairline());
    const int top = m_scroll->geometry().top();
    for (KanbanColumnView *column : std::as_const(m_columns)) {
        // Mapped through the scrolled row, so each line stays with its column; the x is the first
        // pixel after the column, in the row's gap.
        const QPoint right = column->mapTo(this, QPoint(column->width(), 0));
        paintHairline(p, QRectF(right.x(), top, 1, height() - top), m_theme.hairline());
    }
}

void KanbanBoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    scheduleFrameReport();
}

bool KanbanBoardView::eventFilter(QObject *watched, QEvent *event)
{
    // A sheet whose content changed (a label row, a loaded screenshot) is centred again.
    if ((watched == m_detail || watched == m_labelManager) && event->type() == QEvent::LayoutRequest) {
        // Waits for the event loop, so that the sheet has handled the request and its size hint is
        // up to date when it is centred.
        QTimer::singleShot(0, this, &KanbanBoardView::placeOverlays);
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutRequest) {
        scheduleFrameReport();
    }
    // The filter only observes: the events still reach the columns and sheets they were sent to.
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
