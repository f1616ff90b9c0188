#include "tasks/KanbanColumnView.h"

#include "model/TextTrimming.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanViewModel.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

const QString kNoColumnColor = QStringLiteral("6B7280");

// The column's header strip: mark, name, count; painted.
class ColumnHeader : public QWidget {
public:
    ColumnHeader(Theme &theme, std::function<const KanbanColumn &()> column, std::function<int()> count,
                 std::function<QColor()> color, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_column(std::move(column))
        , m_count(std::move(count))
        , m_color(std::move(color))
    {
        theme.repaintOnChange(this);
        setFixedHeight(KanbanColumnView::headerHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_theme.paneHeader());
        const KanbanColumn &column = m_column();
        qreal x = 14;
        const qreal mid = height() / 2.0;
        if (column.icon && SymbolIcon::isKnown(*column.icon)) {
            SymbolIcon::paint(p, QRectF(x, mid - 6, 12, 12), *column.icon, m_color());
            x += 12 + 8;
        } else {
            p.fillRect(QRectF(x, mid - 4, 8, 8), m_color());
            x += 8 + 8;
        }
        const QFont nameFont = systemFont(13, QFont::DemiBold);
        const QFont countFont = systemFont(11, QFont::Medium);
        const QString count = QString::number(m_count());
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
        const int room = std::max(0, width() - static_cast<int>(x) - countWidth - 8 - 6);
        const QFontMetrics nameMetrics(nameFont);
        const QString name = nameMetrics.elidedText(column.name, Qt::ElideRight, room);
        p.setFont(nameFont);
        p.setPen(m_theme.textStrong());
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += nameMetrics.horizontalAdvance(name) + 8;
        p.setFont(countFont);
        p.setPen(m_theme.textTertiary());
        p.drawText(QRectF(x, 0, countWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    }

private:
    Theme &m_theme;
    std::function<const KanbanColumn &()> m_column;
    std::function<int()> m_count;
    std::function<QColor()> m_color;
};

// Where a dragged card would land: the column's colour, faint, with a stronger edge.
class DropPlaceholder : public QWidget {
public:
    DropPlaceholder(std::function<QColor()> color, QWidget *parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor color = m_color();
        p.fillRect(rect(), withOpacity(color, 0.08));
        const QColor edge = withOpacity(color, 0.6);
        paintHairline(p, QRectF(0, 0, width(), 1), edge);
        paintHairline(p, QRectF(0, height() - 1, width(), 1), edge);
        paintHairline(p, QRectF(0, 0, 1, height()), edge);
        paintHairline(p, QRectF(width() - 1, 0, 1, height()), edge);
    }

private:
    std::function<QColor()> m_color;
};

// The "Add card" button: a plus and the text, brighter under the pointer.
class AddCardButton : public QWidget {
public:
    AddCardButton(Theme &theme, std::function<void()> action, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_action(std::move(action))
    {
        theme.repaintOnChange(this);
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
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
        p.setFont(systemFont(12, QFont::Medium));
        p.setPen(color);
        p.drawText(QRectF(14 + 11 + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Add card"));
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 4, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *) override { m_action(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_action();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    Theme &m_theme;
    std::function<void()> m_action;
};

} // namespace

KanbanColumnView::KanbanColumnView(KanbanViewModel &model, Theme &theme, ProjectName projectName,
                                   NewCardProject newCardProject, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_projectName(std::move(projectName))
    , m_newCardProject(std::move(newCardProject))
{
    theme.repaintOnChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);
    m_header = new ColumnHeader(
        theme, [this]() -> const KanbanColumn & { return m_column; }, [this] { return m_shownCount; },
        [this] { return displayedColor(); }, this);
    column->addWidget(m_header);
    column->addSpacing(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 8, 8, 8);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    // setWidget turns the fill on; the column paints its own background behind the list.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &KanbanColumnView::geometryMoved);

    m_placeholder = new DropPlaceholder([this] { return displayedColor(); }, m_list);
    m_placeholder->hide();

    column->addSpacing(1);
    m_addButton = new AddCardButton(
        theme, [this] { openNewCard(); }, this);
    column->addWidget(m_addButton);
    m_newCardField = new QLineEdit(this);
    m_newCardField->setPlaceholderText(QStringLiteral("Card title"));
    m_newCardField->setFont(systemFont(12));
    m_newCardField->hide();
    column->addWidget(m_newCardField);
    connect(m_newCardField, &QLineEdit::returnPressed, this, &KanbanColumnView::submitNewCard);
    connect(&model, &KanbanViewModel::interfaceStateChanged, this, [this] {
        const bool open = m_model.addingCardToColumnId() == m_column.id;
        m_addButton->setVisible(!open);
        m_newCardField->setVisible(open);
        if (!open) {
            m_newCardField->clear();
        }
    });
}

QColor KanbanColumnView::displayedColor() const
{
    return Theme::colorFromHex(m_column.color.value_or(kNoColumnColor));
}

void KanbanColumnView::setColumn(const KanbanColumn &column)
{
    m_column = column;
    rebuildCards();
    m_header->update();
}

void KanbanColumnView::rebuildCards()
{
    const QList<KanbanCard> shown = m_model.cardsInColumn(m_column);
    m_shownCount = static_cast<int>(shown.size());
    QHash<QUuid, KanbanCardView *> kept;
    for (const KanbanCard &card : shown) {
        KanbanCardView *view = m_cards.take(card.id);
        if (!view) {
            view = new KanbanCardView(m_model, m_theme, m_list);
        }
        view->setCard(card, m_projectName(card.projectId));
        kept.insert(card.id, view);
    }
    for (KanbanCardView *gone : std::as_const(m_cards)) {
        // A view under a press (a drag under way) goes once its events are done.
        gone->hide();
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    while (m_listLayout->count() > 0) {
        delete m_listLayout->takeAt(0);
    }
    for (const KanbanCard &card : shown) {
        KanbanCardView *view = m_cards.value(card.id);
        m_listLayout->addWidget(view);
        view->show();
    }
    m_listLayout->addStretch(1);
    updateDropPlaceholder();
}

void KanbanColumnView::updateDropPlaceholder()
{
    const bool target = m_model.dropTargetColumnId() == m_column.id;
    const QList<KanbanCard> shown = m_model.cardsInColumn(m_column);
    for (KanbanCardView *view : std::as_const(m_cards)) {
        view->setFaded(m_model.draggingCardId() == view->card().id);
    }
    m_listLayout->removeWidget(m_placeholder);
    if (!target || !m_model.dropTargetIndex()) {
        m_placeholder->hide();
        update();
        return;
    }
    const qsizetype index = *m_model.dropTargetIndex();
    // No placeholder right before the dragged card itself: it would land where it is.
    if (index < shown.size() && shown[index].id == m_model.draggingCardId()) {
        m_placeholder->hide();
        update();
        return;
    }
    m_placeholder->setFixedHeight(std::max(40, static_cast<int>(m_model.draggedCardSize().height())));
    m_listLayout->insertWidget(static_cast<int>(std::min<qsizetype>(index, shown.size())), m_placeholder);
    m_placeholder->show();
    update();
}

void KanbanColumnView::openNewCard()
{
    m_model.setAddingCardToColumnId(m_column.id);
    m_newCardField->setFocus();
}

void KanbanColumnView::submitNewCard()
{
    const QString title = trimmedSpacesAndTabs(m_newCardField->text());
    if (title.isEmpty()) {
        return;
    }
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.columnId = m_column.id;
    card.projectId = m_newCardProject();
    card.createdAt = card.updatedAt = QDateTime::currentDateTimeUtc();
    m_model.addCard(card);
    m_newCardField->clear();
}

void KanbanColumnView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool target = m_model.dropTargetColumnId() == m_column.id;
    p.fillRect(rect(), target ? m_theme.hover() : m_theme.pane());
    paintHairline(p, QRectF(0, headerHeight, width(), 1), m_theme.hairline());
    paintHairline(p, QRectF(0, m_addButton->isVisible() ? m_addButton->y() - 1 : m_newCardField->y() - 1, width(), 1),
                  m_theme.hairline());
}

} // namespace bramblet
