#include "config/ScreenshotStorage.h"

#include "config/FileOps.h"
#include "config/StorageError.h"
#include "model/Json.h"
#include "model/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace bramblet {

namespace {

QString cardFileName(const QUuid &cardId, const char *ending)
{
    return json::uuidText(cardId) + QLatin1String(ending);
}

void ensureFolder(const QString &folder)
{
    if (!fileops::exists(folder)) {
        fileops::makeFolder(folder);
    }
}

std::optional<QImage> readImage(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    // Decode by content: a JPEG capture is stored under a ".png" name.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// Runs `work` on the storage's queue and hands back what it threw, so the awaiting coroutine can
// throw it again on the caller's thread. A plain function: the work is not a coroutine parameter.
template<typename Work>
QFuture<std::exception_ptr> runQueued(QThreadPool &queue, Work work)
{
    return QtConcurrent::run(&queue, [work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

QFuture<std::optional<QImage>> readQueued(QThreadPool &queue, const QString &path)
{
    return QtConcurrent::run(&queue, [path] { return readImage(path); });
}

void rethrowIfFailed(const std::exception_ptr &error)
{
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace

ScreenshotStorage::ScreenshotStorage(QString baseFolder, QObject *parent)
    : QObject(parent)
    , m_baseFolder(std::move(baseFolder))
{
    // One worker keeps the operations in order and never overlapping.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(5000);
}

ScreenshotStorage::~ScreenshotStorage()
{
    m_queue.waitForDone();
}

QString ScreenshotStorage::imagePath(const QUuid &cardId) const
{
    return paths::join(m_baseFolder, cardFileName(cardId, ".png"));
}

QString ScreenshotStorage::thumbnailPath(const QUuid &cardId) const
{
    return paths::join(m_baseFolder, cardFileName(cardId, "_thumb.png"));
}

QCoro::Task<> ScreenshotStorage::save(QByteArray imageBytes, QByteArray thumbnailBytes, QUuid cardId)
{
    const QString folder = m_baseFolder;
    const QString image = imagePath(cardId);
    const QString thumbnail = thumbnailPath(cardId);
    auto work = [folder, image, thumbnail, imageBytes, thumbnailBytes] {
        ensureFolder(folder);
        fileops::writeAtomically(image, imageBytes);
        fileops::writeAtomically(thumbnail, thumbnailBytes);
    };
    QFuture<std::exception_ptr> future = runQueued(m_queue, std::move(work));
    rethrowIfFailed(co_await future);
}

QCoro::Task<std::optional<QImage>> ScreenshotStorage::loadThumbnail(QUuid cardId)
{
    QFuture<std::optional<QImage>> future = readQueued(m_queue, thumbnailPath(cardId));
    co_return co_await future;
}

QCoro::Task<std::optional<QImage>> ScreenshotStorage::loadImage(QUuid cardId)
{
    QFuture<std::optional<QImage>> future = readQueued(m_queue, imagePath(cardId));
    co_return co_await future;
}

QCoro::Task<> ScreenshotStorage::deleteFiles(QUuid cardId)
{
    const QString image = imagePath(cardId);
    const QString thumbnail = thumbnailPath(cardId);
    auto work = [image, thumbnail] {
        // A missing file is the usual case for a card without one of the two.
        QFile::remove(image);
        QFile::remove(thumbnail);
    };
    QFuture<std::exception_ptr> future = runQueued(m_queue, std::move(work));
    co_await future;
}

QCoro::Task<> ScreenshotStorage::ensureDirectory()
{
    const QString folder = m_baseFolder;
    auto work = [folder] { ensureFolder(folder); };
    QFuture<std::exception_ptr> future = runQueued(m_queue, std::move(work));
    rethrowIfFailed(co_await future);
}

} // namespace bramblet
