// The speech engine: the context's own rules (threads, language, prompt, segments), the context
// against the real worker with a model file the tests make (a header, mel filters and a vocabulary
// but no tensors, which the loader takes as an empty model), the engine's loading, release, use
// counting and idle release, and piece transcription. Engine rules that depend on what the model
// says use a stand-in worker that speaks the same protocol with texts of its choosing; everything
// about the worker itself runs the real one, and a dictation runs end to end in piece mode.

#include "voice/WhisperEngine.h"
#include "model/Log.h"
#include "support/TestSupport.h"
#include "voice/AudioCaptureSource.h"
#include "voice/LocalWhisperService.h"
#include "voice/PieceTranscription.h"
#include "voice/VoiceInputManager.h"
#include "voice/WhisperContext.h"

#include <QDataStream>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

using ContextError = WhisperContext::ContextError;

// A model the loader accepts with no tensors. `vocabularyBytes` pads the vocabulary so the file
// reaches a size the model lookup counts as a downloaded model.
void writeEmptyModel(const QString &path, qint64 vocabularyBytes = 0)
{
    // A failed ASSERT in this void helper ends only the helper, so the test would go on with a
    // missing or short file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian numbers and 64-bit floats unless told otherwise. Either
    // default would shift or garble every field the loader reads after the first.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << quint32(0x67676d6c);
    // Vocabulary, audio context, audio width, heads, layers; text context, width, heads, layers;
    // mel bands; 16-bit weights.
    for (const qint32 value : {51864, 1500, 64, 1, 1, 448, 64, 1, 1, 80, 1})
        out << value;
    // Size of the filter table, followed by its 80 × 201 zeros. The 80 has to agree with the mel
    // bands given in the header above.
    out << qint32(80) << qint32(201);
    for (int i = 0; i < 80 * 201; ++i)
        out << 0.0f;
    QList<QByteArray> words{"!", " ", "hello", " world"};
    if (vocabularyBytes > 0) {
        // Spreads the wanted size over roughly 51,000 words so that the count stays under the
        // header's 51,864. For 41,000,000 bytes each word has 803 bytes; the loop adds 51,059 of
        // them, 41,000,377 bytes in all, and with the four real words the list holds 51,063. The
        // index at the start of each word keeps the words distinct.
        const qint64 each = vocabularyBytes / 51000;
        for (int i = 0; words.size() < 51864 && qint64(i) * each < vocabularyBytes; ++i)
            words.append(QByteArray::number(i).leftJustified(int(each), 'x'));
    }
    out << qint32(words.size());
    for (const QByteArray &word : words) {
        // Each word is its byte length followed by its bytes. writeRawData adds no length of its
        // own, so this number is the only prefix.
        out << quint32(word.size());
        out.writeRawData(word.constData(), int(word.size()));
    }
}

// Empty when the real worker can run, otherwise the reason that the skipped test prints.
std::optional<QString> installedProblem()
{
    if (WhisperContext::isEngineInstalled())
        return std::nullopt;
    return QStringLiteral("the speech engine's worker is not installed on this machine (scripts/setup installs "
                          "Node.js and its packages; it could not here)");
}

// A macro because GTEST_SKIP returns from the function it stands in; wrapped in a helper it would
// leave only the helper and the test would run on. It belongs in the test body, before anything
// that starts the worker.
#define REQUIRE_ENGINE()                                                                                               \
    if (const auto problem = installedProblem())                                                                       \
    GTEST_SKIP() << qPrintable(*problem)

