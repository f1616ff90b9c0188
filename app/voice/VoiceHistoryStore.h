#pragma once

// The transcription history and the running voice statistics, with their files. The history lives
// in the profile's "voice" folder, or in "voice-synced" (which travels with the profile's git sync)
// while syncing is on; statistics always stay in "voice". Loading merges both history files, so a
// record survives a switch of the setting; a delete or an age prune takes the record out of both
// files, so nothing deleted comes back at the next start. Switching syncing on moves the local
// records into the synced file; switching it off copies them back and leaves the synced file to
// the other machines.
//
// A file that cannot be read, or whose array holds records that do not decode, is copied aside
// ("transcriptions.unreadable-<stamp>.json") before anything replaces it; the good records load. Writes are atomic. GUI
// thread; the files are small.

#include "model/TranscriptionRecord.h"
#include "model/VoiceSettings.h"
#include "model/VoiceStats.h"
#include "voice/RecordingFolder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class VoiceHistoryStore : public QObject {
    Q_OBJECT

public:
    using SettingsSource = std::function<VoiceSettings()>;

    VoiceHistoryStore(const QString &profileFolder, RecordingFolder recordings, SettingsSource settings,
                      QObject *parent = nullptr);

    QString voiceFolder() const { return m_voiceFolder; }
    const RecordingFolder &recordings() const { return m_recordings; }

    // Newest first.
    const QList<TranscriptionRecord> &history() const { return m_history; }
    const VoiceStats &stats() const { return m_stats; }

    // Moves old recordings out of the profile, reads both history files and the statistics,
    // forgets recordings that are gone and drops records past the retention setting.
    void load(const QDateTime &now = QDateTime::currentDateTimeUtc());

    // The file the history is written to under the current settings.
    QString historyFilePath() const;
    bool saveHistory();
    bool saveStats();

    // A new record at the front, counted in the statistics; both files written.
    void add(const TranscriptionRecord &record, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // A failed record that a retry turned into a success: replaced in place (when still there) and
    // moved from the failed to the successful totals; both files written.
    void recordRetrySuccess(const TranscriptionRecord &record);

    // Records whose file is gone (or whose name is no recording name) lose it and stop waiting.
    bool pruneMissingRecordings();
    // Drops records older than the transcription retention, with their recordings.
    int pruneByAge(const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The audio retention: with none set, recordings no record (or the running recording) needs
    // go; with a number of days, older recordings go.
    void applyAudioRetention(const VoiceSettings &voice, const std::optional<QString> &currentRecordingName = {});
    // From the voice folder's "audio" folder of older versions into the recordings folder.
    void moveRecordingsOutOfProfile();

    // Removes every record with that id from the history and both files, and its recording.
    void deleteTranscription(const QUuid &id);
    // The record's text, trimmed; none when it is blank or the record is unknown.
    std::optional<QString> copyableText(const QUuid &id) const;
    // A failed record whose recording is still on disk: it can be retried.
    bool hasRecording(const TranscriptionRecord &record) const;
    // The recording of a record, when its name is a recording name.
    std::optional<QString> recordingPath(const TranscriptionRecord &record) const;
    QList<TranscriptionRecord> pendingTranscriptions() const;
    std::optional<QString> lastSuccessfulTranscription() const;
    std::optional<TranscriptionRecord> record(const QUuid &id) const;

signals:
    void changed();

private:
    QString localHistoryFile() const;
    QString syncedHistoryFile() const;
    QList<TranscriptionRecord> readHistoryFile(const QString &path);
    bool writeHistoryFile(const QString &path, const QList<TranscriptionRecord> &records, QString *error);
    void removeFromOtherFile(const QSet<QUuid> &ids);
    // Takes the records past the retention out of memory, the other file and the recordings
    // folder; the caller saves and tells.
    int dropExpired(const QDateTime &now);
    void reportSaveFailure(const QString &what, const QString &file, const QString &error);

    QString m_voiceFolder;
    QString m_syncedFolder;
    RecordingFolder m_recordings;
    SettingsSource m_settings;
    QList<TranscriptionRecord> m_history;
    VoiceStats m_stats;
};

} // namespace bramblet
