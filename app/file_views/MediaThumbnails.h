#pragma once

// Thumbnails of files by path and modification date, made on the thread pool at 480 px and kept
// while the owner lives: images and SVGs read and scaled, a video's still decoded a second in (and
// kept for the whole program, as decoding costs). Whatever is no picture gets none, and the cell
// shows its kind's symbol.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace bramblet {

class MediaThumbnails : public QObject {
    Q_OBJECT

public:
    static constexpr int requestSide = 480;
    explicit MediaThumbnails(QObject *parent = nullptr);
    // The thumbnail when made; otherwise starts making it and gives, for now, the path's earlier
    // thumbnail (a version of the file from before it changed) or none.
    std::optional<QImage> thumbnail(const QString &path, qreal scale);
    // Reads and scales one file; a null image when it is no picture this program can read. A
    // video gives a frame a second in, kept for the rest of the program.
    static QImage make(const QString &path, int side);
    static QImage videoThumbnail(const QString &path, int side);

signals:
    void ready(const QString &path);

private:
    QHash<QString, QImage> m_images; // "path\nmodified" -> image (null: none can be made)
    QHash<QString, bool> m_pending;
    QHash<QString, QString> m_shown; // path -> key of the newest image made of it
};

} // namespace bramblet
