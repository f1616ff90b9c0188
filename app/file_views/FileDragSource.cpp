/*
 * Builds the data of an outgoing file drag and runs the drag; start() takes its data from
 * mimeData() and goes no further when that is null.
 */
#include "file_views/FileDragSource.h"

#include "file_views/FileMenuItems.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>

namespace bramblet {

QMimeData *FileDragSource::mimeData(const QStringList &paths, const std::optional<QString> &textWithoutFiles)
{
    QList<QUrl> urls;
    for (const QString &path : FileMenuItems::existing(paths))
        urls.append(QUrl::fromLocalFile(path));
    // Only a text that was not given ends here; one that is given but empty still makes a drag,
    // and the dereference below relies on this check.
    if (urls.isEmpty() && !textWithoutFiles)
        return nullptr;
    auto *mime = new QMimeData;
    if (!urls.isEmpty())
        mime->setUrls(urls);
    else
        mime->setText(*textWithoutFiles);
    return mime;
}

Qt::DropAction FileDragSource::start(QWidget *source, const QStringList &paths,
                                     const std::optional<QString> &textWithoutFiles, const QPixmap &picture)
{
    QMimeData *mime = mimeData(paths, textWithoutFiles);
    if (mime == nullptr)
        return Qt::IgnoreAction;
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    if (!picture.isNull())
        drag->setPixmap(picture);
    return drag->exec(Qt::CopyAction);
}

} // namespace bramblet
