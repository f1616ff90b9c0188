#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

// Keeps task-card screenshots: two files per card directly in the base folder, the card's
// upper-case UUID followed by ".png" (the full screenshot) and by "_thumb.png" (the thumbnail).
// The bytes are stored as handed over whatever they encode; readers decode by content.
//
// Operations run one at a time on a worker thread of the storage's own, in the order they were
// started, so file work never blocks the window; callers await them from the main thread.
class ScreenshotStorage : public QObject {
    Q_OBJECT
public:
    // Touches no file; the folder comes into being at the first save.
    explicit ScreenshotStorage(QString baseFolder, QObject *parent = nullptr);
    ~ScreenshotStorage() override;

    QString baseFolder() const { return m_baseFolder; }
    QString imagePath(const QUuid &cardId) const;
    QString thumbnailPath(const QUuid &cardId) const;

    // Makes the folder, then writes the image and then the thumbnail, each atomically, replacing
    // older files. Throws StorageError; a failure on the thumbnail leaves the new image in place.
    QCoro::Task<> save(QByteArray imageBytes, QByteArray thumbnailBytes, QUuid cardId);
    // None for a missing file and for one that holds no readable image.
    QCoro::Task<std::optional<QImage>> loadThumbnail(QUuid cardId);
    QCoro::Task<std::optional<QImage>> loadImage(QUuid cardId);
    // Removes both files of the card, whichever exist; never fails.
    QCoro::Task<> deleteFiles(QUuid cardId);
    // Creates the folder (and its parents) when nothing exists at its path. Throws StorageError.
    QCoro::Task<> ensureDirectory();

private:
    QString m_baseFolder;
    QThreadPool m_queue;
};

} // namespace bramblet
