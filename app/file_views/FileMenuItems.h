#pragma once

// The actions the drawer offers on files wherever it shows them (a gallery's cells and selection,
// a changed file's row): copy the files, copy an image, copy their paths, show them in the file
// manager, open one in its default application, and select all where the files are a selection.

#include <QStringList>

#include <functional>

class QClipboard;
class QMenu;

namespace bramblet {

namespace FileMenuItems {

// Adds the entries to `menu`; `selectAll` adds "Select All" after a divider.
void add(QMenu &menu, const QStringList &paths, std::function<void()> selectAll = nullptr);
// The paths at which something exists, in order.
QStringList existing(const QStringList &paths);
// The files on the clipboard as file addresses, the first item's text their paths; nothing when
// none of them exists.
void copyFiles(const QStringList &paths, QClipboard &clipboard);
// The picture of an image or SVG file; nothing when it cannot be read.
void copyImage(const QString &path, QClipboard &clipboard);
void copyPaths(const QStringList &paths, QClipboard &clipboard);
// The file manager with the files selected (its D-Bus interface), else their folder opened.
void showInFileManager(const QStringList &paths);

} // namespace FileMenuItems

} // namespace bramblet
