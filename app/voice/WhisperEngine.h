#pragma once

// Keeps one local speech model loaded and turns 16 kHz mono samples into text with it. It decides
// when a model is loaded, reused, replaced and released: loads of the same file are shared, a
// settings change that makes the loaded model the wrong one releases it (deferred while a
// dictation uses the engine), and a large model (400 MB or more) goes after five minutes without
// use; smaller ones stay until a settings change or quit. It also transcribes a whole recording
// by cutting it at pauses into the pieces a live dictation makes. The work itself is the
// context's, in its worker. GUI thread.

#include "model/DictationCorrections.h"
#include "model/VoiceSettings.h"
#include "voice/SpeechSegmenter.h"
#include "voice/WhisperContext.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace bramblet {

// A result many may wait for, once: a model load every piece of a dictation waits on.
class SharedOutcome {
public:
    SharedOutcome();
    void succeed();
    void fail(std::exception_ptr error);
    bool isSettled() const { return m_settled; }
    // Returns when settled; rethrows the failure.
    QCoro::Task<> wait();

private:
    QPromise<void> m_promise;
    QFuture<void> m_future;
    std::exception_ptr m_error;
    bool m_settled = false;
};

class WhisperEngine : public QObject {
    Q_OBJECT

public:
    static constexpr int idleDelaySeconds = 300;
    static constexpr qint64 idleReleaseMinimumBytes = 400'000'000;
    static constexpr int shortestPieceSamples = 16000;
    static constexpr int fileBlockSamples = 800;

    explicit WhisperEngine(QObject *parent = nullptr);

    WhisperContext &context() { return m_context; }
    const std::optional<QString> &loadedModelPath() const { return m_loadedModelPath; }
    const std::optional<QString> &loadingPath() const { return m_loadingPath; }
    int busy() const { return m_busy; }
    bool isIdleReleasePending() const { return m_idleRelease.isActive(); }
    void setIdleDelayForTesting(int ms) { m_idleDelayMs = ms; }

    // Throws the context's errors, or CancellationError when released or replaced meanwhile.
    QCoro::Task<> load(QString path);
    void releaseModel();
    void applyVoiceSettings(const VoiceSettings &voice);
    void beginUse();
    void endUse();
    // The cleaned text, possibly empty; throws the context's errors.
    QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<QString> prompt);
    // The text of a whole recording; the caller loads the model first. Throws AudioConditionerError
    // or the context's errors.
    QCoro::Task<QString> transcribeFile(QString path, DictationCorrections corrections);

    // The model file the engine should use under these settings, or none.
    static std::optional<QString> preferredModelPath(const VoiceSettings &voice);
    static QList<SpeechSegmenter::Piece> splitIntoPieces(const QVector<float> &samples);
    // Without "[BLANK_AUDIO]", trimmed; empty when no letter or digit is left.
    static QString cleanedText(const QString &raw);

signals:
    void modelChanged();

private:
    QCoro::Task<> runLoad(std::shared_ptr<SharedOutcome> ticket, QString path);
    void scheduleIdleRelease();

    WhisperContext m_context;
    std::optional<QString> m_loadedModelPath;
    std::shared_ptr<SharedOutcome> m_loading;
    std::optional<QString> m_loadingPath;
    QTimer m_idleRelease;
    std::optional<QString> m_idlePath;
    int m_idleDelayMs = idleDelaySeconds * 1000;
    int m_busy = 0;
    std::optional<VoiceSettings> m_settingsToCheck;
};

} // namespace bramblet
