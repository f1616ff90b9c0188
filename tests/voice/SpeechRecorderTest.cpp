/*
 * Checks dictation from the sound source to the finished pieces and the archive file. Most tests
 * replace the microphone with a source that plays a file or fixed samples, and wait in the event
 * loop while the recorder drains it. Speech is made by espeak-ng and joined with exact silences by
 * sox, so the places where pieces are cut can be predicted. Other tests cover refused starts,
 * stopping and a missing input, and the last one uses a real input if the machine has one. The
 * tools espeak-ng, sox and ffprobe must be installed.
 */
#include "support/TestSupport.h"
#include "voice/AudioCaptureSource.h"
#include "voice/AudioConditioner.h"
#include "voice/AudioRecorderService.h"
#include "voice/MicrophoneCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

const QString spokenSentence =
    QStringLiteral("the quick brown fox jumps over the lazy dog and keeps running across the field");

// Speech from espeak-ng, joined with silences by sox: stretches of text (speech) or of seconds (silence).
struct SpokenStretch {
    // When this is empty the stretch is silence, and the number of seconds below applies.
    QString text;
    double silence = 0;
};

// Makes one WAV for each stretch and joins them in order. sox joins only files that agree in rate
// and channels, so the parts are all brought to 16 kHz mono first.
QString spokenFile(const test::TempDir &dir, const QList<SpokenStretch> &stretches, const QString &name)
{
    QStringList parts;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const QString part = dir.filePath(QStringLiteral("%1-%2.wav").arg(name).arg(i));
        if (!stretches[i].text.isEmpty()) {
            EXPECT_EQ(
                test::runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), part, stretches[i].text}).exitCode,
                0);
            // Trimmed at both ends, so that only the silences we add are pauses.
            const QString raw = part + QStringLiteral(".raw.wav");
            // Moved aside because sox cannot read and write the same file; the trimmed version
            // takes the original name.
            QFile::rename(part, raw);
            // The silence effect as used here trims only the start. Reversing, trimming again and
            // reversing back does the same for the end.
            test::runProgram(QStringLiteral("sox"),
                             {raw, QStringLiteral("-r"), QStringLiteral("16000"), part, QStringLiteral("silence"),
                              QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("1%"),
                              QStringLiteral("reverse"), QStringLiteral("silence"), QStringLiteral("1"),
                              QStringLiteral("0.01"), QStringLiteral("1%"), QStringLiteral("reverse")});
        } else {
            // The null input is endless silence, which trim cuts to the wanted length.
            test::runProgram(QStringLiteral("sox"),
                             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                              QStringLiteral("1"), part, QStringLiteral("trim"), QStringLiteral("0"),
                              QString::number(stretches[i].silence)});
        }
        parts.append(part);
    }
    const QString out = dir.filePath(name + QStringLiteral(".wav"));
    // Given several files, sox takes the last one as its output and the others as input.
    parts.append(out);
    EXPECT_EQ(test::runProgram(QStringLiteral("sox"), parts).exitCode, 0);
    return out;
}

struct RecordedDictation {
    QList<SpeechSegmenter::Piece> pieces;
    std::optional<QString> archive;
};

// Plays the file through the real recorder in 50 ms steps, as fast as the drain runs.
RecordedDictation recordFile(const QString &audio, const QString &archive)
{
    SpeechRecorder recorder([audio] { return FileCaptureSource::fromFile(audio); });
    // No tail after stop, since the file's samples have all been taken by then.
    recorder.setTimings(1, 0);
    RecordedDictation result;
    // Set before the start so that no early piece is missed. It writes into the local result,
    // which is returned only after stop() has finished.
    recorder.onPiece = [&result](const SpeechSegmenter::Piece &piece) { result.pieces.append(piece); };
    recorder.start(archive);
    // The count is taken from the same file, so the wait ends when the recorder has captured all
    // of it; stopping earlier would lose the end.
    const qsizetype total = AudioConditioner::samples(audio).samples.size();
    EXPECT_TRUE(test::waitUntil([&] { return recorder.samplesCaptured() >= total; }));
    result.archive = QCoro::waitFor(recorder.stop());
    return result;
}

QString probedAudio(const QString &path)
{
    const auto r = test::runProgram(QStringLiteral("ffprobe"),
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                     QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                                     QStringLiteral("csv=p=0"), path});
    return QString::fromUtf8(r.out).trimmed();
}

struct PauseCase {
    const char *name;
    double pause;
    int pieces;
};

