/*
 * Turns the data of a recording into indented JSON and stores it in the recording's folder. write
 * takes its bytes from toJson, which leaves the timeline itself unchanged. The two functions at
 * the end only compute a folder name and a path; creating the folder is up to the caller.
 */
#include "browser/RecordingTimeline.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace bramblet {

namespace {

QJsonObject rectObject(const QRectF &rect)
{
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

QJsonObject sizeObject(const QSizeF &size)
{
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

} // namespace

QByteArray RecordingTimeline::toJson() const
{
    QJsonArray written;
    // Each event is a copy, so rounding its time does not touch the stored one.
    for (QJsonObject event : events) {
        const QJsonValue at = event.value(QStringLiteral("at"));
        // A time given as text, such as "12", is dropped with its event; 12.5 is kept and written
        // as 13.
        if (!at.isDouble() || !std::isfinite(at.toDouble())) {
            continue;
        }
        // Halves away from zero.
        event.insert(QStringLiteral("at"), qint64(std::round(at.toDouble())));
        written.append(event);
    }
    const QJsonObject video{{QStringLiteral("file"), QStringLiteral("recording.mov")},
                            {QStringLiteral("width"), videoWidth},
                            {QStringLiteral("height"), videoHeight},
                            {QStringLiteral("pointPixelScale"), pointPixelScale},
                            {QStringLiteral("duration"), duration}};
    const QJsonObject root{
        {QStringLiteral("version"), version},
        {QStringLiteral("url"), url},
        {QStringLiteral("startedAt"), startedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("window"), sizeObject(window)},
        {QStringLiteral("capturedRect"), rectObject(capturedRect)},
        {QStringLiteral("webView"), rectObject(webView)},
        {QStringLiteral("viewport"), sizeObject(viewport)},
        {QStringLiteral("video"), video},
        {QStringLiteral("events"), written},
    };
    // QJsonObject keeps its keys sorted; "/" only ever stands inside texts.
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    text.replace("/", "\\/");
    return text;
}

std::optional<QString> RecordingTimeline::write(const QString &folder) const
{
    const QByteArray text = toJson();
    QSaveFile file(QDir(folder).filePath(QStringLiteral("timeline.json")));
    // The order matters: commit puts the file in place only after every byte was written. If a
    // step fails, an earlier timeline.json stays as it was. The folder must exist already.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

QString recordingFolderName(const QDateTime &localStart)
{
    // The quotes keep "at" literal, as a bare "a" would be read as the AM/PM mark. Two recordings
    // started in the same second get the same name.
    return localStart.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString recordingsBaseFolder()
{
    return QDir::home().filePath(QStringLiteral("Videos/Bramblet Recordings"));
}

} // namespace bramblet