// Turns the outcome of a load into a value that a test can compare: nothing on success, the
// error's description otherwise. The path is taken by value because the coroutine outlives the
// caller's expression, while the context is a reference and must live until the load ends. Errors
// other than ContextError pass through.
QCoro::Task<std::optional<QString>> caughtLoad(WhisperContext &context, QString path)
{
    try {
        co_await context.load(path);
    } catch (const ContextError &error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

// The text, or the error's description prefixed with "error: ".
QCoro::Task<QString> caughtRun(WhisperContext &context, QVector<float> samples)
{
    try {
        QString text = co_await context.run(std::move(samples), std::nullopt, std::nullopt);
        co_return text;
    } catch (const ContextError &error) {
        co_return QStringLiteral("error: ") + error.description();
    }
}

// Takes the callable by value so that it lives in this coroutine's frame. The lambdas passed in
// are coroutines themselves and reach their captures through the lambda object, which must
// therefore exist until the awaited call has finished. Unlike caughtRun, this catches every
// standard exception.
template<typename Call>
QCoro::Task<QString> caught(Call call)
{
    try {
        QString text = co_await call();
        co_return text;
    } catch (const std::exception &error) {
        co_return QStringLiteral("error: ") + errorDescription(error);
    }
}

QCoro::Task<QString> caughtEngineLoad(WhisperEngine &engine, QString path)
{
    try {
        co_await engine.load(path);
    } catch (const std::exception &error) {
        co_return QStringLiteral("error: ") + errorDescription(error);
    }
    // A word rather than empty text, so that a test can hold an empty string for "not finished
    // yet" and wait until it is filled.
    co_return QStringLiteral("loaded");
}

QVector<float> tone(double seconds)
{
    QVector<float> samples(qsizetype(seconds * 16000));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * float(std::sin(double(i) * 0.05));
    return samples;
}

// Answers like the worker: loads succeed unless the path names "bad", "slow" ones take a while;
// each transcription answers " piece<n>" (or "[BLANK_AUDIO]" / "..." when the prompt asks for it, or
// fails at the run named by FAIL_AT) and notes what it was given in the log file.
constexpr const char *standInWorker = R"JS(
const fs = require('fs');
const readline = require('readline');
let loaded = false, runs = 0;
const note = (o) => fs.appendFileSync(process.env.STAND_IN_LOG, JSON.stringify(o) + '\n');
const send = (o) => process.stdout.write(JSON.stringify(o) + '\n');
send({event: 'ready', ok: true});
readline.createInterface({input: process.stdin}).on('line', (line) => {
  const r = JSON.parse(line);
  if (r.op === 'cancel') return;
  if (r.op === 'load') {
    note({op: 'load', path: r.path});
    const answer = () => {
      loaded = !r.path.includes('bad');
      send(loaded ? {id: r.id, ok: true} : {id: r.id, ok: false, error: 'modelLoadFailed'});
    };
    if (r.path.includes('slow')) setTimeout(answer, 300); else answer();
  } else if (r.op === 'free') {
    loaded = false; note({op: 'free'}); send({id: r.id, ok: true});
  } else if (r.op === 'run') {
    if (!loaded) return send({id: r.id, ok: false, error: 'notLoaded'});
    runs += 1;
    note({op: 'run', bytes: Buffer.from(r.pcm, 'base64').length, language: r.language || null,
          prompt: r.prompt || null, threads: r.threads});
    if (String(runs) === process.env.FAIL_AT) return send({id: r.id, ok: false, error: 'failed', code: 7});
    const say = (r.prompt || '').includes('BLANK') ? '[BLANK_AUDIO]' : (r.prompt || '').includes('DOTS') ? ' ...' : ' piece' + runs;
    send({id: r.id, ok: true, segments: [say]});
  }
});
)JS";

struct StandIn {
    // Must stay above log, whose initialiser takes its path from this folder.
    test::TempDir dir;
    QString log = dir.filePath(QStringLiteral("worker.log"));

    WhisperContext::Worker worker(const QString &failAt = {})
    {
        const QString script = dir.write(QStringLiteral("worker.js"), standInWorker);
        qputenv("STAND_IN_LOG", log.toUtf8());
        qputenv("FAIL_AT", failAt.toUtf8());
        QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        // Some systems install Node.js under the name nodejs. REQUIRE_NODE accepts the same two
        // names, so a test that passes it finds a program here.
        if (node.isEmpty())
            node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
        return {node, script, dir.path()};
    }
    QList<QJsonObject> notes() const
    {
        QFile file(log);
        QList<QJsonObject> out;
        // The worker creates the log with its first note. No file yet means that no request was
        // noted, and the list is empty.
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // Every note ends in a line feed, so the split leaves an empty last piece, which is
        // skipped.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
    QList<QJsonObject> notes(const QString &op) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &n : notes())
            if (n.value(QStringLiteral("op")).toString() == op)
                out.append(n);
        return out;
    }
};

#define REQUIRE_NODE()                                                                                                 \
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&                                            \
        QStandardPaths::findExecutable(QStringLiteral("nodejs")).isEmpty())                                            \
    GTEST_SKIP() << "Node.js is not installed (scripts/setup installs it)"

} // namespace

