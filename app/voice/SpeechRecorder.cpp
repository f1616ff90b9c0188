/*
 * Pulls audio from a capture source on a timer and feeds the archive file and, when asked, the
 * segmenter. start() sets the recording state only once the source and the archive are both open,
 * so a throw leaves the recorder idle. stop() is a coroutine: source and timer keep running
 * through the tail, so isRecording() is already false while samples still arrive. A new start() is
 * refused until stop() has finished.
 */
#include "voice/SpeechRecorder.h"

#include "voice/AudioCaptureSource.h"

#include <QFile>
#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace bramblet {

AudioRecorderError::AudioRecorderError()
    : Error(QStringLiteral("Already recording"))
{}

SpeechRecorderFailure::SpeechRecorderFailure(Kind kind, const QString &detail)
    : Error(kind == Kind::noMicrophone
                ? QStringLiteral("The recording could not start: this computer has no microphone input.")
                : QStringLiteral("The recording could not start: ") + detail)
    , m_kind(kind)
{}

SpeechRecorder::SpeechRecorder(SourceFactory sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
    m_drain.setInterval(50);
    connect(&m_drain, &QTimer::timeout, this, &SpeechRecorder::drain);
}

// A stop() still in its tail sees through its QPointer that the object is gone; the archive is
// closed here instead, and no last piece is handed over.
SpeechRecorder::~SpeechRecorder()
{
    if (m_source)
        m_source->stop();
    m_archive.finish();
}

void SpeechRecorder::setTimings(int drainMs, int stopTailMs)
{
    m_drain.setInterval(drainMs);
    m_stopTailMs = stopTailMs;
}

void SpeechRecorder::start(const QString &archivePath, bool cutPieces)
{
    if (m_recording || m_stopping)
        throw AudioRecorderError();
    std::unique_ptr<AudioCaptureSource> source = m_sources ? m_sources() : nullptr;
    if (!source)
        throw SpeechRecorderFailure(SpeechRecorderFailure::Kind::noMicrophone);
    if (const auto failure = source->start()) {
        if (failure->noInput)
            throw SpeechRecorderFailure(SpeechRecorderFailure::Kind::noMicrophone);
        throw SpeechRecorderFailure(SpeechRecorderFailure::Kind::couldNotStart, failure->message);
    }
    if (const auto failure = m_archive.open(archivePath)) {
        // The source is already running, so it is stopped, and any file the failed open left
        // behind is removed.
        source->stop();
        QFile::remove(archivePath);
        throw SpeechRecorderFailure(SpeechRecorderFailure::Kind::couldNotStart, *failure);
    }
    m_source = std::move(source);
    m_archivePath = archivePath;
    m_segmenter.reset();
    m_cutPieces = cutPieces;
    m_recording = true;
    m_drain.start();
}

void SpeechRecorder::drain()
{
    if (!m_source)
        return;
    const QVector<float> samples = m_source->take();
    if (samples.isEmpty())
        return;
    m_archive.write(samples);
    if (!m_cutPieces)
        return;
    for (const SpeechSegmenter::Piece &piece : m_segmenter.feed(samples)) {
        if (onPiece)
            onPiece(piece);
    }
}

QCoro::Task<std::optional<QString>> SpeechRecorder::stop()
{
    if (!m_recording || m_stopping)
        co_return std::nullopt;
    m_recording = false;
    m_stopping = true;
    QPointer<SpeechRecorder> self(this);
    if (m_stopTailMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_stopTailMs));
    // The recorder may have been destroyed during the sleep; no member may be touched before this
    // check.
    if (!self)
        co_return std::nullopt;
    m_drain.stop();
    // Takes what arrived since the last tick, and has to come before the source stops, which may
    // discard samples not yet taken.
    drain();
    if (m_source)
        m_source->stop();
    m_source.reset();
    if (m_cutPieces) {
        if (const auto last = m_segmenter.finish(); last && onPiece)
            onPiece(*last);
    }
    m_archive.finish();
    const std::optional<QString> path = std::exchange(m_archivePath, std::nullopt);
    m_stopping = false;
    co_return path;
}

} // namespace bramblet
