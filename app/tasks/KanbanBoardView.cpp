#include "tasks/KanbanBoardView.h"

#include "config/ConfigurationManager.h"
#include "model/KanbanOperations.h"
#include "model/TextTrimming.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanColumnView.h"
#include "tasks/KanbanViewModel.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int kBarHeight = 36;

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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_card = new KanbanCardView(model, theme, this);
        m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void follow()
    {
        const auto id = m_model.draggingCardId();
        const auto card = id ? m_model.cardIndex().constFind(*id) : m_model.cardIndex().cend();
        if (!id || card == m_model.cardIndex().cend()) {
            hide();
            return;
        }
        m_card->setCard(*card, m_projectName(card->projectId));
        const int height = m_card->heightForWidth(m_width);
        m_card->setGeometry(1, 1, m_width, height);
        const QPoint centre = parentWidget()->mapFrom(window(), m_model.dragGlobalLocation().toPoint());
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

} // namespace

KanbanBoardView::KanbanBoardView(ConfigurationManager &config, Theme &theme, Context context, int columnWidth,
                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_context(std::move(context))
    , m_columnWidth(columnWidth)
    , m_model(
          std::make_unique<KanbanViewModel>(m_context.workspaceId, m_context.viewProjectIds, config, m_context.hooks))
{
    // Stock controls (the fields, scroll bars) follow the board's theme.
    theme.follow(this, [this] {
        setPalette(m_theme.palette());
        update();
    });
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 4, 6, 4);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Search tasks"));
    m_search->setFont(systemFont(12));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    barRow->addWidget(m_search);
    barRow->addStretch(1);
    stack->addWidget(bar);
    stack->addSpacing(1);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_model->setSearchText(text); });

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(1);
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false);
    stack->addWidget(m_scroll, 1);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &KanbanBoardView::scheduleFrameReport);

    m_addColumn = new QWidget(m_row);
    auto *addStack = new QVBoxLayout(m_addColumn);
    addStack->setContentsMargins(10, 0, 10, 0);
    addStack->setSpacing(8);
    m_addColumnButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add column"), false, true);
    m_addColumnButton->setCursor(Qt::PointingHandCursor);
    addStack->addWidget(m_addColumnButton, 0, Qt::AlignLeft);
    m_columnName = new QLineEdit(m_addColumn);
    m_columnName->setPlaceholderText(QStringLiteral("Column name"));
    m_columnName->setFont(systemFont(12));
    m_columnName->setFixedWidth(columnWidth - 40 - 20);
    m_columnName->hide();
    addStack->addWidget(m_columnName);
    addStack->addStretch(1);
    m_addColumn->setFixedWidth(columnWidth - 40);
    connect(m_addColumnButton, &QPushButton::clicked, this, [this] {
        m_addColumnButton->hide();
        m_columnName->show();
        m_columnName->setFocus();
    });
    connect(m_columnName, &QLineEdit::returnPressed, this, &KanbanBoardView::addColumnFromField);

    m_preview = new DragPreview(
        *m_model, theme, columnWidth - 16, [this](const QUuid &projectId) { return shownProjectName(projectId); },
        this);
    m_preview->hide();

    connect(m_model.get(), &KanbanViewModel::boardChanged, this, &KanbanBoardView::rebuildColumns);
    connect(m_model.get(), &KanbanViewModel::filtersChanged, this, &KanbanBoardView::rebuildColumns);
    connect(m_model.get(), &KanbanViewModel::dropTargetChanged, this, [this] {
        for (KanbanColumnView *column : std::as_const(m_columns)) {
            column->updateDropPlaceholder();
        }
    });
    connect(m_model.get(), &KanbanViewModel::dragChanged, this, &KanbanBoardView::updateDragPreview);
    connect(m_model.get(), &KanbanViewModel::interfaceStateChanged, this, [this] {
        if (m_context.detailOpen) {
            m_context.detailOpen(m_model->editingCardId().has_value() || m_model->showLabelManager());
        }
    });
    rebuildColumns();
}