TEST(WhisperContextRules, ThreadsLanguagePromptAndSegments)
{
    // The pairs fit two processors left free, with the result held between 1 and 8: 4 gives 2, 10
    // gives 8, 16 would give 14 and is held at 8, and 1 or 2 still give one thread.
    const std::pair<int, int> threads[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {16, 8}};
    for (const auto &[processors, expected] : threads)
        EXPECT_EQ(WhisperContext::threadCount(processors), expected) << processors << " processors";

    // No language, an empty one and "auto" all mean that no language is passed on, so the model
    // detects it.
    EXPECT_EQ(WhisperContext::languageArgument(std::nullopt), std::nullopt);
    EXPECT_EQ(WhisperContext::languageArgument(QString()), std::nullopt);
    EXPECT_EQ(WhisperContext::languageArgument(QStringLiteral("auto")), std::nullopt);
    EXPECT_EQ(WhisperContext::languageArgument(QStringLiteral("en")), QStringLiteral("en"));

    EXPECT_EQ(WhisperContext::preparedPrompt(std::nullopt), std::nullopt);
    EXPECT_EQ(WhisperContext::preparedPrompt(QString()), std::nullopt);
    // 166 times six characters plus four is exactly 1000, the longest prompt that is passed on
    // whole.
    const QString thousand = QStringLiteral("ab cd ").repeated(166) + QStringLiteral("abcd");
    ASSERT_EQ(thousand.size(), 1000);
    EXPECT_EQ(WhisperContext::preparedPrompt(thousand), thousand);
    // One more: the first character goes, then everything up to and including the first space.
    const QString longer = QStringLiteral("X") + thousand;
    EXPECT_EQ(WhisperContext::preparedPrompt(longer), thousand.mid(3));
    // No space in the last 1000 characters: those are used as they are.
    EXPECT_EQ(WhisperContext::preparedPrompt(QString(1200, QLatin1Char('z'))), QString(1000, QLatin1Char('z')));
    // Characters as a person sees them: an accented letter of two code points counts once.
    const QString accented = QStringLiteral("e\u0301").repeated(1000);
    EXPECT_EQ(WhisperContext::preparedPrompt(accented), accented);

    // Segments are joined without a separator because they bring their own spaces. Trimming is
    // left to cleanedText, so the outer spaces are still there.
    EXPECT_EQ(WhisperContext::joinSegments({QStringLiteral(" Hello"), QString(), QStringLiteral(" there. ")}),
              QStringLiteral(" Hello there. "));
    EXPECT_EQ(WhisperContext::joinSegments({}), QString());

    // Five samples become ten bytes, low byte first, so sample n starts at byte 2n. Full scale is
    // 32767 in both directions, 2.0 is clipped to it, and a sample that is not a number becomes
    // silence.
    const QByteArray pcm = WhisperContext::pcm16({0.0f, 1.0f, -1.0f, 2.0f, std::nanf("")});
    ASSERT_EQ(pcm.size(), 10);
    EXPECT_EQ(qint16(quint8(pcm[2]) | (quint8(pcm[3]) << 8)), 32767);
    EXPECT_EQ(qint16(quint8(pcm[4]) | (quint8(pcm[5]) << 8)), -32767);
    EXPECT_EQ(qint16(quint8(pcm[6]) | (quint8(pcm[7]) << 8)), 32767);
    EXPECT_EQ(qint16(quint8(pcm[8]) | (quint8(pcm[9]) << 8)), 0);
}

TEST(WhisperEngineRules, CleaningAndModelChoice)
{
    // Text without a letter or digit, or with only the blank marker, counts as nothing heard. A
    // marker inside real text is cut out where it stands, which leaves the spaces on both sides of
    // it in "Hello  world.".
    EXPECT_EQ(WhisperEngine::cleanedText(QStringLiteral(" [BLANK_AUDIO] ")), QString());
    EXPECT_EQ(WhisperEngine::cleanedText(QStringLiteral(" ... !")), QString());
    EXPECT_EQ(WhisperEngine::cleanedText(QStringLiteral("\n Hello [BLANK_AUDIO] world. ")),
              QStringLiteral("Hello  world."));

    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-mine.bin"));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size alone makes the file count as a model here; its content is never loaded in this
    // test.
    ASSERT_TRUE(file.resize(40'000'000));
    file.close();
    const QString program = dir.write(QStringLiteral("bin/whisper"), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    VoiceSettings voice;
    voice.whisperMethod = WhisperMethod::local;
    voice.localWhisperModelPath = model;
    EXPECT_EQ(WhisperEngine::preferredModelPath(voice), model);
    voice.localWhisperPath = program;
    EXPECT_EQ(WhisperEngine::preferredModelPath(voice), std::nullopt) << "a program of its own transcribes";
    // An empty path counts as no program, the same as an unset one, so the engine's model is
    // wanted again.
    voice.localWhisperPath = QString();
    EXPECT_EQ(WhisperEngine::preferredModelPath(voice), model);
    // The model path is still set. With any method but the local one the engine has no model to
    // hold, whatever the settings still name.
    voice.whisperMethod = WhisperMethod::api;
    EXPECT_EQ(WhisperEngine::preferredModelPath(voice), std::nullopt);
}

TEST(WhisperEngineRules, AWholeRecordingIsCutLikeALiveOne)
{
    EXPECT_TRUE(WhisperEngine::splitIntoPieces({}).isEmpty());
    // 5 s of speech, then silence: one piece cut by the pause, nothing after it.
    QVector<float> samples = tone(5);
    // Two seconds of silence, 32,000 samples, bring the total to seven seconds.
    samples.resize(samples.size() + 16000 * 2, 0.0f);
    const QList<SpeechSegmenter::Piece> pieces = WhisperEngine::splitIntoPieces(samples);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_DOUBLE_EQ(pieces[0].start, 0.0);
    // The cut falls 0.65 s into the silence that begins at 5 s. The remaining 1.35 s hold no
    // speech and make no second piece.
    EXPECT_NEAR(pieces[0].end, 5.65, 1e-9);
}

// The real worker with the empty model: what a load, a replacement, a free and a run give.
TEST(WhisperContextWorker, LoadsReplacesAndFreesTheModel)
{
    REQUIRE_ENGINE();
    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-empty.bin"));
    writeEmptyModel(model);
    WhisperContext context(QStringLiteral("dev.bramblet.whisper"));

    // A run without a model is answered with an error, whereas the empty text two checks further
    // down is a successful run that heard nothing. Callers have to tell the two apart.
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QStringLiteral("error: No speech model is loaded."));
    EXPECT_EQ(QCoro::waitFor(caughtLoad(context, model)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QString()) << "an empty model hears nothing";
    // A replacement of the same file, then a path that is no model: the old model is gone too.
    EXPECT_EQ(QCoro::waitFor(caughtLoad(context, model)), std::nullopt);
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    EXPECT_EQ(QCoro::waitFor(caughtLoad(context, missing)),
              QStringLiteral("whisper.cpp could not load the speech model at %1.").arg(missing));
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QStringLiteral("error: No speech model is loaded."));
    // Unlike the missing file, this one exists and can be read, so the loader itself has to reject
    // it. Only the presence of an error is checked, not its wording.
    const QString garbage = dir.write(QStringLiteral("garbage.bin"), QByteArray(4096, 'g'));
    EXPECT_TRUE(QCoro::waitFor(caughtLoad(context, garbage)).has_value());

    // Loads a good file after two failed loads, which shows that a failure does not leave the
    // worker unusable.
    EXPECT_EQ(QCoro::waitFor(caughtLoad(context, model)), std::nullopt);
    context.free();
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QStringLiteral("error: No speech model is loaded."))
        << "the free is answered before the run sent after it";
}