// The same two sentences with a pause on either side of the cut length: 0.55 seconds keeps them in
// one piece, 0.8 seconds makes two.
class SpeechRecorderPause : public testing::TestWithParam<PauseCase> {};

TEST_P(SpeechRecorderPause, CutsOnlyAtPausesOfTheCutLength)
{
    const PauseCase &c = GetParam();
    test::TempDir dir;
    const QString audio = spokenFile(dir, {{spokenSentence}, {{}, c.pause}, {QStringLiteral("and then it stops")}},
                                     QStringLiteral("pause"));
    const RecordedDictation d = recordFile(audio, dir.filePath(QStringLiteral("archive.m4a")));
    EXPECT_EQ(d.pieces.size(), c.pieces);
    ASSERT_TRUE(d.archive.has_value());
    EXPECT_EQ(probedAudio(*d.archive), QStringLiteral("aac,16000,1"));
    // Pieces follow each other without a gap and hold the whole dictation.
    double end = 0;
    for (const auto &piece : d.pieces) {
        EXPECT_NEAR(piece.start, end, 1e-9);
        end = piece.end;
    }
    // Sound arrives in steps of 50 ms, so the last piece may end up to about one step away from
    // the file's end.
    EXPECT_NEAR(end, AudioConditioner::samples(audio).duration, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeechRecorderPause,
                         testing::Values(PauseCase{"justUnderTheCut", 0.55, 1}, PauseCase{"justOverTheCut", 0.8, 2}),
                         test::caseName);

TEST(SpeechRecorder, LongSpeechIsCutAtTwentyFourSecondsAndQuietNoiseGivesNothing)
{
    test::TempDir dir;
    QString longText;
    for (int i = 0; i < 8; ++i)
        longText += spokenSentence + QLatin1Char(' ');
    const QString audio = spokenFile(dir, {{longText}}, QStringLiteral("long"));
    // The speed of the voice decides the length, so this makes sure that the speech really runs
    // past the 24 second limit.
    ASSERT_GT(AudioConditioner::samples(audio).duration, 26.0);
    const RecordedDictation d = recordFile(audio, dir.filePath(QStringLiteral("long.m4a")));
    ASSERT_GE(d.pieces.size(), 2);
    // With no pause to cut at, the piece ends at the limit. The upper bound leaves room for one 50
    // ms step.
    EXPECT_GE(d.pieces[0].end, 24.0);
    EXPECT_LT(d.pieces[0].end, 24.06);

    const QString noise = dir.filePath(QStringLiteral("noise.wav"));
    test::runProgram(QStringLiteral("sox"),
                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                      QStringLiteral("1"), noise, QStringLiteral("synth"), QStringLiteral("6"),
                      QStringLiteral("whitenoise"), QStringLiteral("vol"), QStringLiteral("0.005")});
    // Six seconds of noise at a volume of 0.005 must not be taken for speech.
    EXPECT_TRUE(recordFile(noise, dir.filePath(QStringLiteral("noise.m4a"))).pieces.isEmpty());

    const QString clip = spokenFile(dir, {{QStringLiteral("three seconds of words here")}}, QStringLiteral("clip"));
    const RecordedDictation shortOne = recordFile(clip, dir.filePath(QStringLiteral("clip.m4a")));
    // A clip far below the limit and without a long pause still comes out, as one piece that
    // starts at the beginning.
    ASSERT_EQ(shortOne.pieces.size(), 1);
    EXPECT_EQ(shortOne.pieces[0].start, 0);
}

// A source that says the computer has no input.
class NoInputSource : public AudioCaptureSource {
public:
    // The flag, with no message beside it, is what leads to the "no microphone input" text
    // expected below.
    std::optional<StartFailure> start() override { return StartFailure{true, {}}; }
    void stop() override {}
    QVector<float> take() override { return {}; }
};

TEST(AudioRecorderService, RefusesASecondStartAndStopsOnlyItsOwnMode)
{
    test::TempDir dir;
    AudioRecorderService service(RecordingFolder(dir.filePath(QStringLiteral("audio"))),
                                 [] { return std::make_unique<FileCaptureSource>(QVector<float>(16000, 0.2f)); });
    service.speechRecorder().setTimings(1, 0);
    const QString path = service.startRecordingInPieces([](const SpeechSegmenter::Piece &) {});
    EXPECT_TRUE(RecordingFolder::isRecordingName(QFileInfo(path).fileName()));
    EXPECT_EQ(service.recordingDuration(), 0);
    // Caught by hand because the message is checked too, not just the type of the exception.
    try {
        service.startRecording();
        ADD_FAILURE() << "a second start must fail";
    } catch (const AudioRecorderError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Already recording"));
    }
    // This stops the other mode, a recording in one whole. It must return nothing and leave the
    // dictation in pieces running.
    EXPECT_FALSE(QCoro::waitFor(service.stopRecording()).has_value());
    EXPECT_TRUE(service.isRecording());
    const auto stopped = QCoro::waitFor(service.stopRecordingInPieces());
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->path, path);
    EXPECT_LT(stopped->duration, 60.0);
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.recordingDuration(), 0);
    // The archive is complete once the stop has returned, so it can be probed right away.
    EXPECT_EQ(probedAudio(path), QStringLiteral("aac,16000,1"));
}

