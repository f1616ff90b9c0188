/*
 * Closes the dialog around a sheet, or the sheet itself when it is its own window or sits in some
 * other window; null is ignored.
 */
#include "layout/sheets/SheetPresentation.h"

#include "ui/ModalSheet.h"

#include <QDialog>

namespace bramblet {

QDialog *presentSheet(ModalSheet *sheet, QWidget *parent)
{
    return sheet->presentAsSheet(parent);
}

void dismissSheet(QWidget *sheet)
{
    if (!sheet)
        return;
    QWidget *window = sheet->window();
    if (window != sheet && qobject_cast<QDialog *>(window)) {
        window->close();
        return;
    }
    sheet->close();
}

} // namespace bramblet
