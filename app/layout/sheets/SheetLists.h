#pragma once

// The pieces the sheets' editable lists share: a plain list (no frame, no background) whose rows
// are widgets with a `hairline` under each, that deletes the selected rows with Delete and
// reorders them by dragging; the text shown when a list is empty; and a page that scrolls.

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QListWidget;
class QScrollArea;

namespace bramblet {

class Theme;

// A row of an editable list: its content with 6 pixels above and below and a hairline under it.
class SheetListRow : public QWidget {
    Q_OBJECT

public:
    SheetListRow(Theme &theme, QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

struct SheetListActions {
    // The ids in their new order after a drag.
    std::function<void(const QList<QUuid> &)> reorder;
    std::function<void(const QList<QUuid> &)> remove;
};

QListWidget *makeSheetList(Theme &theme, SheetListActions actions, QWidget *parent = nullptr);
// Replaces the rows: one (id, row) per entry, in order.
void fillSheetList(QListWidget *list, const QList<std::pair<QUuid, QWidget *>> &rows);

// "No quick commands yet": 12 pixels, `textTertiary`, centred, at least 120 pixels high.
QWidget *makeSheetListEmptyText(Theme &theme, const QString &text, QWidget *parent = nullptr);

// A vertical scroll area over `page` that leaves the sheet's background showing.
QScrollArea *makeSheetScrollPage(QWidget *page, QWidget *parent = nullptr);

} // namespace bramblet