TEST(AudioRecorderService, NoMicrophoneIsAClearFailureAndLeavesNoFile)
{
    test::TempDir dir;
    AudioRecorderService service(RecordingFolder(dir.filePath(QStringLiteral("audio"))),
                                 [] { return std::make_unique<NoInputSource>(); });
    try {
        service.startRecording();
        ADD_FAILURE() << "no input must fail";
    } catch (const SpeechRecorderFailure &e) {
        EXPECT_EQ(e.description(),
                  QStringLiteral("The recording could not start: this computer has no microphone input."));
    }
    EXPECT_FALSE(service.isRecording());
    // A start that fails must not leave an empty or half-made recording behind.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("audio"))).entryList(QDir::Files).isEmpty());
}

TEST(SpeechRecorder, AStartDuringTheStopTailIsRefused)
{
    test::TempDir dir;
    SpeechRecorder recorder([] { return std::make_unique<FileCaptureSource>(QVector<float>(800, 0.2f)); });
    // The second value is the tail in milliseconds, long enough here for the calls below to fall
    // inside it.
    recorder.setTimings(1, 200);
    recorder.start(dir.filePath(QStringLiteral("a.m4a")));
    // A QCoro task runs at once up to its first wait, so the recorder is already stopping when
    // this line returns. The task is kept and awaited later.
    auto stopping = recorder.stop();
    EXPECT_TRUE(recorder.isStopping());
    EXPECT_THROW(recorder.start(dir.filePath(QStringLiteral("b.m4a"))), AudioRecorderError);
    // The refused start must not disturb the stop under way, which still returns the first path.
    // The task can only be moved, not copied. A further stop finds nothing to end and returns no
    // path.
    EXPECT_EQ(QCoro::waitFor(std::move(stopping)), dir.filePath(QStringLiteral("a.m4a")));
    EXPECT_FALSE(QCoro::waitFor(recorder.stop()).has_value());
}

// Records through the real audio stack when the machine offers an input: a PulseAudio (or
// PipeWire) null sink with a remapped source as the default input, fed by paplay when
// BRAMBLET_TEST_PULSE_SINK names the sink. Elsewhere there is nothing to record from.
TEST(MicrophoneCapture, RecordsSpeechFromTheDefaultInputWhenThereIsOne)
{
    if (!MicrophoneCapture::hasInput())
        GTEST_SKIP() << "no audio input on this machine";
    test::TempDir dir;
    // Without a named sink nothing is played, so the test asks only for enough samples and not for
    // loudness.
    const QString sink = qEnvironmentVariable("BRAMBLET_TEST_PULSE_SINK");
    QProcess player;
    if (!sink.isEmpty()) {
        const QString speech = spokenFile(dir, {{spokenSentence}}, QStringLiteral("mic"));
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, speech});
    }
    MicrophoneCapture capture;
    ASSERT_FALSE(capture.start().has_value());
    QVector<float> got;
    double loudest = 0;
    // Each round takes the new samples and keeps the highest root mean square of a single chunk.
    // Empty chunks are skipped there, as their size would be the divisor. The wait ends at 32000
    // samples, two seconds at 16 kHz, and with a sink only once speech was heard as well.
    EXPECT_TRUE(test::waitUntil([&] {
        const QVector<float> chunk = capture.take();
        got += chunk;
        double sum = 0;
        for (const float s : chunk)
            sum += double(s) * s;
        if (!chunk.isEmpty())
            loudest = std::max(loudest, std::sqrt(sum / chunk.size()));
        return got.size() >= 32000 && (sink.isEmpty() || loudest >= 0.01);
    }));
    capture.stop();
    if (!sink.isEmpty()) {
        EXPECT_GE(loudest, 0.01) << "the spoken sentence reaches the recorder";
    }
    // Lets the player end by itself, because a QProcess destroyed while running kills its program.
    // If none was started, this returns at once.
    player.waitForFinished(test::kProgramDeadlineMs);
}

} // namespace