TEST(WhisperContextWorker, ACancellationStopsTheRunningTranscriptionOnly)
{
    REQUIRE_ENGINE();
    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-empty.bin"));
    writeEmptyModel(model);
    WhisperContext context(QStringLiteral("dev.bramblet.whisper"));
    ASSERT_EQ(QCoro::waitFor(caughtLoad(context, model)), std::nullopt);

    // Before a run: forgotten when the run begins.
    context.cancel();
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QString());

    // During one: a minute of audio keeps the model busy long enough to be stopped.
    QSignalSpy started(&context, &WhisperContext::runStarted);
    // A marker, because empty text is a valid answer from this model and could not be told from a
    // run still in progress.
    QString result = QStringLiteral("(running)");
    QCoro::connect(caughtRun(context, tone(60)), &context, [&](QString text) { result = text; });
    // The cancellation must wait for this signal. Sent earlier it would be forgotten, as the step
    // above shows, and the run would end normally.
    ASSERT_TRUE(test::waitUntil([&] { return started.size() > 0; }));
    context.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result != u"(running)"; }));
    EXPECT_EQ(result, QStringLiteral("error: The transcription was stopped."));

    // The model stays usable.
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))), QString());
}

TEST(WhisperContextWorker, AMissingWorkerIsAClearErrorAndAnEndedOneFailsWhatWasInFlight)
{
    REQUIRE_NODE();
    WhisperContext missing(QStringLiteral("dev.bramblet.whisper"));
    // Sets no worker at all, so this part gives the same answer on a machine where the real one is
    // installed.
    missing.setWorkerForTesting(std::nullopt);
    EXPECT_EQ(QCoro::waitFor(caughtLoad(missing, QStringLiteral("/m.bin"))),
              QStringLiteral("The speech engine is not installed on this computer."));

    test::TempDir dir;
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    // Ends at the first request without ever answering one, so whatever was sent is still in
    // flight when the process goes.
    const QString dying = dir.write(QStringLiteral("dying.js"), "process.stdin.once('data', () => process.exit(3));\n");
    WhisperContext context(QStringLiteral("dev.bramblet.whisper"));
    context.setWorkerForTesting(WhisperContext::Worker{node, dying, dir.path()});
    // The same ending reads differently by request: a load reports that its model could not be
    // loaded, a run that the engine stopped. The path need not exist, since the script never opens
    // it.
    EXPECT_EQ(QCoro::waitFor(caughtLoad(context, QStringLiteral("/m.bin"))),
              QStringLiteral("whisper.cpp could not load the speech model at /m.bin."));
    EXPECT_EQ(QCoro::waitFor(caughtRun(context, tone(1))),
              QStringLiteral("error: The speech engine stopped unexpectedly."));
}

