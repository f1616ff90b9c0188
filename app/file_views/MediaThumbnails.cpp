#include "file_views/MediaThumbnails.h"

#include "file_views/VideoStill.h"
#include "model/FileKind.h"

#include <QApplication>
#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QThreadPool>

#include <cmath>

namespace bramblet {

namespace {

// Video stills cost a decode each: they are kept for the whole program (by path, date and size),
// so a gallery shown again or a second gallery of the same files does not decode them again.
QCache<QString, QImage> &videoStillCache()
{
    static QCache<QString, QImage> cache(64 * 1024 * 1024);
    return cache;
}

QMutex &videoStillCacheLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QImage MediaThumbnails::videoThumbnail(const QString &path, int side)
{
    const QFileInfo info(path);
    const QString key = path + u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n' +
        QString::number(info.size()) + u'\n' + QString::number(side);
    {
        const QMutexLocker locker(&videoStillCacheLock());
        if (const QImage *kept = videoStillCache().object(key))
            return *kept;
    }
    // A second in, where a first frame faded up from black has a picture.
    QImage image = VideoStill::read(path, side, 1.0);
    if (!image.isNull()) {
        const QMutexLocker locker(&videoStillCacheLock());
        videoStillCache().insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
    }
    return image;
}

MediaThumbnails::MediaThumbnails(QObject *parent)
    : QObject(parent)
{}

QImage MediaThumbnails::make(const QString &path, int side)
{
    const FileKind kind = filekind::fromPath(path);
    if (kind == FileKind::svg) {
        QSvgRenderer svg(path);
        if (!svg.isValid())
            return {};
        QSize size = svg.defaultSize().scaled(side, side, Qt::KeepAspectRatioByExpanding);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        svg.render(&p);
        return image;
    }
    if (kind == FileKind::video)
        return videoThumbnail(path, side);
    if (kind != FileKind::image)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

std::optional<QImage> MediaThumbnails::thumbnail(const QString &path, qreal scale)
{
    const QFileInfo info(path);
    const QString key = path + u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch());
    if (const auto it = m_images.constFind(key); it != m_images.cend()) {
        m_shown.insert(path, key);
        return *it;
    }
    // A file changed on disk keeps its earlier thumbnail on screen until the new one is made.
    const auto shownImage = [this, &path]() -> std::optional<QImage> {
        const auto shown = m_shown.constFind(path);
        if (shown == m_shown.cend())
            return std::nullopt;
        const auto it = m_images.constFind(*shown);
        return it == m_images.cend() ? std::nullopt : std::optional<QImage>(*it);
    };
    if (m_pending.contains(key))
        return shownImage();
    m_pending.insert(key, true);
    const int side = int(std::ceil(requestSide * scale));
    QPointer<MediaThumbnails> self(this);
    QThreadPool::globalInstance()->start([self, path, key, side] {
        QImage image = make(path, side);
        QMetaObject::invokeMethod(
            qApp,
            [self, path, key, image = std::move(image)] {
                if (!self)
                    return;
                self->m_pending.remove(key);
                // Only the newest version of a file is kept; the one it replaces is let go.
                if (const auto shown = self->m_shown.constFind(path); shown != self->m_shown.cend() && *shown != key)
                    self->m_images.remove(*shown);
                self->m_images.insert(key, image);
                self->m_shown.insert(path, key);
                emit self->ready(path);
            },
            Qt::QueuedConnection);
    });
    return shownImage();
}

} // namespace bramblet
