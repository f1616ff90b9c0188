/*
 * Wraps the recorder with the state that listeners read: mode, current path and elapsed time. Both
 * start calls go through start() and both stop calls through stop(), which acts only when its mode
 * is the one running. The state changes after the recorder has started, but before its stop is
 * awaited, so a failed start leaves the service idle and a stop is visible at once.
 */
#include "voice/AudioRecorderService.h"

#include "config/FileOps.h"
#include "model/Log.h"

#include <QFileInfo>

namespace bramblet {

AudioRecorderService::AudioRecorderService(RecordingFolder folder, SpeechRecorder::SourceFactory sources,
                                           QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_recorder(std::move(sources))
{
    m_durationTimer.setInterval(100);
    // Reads the elapsed clock instead of adding up ticks, so late ticks do not make the duration
    // drift.
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        m_duration = double(m_started.elapsed()) / 1000.0;
        emit durationChanged();
    });
}

std::optional<QString> AudioRecorderService::currentRecordingName() const
{
    if (!m_current)
        return std::nullopt;
    return QFileInfo(*m_current).fileName();
}

QString AudioRecorderService::startRecording()
{
    log(u"AudioRecorder", u"Preparing to record...");
    return start(Mode::whole);
}

QString AudioRecorderService::startRecordingInPieces(std::function<void(const SpeechSegmenter::Piece &)> onPiece)
{
    // start() checks this too, but the check has to come before onPiece is replaced, or a refused
    // call would take the pieces away from the running recording.
    if (isRecording())
        throw AudioRecorderError();
    m_recorder.onPiece = std::move(onPiece);
    return start(Mode::pieces);
}

QString AudioRecorderService::start(Mode mode)
{
    if (isRecording())
        throw AudioRecorderError();
    fileops::makeFolder(m_folder.path());
    const QString path = m_folder.newRecordingPath();
    m_recorder.start(path, mode == Mode::pieces);
    m_current = path;
    m_mode = mode;
    m_started.start();
    m_duration = 0;
    m_durationTimer.start();
    emit recordingChanged();
    emit durationChanged();
    log(u"AudioRecorder",
        QStringLiteral("%1: %2").arg(mode == Mode::pieces ? QStringLiteral("Recording in pieces started")
                                                          : QStringLiteral("Recording started"),
                                     QFileInfo(path).fileName()));
    return path;
}

QCoro::Task<std::optional<AudioRecorderService::Stopped>> AudioRecorderService::stopRecording()
{
    return stop(Mode::whole);
}

QCoro::Task<std::optional<AudioRecorderService::Stopped>> AudioRecorderService::stopRecordingInPieces()
{
    return stop(Mode::pieces);
}

QCoro::Task<std::optional<AudioRecorderService::Stopped>> AudioRecorderService::stop(Mode mode)
{
    if (m_mode != mode || !m_current)
        co_return std::nullopt;
    // Measured before the wait, so the time spent finishing the file does not count.
    const double duration = double(m_started.elapsed()) / 1000.0;
    // Emptied together with the read, so a second stop during the wait finds no recording and
    // returns none.
    const QString path = *std::exchange(m_current, std::nullopt);
    m_durationTimer.stop();
    m_mode = Mode::idle;
    m_duration = 0;
    emit recordingChanged();
    emit durationChanged();
    log(u"AudioRecorder",
        QStringLiteral("%1: %2, duration: %3s")
            .arg(mode == Mode::pieces ? QStringLiteral("Recording in pieces stopped")
                                      : QStringLiteral("Recording stopped"),
                 QFileInfo(path).fileName(), QString::number(duration, 'f', 1)));
    co_await m_recorder.stop();
    if (mode == Mode::pieces)
        m_recorder.onPiece = nullptr;
    co_return Stopped{path, duration};
}

} // namespace bramblet