TEST(WhisperEngine, SharesLoadsAndReleasesALoadInProgress)
{
    REQUIRE_NODE();
    StandIn standIn;
    WhisperEngine engine;
    engine.context().setWorkerForTesting(standIn.worker());
    LogCapture logs;

    QString first, second;
    QCoro::connect(caughtEngineLoad(engine, QStringLiteral("/models/slow.bin")), &engine,
                   [&](QString r) { first = r; });
    QCoro::connect(caughtEngineLoad(engine, QStringLiteral("/models/slow.bin")), &engine,
                   [&](QString r) { second = r; });
    ASSERT_TRUE(test::waitUntil([&] { return !first.isEmpty() && !second.isEmpty(); }));
    EXPECT_EQ(first, QStringLiteral("loaded"));
    EXPECT_EQ(second, QStringLiteral("loaded"));
    EXPECT_EQ(standIn.notes(QStringLiteral("load")).size(), 1) << "one load for both";
    EXPECT_EQ(engine.loadedModelPath(), QStringLiteral("/models/slow.bin"));
    // The file is already loaded, so this ends without a request to the worker. The log still
    // holds one load afterwards.
    EXPECT_EQ(QCoro::waitFor(caughtEngineLoad(engine, QStringLiteral("/models/slow.bin"))), QStringLiteral("loaded"));
    EXPECT_EQ(standIn.notes(QStringLiteral("load")).size(), 1) << "the loaded file is not loaded again";

    // A release while another file loads: the waiter is told, nothing stays loaded.
    QString third;
    QCoro::connect(caughtEngineLoad(engine, QStringLiteral("/models/slow-other.bin")), &engine,
                   [&](QString r) { third = r; });
    // Holds right after the call because a QCoro task starts running at once and not when it is
    // first awaited. The release below therefore hits a load that is really under way.
    ASSERT_EQ(engine.loadingPath(), QStringLiteral("/models/slow-other.bin"));
    engine.releaseModel();
    ASSERT_TRUE(test::waitUntil([&] { return !third.isEmpty(); }));
    EXPECT_TRUE(third.startsWith(QStringLiteral("error: "))) << qPrintable(third);
    EXPECT_EQ(engine.loadedModelPath(), std::nullopt);
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WhisperEngine] Released the model loading")));

    // Nothing loaded or loading: nothing to say.
    const qsizetype before = logs.lines().size();
    engine.releaseModel();
    EXPECT_EQ(logs.lines().size(), before);

    // A failed load must clear the loading path as well as the loaded one. A path left behind
    // would make the engine look busy loading and later requests for that file would join a load
    // that is over.
    EXPECT_TRUE(QCoro::waitFor(caughtEngineLoad(engine, QStringLiteral("/models/bad.bin"))).startsWith(u"error: "));
    EXPECT_EQ(engine.loadedModelPath(), std::nullopt);
    EXPECT_EQ(engine.loadingPath(), std::nullopt);
}

TEST(WhisperEngine, SettingsWaitForTheLastUseAndReleaseOnlyAWrongModel)
{
    REQUIRE_NODE();
    StandIn standIn;
    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-base.en.bin"));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(40'000'000));
    file.close();
    const QString program = dir.write(QStringLiteral("bin/whisper"), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);

    VoiceSettings same;
    same.whisperMethod = WhisperMethod::local;
    same.localWhisperModelPath = model;
    VoiceSettings cloud = same;
    cloud.whisperMethod = WhisperMethod::api;
    VoiceSettings off = same;
    off.whisperMethod = WhisperMethod::none;
    VoiceSettings withProgram = same;
    withProgram.localWhisperPath = program;

    // Each row loads the same file and then applies one variant of the settings. The model stays
    // only while preferredModelPath would still name that file; another method, or a program that
    // transcribes by itself, lets it go.
    for (const auto &[name, settings, released] :
         {std::tuple{"same file", same, false}, std::tuple{"cloud", cloud, true}, std::tuple{"off", off, true},
          std::tuple{"a program", withProgram, true}}) {
        SCOPED_TRACE(name);
        WhisperEngine engine;
        engine.context().setWorkerForTesting(standIn.worker());
        ASSERT_EQ(QCoro::waitFor(caughtEngineLoad(engine, model)), QStringLiteral("loaded"));
        // Nobody uses the engine here, so the settings take effect within the call and can be
        // checked on the next line.
        engine.applyVoiceSettings(settings);
        EXPECT_EQ(engine.loadedModelPath().has_value(), !released);
    }

    // Deferred while used; only the newest settings count when the last use ends.
    WhisperEngine engine;
    engine.context().setWorkerForTesting(standIn.worker());
    ASSERT_EQ(QCoro::waitFor(caughtEngineLoad(engine, model)), QStringLiteral("loaded"));
    // Two uses, as when two transcriptions overlap. Settings applied from here on are only
    // remembered until both have ended.
    engine.beginUse();
    engine.beginUse();
    engine.applyVoiceSettings(cloud);
    engine.applyVoiceSettings(same);
    // One use is left, so nothing is applied yet. The API settings are then given again and
    // replace the remembered ones, which is why the model goes when the second use ends.
    engine.endUse();
    EXPECT_EQ(engine.loadedModelPath(), model);
    engine.applyVoiceSettings(cloud);
    EXPECT_EQ(engine.loadedModelPath(), model);
    engine.endUse();
    EXPECT_EQ(engine.loadedModelPath(), std::nullopt);
    // One endUse more than beginUse. A count of -1 would make the next beginUse look like no use
    // at all, and a release could then pull the model from under it.
    engine.endUse();
    EXPECT_EQ(engine.busy(), 0) << "never below zero";
}

