/*
 * Empties a layout item by item, deleting each item at once but its widget only later.
 */
#include "layout/PaneContext.h"

#include <QLayout>
#include <QWidget>

namespace bramblet {

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

} // namespace bramblet
