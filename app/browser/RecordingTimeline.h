#pragma once

// What a tab recording leaves beside its movie: "timeline.json", the geometry relating the page,
// the window and the movie's pixels, the movie's start and length, and the pointer moves, clicks
// and page loads with their times in milliseconds after the first frame. Recordings go to
// "~/Videos/Bramblet Recordings", one folder per recording named after its local start time.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace bramblet {

struct RecordingTimeline {
    static constexpr int version = 2;

    QString url; // empty: the tab had none
    QDateTime startedAt;
    QSizeF window;
    QRectF capturedRect;
    QRectF webView;
    QSizeF viewport;
    int videoWidth = 0;
    int videoHeight = 0;
    double pointPixelScale = 1;
    double duration = 0;
    // Each with "type" and "at"; events without a numeric "at" are left out, the others keep
    // every key.
    QList<QJsonObject> events;

    // Pretty, keys sorted at every level, "/" escaped.
    QByteArray toJson() const;
    // Written whole beside the movie; the reason when it could not be.
    std::optional<QString> write(const QString &folder) const;
};

// "2026-03-14 at 09.41.07".
QString recordingFolderName(const QDateTime &localStart);
QString recordingsBaseFolder();

} // namespace bramblet