TEST(WhisperEngine, OnlyALargeModelIsReleasedWhenIdle)
{
    REQUIRE_NODE();
    StandIn standIn;
    test::TempDir dir;
    // The limit itself counts as large: 400,000,000 bytes are released when idle and one byte less
    // is not.
    for (const auto &[bytes, released] :
         {std::pair{qint64(400'000'000), true}, std::pair{qint64(399'999'999), false}}) {
        SCOPED_TRACE(bytes);
        const QString model = dir.filePath(QStringLiteral("ggml-%1.bin").arg(bytes));
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(bytes));
        file.close();
        WhisperEngine engine;
        engine.setIdleDelayForTesting(50);
        engine.context().setWorkerForTesting(standIn.worker());
        LogCapture logs;
        // Taken before the load so that the idle delay cannot start when the load completes. It
        // starts at the endUse below.
        engine.beginUse();
        ASSERT_EQ(QCoro::waitFor(caughtEngineLoad(engine, model)), QStringLiteral("loaded"));
        EXPECT_FALSE(engine.isIdleReleasePending()) << "not while used";
        engine.endUse();
        EXPECT_EQ(engine.isIdleReleasePending(), released);
        if (released) {
            // A new use within the delay keeps it.
            engine.beginUse();
            EXPECT_FALSE(engine.isIdleReleasePending());
            engine.endUse();
            // No further call is made here; the release has to come from the engine's own timer.
            ASSERT_TRUE(test::waitUntil([&] { return !engine.loadedModelPath(); }));
            // The message names the normal delay in fixed wording, even though this test has
            // shortened it.
            EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WhisperEngine] No transcription for 5 minutes")));
        }
    }
}

TEST(PieceTranscription, PiecesArePromptedInOrderAndTheFirstFailureWins)
{
    REQUIRE_NODE();
    StandIn standIn;
    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-base.en.bin"));
    WhisperEngine engine;
    engine.context().setWorkerForTesting(standIn.worker());
    // Finishing without a single piece must end at once instead of waiting for a transcription
    // that never comes.
    EXPECT_EQ(QCoro::waitFor(caught([&]() -> QCoro::Task<QString> {
                  auto none = std::make_shared<PieceTranscription>(&engine, DictationCorrections{}, nullptr);
                  QString text = co_await none->finish();
                  co_return text;
              })),
              QString())
        << "no pieces, no text";

    // Stands for the model load that pieces wait on. They are added while it may still be running,
    // as happens when someone speaks before the model is ready. Where nullptr is passed instead,
    // there is no load to wait for.
    auto ready = std::make_shared<SharedOutcome>();
    QCoro::connect(caughtEngineLoad(engine, model), &engine, [ready](QString) { ready->succeed(); });
    DictationCorrections corrections;
    auto pieces = std::make_shared<PieceTranscription>(&engine, corrections, ready);
    // 0.4 s is 6,400 samples. The run receives 16,000 samples of two bytes each, the 32,000 bytes
    // checked below.
    pieces->add(QVector<float>(6400, 0.1f), 0, 0.4);
    pieces->add(tone(2), 0.4, 2.4);
    pieces->add(tone(2), 2.4, 4.4);
    EXPECT_EQ(QCoro::waitFor(caught([&]() -> QCoro::Task<QString> {
                  QString text = co_await pieces->finish();
                  co_return text;
              })),
              QStringLiteral("piece1 piece2 piece3"));
    // Each prompt holds the text of the pieces before it, so the pieces must run one after
    // another. Run side by side, the second would have no "piece1" to send.
    const QList<QJsonObject> runs = standIn.notes(QStringLiteral("run"));
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].value(QStringLiteral("bytes")).toInt(), 32000) << "0.4 s padded to one second";
    // Taken from the ".en" in the model's file name. The multilingual name further down has none,
    // and no language is sent for it.
    EXPECT_EQ(runs[0].value(QStringLiteral("language")).toString(), QStringLiteral("en")) << "an English-only model";
    EXPECT_EQ(runs[0].value(QStringLiteral("prompt")), QJsonValue::Null);
    EXPECT_EQ(runs[1].value(QStringLiteral("prompt")).toString(), QStringLiteral("piece1"));
    EXPECT_EQ(runs[2].value(QStringLiteral("prompt")).toString(), QStringLiteral("piece1 piece2"));
    EXPECT_EQ(runs[2].value(QStringLiteral("threads")).toInt(), WhisperContext::threadCount());

    // Piece 2 of 4 fails: 3 and 4 are skipped and the failure is the result.
    StandIn failing;
    WhisperEngine second;
    second.context().setWorkerForTesting(failing.worker(QStringLiteral("2")));
    const QString multilingual = dir.filePath(QStringLiteral("ggml-small-q5_1.bin"));
    ASSERT_EQ(QCoro::waitFor(caughtEngineLoad(second, multilingual)), QStringLiteral("loaded"));
    // All four are queued before the result is awaited. The second run answers with code 7, which
    // appears in the message, and the log shows that pieces 3 and 4 never reached the worker.
    auto four = std::make_shared<PieceTranscription>(&second, corrections, nullptr);
    for (int i = 0; i < 4; ++i)
        four->add(tone(1), i, i + 1);
    EXPECT_EQ(QCoro::waitFor(caught([&]() -> QCoro::Task<QString> {
                  QString text = co_await four->finish();
                  co_return text;
              })),
              QStringLiteral("error: whisper.cpp stopped with error 7."));
    EXPECT_EQ(failing.notes(QStringLiteral("run")).size(), 2);
    EXPECT_EQ(failing.notes(QStringLiteral("run"))[0].value(QStringLiteral("language")), QJsonValue::Null)
        << "a multilingual model detects the language";

    // A failed model load is every piece's failure.
    auto failedReady = std::make_shared<SharedOutcome>();
    // This engine does have a model loaded. The piece fails all the same, because it goes by the
    // outcome it was given and not by the engine's state.
    failedReady->fail(std::make_exception_ptr(ContextError::modelLoadFailed(QStringLiteral("/m/bad.bin"))));
    auto waiting = std::make_shared<PieceTranscription>(&second, corrections, failedReady);
    waiting->add(tone(1), 0, 1);
    EXPECT_EQ(QCoro::waitFor(caught([&]() -> QCoro::Task<QString> {
                  QString text = co_await waiting->finish();
                  co_return text;
              })),
              QStringLiteral("error: whisper.cpp could not load the speech model at /m/bad.bin."));
}

