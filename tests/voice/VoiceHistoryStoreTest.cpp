/*
 * The dictation history is tested against real files in a temporary folder: a local and a synced
 * transcriptions.json, the statistics beside the local one, and a folder of recordings. The usual
 * path is to write files by hand, let HistoryProfile build and load a store, act on it, then read
 * the files back or load a second store as the next start would. Settings are shared with the
 * store through a callback, so a test can change them while a store is alive. Files written by
 * hand have to be closed before the load, which is why the writes sit in blocks of their own.
 */
#include "voice/VoiceHistoryStore.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A fixed clock, so that ages counted in days give the same result whenever the tests run.
const QDateTime historyNow = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());

// An upper-case UUID with .m4a, a form the store accepts as a recording name; other names never
// lead it to a file.
QString recordingName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

// A success carries a two-word text and a matching word count, a failure an error message and no
// text. A failure counts as pending only if it has audio, since without a recording there is
// nothing to retry.
TranscriptionRecord historyRecord(const QDateTime &when, bool success = true, std::optional<QString> audio = {})
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.timestamp = when;
    r.transcription = success ? QStringLiteral("hello there") : QString();
    r.recordingDuration = 3;
    r.processingDuration = 1;
    r.success = success;
    r.audioFilePath = std::move(audio);
    // Asks r for the path, because audio has been moved from by now.
    r.isPending = !success && r.audioFilePath.has_value();
    r.wordCount = success ? 2 : 0;
    if (!success)
        r.errorMessage = QStringLiteral("Whisper produced no output");
    return r;
}

