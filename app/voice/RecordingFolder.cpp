/*
 * Maps recording names to paths in one folder and clears old files out of it. Lookups by name go
 * through filePath(), which gives no path unless the name passes the pattern, so exists() and
 * deleteRecording() touch nothing for a foreign name. The two clean-ups list the folder instead
 * and pick files by extension; one goes by a keep list and the last write, the other by age alone.
 * Both return the number of files really removed and log a failed removal, then carry on.
 */
#include "voice/RecordingFolder.h"

#include "model/Json.h"
#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace bramblet {

namespace {

// The comparison is case-sensitive: a file ending in .M4A is left alone by the clean-ups.
bool isRecordingExtension(const QString &suffix)
{
    return suffix == u"m4a" || suffix == u"wav";
}

QFileInfoList recordingFiles(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

RecordingFolder::RecordingFolder(QString path)
    : m_path(std::move(path))
{}

bool RecordingFolder::isRecordingName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.(m4a|wav)$"));
    return pattern.match(name).hasMatch();
}

std::optional<QString> RecordingFolder::filePath(const QString &name) const
{
    if (!isRecordingName(name))
        return std::nullopt;
    return QDir(m_path).filePath(name);
}

bool RecordingFolder::exists(const QString &name) const
{
    const auto file = filePath(name);
    return file && QFileInfo(*file).isFile();
}

bool RecordingFolder::create() const
{
    return QDir().mkpath(m_path);
}

QString RecordingFolder::newRecordingPath() const
{
    return QDir(m_path).filePath(json::uuidText(QUuid::createUuid()) + QStringLiteral(".m4a"));
}

void RecordingFolder::deleteRecording(const QString &name) const
{
    if (const auto file = filePath(name))
        QFile::remove(*file);
}

int RecordingFolder::deleteUnreferencedRecordings(const QSet<QString> &keep, const QDateTime &now) const
{
    const QDateTime cutoff = now.addSecs(-600);
    int deleted = 0;
    for (const QFileInfo &info : recordingFiles(m_path)) {
        if (!isRecordingExtension(info.suffix()))
            continue;
        // The keep list holds names without the extension, so one entry protects both the .m4a and
        // the .wav of a recording.
        if (keep.contains(info.completeBaseName()))
            continue;
        const QDateTime modified = info.lastModified();
        // With now at 12:00 the cutoff is 11:50: a file written at 11:55 stays, one from 11:40
        // goes. A file without a readable date is not held back here, unlike in
        // deleteRecordings().
        if (modified.isValid() && modified > cutoff)
            continue;
        QFile file(info.filePath());
        if (file.remove())
            ++deleted;
        else
            log(u"AudioRecorder", QStringLiteral("Failed to delete %1: %2").arg(info.fileName(), file.errorString()));
    }
    if (deleted > 0)
        log(u"AudioRecorder", QStringLiteral("Deleted %1 recording(s) no transcription is waiting on").arg(deleted));
    return deleted;
}

int RecordingFolder::deleteRecordings(qint64 days, const QDateTime &now) const
{
    const QDateTime cutoff = now.addDays(-days);
    int deleted = 0;
    for (const QFileInfo &info : recordingFiles(m_path)) {
        if (!isRecordingExtension(info.suffix()))
            continue;
        // Not every Linux file system keeps a birth time, and a copied or restored file gets a new
        // one: the earlier of it and the last write is when the recording was made.
        QDateTime created = info.birthTime();
        const QDateTime modified = info.lastModified();
        // A file born on 5 March but last written on 1 January counts as made on 1 January.
        if (!created.isValid() || (modified.isValid() && modified < created))
            created = modified;
        // A recording exactly at the cutoff is kept.
        if (!created.isValid() || created >= cutoff)
            continue;
        QFile file(info.filePath());
        if (file.remove())
            ++deleted;
        else
            log(u"AudioRecorder",
                QStringLiteral("Failed to delete old file %1: %2").arg(info.fileName(), file.errorString()));
    }
    if (deleted > 0)
        log(u"AudioRecorder", QStringLiteral("Cleaned up %1 audio file(s) older than %2 days").arg(deleted).arg(days));
    return deleted;
}

} // namespace bramblet