TEST(PieceTranscription, BlankOrPunctuationOnlyPiecesAddNoText)
{
    REQUIRE_NODE();
    StandIn standIn;
    WhisperEngine engine;
    engine.context().setWorkerForTesting(standIn.worker());
    ASSERT_EQ(QCoro::waitFor(caughtEngineLoad(engine, QStringLiteral("/m/ggml-base.en.bin"))),
              QStringLiteral("loaded"));
    DictationCorrections blank;
    blank.entries.append({QUuid::createUuid(), QStringLiteral("BLANK"), {}});
    DictationCorrections dots;
    dots.entries.append({QUuid::createUuid(), QStringLiteral("DOTS"), {}});
    for (const DictationCorrections &corrections : {blank, dots}) {
        auto pieces = std::make_shared<PieceTranscription>(&engine, corrections, nullptr);
        pieces->add(tone(1), 0, 1);
        EXPECT_EQ(QCoro::waitFor(caught([&]() -> QCoro::Task<QString> {
                      QString text = co_await pieces->finish();
                      co_return text;
                  })),
                  QString());
        // An empty entry would also give an empty result for one piece, but between two real
        // pieces it would add a stray space. The list therefore has to stay empty.
        EXPECT_TRUE(pieces->texts().isEmpty());
    }
}

// A dictation with the local method, no program and a downloaded model: recorded in pieces, each
// transcribed by the real worker while recording, and finished at the stop.
TEST(WhisperEngineDictation, RecordsInPiecesAndEndsWithTheEnginesAnswer)
{
    REQUIRE_ENGINE();
    test::TempDir dir;
    const QString model = dir.filePath(QStringLiteral("ggml-base.en.bin"));
    // The real worker loads this file, so it needs valid content and not just the size. The padded
    // vocabulary brings it above what the model lookup takes for a finished download.
    writeEmptyModel(model, 41'000'000);
    ASSERT_TRUE(LocalWhisperService::isUsableModelFile(model));

    VoiceSettings voice;
    voice.whisperMethod = WhisperMethod::local;
    voice.localWhisperModelPath = model;
    EXPECT_TRUE(LocalWhisperService::isLocalTranscriptionAvailable(voice)) << "a model alone is enough here";
    // Only the settings hook is filled in. This dictation has no target and ends without text, so
    // nothing needs to be typed anywhere.
    VoiceInputManager::Hooks hooks;
    hooks.settings = [&] { return voice; };
    VoiceInputManager manager(
        dir.filePath(QStringLiteral("profile")), RecordingFolder(dir.filePath(QStringLiteral("audio"))),
        [] { return std::make_unique<FileCaptureSource>(tone(6)); }, hooks);
    manager.recorder().speechRecorder().setTimings(1, 0);
    manager.history().load();
    LogCapture logs;

    manager.toggleRecording({}, {}, {}, {});
    ASSERT_EQ(manager.state().kind, VoiceRecordingState::Kind::recording);
    EXPECT_TRUE(manager.isRecordingInPieces());
    // The recording itself counts as a use from its start. While it lasts, changed settings or the
    // idle timer cannot release the model that the pieces need.
    EXPECT_EQ(manager.engine().busy(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return manager.engine().loadedModelPath() == model; }))
        << "the model loads while the person speaks";
    manager.toggleRecording({}, {}, {}, {});
    ASSERT_TRUE(test::waitUntil([&] {
        return manager.state().kind == VoiceRecordingState::Kind::idle ||
            manager.state().kind == VoiceRecordingState::Kind::error;
    }));
    // The empty model hears nothing: the dictation ends in the engine's "no output".
    EXPECT_EQ(manager.state().kind, VoiceRecordingState::Kind::error);
    EXPECT_EQ(manager.state().message, QStringLiteral("Whisper produced no output"));
    // The failed end has to give the use back too. A count left at 1 would keep the model in
    // memory and put off every later settings change.
    EXPECT_EQ(manager.engine().busy(), 0);
    EXPECT_FALSE(manager.isRecordingInPieces());
    EXPECT_TRUE(logs.lines().filter(QStringLiteral("[VoiceInput] Library transcription done")).size() == 1);
    // The text stops at the dash because the end time depends on where the piece was cut.
    EXPECT_FALSE(logs.lines().filter(QStringLiteral("[WhisperEngine] Piece 1 (0.0–")).isEmpty());
    ASSERT_EQ(manager.history().history().size(), 1);
    EXPECT_TRUE(manager.history().history().front().isPending) << "kept for a retry";

    // The retry goes through the engine's file route and meets the same answer.
    manager.retryTranscription(manager.history().history().front().id);
    // The state is already error from the dictation, so a wait for it could end before the retry
    // has done anything. The log line appears only when the retry itself has failed.
    ASSERT_TRUE(
        test::waitUntil([&] { return !logs.lines().filter(QStringLiteral("[VoiceInput] Retry failed")).isEmpty(); }));
    EXPECT_EQ(manager.state().message, QStringLiteral("Whisper produced no output"));
    EXPECT_EQ(manager.engine().busy(), 0);
}

