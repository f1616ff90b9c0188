#pragma once

// Records the microphone for dictation, in one of two modes: a whole file, transcribed after the
// recording ends, or pieces cut at pauses and handed over while the person speaks (for the
// in-process engine), with the whole dictation kept as the archive either way. It tells whether a
// recording runs and for how long (refreshed every 0.1 s for the status bar), and names every
// recording "<UUID>.m4a" in the recordings folder. A stop leaves the service idle at once; the
// awaited result comes when the file is complete and, in piece mode, the last piece delivered.

#include "voice/RecordingFolder.h"
#include "voice/SpeechRecorder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class AudioRecorderService : public QObject {
    Q_OBJECT

public:
    AudioRecorderService(RecordingFolder folder, SpeechRecorder::SourceFactory sources, QObject *parent = nullptr);

    struct Stopped {
        QString path;
        double duration = 0; // seconds
    };

    const RecordingFolder &folder() const { return m_folder; }
    SpeechRecorder &speechRecorder() { return m_recorder; }
    bool isRecording() const { return m_mode != Mode::idle; }
    double recordingDuration() const { return m_duration; }
    std::optional<QString> currentRecordingName() const;

    // Throw AudioRecorderError, SpeechRecorderFailure, or a StorageError when the folder cannot be made.
    QString startRecording();
    QString startRecordingInPieces(std::function<void(const SpeechSegmenter::Piece &)> onPiece);
    // None when no recording of that mode runs; nothing changes then.
    QCoro::Task<std::optional<Stopped>> stopRecording();
    QCoro::Task<std::optional<Stopped>> stopRecordingInPieces();

signals:
    void recordingChanged();
    void durationChanged();

private:
    enum class Mode { idle, whole, pieces };
    QString start(Mode mode);
    QCoro::Task<std::optional<Stopped>> stop(Mode mode);

    RecordingFolder m_folder;
    SpeechRecorder m_recorder;
    Mode m_mode = Mode::idle;
    std::optional<QString> m_current;
    QElapsedTimer m_started;
    QTimer m_durationTimer;
    double m_duration = 0;
};

} // namespace bramblet
