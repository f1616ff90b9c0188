/*
 * Transcribes a recording by running a speech program as a child process, and answers which
 * programs and models can serve. transcribe() checks program and model, turns an .m4a into WAV on
 * a worker thread, builds the arguments for the kind of program, then waits for its end under a
 * time limit and returns the cleaned standard output. The process handlers share the coroutine's
 * local variables, so the process is cut off from them before it is deleted. isWhisperCppProgram()
 * decides the command line and whether a model file is required.
 */
#include "voice/LocalWhisperService.h"

#include "model/AddressText.h"
#include "model/Log.h"
#include "model/SpeechModel.h"
#include "processes/ProcessGroups.h"
#include "voice/AacFileWriter.h"
#include "voice/AudioConditioner.h"
#include "voice/WhisperContext.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace bramblet {

namespace {

QString localWhisperModelFolder()
{
    return QDir(applicationSupportFolder()).filePath(QStringLiteral("whisper"));
}

// Converts off the GUI thread; none when the recording cannot be decoded or the WAV written.
bool convertToWav(const QString &from, const QString &to)
{
    try {
        const AudioConditioner::Result audio = AudioConditioner::samples(from);
        return !writeWav16(to, audio.samples).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

LocalWhisperError::LocalWhisperError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

LocalWhisperError LocalWhisperError::binaryNotFound(const QString &path)
{
    return {Kind::binaryNotFound, QStringLiteral("Whisper binary not found at: ") + path};
}

LocalWhisperError LocalWhisperError::processFailure(int exitCode, const QString &standardError)
{
    return {Kind::processFailure, QStringLiteral("Whisper exited with code %1: %2").arg(exitCode).arg(standardError)};
}

LocalWhisperError LocalWhisperError::timedOut(qint64 seconds)
{
    return {
        Kind::timedOut,
        QStringLiteral("Local Whisper was stopped after %1 seconds without finishing the transcription.").arg(seconds)};
}

LocalWhisperError LocalWhisperError::modelNotFound()
{
    return {Kind::modelNotFound,
            QStringLiteral("The speech model is not on this computer. Settings → Voice downloads it.")};
}

LocalWhisperError LocalWhisperError::emptyOutput()
{
    return {Kind::emptyOutput, QStringLiteral("Whisper produced no output")};
}

LocalWhisperError LocalWhisperError::conversionFailed()
{
    return {Kind::conversionFailed, QStringLiteral("Failed to convert audio to WAV format")};
}

LocalWhisperService::LocalWhisperService(QObject *parent)
    : QObject(parent)
{}

void LocalWhisperService::setTimeoutForTesting(int timeoutMs, int killGraceMs)
{
    m_timeoutMs = timeoutMs;
    m_killGraceMs = killGraceMs;
}

// Eight times the recording's length, rounded up, but at least a minute: 5 s gives 40 and so 60,
// 7.6 s gives 60.8 and so 61, 10 s gives 80.
qint64 LocalWhisperService::timeoutSeconds(double recordingDuration)
{
    const qint64 scaled = qint64(std::ceil(recordingDuration * 8));
    return scaled < 61 ? 60 : scaled;
}

bool LocalWhisperService::isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// Judges by the file name alone, in any letter case. "main" has to match in full, so "domain-tool"
// does not count, while "whisper-cli-test" does.
bool LocalWhisperService::isWhisperCppProgram(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    return name.contains(u"whisper-cli") || name.contains(u"whisper-cpp") || name == u"main";
}

// Looks for an "en" part between the dots: "ggml-base.en.bin" and "ggml-base.en-q5_1.bin" are
// English-only, "ggml-small.bin" is not. The part before the first dot is skipped, and a name
// without dots counts as multilingual.
bool LocalWhisperService::isMultilingualModel(const QString &path)
{
    const QStringList parts = QFileInfo(path).fileName().toLower().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return true;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if (p == u"en" || p.startsWith(u"en-") || p.startsWith(u"en_"))
            return false;
    }
    return true;
}

bool LocalWhisperService::isUsableModelFile(const QString &path)
{
    const QFileInfo info(path);
    // At least 40,000,000 bytes, so an empty or cut-short file below that size is not taken for a
    // model. The content is not looked at.
    return info.isFile() && info.size() > 39999999;
}

// The order is the preference, as findModel() takes the first usable file: the known models first,
// then base.en in the app's folder, in the system folders and near the program. For
// /opt/w/bin/whisper-cli the last two lie in /opt/w/share/whisper-cpp/models and
// /opt/w/bin/models.
QStringList LocalWhisperService::modelCandidates(const std::optional<QString> &programPath)
{
    QStringList candidates;
    for (const SpeechModel model : SpeechModel::allCases())
        candidates.append(model.localPath());
    candidates.append(QDir(localWhisperModelFolder()).filePath(QStringLiteral("ggml-base.en.bin")));
    candidates.append(QStringLiteral("/usr/share/whisper-cpp/models/ggml-base.en.bin"));
    candidates.append(QStringLiteral("/usr/local/share/whisper-cpp/models/ggml-base.en.bin"));
    if (programPath) {
        const QDir folder = QFileInfo(*programPath).absoluteDir();
        candidates.append(
            QDir::cleanPath(folder.filePath(QStringLiteral("../share/whisper-cpp/models/ggml-base.en.bin"))));
        candidates.append(folder.filePath(QStringLiteral("models/ggml-base.en.bin")));
    }
    return candidates;
}

std::optional<QString> LocalWhisperService::findModel(const std::optional<QString> &programPath)
{
    for (const QString &candidate : modelCandidates(programPath)) {
        if (isUsableModelFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool LocalWhisperService::isLocalTranscriptionAvailable(const VoiceSettings &voice)
{
    const bool program = voice.localWhisperPath && isExecutableFile(*voice.localWhisperPath);
    // A program of the other kind is given a model name, "base", instead of a file, so no model
    // has to be found here.
    if (program && !isWhisperCppProgram(*voice.localWhisperPath))
        return true;
    // Without a program a model file transcribes only through the in-process engine, which needs
    // its worker installed on this computer.
    if (!program && !WhisperContext::isEngineInstalled())
        return false;
    if (voice.localWhisperModelPath && isUsableModelFile(*voice.localWhisperModelPath))
        return true;
    // A configured path that is not executable counts as no program, so the folders near it are
    // not searched.
    return findModel(program ? voice.localWhisperPath : std::nullopt).has_value();
}

QStringList LocalWhisperService::buildArguments(const QString &binaryPath, const QString &wavPath,
                                                const std::optional<QString> &modelPath,
                                                const std::optional<QString> &prompt)
{
    QStringList arguments;
    if (isWhisperCppProgram(binaryPath)) {
        if (modelPath)
            arguments << QStringLiteral("-m") << *modelPath;
        // Language detection is asked for only with a multilingual model; an English-only one, or
        // none, gets "en".
        arguments << QStringLiteral("-f") << wavPath << QStringLiteral("--no-timestamps") << QStringLiteral("-l")
                  << (modelPath && isMultilingualModel(*modelPath) ? QStringLiteral("auto") : QStringLiteral("en"))
                  << QStringLiteral("-ng");
        if (prompt)
            arguments << QStringLiteral("--prompt") << *prompt;
    } else {
        // The text file goes beside the WAV, but transcribe() takes the transcript from standard
        // output.
        arguments << wavPath << QStringLiteral("--model") << QStringLiteral("base") << QStringLiteral("--output_format")
                  << QStringLiteral("txt") << QStringLiteral("--language") << QStringLiteral("en")
                  << QStringLiteral("--output_dir") << QFileInfo(wavPath).absolutePath();
        if (prompt)
            arguments << QStringLiteral("--initial_prompt") << *prompt;
    }
    return arguments;
}

QString LocalWhisperService::cleanTranscript(const QString &output)
{
    // Trimmed again at the end because removing a marker can bare spaces: "[BLANK_AUDIO] hello"
    // becomes "hello". Output that holds only markers ends up empty, which transcribe() reports as
    // emptyOutput.
    QString text = output.trimmed();
    text.remove(QStringLiteral("[BLANK_AUDIO]"));
    return text.trimmed();
}

QCoro::Task<QString> LocalWhisperService::transcribe(QString audioFile, std::optional<QString> prompt,
                                                     QString binaryPath, std::optional<QString> modelPath,
                                                     double recordingDuration)
{
    const qint64 timeout = timeoutSeconds(recordingDuration);
    if (!isExecutableFile(binaryPath))
        throw LocalWhisperError::binaryNotFound(binaryPath);
    if (isWhisperCppProgram(binaryPath) && !modelPath)
        throw LocalWhisperError::modelNotFound();

    // A private folder per run: the WAV and whatever the program writes beside it go with it.
    auto work = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("bramblet-whisper-XXXXXX")));
    // Other formats go to the program as they are; only an .m4a is converted.
    QString wav = audioFile;
    if (QFileInfo(audioFile).suffix().toLower() == u"m4a") {
        if (!work->isValid())
            throw LocalWhisperError::conversionFailed();
        wav = QDir(work->path()).filePath(QFileInfo(audioFile).completeBaseName() + QStringLiteral(".wav"));
        const bool converted = co_await QtConcurrent::run(&convertToWav, audioFile, wav);
        if (!converted)
            throw LocalWhisperError::conversionFailed();
    }

    const QStringList arguments = buildArguments(binaryPath, wav, modelPath, prompt);
    log(u"LocalWhisper", QStringLiteral("Running: %1 %2").arg(binaryPath, arguments.join(QLatin1Char(' '))));

    // Deleted later: the coroutine resumes inside the process's own finished signal.
    const std::unique_ptr<QProcess, void (*)(QProcess *)> owned(new QProcess, [](QProcess *p) {
        // The handlers below refer to locals of this coroutine, so they are disconnected now,
        // while the object itself lives on until the event loop deletes it.
        p->disconnect();
        p->deleteLater();
    });
    QProcess &process = *owned;
    process.setProgram(binaryPath);
    process.setArguments(arguments);
    // Its own process group, so the time-out stops whatever the program started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QByteArray out;
    QByteArray err;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [&] { err += process.readAllStandardError(); });
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &process, [&] {
        if (process.state() == QProcess::NotRunning)
            return;
        log(u"LocalWhisper", QStringLiteral("Process timed out after %1s, terminating").arg(timeout));
        timedOut = true;
        // The child made itself group leader, so its process identifier also names the group. Only
        // SIGTERM is sent at first; SIGKILL follows if the program still runs when the grace time
        // ends.
        ProcessGroups::machine()->signalGroup(std::int32_t(process.processId()), SIGTERM);
        grace.start(m_killGraceMs);
    });
    QObject::connect(&grace, &QTimer::timeout, &process, [&] {
        if (process.state() != QProcess::NotRunning)
            ProcessGroups::machine()->signalGroup(std::int32_t(process.processId()), SIGKILL);
    });
    process.start();
    // A false return alone does not count as failure: the state and the error must also say that
    // the program never started. -1 stands in for the missing exit code.
    if (!process.waitForStarted(-1) && process.state() == QProcess::NotRunning &&
        process.error() == QProcess::FailedToStart)
        throw LocalWhisperError::processFailure(-1, process.errorString());
    deadline.start(m_timeoutMs ? *m_timeoutMs : int(timeout * 1000));
    // A short run may have ended already while waitForStarted() was working; its finished signal
    // would then be past and the wait would never end.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    deadline.stop();
    grace.stop();
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();

    // Checked before the exit status, because a program ended by the signals would otherwise be
    // reported as processFailure.
    if (timedOut)
        throw LocalWhisperError::timedOut(timeout);
    // A crash has no useful exit code, so it is reported as -1.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw LocalWhisperError::processFailure(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                                                QString::fromUtf8(err).trimmed());
    const QString text = cleanTranscript(QString::fromUtf8(out));
    if (text.isEmpty())
        throw LocalWhisperError::emptyOutput();
    log(u"LocalWhisper", QStringLiteral("Transcription complete: %1...").arg(text.left(100)));
    co_return text;
}

} // namespace bramblet
