// Voice history records, running totals and speech models.

#include "RoundTrip.h"

#include "model/SpeechModel.h"
#include "model/TranscriptionRecord.h"
#include "model/VoiceStats.h"

#include <QDir>
#include <QFile>

using namespace bramblet;
using bramblet::test::obj;

namespace {

// Mirrors the two parts of the fixture file, so that the round-trip helper can read and write
// records and totals as one value.
struct VoiceFiles {
    QList<TranscriptionRecord> records;
    VoiceStats stats;

    static VoiceFiles fromJson(const QJsonValue &value)
    {
        const json::Reader r = json::Reader::of(value);
        // The braces fill the members in declaration order, so records must stay declared before
        // stats.
        return {r.requiredList("records", &TranscriptionRecord::fromJson),
                r.requiredRecord("stats", &VoiceStats::fromJson)};
    }
    QJsonObject toJson() const
    {
        return json::Writer().list("records", records, &TranscriptionRecord::toJson).set("stats", stats.toJson());
    }
};

// Builds a record with a fresh random id and fixed durations; the parameters are the fields that
// decide how the totals count it.
TranscriptionRecord record(bool success, qint64 words, std::optional<double> cost, std::optional<QUuid> project,
                           std::optional<QString> projectName, const QDateTime &when)
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.timestamp = when;
    r.success = success;
    r.wordCount = words;
    r.estimatedCost = cost;
    r.projectId = project;
    r.projectName = projectName;
    r.recordingDuration = 2;
    r.processingDuration = 1;
    return r;
}

} // namespace

TEST(VoiceRecords, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<VoiceFiles>(QStringLiteral("voice.json"));
    EXPECT_EQ(first.records, second.records);
    EXPECT_EQ(first.stats, second.stats);
    // Checked separately, because comparing the two copies would not notice a value that both got
    // wrong. A record without a project leaves the name key out when written.
    EXPECT_FALSE(second.records.at(1).projectId);
    EXPECT_FALSE(second.records.at(1).toJson().contains(QStringLiteral("projectName")));
}

TEST(VoiceRecords, RequiredKeys)
{
    QJsonObject r =
        test::fixtureObject(QStringLiteral("voice.json")).value(QStringLiteral("records")).toArray().at(0).toObject();
    for (const char *key : {"isPending", "wordCount", "timestamp", "success"}) {
        // A fresh copy for each key keeps exactly one key missing; removing them from one object
        // would let the first gap explain every later error.
        QJsonObject o = r;
        o.remove(QLatin1String(key));
        EXPECT_THROW(TranscriptionRecord::fromJson(o), JsonError) << key;
    }
    QJsonObject s = test::fixtureObject(QStringLiteral("voice.json")).value(QStringLiteral("stats")).toObject();
    for (const char *key : {"monthlyStats", "totalWordCount"}) {
        QJsonObject o = s;
        o.remove(QLatin1String(key));
        EXPECT_THROW(VoiceStats::fromJson(o), JsonError) << key;
    }
}

TEST(VoiceStats, AddCountsOnlySuccessInBreakdowns)
{
    const QTimeZone utc = QTimeZone::utc();
    // Half an hour before the month ends in UTC, so a zone further east is already in February.
    const QDateTime jan31(QDate(2025, 1, 31), QTime(23, 30), utc);
    const QUuid project = QUuid::createUuid();
    VoiceStats stats;
    // A failed record raises the record and failure counts, but its 12 words, its month and its
    // named project are left out.
    stats.add(record(false, 12, 0.01, project, QStringLiteral("A"), jan31), utc);
    EXPECT_EQ(stats.totalRecords, 1);
    EXPECT_EQ(stats.failedRecords, 1);
    EXPECT_EQ(stats.totalWordCount, 0);
    EXPECT_TRUE(stats.monthlyStats.isEmpty());
    EXPECT_TRUE(stats.projectBreakdown.isEmpty());

    // A missing cost counts as 0 in the month, and a project without a name gets no breakdown
    // entry even though the record succeeded.
    stats.add(record(true, 5, std::nullopt, project, std::nullopt, jan31), utc);
    EXPECT_EQ(stats.monthlyStats.value(QStringLiteral("2025-01")).records, 1);
    EXPECT_EQ(stats.monthlyStats.value(QStringLiteral("2025-01")).costUSD, 0.0);
    EXPECT_TRUE(stats.projectBreakdown.isEmpty());

    stats.add(record(true, 3, 0.5, project, QStringLiteral("First"), jan31), utc);
    stats.add(record(true, 4, 0.25, project, QStringLiteral("Second"), jan31), utc);
    // Entries are keyed by the id's text form. The name from the first named record stays, and the
    // words are 3 + 4 = 7, without the 5 of the unnamed record before.
    const auto entry = stats.projectBreakdown.value(json::uuidText(project));
    EXPECT_EQ(entry.projectName, QStringLiteral("First"));
    EXPECT_EQ(entry.records, 2);
    EXPECT_EQ(entry.wordCount, 7);
    // This is 0.5 + 0.25: the failed record's 0.01 is not added.
    EXPECT_DOUBLE_EQ(stats.totalCostUSD, 0.75);

    // The month follows the user's time zone.
    const QTimeZone berlin("Europe/Berlin");
    // The zone is invalid where the system has no time zone data, and the check is then skipped.
    // In winter Berlin is one hour ahead, so 23:30 UTC is 00:30 on 1 February.
    if (berlin.isValid()) {
        VoiceStats east;
        east.add(record(true, 1, std::nullopt, std::nullopt, std::nullopt, jan31), berlin);
        EXPECT_TRUE(east.monthlyStats.contains(QStringLiteral("2025-02")));
    }
}

