#pragma once

// The capture side of dictation. A capture source (the microphone, or a file in tests) is drained
// every 50 ms on the GUI thread: the new samples go to the archive (.m4a) and to the segmenter,
// and every piece the segmenter cuts goes to the piece handler, so transcription of the first
// sentences starts while the person still speaks. A stop keeps capturing for 0.25 s (the last
// syllable), then tears down, drains once more, hands over the last piece and closes the archive.
// A start while a stop is still under way is refused.

#include "model/Error.h"
#include "voice/AacFileWriter.h"
#include "voice/SpeechSegmenter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AudioCaptureSource;

// "Already recording".
class AudioRecorderError : public Error {
public:
    AudioRecorderError();
    QString domain() const override { return QStringLiteral("AudioRecorderError"); }
};

class SpeechRecorderFailure : public Error {
public:
    enum class Kind { couldNotStart, noMicrophone };
    SpeechRecorderFailure(Kind kind, const QString &detail = {});
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("SpeechRecorder"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class SpeechRecorder : public QObject {
    Q_OBJECT

public:
    using SourceFactory = std::function<std::unique_ptr<AudioCaptureSource>()>;

    explicit SpeechRecorder(SourceFactory sources, QObject *parent = nullptr);
    ~SpeechRecorder() override;

    // Tests drain faster and skip the tail.
    void setTimings(int drainMs, int stopTailMs);

    std::function<void(const SpeechSegmenter::Piece &)> onPiece;

    bool isRecording() const { return m_recording; }
    bool isStopping() const { return m_stopping; }
    qint64 samplesCaptured() const { return m_archive.samplesWritten(); }

    // Throws AudioRecorderError or SpeechRecorderFailure. With `cutPieces` off only the archive
    // is written (a whole-file recording).
    void start(const QString &archivePath, bool cutPieces = true);
    // The archive's path, complete; none when no recording ran.
    QCoro::Task<std::optional<QString>> stop();

private:
    void drain();

    SourceFactory m_sources;
    std::unique_ptr<AudioCaptureSource> m_source;
    AacFileWriter m_archive;
    std::optional<QString> m_archivePath;
    SpeechSegmenter m_segmenter;
    QTimer m_drain;
    int m_stopTailMs = 250;
    bool m_cutPieces = true;
    bool m_recording = false;
    bool m_stopping = false;
};

} // namespace bramblet
