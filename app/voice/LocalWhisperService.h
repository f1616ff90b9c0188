#pragma once

// The program route of dictation: a whisper program the person names in the settings transcribes
// the recording. A whisper.cpp command-line program ("whisper-cli", "whisper-cpp", "main") gets a
// model file and "-f <wav>"; any other whisper program gets long options and writes beside the
// audio. The recording is converted in-process to a fresh 16-bit 16 kHz WAV in a private
// temporary folder (never a WAV found beside the recording, which may be stale or half written),
// and that folder goes when the run ends. The program runs in its own process group; its output
// is read while it runs, so a long transcript cannot stall it; after the time-out (8 s per second
// of audio, at least 60 s) the group gets SIGTERM, then SIGKILL.
//
// The same service finds speech model files: the models the application downloads, then the
// shared whisper-cpp model folders under /usr/share and /usr/local/share, then the folders beside
// a configured program.

#include "model/Error.h"
#include "model/VoiceSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class LocalWhisperError : public Error {
public:
    enum class Kind { binaryNotFound, processFailure, timedOut, modelNotFound, emptyOutput, conversionFailed };
    LocalWhisperError(Kind kind, QString description);
    static LocalWhisperError binaryNotFound(const QString &path);
    static LocalWhisperError processFailure(int exitCode, const QString &standardError);
    static LocalWhisperError timedOut(qint64 seconds);
    static LocalWhisperError modelNotFound();
    static LocalWhisperError emptyOutput();
    static LocalWhisperError conversionFailed();

    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("LocalWhisperError"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class LocalWhisperService : public QObject {
    Q_OBJECT

public:
    explicit LocalWhisperService(QObject *parent = nullptr);

    // The cleaned transcript, never empty; throws LocalWhisperError.
    QCoro::Task<QString> transcribe(QString audioFile, std::optional<QString> prompt, QString binaryPath,
                                    std::optional<QString> modelPath, double recordingDuration);

    // Tests shorten the time-out and the grace between SIGTERM and SIGKILL.
    void setTimeoutForTesting(int timeoutMs, int killGraceMs);

    static qint64 timeoutSeconds(double recordingDuration);
    static bool isExecutableFile(const QString &path);
    static bool isWhisperCppProgram(const QString &path);
    static bool isMultilingualModel(const QString &path);
    // At least 40,000,000 bytes: a partial download is no model.
    static bool isUsableModelFile(const QString &path);
    static QStringList modelCandidates(const std::optional<QString> &programPath);
    static std::optional<QString> findModel(const std::optional<QString> &programPath);
    static bool isLocalTranscriptionAvailable(const VoiceSettings &voice);
    static QStringList buildArguments(const QString &binaryPath, const QString &wavPath,
                                      const std::optional<QString> &modelPath, const std::optional<QString> &prompt);
    // Removes "[BLANK_AUDIO]" and trims.
    static QString cleanTranscript(const QString &output);

private:
    std::optional<int> m_timeoutMs;
    int m_killGraceMs = 3000;
};

} // namespace bramblet
