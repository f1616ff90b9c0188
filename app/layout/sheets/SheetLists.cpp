/*
 * Builds lists of widget rows keyed by QUuid, and the plain widgets that go around them.
 * makeSheetList sets up the view and turns drags and delete keys into callbacks that carry ids;
 * fillSheetList puts the rows in and stores each id under idRole, where idsOf finds it again. The
 * list does not touch the caller's data: the owner receives the ids, changes its own records and
 * fills the list anew.
 */
#include "layout/sheets/SheetLists.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int idRole = Qt::UserRole + 1;

// Walks the rows from top to bottom, so the result is in display order, for a selection too,
// whatever order the rows were clicked in.
QList<QUuid> idsOf(QListWidget *list, bool selectedOnly)
{
    QList<QUuid> ids;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (!selectedOnly || item->isSelected())
            ids.append(item->data(idRole).toUuid());
    }
    return ids;
}

} // namespace

SheetListRow::SheetListRow(Theme &theme, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(content);
    theme.repaintOnChange(this);
}

void SheetListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The bottom pixel lies inside the layout's 6-pixel lower margin, so the content does not
    // cover it: a row 40 pixels high has its line at y 39.
    paintHairline(p, QRectF(0, height() - 1, width(), 1), m_theme.hairline());
}

QListWidget *makeSheetList(Theme &theme, SheetListActions actions, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    theme.follow(list, [list, &theme] {
        QPalette p = theme.palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Highlight, theme.selection());
        p.setColor(QPalette::HighlightedText, theme.text());
        list->setPalette(p);
    });
    // A drag has moved items: report the new order once the view has settled (the item widgets
    // do not survive the move, so the owner rebuilds the rows).
    QObject::connect(list->model(), &QAbstractItemModel::rowsMoved, list, [list, reorder = actions.reorder] {
        if (!reorder)
            return;
        // The order is read at once and only the callback waits for the event loop. With the list
        // as the timer's context, a list destroyed in between drops the call.
        const QList<QUuid> order = idsOf(list, false);
        QTimer::singleShot(0, list, [reorder, order] { reorder(order); });
    });
    auto *remove = new QAction(list);
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // The shortcut works only while the list itself has the focus, so Backspace typed in an editor
    // inside a row still edits its text.
    remove->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(remove, &QAction::triggered, list, [list, removeIds = actions.remove] {
        const QList<QUuid> ids = idsOf(list, true);
        if (removeIds && !ids.isEmpty())
            removeIds(ids);
    });
    list->addAction(remove);
    return list;
}

void fillSheetList(QListWidget *list, const QList<std::pair<QUuid, QWidget *>> &rows)
{
    // Filling removes and inserts rows but moves none, so it does not set off the reorder callback
    // and an owner can refill from there.
    list->clear();
    for (const auto &[id, row] : rows) {
        auto *item = new QListWidgetItem(list);
        item->setData(idRole, id);
        // An item widget does not size its item, so the height is taken from the row here; a row
        // that grows later needs a new hint.
        item->setSizeHint(row->sizeHint());
        // The view takes ownership of the row widget, so a caller cannot reuse it after the next
        // fill.
        list->setItemWidget(item, row);
    }
}

QWidget *makeSheetListEmptyText(Theme &theme, const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(
        theme, text, systemFont(12), [](const Theme &t) { return t.textTertiary(); }, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QScrollArea *makeSheetScrollPage(QWidget *page, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the page's background filling on.
    page->setAutoFillBackground(false);
    return scroll;
}

} // namespace bramblet
