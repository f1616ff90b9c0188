// Dictation's hot paths: 200 corrections applied to 10,000 characters (rebuilt per call, as the
// transcription does), the segmenter on one 50 ms block of live audio, decoding a 10-minute .m4a
// to 16 kHz floats, the history's questions over 50,000 records, and the Voice tab's statistics
// shown anew over them; and, with a real speech model named by BRAMBLET_WHISPER_BENCH_MODEL, the
// time from the stop of a 10-second dictation to its text (the pieces before the last are
// transcribed while the person speaks, as in a live dictation; only the last one and the joining
// are timed).

#include "model/BuiltInTheme.h"
#include "model/DictationCorrections.h"
#include "model/TranscriptionRecord.h"
#include "model/VoiceStats.h"
#include "ui/Theme.h"
#include "voice/AacFileWriter.h"
#include "voice/AudioConditioner.h"
#include "voice/PieceTranscription.h"
#include "voice/SpeechSegmenter.h"
#include "voice/VoiceHistoryStore.h"
#include "voice/VoiceInputManager.h"
#include "voice/WhisperEngine.h"
#include "voice_views/VoiceAnalytics.h"
#include "voice_views/VoiceSummary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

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

// 50,000 records over 300 days in the profile's history file under `dir`.
void writeFiftyThousandRecords(const QTemporaryDir &dir)
{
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
}

void historyOverFiftyThousandRecords(benchmark::State &state)
{
    QTemporaryDir dir;
    writeFiftyThousandRecords(dir);
    VoiceHistoryStore store(dir.filePath(QStringLiteral("profile")),
                            RecordingFolder(dir.filePath(QStringLiteral("audio"))),
                            [] { return VoiceSettings::makeDefault(); });
    store.load();
    const bool summary = state.range(0) == 1;
    if (state.range(0) == 2) {
        // The statistics page's figures: months, hours, today and the last thirty days.
        const QTimeZone zone = QTimeZone::systemTimeZone();
        for (auto _ : state) {
            const VoiceSummary figures =
                VoiceSummary::build(store.stats(), store.history(), 0, QDateTime::currentDateTimeUtc(), zone);
            benchmark::DoNotOptimize(figures);
        }
        return;
    }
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
BENCHMARK(historyOverFiftyThousandRecords)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the Voice tab's statistics do on the GUI thread at every change of the history: the
// figures worked out again and the tiles, charts, projects and details shown anew.
void analyticsPaneOverFiftyThousandRecords(benchmark::State &state)
{
    QTemporaryDir dir;
    writeFiftyThousandRecords(dir);
    VoiceInputManager::Hooks hooks;
    hooks.settings = [] { return VoiceSettings::makeDefault(); };
    VoiceInputManager manager(dir.filePath(QStringLiteral("profile")),
                              RecordingFolder(dir.filePath(QStringLiteral("audio"))), {}, hooks);
    manager.history().load();
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceAnalytics pane(theme, manager, {});
    pane.resize(900, 800);
    for (auto _ : state)
        pane.refresh();
}
BENCHMARK(analyticsPaneOverFiftyThousandRecords)->Unit(benchmark::kMillisecond);

QCoro::Task<> loadModel(WhisperEngine &engine, QString path)
{
    co_await engine.load(path);
}

QCoro::Task<QString> finishPieces(std::shared_ptr<PieceTranscription> pieces)
{
    QString text = co_await pieces->finish();
    co_return text;
}

void stopToTextTenSeconds(benchmark::State &state)
{
    const QString model = qEnvironmentVariable("BRAMBLET_WHISPER_BENCH_MODEL");
    if (model.isEmpty() || !WhisperContext::isEngineInstalled()) {
        state.SkipWithError("set BRAMBLET_WHISPER_BENCH_MODEL to a speech model file (and install the engine)");
        return;
    }
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("speech.wav"));
    // About ten seconds of speech at espeak-ng's default rate.
    QProcess::execute(QStringLiteral("espeak-ng"),
                      {QStringLiteral("-w"), spoken,
                       QStringLiteral("the quick brown fox jumps over the lazy dog. then the dog wakes up and runs "
                                      "after the fox across the wide green field until both of them are tired and "
                                      "lie down in the shade of an old tree")});
    const QList<SpeechSegmenter::Piece> cut = WhisperEngine::splitIntoPieces(AudioConditioner::samples(spoken).samples);
    WhisperEngine engine;
    QCoro::waitFor(loadModel(engine, model));
    QString text;
    for (auto _ : state) {
        state.PauseTiming();
        auto pieces = std::make_shared<PieceTranscription>(&engine, DictationCorrections{}, nullptr);
        for (qsizetype i = 0; i + 1 < cut.size(); ++i)
            pieces->add(cut[i].samples, cut[i].start, cut[i].end);
        if (cut.size() > 1) {
            QCoro::waitFor(finishPieces(pieces));
        }
        state.ResumeTiming();
        if (!cut.isEmpty())
            pieces->add(cut.back().samples, cut.back().start, cut.back().end);
        text = QCoro::waitFor(finishPieces(pieces));
    }
    state.SetLabel(QStringLiteral("%1 pieces: %2").arg(cut.size()).arg(text.left(60)).toStdString());
}
BENCHMARK(stopToTextTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The statistics pane is a widget: drawn nowhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