QByteArray historyBytes(const QList<TranscriptionRecord> &records)
{
    QJsonArray array;
    for (const auto &r : records)
        array.append(r.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Ids come in file order, so callers can check sorting too. A file that can't be opened gives an
// empty list, just like an empty history; where the difference matters the tests also ask whether
// the file exists.
QList<QUuid> idsIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QUuid> ids;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        ids.append(TranscriptionRecord::fromJson(v).id);
    return ids;
}

// A profile folder, a recordings folder and the voice settings the store reads at every call.
struct HistoryProfile {
    // Declared first because the initializers of profile and recordings below build their paths
    // from it.
    test::TempDir dir;
    VoiceSettings voice;
    QString profile = dir.filePath(QStringLiteral("profile"));
    RecordingFolder recordings{dir.filePath(QStringLiteral("voice-audio/profile"))};

    // Each call is a fresh start of the program over the same files. The callback captures this,
    // so the profile has to outlive the store and must not be moved or copied from under it.
    std::unique_ptr<VoiceHistoryStore> store()
    {
        auto s = std::make_unique<VoiceHistoryStore>(profile, recordings, [this] { return voice; });
        s->load(historyNow);
        return s;
    }
    QString localFile() const { return profile + QStringLiteral("/voice/transcriptions.json"); }
    QString syncedFile() const { return profile + QStringLiteral("/voice-synced/transcriptions.json"); }
    // Creates the folder if needed and fills the file with the bytes "audio", which the test of
    // legacy recordings uses to tell this copy from another.
    QString writeRecording(const QString &name) const
    {
        recordings.create();
        QFile f(recordings.path() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write("audio");
        return f.fileName();
    }
};

TEST(VoiceHistoryStore, NoFilesGiveAnEmptyHistoryAndTheFirstSaveCreatesTheFile)
{
    HistoryProfile p;
    auto store = p.store();
    EXPECT_TRUE(store->history().isEmpty());
    EXPECT_EQ(store->stats(), VoiceStats());
    store->add(historyRecord(historyNow));
    EXPECT_EQ(idsIn(p.localFile()).size(), 1);
    EXPECT_TRUE(QFile::exists(p.profile + QStringLiteral("/voice/stats.json")));
    EXPECT_EQ(store->stats().successfulRecords, 1);
}

// One id is in both files, two days old in the local one and one day old in the synced one. The
// merge keeps the synced copy, so three stored records give a history of two, with the
// three-day-old one last.
TEST(VoiceHistoryStore, BothFilesMergeNewestFirstAndTheLaterCopyWins)
{
    HistoryProfile p;
    TranscriptionRecord shared = historyRecord(historyNow.addDays(-2));
    TranscriptionRecord newer = shared;
    newer.timestamp = historyNow.addDays(-1);
    newer.transcription = QStringLiteral("newer copy");
    const TranscriptionRecord onlyLocal = historyRecord(historyNow.addDays(-3));
    test::TempDir unused;
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    QDir().mkpath(p.profile + QStringLiteral("/voice-synced"));
    QFile::remove(p.localFile());
    {
        QFile f(p.localFile());
        f.open(QIODevice::WriteOnly);
        f.write(historyBytes({shared, onlyLocal}));
    }
    {
        QFile f(p.syncedFile());
        f.open(QIODevice::WriteOnly);
        f.write(historyBytes({newer}));
    }
    auto store = p.store();
    ASSERT_EQ(store->history().size(), 2);
    EXPECT_EQ(store->history()[0].transcription, QStringLiteral("newer copy"));
    EXPECT_EQ(store->history()[1].id, onlyLocal.id);
}

struct DamagedHistoryCase {
    const char *name;
    QByteArray bytes;
    // How many records must still load from the damaged bytes.
    int goodRecords;
};

class VoiceHistoryDamagedFile : public testing::TestWithParam<DamagedHistoryCase> {};

TEST_P(VoiceHistoryDamagedFile, IsKeptAsideAndItsGoodRecordsLoad)
{
    const DamagedHistoryCase &c = GetParam();
    HistoryProfile p;
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    {
        QFile f(p.localFile());
        f.open(QIODevice::WriteOnly);
        f.write(c.bytes);
    }
    auto store = p.store();
    EXPECT_EQ(store->history().size(), c.goodRecords);
    // Saving rewrites the history file, so the damaged bytes would be lost here if no copy had
    // been put aside.
    store->add(historyRecord(historyNow));
    // The original bytes survive the save beside the new file.
    const QStringList aside = QDir(p.profile + QStringLiteral("/voice"))
                                  .entryList({QStringLiteral("transcriptions.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile copy(p.profile + QStringLiteral("/voice/") + aside.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), c.bytes);
    // The new file holds the rescued records plus the one just added: 1 + 1 for oneBadRecord, 0 +
    // 1 for the other two.
    EXPECT_EQ(idsIn(p.localFile()).size(), c.goodRecords + 1);
}

// Two records, of which the second lacks isPending and so can't be read; one bad entry must not
// cost its neighbour. Built during static initialization, which runs from top to bottom within a
// file, so historyNow has to stay above it.
const QByteArray oneGoodOneBad = [] {
    QJsonArray array;
    array.append(historyRecord(historyNow.addDays(-1)).toJson());
    QJsonObject broken = historyRecord(historyNow.addDays(-2)).toJson();
    broken.remove(QStringLiteral("isPending"));
    array.append(broken);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}();

INSTANTIATE_TEST_SUITE_P(Cases, VoiceHistoryDamagedFile,
                         testing::Values(DamagedHistoryCase{"notJson", QByteArray("{not json"), 0},
                                         DamagedHistoryCase{"notAnArray", QByteArray("{\"a\":1}"), 0},
                                         DamagedHistoryCase{"oneBadRecord", oneGoodOneBad, 1}),
                         test::caseName);

TEST(VoiceHistoryStore, UnreadableStatsAreKeptAsideAndStartFromZero)
{
    HistoryProfile p;
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    QFile f(p.profile + QStringLiteral("/voice/stats.json"));
    f.open(QIODevice::WriteOnly);
    // Valid JSON, but without the other members, which is enough to count as unreadable: the 3 is
    // not carried over.
    f.write("{\"totalRecords\": 3}");
    f.close();
    auto store = p.store();
    EXPECT_EQ(store->stats(), VoiceStats());
    EXPECT_EQ(QDir(p.profile + QStringLiteral("/voice")).entryList({QStringLiteral("stats.unreadable-*.json")}).size(),
              1);
}

// The deleted record sits in the synced file while sync is off. It has to go from there as well,
// or the merge at the next load would bring it back.
TEST(VoiceHistoryStore, ADeleteTakesTheRecordOutOfBothFilesForGood)
{
    HistoryProfile p;
    const TranscriptionRecord kept = historyRecord(historyNow.addDays(-1));
    const QString audio = recordingName();
    p.writeRecording(audio);
    const TranscriptionRecord doomed = historyRecord(historyNow.addDays(-2), false, audio);
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    QDir().mkpath(p.profile + QStringLiteral("/voice-synced"));
    {
        QFile f(p.localFile());
        f.open(QIODevice::WriteOnly);
        f.write(historyBytes({kept}));
        QFile g(p.syncedFile());
        g.open(QIODevice::WriteOnly);
        g.write(historyBytes({doomed}));
    }
    auto store = p.store();
    ASSERT_EQ(store->history().size(), 2);
    const VoiceStats before = store->stats();
    store->deleteTranscription(doomed.id);
    EXPECT_EQ(store->history().size(), 1);
    // Statistics count what was dictated, not what is still kept, so a deletion leaves them alone.
    EXPECT_EQ(store->stats(), before);
    EXPECT_FALSE(p.recordings.exists(audio));
    EXPECT_FALSE(idsIn(p.syncedFile()).contains(doomed.id));
    // The next start does not bring it back.
    EXPECT_EQ(p.store()->history().size(), 1);
}

// Two records start in the local file. With sync on, they load from there and the next save writes
// all three to the synced file and removes the local one. With sync off again, a save copies the
// three back but leaves the synced file in place.
TEST(VoiceHistoryStore, SwitchingSyncOnMovesTheRecordsAndOffCopiesThemBack)
{
    HistoryProfile p;
    {
        auto store = p.store();
        store->add(historyRecord(historyNow.addSecs(-60)));
        store->add(historyRecord(historyNow.addSecs(-30)));
    }
    p.voice.syncTranscriptions = true;
    {
        auto store = p.store();
        ASSERT_EQ(store->history().size(), 2);
        store->add(historyRecord(historyNow));
        EXPECT_EQ(idsIn(p.syncedFile()).size(), 3);
        EXPECT_FALSE(QFile::exists(p.localFile()));
    }
    p.voice.syncTranscriptions = false;
    auto store = p.store();
    store->saveHistory();
    EXPECT_EQ(idsIn(p.localFile()).size(), 3);
    // Other machines sharing the profile still read the synced file.
    EXPECT_EQ(idsIn(p.syncedFile()).size(), 3);
    // Both files now hold the same three ids, and the merge must count each once.
    EXPECT_EQ(p.store()->history().size(), 3);
}

// The 40-day-old record is past a retention of 30 days and the 10-day-old one is not. Loading
// alone is enough to drop the old one, delete its recording and rewrite the synced file, even with
// sync off.
TEST(VoiceHistoryStore, RecordsPastTheRetentionGoWithTheirRecordings)
{
    HistoryProfile p;
    const QString audio = recordingName();
    p.writeRecording(audio);
    const TranscriptionRecord old = historyRecord(historyNow.addDays(-40), false, audio);
    const TranscriptionRecord recent = historyRecord(historyNow.addDays(-10));
    QDir().mkpath(p.profile + QStringLiteral("/voice-synced"));
    {
        QFile g(p.syncedFile());
        g.open(QIODevice::WriteOnly);
        g.write(historyBytes({old, recent}));
    }
    EXPECT_EQ(p.store()->history().size(), 2) << "no retention: nothing goes by age";
    p.voice.transcriptionRetentionDays = 30;
    auto store = p.store();
    ASSERT_EQ(store->history().size(), 1);
    EXPECT_EQ(store->history()[0].id, recent.id);
    EXPECT_FALSE(p.recordings.exists(audio));
    EXPECT_EQ(idsIn(p.syncedFile()), QList<QUuid>{recent.id});
}

TEST(VoiceHistoryStore, AnAdditionDropsWhatIsPastTheRetentionAndTellsOnce)
{
    HistoryProfile p;
    const TranscriptionRecord old = historyRecord(historyNow.addDays(-40));
    const TranscriptionRecord recent = historyRecord(historyNow.addDays(-10));
    auto store = p.store();
    store->add(old, historyNow);
    store->add(recent, historyNow);
    // The retention is set while the program runs: the next dictation applies it.
    p.voice.transcriptionRetentionDays = 30;
    // The spy is attached after the two earlier additions, so it counts the last one alone:
    // dropping the old record and adding the new one must be told as a single change.
    QSignalSpy told(store.get(), &VoiceHistoryStore::changed);
    const TranscriptionRecord fresh = historyRecord(historyNow);
    store->add(fresh, historyNow);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(idsIn(p.localFile()), (QList<QUuid>{fresh.id, recent.id}));
    EXPECT_EQ(store->stats().totalRecords, 3) << "the statistics keep what the history dropped";
}

struct RecordingNameCase {
    const char *name;
    QString audioFilePath;
    bool accepted;
};

class VoiceHistoryRecordingName : public testing::TestWithParam<RecordingNameCase> {};

// A synced history names the files delete and upload touch: only recording names reach the disk.
TEST_P(VoiceHistoryRecordingName, OnlyRecordingNamesReachAFile)
{
    const RecordingNameCase &c = GetParam();
    HistoryProfile p;
    p.recordings.create();
    // Two files stand where a bad name could lead: one in the temporary folder itself, and its
    // copy just above the recordings folder, which is where "../victim.m4a" points.
    const QString victim = p.dir.write(QStringLiteral("victim.m4a"), "keep me");
    QFile::copy(victim, p.recordings.path() + QStringLiteral("/../victim.m4a"));
    // For refused names no file is made, as writing one would itself go outside the recordings
    // folder or into a subfolder.
    if (c.accepted)
        p.writeRecording(c.audioFilePath);
    const TranscriptionRecord r = historyRecord(historyNow, false, c.audioFilePath);
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    {
        QFile f(p.localFile());
        f.open(QIODevice::WriteOnly);
        f.write(historyBytes({r}));
    }
    auto store = p.store();
    ASSERT_EQ(store->history().size(), 1);
    EXPECT_EQ(store->hasRecording(store->history()[0]), c.accepted);
    // This asks with the record as it was built, raw name included, so recordingPath has to check
    // the name itself and can't rely on what loading did.
    EXPECT_EQ(store->recordingPath(r).has_value(), c.accepted);
    EXPECT_EQ(store->pendingTranscriptions().size(), c.accepted ? 1 : 0);
    // Deleting a record normally takes its recording along; with a refused name the record goes
    // but both files must stay.
    store->deleteTranscription(r.id);
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QFile::exists(p.recordings.path() + QStringLiteral("/../victim.m4a")));
}

// The whole text has to be a UUID with .m4a or .wav. In uuidInSubfolder a valid name follows a
// folder, which shows that a match at the end alone won't do.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceHistoryRecordingName,
    testing::Values(
        RecordingNameCase{"recording", QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a"), true},
        RecordingNameCase{"wavCopy", QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.wav"), true},
        RecordingNameCase{"parentFolder", QStringLiteral("../victim.m4a"), false},
        RecordingNameCase{"absolutePath", QStringLiteral("/etc/passwd"), false},
        RecordingNameCase{"uuidInSubfolder", QStringLiteral("x/0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a"), false},
        RecordingNameCase{"otherExtension", QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.txt"), false}),
    test::caseName);

TEST(VoiceHistoryStore, VanishedRecordingsStopWaitingAndTextsComeTrimmed)
{
    HistoryProfile p;
    // A well-formed recording name for which no file is ever written, so loading has to clear both
    // the path and the pending mark.
    TranscriptionRecord gone = historyRecord(historyNow.addSecs(-10), false, recordingName());
    TranscriptionRecord blank = historyRecord(historyNow);
    blank.transcription = QStringLiteral("   \n");
    TranscriptionRecord said = historyRecord(historyNow.addSecs(-20));
    said.transcription = QStringLiteral("  said this \n");
    QDir().mkpath(p.profile + QStringLiteral("/voice"));
    {
        QFile f(p.localFile());
        f.open(QIODevice::WriteOnly);
        f.write(historyBytes({gone, blank, said}));
    }
    auto store = p.store();
    const auto loaded = store->record(gone.id);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->audioFilePath.has_value());
    EXPECT_FALSE(loaded->isPending);
    EXPECT_FALSE(store->copyableText(blank.id).has_value());
    EXPECT_EQ(store->copyableText(said.id), QStringLiteral("said this"));
    // The blank text is the newest success but is passed over for the older one that has words.
    // The text comes back untrimmed here, unlike from copyableText.
    EXPECT_EQ(store->lastSuccessfulTranscription(), QStringLiteral("  said this \n"));
}

TEST(VoiceHistoryStore, ARetrySuccessMovesTheRecordToTheSuccessfulTotals)
{
    HistoryProfile p;
    auto store = p.store();
    const QString audio = recordingName();
    p.writeRecording(audio);
    TranscriptionRecord failed = historyRecord(historyNow, false, audio);
    store->add(failed);
    // The copy keeps the id, which ties the retry to the failed record already in the history.
    TranscriptionRecord fixed = failed;
    fixed.success = true;
    fixed.transcription = QStringLiteral("one two three");
    fixed.wordCount = 3;
    fixed.estimatedCost = 0.0003;
    fixed.audioFilePath.reset();
    fixed.isPending = false;
    fixed.errorMessage.reset();
    store->recordRetrySuccess(fixed);
    // The retry replaces the failure and is no second dictation: the total stays at 1 while failed
    // goes from 1 to 0 and successful from 0 to 1.
    EXPECT_EQ(store->stats().totalRecords, 1);
    EXPECT_EQ(store->stats().failedRecords, 0);
    EXPECT_EQ(store->stats().successfulRecords, 1);
    EXPECT_EQ(store->stats().totalWordCount, 3);
    EXPECT_EQ(store->stats().monthlyStats.size(), 1);
    // Loaded anew from disk and compared as a whole, so every compared field has to survive the
    // trip through JSON.
    EXPECT_EQ(p.store()->history()[0], fixed);
}

TEST(VoiceHistoryStore, LegacyRecordingsMoveOutOfTheProfile)
{
    HistoryProfile p;
    const QString kept = recordingName();
    const QString duplicate = recordingName();
    // This name exists in both places, and the copy already in the recordings folder must win over
    // the legacy one.
    p.writeRecording(duplicate);
    p.dir.write(QStringLiteral("profile/voice/audio/") + kept, "legacy");
    p.dir.write(QStringLiteral("profile/voice/audio/") + duplicate, "legacy duplicate");
    // Capturing starts before the store is made, because the move and its log line happen while it
    // is built and loaded.
    LogCapture logs;
    auto store = p.store();
    EXPECT_TRUE(p.recordings.exists(kept));
    QFile dup(p.recordings.path() + QLatin1Char('/') + duplicate);
    ASSERT_TRUE(dup.open(QIODevice::ReadOnly));
    EXPECT_EQ(dup.readAll(), QByteArray("audio"));
    EXPECT_FALSE(QFileInfo::exists(p.profile + QStringLiteral("/voice/audio")));
    // The count includes the duplicate, whose legacy copy was dropped and not moved, hence 2.
    EXPECT_TRUE(
        logs.lines().join('\n').contains(QStringLiteral("[VoiceInput] Moved 2 recording(s) out of the profile to ")));
}

} // namespace
