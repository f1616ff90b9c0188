/*
 * Collects samples in m_pending and hands out the whole buffer once feed finds it due; a chunk is
 * never split. m_trailingSilence and m_heardSpeech describe that buffer and restart at each cut,
 * while m_pendingStart moves on so that all pieces share one stream clock. Call finish after the
 * last feed, and reset before feeding another stream.
 */
#include "voice/SpeechSegmenter.h"

#include <cmath>
#include <utility>

namespace bramblet {

SpeechSegmenter::SpeechSegmenter()
    : SpeechSegmenter(Settings{})
{}

SpeechSegmenter::SpeechSegmenter(Settings settings)
    : m_settings(settings)
{}

void SpeechSegmenter::reset()
{
    m_pending.clear();
    m_pendingStart = 0;
    m_trailingSilence = 0;
    m_heardSpeech = false;
    m_elapsed = 0;
}

QList<SpeechSegmenter::Piece> SpeechSegmenter::feed(const QVector<float> &chunk)
{
    QList<Piece> pieces;
    const qsizetype n = chunk.size();
    // An empty chunk would make the RMS 0/0, which is NaN and so would count as speech.
    if (n == 0)
        return pieces;
    m_elapsed += double(n) / m_settings.sampleRate;

    float sum = 0;
    for (const float s : chunk)
        sum += s * s;
    const float level = std::sqrt(sum / float(n));
    // A level equal to the floor counts as speech, and so does NaN.
    if (level < m_settings.silenceFloor) {
        m_trailingSilence += n;
    } else {
        m_trailingSilence = 0;
        m_heardSpeech = true;
    }
    m_pending += chunk;

    for (;;) {
        // With the default settings and blocks of 800 samples, 13 silent blocks (10400 / 16000 =
        // 0.65 s) cut a buffer of at least 4 s. The pass after a cut finds the buffer empty and
        // returns.
        const double duration = double(m_pending.size()) / m_settings.sampleRate;
        const double silence = double(m_trailingSilence) / m_settings.sampleRate;
        const bool due = duration >= m_settings.maxLength ||
            (duration >= m_settings.minLength && silence >= m_settings.silenceToCut);
        if (!due || m_pending.isEmpty())
            return pieces;
        const double start = m_pendingStart;
        if (m_heardSpeech)
            pieces.append(Piece{std::exchange(m_pending, {}), start, start + duration});
        else
            m_pending.clear();
        // Moves on for dropped silence too, so later pieces keep their true stream times.
        m_pendingStart = start + duration;
        m_trailingSilence = 0;
        m_heardSpeech = false;
    }
}

std::optional<SpeechSegmenter::Piece> SpeechSegmenter::finish()
{
    if (!m_pending.isEmpty() && m_heardSpeech) {
        const double duration = double(m_pending.size()) / m_settings.sampleRate;
        Piece piece{std::exchange(m_pending, {}), m_pendingStart, m_pendingStart + duration};
        m_pendingStart = piece.end;
        m_trailingSilence = 0;
        m_heardSpeech = false;
        return piece;
    }
    m_pending.clear();
    return std::nullopt;
}

} // namespace bramblet
