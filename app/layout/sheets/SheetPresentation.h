#pragma once

// How the layout's sheets go up and come down: a sheet is shown as a window-modal dialog over its
// parent's window, and taken down by closing that dialog (which deletes it). A sheet shown on its
// own, as the tests draw it, is closed instead.

class QDialog;
class QWidget;

namespace bramblet {

class ModalSheet;

QDialog *presentSheet(ModalSheet *sheet, QWidget *parent);
void dismissSheet(QWidget *sheet);

} // namespace bramblet