namespace {

// Two spoken sentences with a pause between them, as a dictation's file would hold them.
QString spokenRecording(const test::TempDir &dir)
{
    const QString first = dir.filePath(QStringLiteral("first.wav"));
    const QString second = dir.filePath(QStringLiteral("second.wav"));
    const QString pause = dir.filePath(QStringLiteral("pause.wav"));
    const QString out = dir.filePath(QStringLiteral("spoken.wav"));
    EXPECT_EQ(test::runProgram(QStringLiteral("espeak-ng"),
                               {QStringLiteral("-w"), first,
                                QStringLiteral("the quick brown fox jumps over the lazy dog and runs away")})
                  .exitCode,
              0);
    EXPECT_EQ(test::runProgram(QStringLiteral("espeak-ng"),
                               {QStringLiteral("-w"), second, QStringLiteral("then the dog wakes up and barks")})
                  .exitCode,
              0);
    // sox joins only files of the same rate and channel count, so the silence is made at 22,050 Hz
    // in mono to match what espeak-ng writes. Its 1.5 s are well over the 0.65 s after which a
    // pause cuts a piece.
    test::runProgram(QStringLiteral("sox"),
                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                      QStringLiteral("1"), pause, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1.5")});
    EXPECT_EQ(test::runProgram(QStringLiteral("sox"), {first, pause, second, out}).exitCode, 0);
    return out;
}

QCoro::Task<QString> engineFile(WhisperEngine &engine, QString model, QString audio)
{
    try {
        // The use covers the load and the transcription, so the model cannot be released between
        // the two. Both ways out end it exactly once, which is what the busy count of 0 in the
        // test below relies on.
        engine.beginUse();
        co_await engine.load(model);
        QString text = co_await engine.transcribeFile(audio, DictationCorrections{});
        engine.endUse();
        co_return text;
    } catch (const std::exception &error) {
        engine.endUse();
        co_return QStringLiteral("error: ") + errorDescription(error);
    }
}

} // namespace

// Spoken audio through the file route: decoded, cut at the pause and handed piece by piece to the
// real worker. The empty model hears nothing; a real model, where one is given, hears the words.
TEST(WhisperEngineDictation, ASpokenFileIsCutAtItsPauseAndTranscribedPieceByPiece)
{
    REQUIRE_ENGINE();
    test::TempDir dir;
    const QString audio = spokenRecording(dir);
    const QString empty = dir.filePath(QStringLiteral("ggml-empty.en.bin"));
    writeEmptyModel(empty);
    WhisperEngine engine;
    LogCapture logs;
    // The engine returns silence as empty text without an error. In a dictation the same outcome
    // shows up as "Whisper produced no output".
    EXPECT_EQ(QCoro::waitFor(engineFile(engine, empty, audio)), QString());
    EXPECT_EQ(logs.lines().filter(QStringLiteral("[WhisperEngine] Piece ")).size(), 2) << "one piece a sentence";
    EXPECT_EQ(engine.busy(), 0);
}

TEST(WhisperEngineDictation, ARealModelHearsTheSpokenWords)
{
    REQUIRE_ENGINE();
    // Path of a real model, given from outside. Without it the test is skipped, so a normal run
    // needs no large download.
    const QString model = qEnvironmentVariable("BRAMBLET_WHISPER_TEST_MODEL");
    if (model.isEmpty())
        GTEST_SKIP() << "no real speech model here: BRAMBLET_WHISPER_TEST_MODEL names one";
    test::TempDir dir;
    WhisperEngine engine;
    // Lower case because a model may capitalise words as it likes. Only two distinct words are
    // looked for, since the rest of the wording can vary between models.
    const QString text = QCoro::waitFor(engineFile(engine, model, spokenRecording(dir))).toLower();
    EXPECT_TRUE(text.contains(QStringLiteral("fox")) && text.contains(QStringLiteral("dog"))) << qPrintable(text);
}
