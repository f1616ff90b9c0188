/*
 * Fills a menu for a list of paths and carries out its entries. The entries hold their own copies
 * of the paths, so the disk is looked at when one is chosen, not when the menu is built. Copying
 * files and showing them in the file manager drop paths that are gone by then, while copying paths
 * as text takes them unchecked.
 */
#include "file_views/FileMenuItems.h"

#include "ui/FileManagerReveal.h"

#include "model/FileKind.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

namespace bramblet {

namespace FileMenuItems {

QStringList existing(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths) {
        // exists() follows links, so the second test is what keeps a link whose target is missing.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            result.append(path);
    }
    return result;
}

void copyFiles(const QStringList &paths, QClipboard &clipboard)
{
    const QStringList files = existing(paths);
    if (files.isEmpty())
        return;
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : files)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    mime->setText(files.join(u'\n'));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    clipboard.setMimeData(mime);
}

void copyImage(const QString &path, QClipboard &clipboard)
{
    QImage image;
    if (filekind::fromPath(path) == FileKind::svg) {
        QSvgRenderer svg(path);
        if (svg.isValid() && !svg.defaultSize().isEmpty()) {
            image = QImage(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels; without the fill they would show wherever the
            // SVG paints nothing.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            svg.render(&painter);
        }
    } else {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        image = reader.read();
    }
    // Reached with a null image when the file is unreadable or the SVG has no size; the clipboard
    // then keeps what it had.
    if (image.isNull())
        return;
    clipboard.setImage(image);
}

void copyPaths(const QStringList &paths, QClipboard &clipboard)
{
    clipboard.setText(paths.join(u'\n'));
}

void showInFileManager(const QStringList &paths)
{
    revealInFileManager(existing(paths));
}

void add(QMenu &menu, const QStringList &paths, std::function<void()> selectAll)
{
    // An empty list gets the singular labels, and its Copy does nothing because copyFiles returns
    // early. Entries that act on a single file need exactly one path.
    const qsizetype n = paths.size();
    menu.addAction(n < 2 ? QStringLiteral("Copy") : QStringLiteral("Copy %1 Files").arg(n),
                   [paths] { copyFiles(paths, *QApplication::clipboard()); });
    if (n == 1) {
        const FileKind kind = filekind::fromPath(paths.first());
        if (kind == FileKind::image || kind == FileKind::svg) {
            const QString path = paths.first();
            menu.addAction(QStringLiteral("Copy Image"), [path] { copyImage(path, *QApplication::clipboard()); });
        }
    }
    menu.addAction(n < 2 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths"),
                   [paths] { copyPaths(paths, *QApplication::clipboard()); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Show in File Manager"), [paths] { showInFileManager(paths); });
    if (n == 1) {
        const QString path = paths.first();
        menu.addAction(QStringLiteral("Open in Default App"),
                       [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    }
    if (selectAll) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Select All"), std::move(selectAll));
    }
}

} // namespace FileMenuItems

} // namespace bramblet
