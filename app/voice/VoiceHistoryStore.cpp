/*
 * Holds the history and statistics in memory and writes each back as a whole JSON file after a
 * change. load fills m_history from both history files; after that the methods change the list
 * first, then save, then emit changed(). The settings are asked for anew at each use, so the
 * choice between the local and the synced file can change between two saves. A failed save is
 * logged and reported but does not undo the change in memory.
 */
#include "voice/VoiceHistoryStore.h"

#include "config/FileOps.h"
#include "model/Error.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace bramblet {

namespace {

// Both folders use the same file name; only the folder tells the local history from the synced
// one.
const QString historyFileName = QStringLiteral("transcriptions.json");
const QString statsFileName = QStringLiteral("stats.json");

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

} // namespace

VoiceHistoryStore::VoiceHistoryStore(const QString &profileFolder, RecordingFolder recordings, SettingsSource settings,
                                     QObject *parent)
    : QObject(parent)
    , m_voiceFolder(QDir(profileFolder).filePath(QStringLiteral("voice")))
    , m_syncedFolder(QDir(profileFolder).filePath(QStringLiteral("voice-synced")))
    , m_recordings(std::move(recordings))
    , m_settings(std::move(settings))
{}

QString VoiceHistoryStore::localHistoryFile() const
{
    return QDir(m_voiceFolder).filePath(historyFileName);
}

QString VoiceHistoryStore::syncedHistoryFile() const
{
    return QDir(m_syncedFolder).filePath(historyFileName);
}

QString VoiceHistoryStore::historyFilePath() const
{
    return m_settings().syncTranscriptions ? syncedHistoryFile() : localHistoryFile();
}

// Returns what could be decoded and never throws an Error from reading. A missing file is a normal
// empty history and is not logged. An array of five values of which one does not decode gives four
// records and a copy of the file.
QList<TranscriptionRecord> VoiceHistoryStore::readHistoryFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QByteArray bytes;
    try {
        bytes = fileops::read(path);
    } catch (const Error &e) {
        log(u"VoiceInput", QStringLiteral("Could not read %1: %2").arg(path, e.description()));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    QList<TranscriptionRecord> records;
    // For a document that is not an array, array() is empty: the loop does nothing, and this flag
    // alone triggers the copy.
    bool damaged = !document.isArray();
    for (const QJsonValue &value : document.array()) {
        try {
            records.append(TranscriptionRecord::fromJson(value));
        } catch (const std::exception &) {
            damaged = true;
        }
    }
    if (damaged) {
        // The next save replaces the file: keep its bytes first.
        try {
            const auto copy = fileops::copyAside(path, QDateTime::currentDateTime(), true);
            log(u"VoiceInput",
                QStringLiteral("Kept a copy of the unreadable history file at %1").arg(copy.value_or(QString())));
        } catch (const Error &e) {
            log(u"VoiceInput", QStringLiteral("Could not keep a copy of %1: %2").arg(path, e.description()));
        }
    }
    return records;
}

