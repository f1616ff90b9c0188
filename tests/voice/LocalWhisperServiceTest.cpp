/*
 * Runs the local transcription service against small shell scripts that stand for the real speech
 * programs. Each script prints a transcript, fails or hangs, and some also write down the
 * arguments they were given, which the tests read back afterwards. Calls go through runLocal,
 * which waits for the service's coroutine and turns its outcome into either a text or an error.
 * The last test covers the static helpers for time limits, model names and model files. The
 * scripts need a POSIX shell, and one of them also needs sox.
 */
#include "voice/LocalWhisperService.h"
#include "support/TestSupport.h"
#include "voice/AacFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <cmath>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A program of the test's own: a shell script under a name the service recognises.
QString fakeWhisper(const test::TempDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.write(QStringLiteral("bin/") + name, "#!/bin/sh\n" + body + "\n");
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A real AAC file, so that the service has something to convert. The tone is 0.2 radians a sample,
// about 509 Hz at 16 kHz.
QString fakeRecording(const test::TempDir &dir, double seconds)
{
    const QString path = dir.filePath(QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a"));
    AacFileWriter writer;
    writer.open(path);
    QVector<float> tone(qsizetype(seconds * 16000));
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(double(i) * 0.2));
    writer.write(tone);
    writer.finish();
    return path;
}

// A file that cannot be opened gives empty bytes, so a script that never ran shows up as a failed
// comparison.
QByteArray wholeFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Just one of the two is set after a run: the transcript on success, the error's description on
// failure.
struct LocalRun {
    std::optional<QString> text;
    std::optional<QString> error;
};

// The strings are taken by value because a coroutine can outlive its caller's temporaries. The
// service is only referenced, so it must live until the task has ended.
QCoro::Task<LocalRun> caughtLocalRun(LocalWhisperService &service, QString audio, QString binary,
                                     std::optional<QString> model, std::optional<QString> prompt)
{
    try {
        // Awaited on its own line: g++ 12 mishandles a co_await inside a braced initialiser.
        QString text = co_await service.transcribe(audio, prompt, binary, model, 2.0);
        co_return LocalRun{text, std::nullopt};
    } catch (const std::exception &e) {
        co_return LocalRun{std::nullopt, errorDescription(e)};
    }
}

// A timeout of 0 leaves the service's own limits in place. Waiting here keeps the local service
// alive until the coroutine is done.
LocalRun runLocal(const QString &audio, const QString &binary, std::optional<QString> model = {},
                  std::optional<QString> prompt = {}, int timeoutMs = 0)
{
    LocalWhisperService service;
    if (timeoutMs > 0)
        service.setTimeoutForTesting(timeoutMs, 300);
    return QCoro::waitFor(caughtLocalRun(service, audio, binary, model, prompt));
}

TEST(LocalWhisperService, AWhisperCppProgramGetsTheModelAFreshWavAndThePrompt)
{
    test::TempDir dir;
    const QString audio = fakeRecording(dir, 1.5);
    // A stale, half-written WAV beside the recording must not be what the program reads.
    const QString stale = dir.write(QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.wav"), "RIFF half");
    const QString args = dir.filePath(QStringLiteral("args"));
    // The script writes its arguments one to a line, then the sample count and the folder of its
    // fourth argument, the file after -f. It must do so while it runs, because the converted file
    // is removed afterwards. Its answer carries a blank-audio mark and outer blanks, which the
    // service has to strip.
    const QString program =
        fakeWhisper(dir, QStringLiteral("whisper-cli"),
                    QByteArray("printf '%s\\n' \"$@\" > '") + args.toUtf8() + "'\nsox --i -s \"$4\" > '" +
                        args.toUtf8() + ".samples'\ndirname \"$4\" > '" + args.toUtf8() +
                        ".folder'\necho '  [BLANK_AUDIO] hello from the program  '");
    const LocalRun run =
        runLocal(audio, program, QStringLiteral("/models/ggml-small-q5_1.bin"), QStringLiteral("Bramblet."));
    EXPECT_EQ(run.text, QStringLiteral("hello from the program"));
    EXPECT_EQ(run.error, std::nullopt);
    const QStringList argv = QString::fromUtf8(wholeFile(args)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two pairs for model and file, then four options and the pair for the prompt: 4 + 4 + 2 = 10.
    // The language is auto because the model's name does not mark it as English only.
    ASSERT_EQ(argv.size(), 10);
    EXPECT_EQ(argv.mid(0, 3),
              (QStringList{QStringLiteral("-m"), QStringLiteral("/models/ggml-small-q5_1.bin"), QStringLiteral("-f")}));
    // The converted file must be a new one, not the WAV that shares the recording's base name.
    EXPECT_NE(argv[3], stale);
    EXPECT_EQ(argv.mid(4),
              (QStringList{QStringLiteral("--no-timestamps"), QStringLiteral("-l"), QStringLiteral("auto"),
                           QStringLiteral("-ng"), QStringLiteral("--prompt"), QStringLiteral("Bramblet.")}));
    // 1.5 seconds at 16 kHz are 24000 samples; the margin allows for about one AAC block of 1024.
    EXPECT_NEAR(QString::fromUtf8(wholeFile(args + QStringLiteral(".samples"))).trimmed().toDouble(), 24000, 1100);
    // The conversion's folder is gone, the stale file is left as it was.
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(wholeFile(args + QStringLiteral(".folder"))).trimmed()));
    EXPECT_EQ(wholeFile(stale), QByteArray("RIFF half"));
}

TEST(LocalWhisperService, OtherProgramsGetLongOptionsAndAWavIsPassedAsItIs)
{
    test::TempDir dir;
    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    ASSERT_FALSE(writeWav16(wav, QVector<float>(16000, 0.1f)).has_value());
    const QString args = dir.filePath(QStringLiteral("args"));
    // Under this name the program is not taken for whisper.cpp, so it gets the other set of
    // options. With no model given the service asks for "base" in English, and the output folder
    // is the one that holds the recording.
    const QString program = fakeWhisper(dir, QStringLiteral("whisper"),
                                        QByteArray("printf '%s\\n' \"$@\" > '") + args.toUtf8() + "'\necho text");
    EXPECT_EQ(runLocal(wav, program).text, QStringLiteral("text"));
    const QStringList argv = QString::fromUtf8(wholeFile(args)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(argv,
              (QStringList{wav, QStringLiteral("--model"), QStringLiteral("base"), QStringLiteral("--output_format"),
                           QStringLiteral("txt"), QStringLiteral("--language"), QStringLiteral("en"),
                           QStringLiteral("--output_dir"), dir.path()}));
    // The caller's own file is not a conversion, so the clean-up must leave it.
    EXPECT_TRUE(QFile::exists(wav));
}

struct LocalFailureCase {
    const char *name;
    QString programName;
    // An empty body means that no script is written and the path leads nowhere.
    QByteArray body;
    bool withModel;
    QString error;
};

class LocalWhisperFailure : public testing::TestWithParam<LocalFailureCase> {};

TEST_P(LocalWhisperFailure, EndsWithItsOwnMessage)
{
    const LocalFailureCase &c = GetParam();
    test::TempDir dir;
    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    writeWav16(wav, QVector<float>(1600, 0.1f));
    const QString program =
        c.body.isEmpty() ? dir.filePath(QStringLiteral("bin/missing")) : fakeWhisper(dir, c.programName, c.body);
    // The limit is 400 ms so that the hanging scripts end soon. Their expected message still says
    // 60 seconds, so the text does not follow the shortened limit.
    const LocalRun run = runLocal(
        wav, program, c.withModel ? std::optional(QStringLiteral("/m/ggml-base.en.bin")) : std::nullopt, {}, 400);
    EXPECT_EQ(run.text, std::nullopt);
    ASSERT_TRUE(run.error.has_value());
    // The temporary folder's path is replaced by a fixed word so that the messages can be compared
    // in full.
    EXPECT_EQ(QString(*run.error).replace(dir.path(), QStringLiteral("DIR")), c.error);
}

// The case without a model has a script that would answer, so getting the error shows its output
// was not used. What a failing program writes to stderr ends up in the message. Output of nothing
// but the blank-audio mark counts as no output. The last script ignores TERM, so the call must end
// even though a polite request does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalWhisperFailure,
    testing::Values(
        LocalFailureCase{"missingProgram",
                         QStringLiteral("missing"),
                         {},
                         true,
                         QStringLiteral("Whisper binary not found at: DIR/bin/missing")},
        LocalFailureCase{"whisperCppWithoutModel", QStringLiteral("whisper-cli"), "echo never", false,
                         QStringLiteral("The speech model is not on this computer. Settings → Voice downloads it.")},
        LocalFailureCase{"failingProgram", QStringLiteral("whisper-cli"), "echo 'model broke' >&2\nexit 1", true,
                         QStringLiteral("Whisper exited with code 1: model broke")},
        LocalFailureCase{"onlyBlankAudio", QStringLiteral("whisper-cli"), "echo '[BLANK_AUDIO]'", true,
                         QStringLiteral("Whisper produced no output")},
        LocalFailureCase{
            "hangingProgram", QStringLiteral("whisper-cli"), "sleep 1000", true,
            QStringLiteral("Local Whisper was stopped after 60 seconds without finishing the transcription.")},
        LocalFailureCase{
            "ignoresTerm", QStringLiteral("whisper-cli"), "trap '' TERM\nwhile :; do sleep 1; done", true,
            QStringLiteral("Local Whisper was stopped after 60 seconds without finishing the transcription.")}),
    test::caseName);

// A program blocks when its pipe is full. Waiting for it to end before reading would therefore
// leave both sides waiting until the time limit.
TEST(LocalWhisperService, AHugeTranscriptIsReadWhileTheProgramRuns)
{
    test::TempDir dir;
    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    writeWav16(wav, QVector<float>(1600, 0.1f));
    // 200 KiB, more than a pipe holds, before the program ends.
    const QString program =
        fakeWhisper(dir, QStringLiteral("whisper-cli"), "head -c 204800 /dev/zero | tr '\\0' 'a'\necho");
    const LocalRun run = runLocal(wav, program, QStringLiteral("/m/ggml-base.en.bin"), {}, 20000);
    ASSERT_TRUE(run.text.has_value()) << qPrintable(run.error.value_or(QString()));
    // The closing echo adds a line break, which is trimmed, so the size is exactly 200 × 1024.
    EXPECT_EQ(run.text->size(), 204800);
}

TEST(LocalWhisperService, TimeOutsLanguagesAndModelLookup)
{
    // The values fit eight seconds of waiting for each second of sound, rounded up, with a floor
    // of 60: 5 gives 40 and is raised to 60, 10 gives 80, and 10.01 gives 80.08 and becomes 81.
    EXPECT_EQ(LocalWhisperService::timeoutSeconds(5), 60);
    EXPECT_EQ(LocalWhisperService::timeoutSeconds(10), 80);
    EXPECT_EQ(LocalWhisperService::timeoutSeconds(10.01), 81);
    // The ".en" in the file name marks an English-only model, with or without a folder or a
    // further suffix behind it.
    EXPECT_FALSE(LocalWhisperService::isMultilingualModel(QStringLiteral("ggml-base.en-q5_1.bin")));
    EXPECT_FALSE(LocalWhisperService::isMultilingualModel(QStringLiteral("/x/ggml-base.en.bin")));
    EXPECT_TRUE(LocalWhisperService::isMultilingualModel(QStringLiteral("ggml-small-q5_1.bin")));
    EXPECT_TRUE(LocalWhisperService::isMultilingualModel(QStringLiteral("ggml-large-v3-turbo-q5_0.bin")));
    EXPECT_TRUE(LocalWhisperService::isWhisperCppProgram(QStringLiteral("/usr/bin/main")));
    EXPECT_FALSE(LocalWhisperService::isWhisperCppProgram(QStringLiteral("/usr/bin/whisper")));

    test::TempDir dir;
    QFile exact(dir.filePath(QStringLiteral("exact.bin")));
    exact.open(QIODevice::WriteOnly);
    // Setting the size avoids writing 40 million bytes. The limit is inclusive: this size is
    // accepted, one byte less is not.
    exact.resize(40000000);
    QFile shortOne(dir.filePath(QStringLiteral("short.bin")));
    shortOne.open(QIODevice::WriteOnly);
    shortOne.resize(39999999);
    EXPECT_TRUE(LocalWhisperService::isUsableModelFile(exact.fileName()));
    EXPECT_FALSE(LocalWhisperService::isUsableModelFile(shortOne.fileName()));

    const QStringList candidates = LocalWhisperService::modelCandidates(QStringLiteral("/opt/w/bin/whisper-cli"));
    // Only the last four are compared. The final two are built from the program's own place: the
    // share folder next to its bin folder, then a models folder beside the program.
    EXPECT_EQ(candidates.mid(candidates.size() - 4),
              (QStringList{QStringLiteral("/usr/share/whisper-cpp/models/ggml-base.en.bin"),
                           QStringLiteral("/usr/local/share/whisper-cpp/models/ggml-base.en.bin"),
                           QStringLiteral("/opt/w/share/whisper-cpp/models/ggml-base.en.bin"),
                           QStringLiteral("/opt/w/bin/models/ggml-base.en.bin")}));
}

} // namespace
