// Dictation's hot paths: 200 corrections applied to 10,000 characters (rebuilt per call, as the
// transcription does), the segmenter on one 50 ms block of live audio, decoding a 10-minute .m4a
// to 16 kHz floats, and the history's questions over 50,000 records.

#include "model/DictationCorrections.h"
#include "model/TranscriptionRecord.h"
#include "model/VoiceStats.h"
#include "voice/AacFileWriter.h"
#include "voice/AudioConditioner.h"
#include "voice/SpeechSegmenter.h"
#include "voice/VoiceHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bramblet;

namespace {

void correctionsOverTenThousandCharacters(benchmark::State &state)
{
    DictationCorrections list;
    for (int i = 0; i < 200; ++i)
        list.entries.append({QUuid::createUuid(),
                             QStringLiteral("Term%1").arg(i),
                             {QStringLiteral("term %1").arg(i), QStringLiteral("tur m%1").arg(i)}});
    QString text;
    int n = 0;
    while (text.size() < 10000)
        text += QStringLiteral("we said term %1 and some other words here ").arg(n++ % 300);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.apply(text));
}
BENCHMARK(correctionsOverTenThousandCharacters)->Unit(benchmark::kMillisecond);

void segmenterPerBlock(benchmark::State &state)
{
    SpeechSegmenter segmenter;
    QVector<float> block(800);
    for (int i = 0; i < 800; ++i)
        block[i] = float(0.2 * std::sin(i * 0.1));
    for (auto _ : state)
        benchmark::DoNotOptimize(segmenter.feed(block));
}
BENCHMARK(segmenterPerBlock)->Unit(benchmark::kMicrosecond);

void decodeTenMinutes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.m4a"));
    {
        AacFileWriter writer;
        writer.open(path);
        QVector<float> second(16000);
        for (int s = 0; s < 600; ++s) {
            for (int i = 0; i < 16000; ++i)
                second[i] = float(0.2 * std::sin((s * 16000 + i) * 0.05));
            writer.write(second);
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioConditioner::samples(path));
}
BENCHMARK(decodeTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

void historyOverFiftyThousandRecords(benchmark::State &state)
{
    QTemporaryDir dir;
    QJsonArray array;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-300);
    for (int i = 0; i < 50000; ++i) {
        TranscriptionRecord r;
        r.id = QUuid::createUuid();
        r.timestamp = start.addSecs(i * 500);
        r.transcription = QStringLiteral("dictated text number %1 about the build").arg(i);
        r.success = i % 10 != 0;
        r.wordCount = 7;
        array.append(r.toJson());
    }
    QDir().mkpath(dir.filePath(QStringLiteral("profile/voice")));
    QFile file(dir.filePath(QStringLiteral("profile/voice/transcriptions.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    file.close();
    VoiceHistoryStore store(dir.filePath(QStringLiteral("profile")),
                            RecordingFolder(dir.filePath(QStringLiteral("audio"))),
                            [] { return VoiceSettings::makeDefault(); });
    store.load();
    const bool summary = state.range(0) == 1;
    for (auto _ : state) {
        // What the history page asks at each keystroke: a search, or the summary of the records.
        if (summary) {
            // The zone is asked of the system once per pass (each ask reads the zone's files).
            const QTimeZone zone = QTimeZone::systemTimeZone();
            VoiceStats totals;
            for (const TranscriptionRecord &r : store.history())
                totals.add(r, zone);
            benchmark::DoNotOptimize(totals);
        } else {
            qsizetype hits = 0;
            for (const TranscriptionRecord &r : store.history())
                hits += r.transcription.contains(QStringLiteral("number 4999"), Qt::CaseInsensitive) ? 1 : 0;
            benchmark::DoNotOptimize(hits);
        }
    }
}
BENCHMARK(historyOverFiftyThousandRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
