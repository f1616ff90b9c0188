/*
 * Replays a decoded recording as if it were captured live: start() rewinds to the beginning and
 * each take() hands out the next step until stop() or the end, while a decoding error from
 * fromFile() is kept and reported by start().
 */
#include "voice/AudioCaptureSource.h"

#include "voice/AudioConditioner.h"

namespace bramblet {

FileCaptureSource::FileCaptureSource(QVector<float> samples, qsizetype step)
    : m_samples(std::move(samples))
    , m_step(std::max<qsizetype>(step, 1))
{}

std::unique_ptr<FileCaptureSource> FileCaptureSource::fromFile(const QString &path, qsizetype step)
{
    try {
        return std::make_unique<FileCaptureSource>(AudioConditioner::samples(path).samples, step);
    } catch (const std::exception &e) {
        auto source = std::make_unique<FileCaptureSource>(QVector<float>{}, step);
        source->m_failure = errorDescription(e);
        return source;
    }
}

std::optional<AudioCaptureSource::StartFailure> FileCaptureSource::start()
{
    if (m_failure)
        return StartFailure{false, *m_failure};
    m_position = 0;
    m_running = true;
    return std::nullopt;
}

void FileCaptureSource::stop()
{
    m_running = false;
}

QVector<float> FileCaptureSource::take()
{
    if (!m_running || m_position >= m_samples.size())
        return {};
    // mid() stops at the end: 2000 samples in steps of 800 give 800, 800, 400, then nothing.
    const QVector<float> chunk = m_samples.mid(m_position, m_step);
    m_position += chunk.size();
    return chunk;
}

} // namespace bramblet