KanbanBoardView::~KanbanBoardView()
{
    if (m_context.detailOpen) {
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

KanbanColumnView *KanbanBoardView::columnView(const QUuid &columnId) const
{
    for (KanbanColumnView *column : m_columns) {
        if (column->columnId() == columnId) {
            return column;
        }
    }
    return nullptr;
}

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
                view = old.takeAt(i);
                break;
            }
        }
        if (!view) {
            view = new KanbanColumnView(
                *m_model, m_theme, [this](const QUuid &projectId) { return shownProjectName(projectId); },
                [this] {
                    const QList<Project> folders = m_context.folders ? m_context.folders() : QList<Project>();
                    for (const QUuid &id : std::as_const(m_context.viewProjectIds)) {
                        for (const Project &folder : folders) {
                            if (folder.id == id) {
                                return folder.id;
                            }
                        }
                    }
                    return folders.isEmpty() ? QUuid() : folders.first().id;
                },
                m_row);
            view->setFixedWidth(m_columnWidth);
            view->installEventFilter(this);
            connect(view, &KanbanColumnView::geometryMoved, this, &KanbanBoardView::scheduleFrameReport);
        }
        view->setColumn(column);
        views.append(view);
    }
    for (KanbanColumnView *gone : std::as_const(old)) {
        gone->hide();
        gone->deleteLater();
    }
    m_columns = views;
    while (m_rowLayout->count() > 0) {
        delete m_rowLayout->takeAt(0);
    }
    for (KanbanColumnView *view : std::as_const(m_columns)) {
        m_rowLayout->addWidget(view);
        view->show();
    }
    m_rowLayout->addWidget(m_addColumn);
    m_rowLayout->addStretch(1);
    update();
    scheduleFrameReport();
}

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
    const QString name = trimmedSpacesAndTabs(m_columnName->text());
    if (name.isEmpty()) {
        return;
    }
    m_model->addColumn(name);
    m_columnName->clear();
    m_columnName->hide();
    m_addColumnButton->show();
}

void KanbanBoardView::scheduleFrameReport()
{
    if (m_frameReportQueued) {
        return;
    }
    m_frameReportQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_frameReportQueued = false;
        reportFrames();
    });
}

void KanbanBoardView::reportFrames()
{
    QWidget *top = window();
    QHash<QUuid, QRectF> columns;
    QHash<QUuid, QRectF> cards;
    const QRect visibleRow(m_scroll->viewport()->mapTo(top, QPoint(0, 0)), m_scroll->viewport()->size());
    for (KanbanColumnView *column : std::as_const(m_columns)) {
        const QRect frame(column->mapTo(top, QPoint(0, 0)), column->size());
        columns.insert(column->columnId(), QRectF(frame.intersected(visibleRow)));
        const QRect list(column->scrollArea()->viewport()->mapTo(top, QPoint(0, 0)),
                         column->scrollArea()->viewport()->size());
        for (auto it = column->cardViews().cbegin(); it != column->cardViews().cend(); ++it) {
            if (!it.value()->isVisible()) {
                continue;
            }
            const QRect card(it.value()->mapTo(top, QPoint(0, 0)), it.value()->size());
            if (card.intersects(list)) {
                cards.insert(it.key(), QRectF(card));
            }
        }
    }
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
    paintHairline(p, QRectF(0, kBarHeight, width(), 1), m_theme.hairline());
    for (KanbanColumnView *column : std::as_const(m_columns)) {
        const QPoint right = column->mapTo(this, QPoint(column->width(), 0));
        paintHairline(p, QRectF(right.x(), kBarHeight + 1, 1, height()), m_theme.hairline());
    }
}

void KanbanBoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleFrameReport();
}

bool KanbanBoardView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutRequest) {
        scheduleFrameReport();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