// Turns a thrown Error into false plus a text, so the callers decide how to report it. The error
// pointer may be null.
bool VoiceHistoryStore::writeHistoryFile(const QString &path, const QList<TranscriptionRecord> &records, QString *error)
{
    QJsonArray array;
    for (const TranscriptionRecord &record : records)
        array.append(record.toJson());
    try {
        // The folder may not exist yet, for instance on the first save after syncing is switched
        // on.
        fileops::makeFolder(QFileInfo(path).absolutePath());
        fileops::writeAtomicallyWithoutSync(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
        return true;
    } catch (const Error &e) {
        if (error)
            *error = e.description();
        return false;
    }
}

void VoiceHistoryStore::load(const QDateTime &now)
{
    // This has to come before pruneMissingRecordings below, which would otherwise find the old
    // recordings absent from the recordings folder and strip them from their records.
    moveRecordingsOutOfProfile();

    QList<TranscriptionRecord> all = readHistoryFile(localHistoryFile());
    all += readHistoryFile(syncedHistoryFile());
    // Newest first, and stable: records with equal timestamps keep the local file's ahead of the
    // synced file's. The loop below keeps the first record of each id, so of two versions the one
    // with the later timestamp wins, and on a tie the local one.
    std::stable_sort(all.begin(), all.end(), [](const TranscriptionRecord &a, const TranscriptionRecord &b) {
        return a.timestamp > b.timestamp;
    });
    QSet<QUuid> seen;
    m_history.clear();
    for (const TranscriptionRecord &record : all) {
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        m_history.append(record);
    }

    m_stats = VoiceStats();
    const QString statsPath = QDir(m_voiceFolder).filePath(statsFileName);
    if (QFileInfo(statsPath).isFile()) {
        try {
            const QJsonDocument document = QJsonDocument::fromJson(fileops::read(statsPath));
            m_stats = VoiceStats::fromJson(document.object());
        } catch (const std::exception &) {
            m_stats = VoiceStats();
            try {
                fileops::copyAside(statsPath, QDateTime::currentDateTime(), true);
            } catch (const Error &) {}
        }
    }

    // The result is not used here: the cleared paths reach the disk with the next save.
    pruneMissingRecordings();
    // pruneByAge saves and emits by itself when it drops something, so load emits changed() once
    // either way.
    if (pruneByAge(now) == 0)
        emit changed();
}

bool VoiceHistoryStore::saveHistory()
{
    const QString path = historyFilePath();
    // Compares with the path chosen above instead of asking the settings again, so the clean-up
    // below matches the file that was really written.
    const bool synced = path == syncedHistoryFile();
    QString error;
    // Returning here keeps the local file when the synced one could not be written; removing it
    // first could lose the only copy on disk.
    if (!writeHistoryFile(path, m_history, &error)) {
        reportSaveFailure(QStringLiteral("history"), QStringLiteral("history"), error);
        return false;
    }
    // Syncing on: the local records now live in the synced file, so the local one goes. Syncing
    // off: the synced file stays for the other machines that share the profile.
    if (synced && QFileInfo(localHistoryFile()).isFile()) {
        try {
            // A failure here can be ignored: the leftover records are merged by id at the next
            // load.
            fileops::removeFile(localHistoryFile());
        } catch (const Error &) {}
    }
    return true;
}

bool VoiceHistoryStore::saveStats()
{
    const QString path = QDir(m_voiceFolder).filePath(statsFileName);
    try {
        fileops::makeFolder(m_voiceFolder);
        fileops::writeAtomicallyWithoutSync(path, QJsonDocument(m_stats.toJson()).toJson(QJsonDocument::Compact));
        return true;
    } catch (const Error &e) {
        reportSaveFailure(QStringLiteral("stats"), QStringLiteral("stats"), e.description());
        return false;
    }
}

// Shared by the history and statistics saves: one line in the log and one captured failure, tagged
// with the file's short name rather than its path.
void VoiceHistoryStore::reportSaveFailure(const QString &what, const QString &file, const QString &error)
{
    log(u"VoiceInput", QStringLiteral("Failed to save %1: %2").arg(what, error));
    CrashReporter::shared().captureFailure(CrashFailureOperation::voiceHistorySave,
                                           FailureInfo{QStringLiteral("VoiceInput"), 0, error, false, std::nullopt},
                                           CrashLevel::error, {{QStringLiteral("file"), file}});
}

// Calls dropExpired rather than pruneByAge, so that one save and one signal cover both the new
// record and the expired ones. The statistics are running totals: records that expire here stay
// counted.
void VoiceHistoryStore::add(const TranscriptionRecord &record, const QDateTime &now)
{
    m_history.prepend(record);
    m_stats.add(record);
    dropExpired(now);
    saveHistory();
    saveStats();
    emit changed();
}

void VoiceHistoryStore::recordRetrySuccess(const TranscriptionRecord &record)
{
    // The record may have been deleted or have expired during the retry. The history then stays
    // without it, but the totals below still change.
    const auto it = std::find_if(m_history.begin(), m_history.end(),
                                 [&](const TranscriptionRecord &r) { return r.id == record.id; });
    if (it != m_history.end())
        *it = record;
    // The record was counted as failed when it was added, so one count moves over: 3 failed and 10
    // successful become 2 and 11, with the sum unchanged.
    m_stats.failedRecords -= 1;
    m_stats.successfulRecords += 1;
    m_stats.totalWordCount += record.wordCount;
    m_stats.totalCostUSD += record.estimatedCost.value_or(0);
    m_stats.addBreakdowns(record);
    saveHistory();
    saveStats();
    emit changed();
}

// Changes memory only and returns whether anything changed; saving and signalling are left to the
// caller.
bool VoiceHistoryStore::pruneMissingRecordings()
{
    bool changedAny = false;
    for (TranscriptionRecord &record : m_history) {
        if (!record.audioFilePath)
            continue;
        if (!m_recordings.exists(*record.audioFilePath)) {
            record.audioFilePath.reset();
            // Without its audio the record cannot be retried, so pendingTranscriptions must stop
            // listing it.
            record.isPending = false;
            changedAny = true;
        }
    }
    return changedAny;
}

int VoiceHistoryStore::pruneByAge(const QDateTime &now)
{
    const int dropped = dropExpired(now);
    if (dropped > 0) {
        saveHistory();
        emit changed();
    }
    return dropped;
}

int VoiceHistoryStore::dropExpired(const QDateTime &now)
{
    const std::optional<qint64> days = m_settings().transcriptionRetentionDays;
    // No setting, or one below 1, keeps everything. A value of 0 would otherwise put the cutoff at
    // now and drop the whole history.
    if (!days || *days < 1)
        return 0;
    const QDateTime cutoff = now.addDays(-*days);
    QSet<QUuid> dropped;
    QList<TranscriptionRecord> kept;
    for (const TranscriptionRecord &record : std::as_const(m_history)) {
        // The comparison is strict: with 7 days set, a record exactly 7 days old stays and one a
        // second older goes.
        if (record.timestamp < cutoff) {
            dropped.insert(record.id);
            if (record.audioFilePath)
                m_recordings.deleteRecording(*record.audioFilePath);
        } else {
            kept.append(record);
        }
    }
    if (dropped.isEmpty())
        return 0;
    m_history = kept;
    // The caller's save covers just the current file; load would merge the dropped records back in
    // from the other one.
    removeFromOtherFile(dropped);
    log(u"VoiceInput", QStringLiteral("Removed %1 transcription(s) older than %2 days").arg(dropped.size()).arg(*days));
    return int(dropped.size());
}

void VoiceHistoryStore::removeFromOtherFile(const QSet<QUuid> &ids)
{
    // The choice is the reverse of historyFilePath, so this is the file that saveHistory does not
    // write.
    const QString other = m_settings().syncTranscriptions ? localHistoryFile() : syncedHistoryFile();
    if (!QFileInfo(other).isFile())
        return;
    QList<TranscriptionRecord> records = readHistoryFile(other);
    const qsizetype before = records.size();
    records.removeIf([&](const TranscriptionRecord &r) { return ids.contains(r.id); });
    // When no id matched, the file is not rewritten, which spares the synced folder a pointless
    // change.
    if (records.size() == before)
        return;
    QString error;
    if (!writeHistoryFile(other, records, &error))
        reportSaveFailure(QStringLiteral("history"), QStringLiteral("history"), error);
}

void VoiceHistoryStore::applyAudioRetention(const VoiceSettings &voice,
                                            const std::optional<QString> &currentRecordingName)
{
    int deleted = 0;
    if (!voice.audioRetentionDays) {
        // Names are compared without their last suffix, so "a.wav" in a record protects whatever
        // recording has the base name "a".
        QSet<QString> keep;
        for (const TranscriptionRecord &record : std::as_const(m_history)) {
            if (record.audioFilePath)
                keep.insert(QFileInfo(*record.audioFilePath).completeBaseName());
        }
        // The running recording has no record yet, so nothing in the history would protect it.
        if (currentRecordingName)
            keep.insert(QFileInfo(*currentRecordingName).completeBaseName());
        deleted = m_recordings.deleteUnreferencedRecordings(keep);
    } else {
        // A number below 1 deletes nothing, instead of treating every recording as too old.
        if (*voice.audioRetentionDays < 1)
            return;
        deleted = m_recordings.deleteRecordings(*voice.audioRetentionDays);
    }
    // The history is checked against the folder only when files were really deleted, and it is
    // saved only when a record lost its path.
    if (deleted > 0 && pruneMissingRecordings()) {
        saveHistory();
        emit changed();
    }
}

void VoiceHistoryStore::moveRecordingsOutOfProfile()
{
    const QString source = QDir(m_voiceFolder).filePath(QStringLiteral("audio"));
    // The folder is removed at the end of a full move, so later starts return here.
    if (!QFileInfo::exists(source))
        return;
    const QString destination = m_recordings.path();
    try {
        fileops::makeFolder(destination);
        const QStringList names = fileops::list(source);
        // Each entry is handled on its own, which makes the move resumable. If the second of three
        // fails, the first is already in its new place and the next load carries on with the other
        // two.
        for (const QString &name : names) {
            const QString from = QDir(source).filePath(name);
            const QString to = QDir(destination).filePath(name);
            // A name that already exists at the destination wins; the copy in the profile is
            // discarded rather than written over it.
            if (QFileInfo::exists(to))
                fileops::removeRecursively(from);
            else
                fileops::rename(from, to);
        }
        fileops::removeRecursively(source);
        log(u"VoiceInput",
            QStringLiteral("Moved %1 recording(s) out of the profile to %2").arg(names.size()).arg(destination));
    } catch (const Error &e) {
        log(u"VoiceInput", QStringLiteral("Failed to move recordings out of the profile: %1").arg(e.description()));
        CrashReporter::shared().captureFailure(CrashFailureOperation::voiceHistorySave, failureInfo(e),
                                               CrashLevel::error,
                                               {{QStringLiteral("file"), QStringLiteral("audio_move")}});
    }
}

void VoiceHistoryStore::deleteTranscription(const QUuid &id)
{
    // record() returns a copy, so the path can still be read whatever happens to the list. The
    // statistics are not reduced by a delete.
    const auto found = record(id);
    if (!found)
        return;
    if (found->audioFilePath)
        m_recordings.deleteRecording(*found->audioFilePath);
    m_history.removeIf([&](const TranscriptionRecord &r) { return r.id == id; });
    saveHistory();
    removeFromOtherFile({id});
    emit changed();
}

std::optional<QString> VoiceHistoryStore::copyableText(const QUuid &id) const
{
    const auto found = record(id);
    if (!found)
        return std::nullopt;
    const QString text = trimmedText(found->transcription);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool VoiceHistoryStore::hasRecording(const TranscriptionRecord &record) const
{
    // Successful records are ruled out first: this answers whether a retry is possible, not merely
    // whether a file exists.
    return !record.success && record.audioFilePath && m_recordings.exists(*record.audioFilePath);
}

std::optional<QString> VoiceHistoryStore::recordingPath(const TranscriptionRecord &record) const
{
    if (!record.audioFilePath)
        return std::nullopt;
    return m_recordings.filePath(*record.audioFilePath);
}

QList<TranscriptionRecord> VoiceHistoryStore::pendingTranscriptions() const
{
    // Keeps the order of m_history, newest first.
    QList<TranscriptionRecord> pending;
    for (const TranscriptionRecord &record : m_history) {
        if (!record.success && record.isPending)
            pending.append(record);
    }
    return pending;
}

std::optional<QString> VoiceHistoryStore::lastSuccessfulTranscription() const
{
    // The list is newest first, so the first match is the latest. Blank texts are skipped, but the
    // text is returned as stored, not trimmed.
    for (const TranscriptionRecord &record : m_history) {
        if (record.success && !trimmedText(record.transcription).isEmpty())
            return record.transcription;
    }
    return std::nullopt;
}

// Returns a copy, so the result stays valid when the history changes later, for example during a
// retry.
std::optional<TranscriptionRecord> VoiceHistoryStore::record(const QUuid &id) const
{
    for (const TranscriptionRecord &record : m_history) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

} // namespace bramblet