TEST(VoiceStats, MonthKeysAreTheSameInEveryLocale)
{
    // The keys are stored and synced between computers: a locale with other digits changes nothing.
    const QLocale before;
    // The default locale is shared by the whole process, so the saved one is put back before the
    // check.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    VoiceStats stats;
    stats.add(record(true, 2, std::nullopt, std::nullopt, std::nullopt,
                     QDateTime(QDate(2025, 11, 3), QTime(10, 0), QTimeZone::utc())),
              QTimeZone::utc());
    QLocale::setDefault(before);
    EXPECT_EQ(stats.monthlyStats.keys(), QStringList{QStringLiteral("2025-11")});
}

TEST(SpeechModel, TextsAndDownloads)
{
    EXPECT_EQ(SpeechModel(SpeechModel::smallEnglish).detail(), QStringLiteral("English · more accurate"));
    EXPECT_EQ(SpeechModel(SpeechModel::small).detail(), QStringLiteral("any language"));
    EXPECT_EQ(SpeechModel(SpeechModel::largeTurbo).label(), QStringLiteral("Downloading Large v3 Turbo, any language"));
    EXPECT_TRUE(SpeechModel(SpeechModel::baseEnglish)
                    .downloadURL()
                    .toString()
                    .endsWith(QStringLiteral("/ggml-base.en-q5_1.bin")));

    const SpeechModel model(SpeechModel::baseEnglish);
    const QString path = model.localPath();
    // Opening a file for writing creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).path());
    // The ASSERT macros need a function returning void, and a failure leaves just this lambda, not
    // the test. Resizing gives the file its length without writing any model data.
    const auto writeSize = [&](qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(size));
    };
    // A file left from an earlier run would make the first check fail.
    QFile::remove(path);
    EXPECT_FALSE(model.isDownloaded());
    // The size limit is inclusive: one byte less counts as not downloaded, the exact minimum as
    // downloaded.
    writeSize(model.minimumSize() - 1);
    EXPECT_FALSE(model.isDownloaded());
    writeSize(model.minimumSize());
    EXPECT_TRUE(model.isDownloaded());
    // The dummy file would otherwise still count as a downloaded model.
    QFile::remove(path);

    const QString smallPath = SpeechModel(SpeechModel::small).localPath();
    // Goes up one folder and back into the same one, so the texts differ but the file is the same.
    // A match has to compare cleaned paths, and a fitting file name in another folder is not
    // enough.
    const QString viaDotDot =
        QFileInfo(smallPath).path() + QStringLiteral("/../whisper/") + QFileInfo(smallPath).fileName();
    EXPECT_EQ(SpeechModel::forModelPath(viaDotDot), SpeechModel::small);
    EXPECT_FALSE(SpeechModel::forModelPath(QStringLiteral("/elsewhere/ggml-small-q5_1.bin")));
}

TEST(VoiceStats, MonthKeysAtMonthEdgesFollowEachZoneWhateverTheOrder)
{
    // Moments just before and after local midnight at month ends, one across a summer-time change,
    // counted in a jumbled order and alternating zones: each lands in its own zone's month.
    struct Moment {
        QDateTime at;
        const char *zone;
        const char *month;
    };
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone auckland("Pacific/Auckland");
    ASSERT_TRUE(berlin.isValid() && auckland.isValid());
    // Midnight on 1 April in Berlin, then at UTC+2, is 22:00 UTC on 31 March. The last row is that
    // same instant counted in UTC, so one moment belongs to April in one row and to March in the
    // other. The Berlin row of 15 March lies before the change to summer time, at UTC+1.
    const QList<Moment> moments{
        {QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59), berlin), "Europe/Berlin", "2025-03"},
        {QDateTime(QDate(2025, 4, 1), QTime(0, 0), berlin), "Europe/Berlin", "2025-04"},
        {QDateTime(QDate(2025, 4, 1), QTime(0, 0), auckland), "Pacific/Auckland", "2025-04"},
        {QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59), auckland), "Pacific/Auckland", "2025-03"},
        {QDateTime(QDate(2025, 10, 31), QTime(23, 30), berlin), "Europe/Berlin", "2025-10"},
        {QDateTime(QDate(2025, 3, 15), QTime(12, 0), berlin), "Europe/Berlin", "2025-03"},
        {QDateTime(QDate(2025, 11, 1), QTime(0, 30), berlin), "Europe/Berlin", "2025-11"},
        {QDateTime(QDate(2025, 3, 31), QTime(22, 0), QTimeZone::utc()), "UTC", "2025-03"},
    };
    // In the second round every zone and month has been seen before, so a result wrongly carried
    // over from another zone would show.
    for (int round = 0; round < 2; ++round) {
        for (const Moment &m : moments) {
            const QTimeZone zone(QByteArray(m.zone));
            VoiceStats stats;
            // Passed in UTC so that the month has to come from the zone argument and not from the
            // date's own zone.
            stats.add(record(true, 1, std::nullopt, std::nullopt, std::nullopt, m.at.toUTC()), zone);
            EXPECT_EQ(stats.monthlyStats.keys(), QStringList{QString::fromLatin1(m.month)})
                << m.zone << " " << m.at.toString(Qt::ISODate).toStdString();
        }
    }
}
