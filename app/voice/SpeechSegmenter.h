#pragma once

// Cuts a stream of 16 kHz mono float samples into pieces at pauses, so that each piece can be
// transcribed while the person is still speaking. A chunk is silent when its RMS is below the
// floor; a piece is cut once it is long enough and a long enough pause follows, or hard at the
// maximum length; stretches in which nobody spoke are dropped. Time is counted in samples: no
// clock, no thread. The live recorder feeds one chunk per 50 ms drain; a whole file is fed in
// blocks of 800 samples.

#include <QList>
#include <QVector>

#include <optional>

namespace bramblet {

class SpeechSegmenter {
public:
    struct Settings {
        double sampleRate = 16000;
        double maxLength = 24;      // seconds: cut even while the person speaks
        double minLength = 4;       // seconds: a pause cuts only a piece this long
        double silenceToCut = 0.65; // seconds of trailing silence that cut
        float silenceFloor = 0.01f; // RMS below this is silence
    };

    struct Piece {
        QVector<float> samples;
        double start = 0; // seconds of stream time
        double end = 0;
        bool operator==(const Piece &) const = default;
    };

    SpeechSegmenter();
    explicit SpeechSegmenter(Settings settings);

    // The pieces this chunk completed, in stream order.
    QList<Piece> feed(const QVector<float> &chunk);
    // The last piece, when speech is pending.
    std::optional<Piece> finish();
    void reset();

    double elapsed() const { return m_elapsed; }
    const Settings &settings() const { return m_settings; }

private:
    Settings m_settings;
    QVector<float> m_pending;
    double m_pendingStart = 0;
    qint64 m_trailingSilence = 0; // samples
    bool m_heardSpeech = false;
    double m_elapsed = 0;
};

} // namespace bramblet
