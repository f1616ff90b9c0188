#pragma once

// The folder that holds dictation recordings, outside the profile so that it is never synced. A
// recording is named by a fresh upper-case UUID with ".m4a" (or ".wav" for a converted copy); only
// names of that form are ever resolved to a path, because a history record's file name comes from
// a synced file that another machine (or a person) may have written: "../" must not reach delete
// or upload. The clean-ups keep what a transcription still waits on.

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace bramblet {

class RecordingFolder {
public:
    explicit RecordingFolder(QString path);

    QString path() const { return m_path; }

    // "<UUID>.m4a" or "<UUID>.wav" and nothing else.
    static bool isRecordingName(const QString &name);
    // The file of a recording name inside the folder; none for any other name.
    std::optional<QString> filePath(const QString &name) const;
    bool exists(const QString &name) const;

    // Creates the folder; false when it cannot be made.
    bool create() const;
    // A fresh "<UUID>.m4a" path inside the folder.
    QString newRecordingPath() const;

    // Removes one recording; other names and failures are ignored.
    void deleteRecording(const QString &name) const;
    // Removes recordings not named in `keep` (base names) and modified more than 10 minutes ago.
    int deleteUnreferencedRecordings(const QSet<QString> &keep,
                                     const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Removes recordings created more than `days` days ago; a file without a readable date stays.
    int deleteRecordings(qint64 days, const QDateTime &now = QDateTime::currentDateTime()) const;

private:
    QString m_path;
};

} // namespace bramblet
