#pragma once

// Where dictation audio comes from: something that, once started, gathers 16 kHz mono float
// samples and hands over everything gathered since the last call to take(). The recorder drains
// it every 50 ms on the GUI thread. The microphone is one such source (MicrophoneCapture); a file
// fed in steps is another, used where no microphone is wanted (tests, a replayed recording).

#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace bramblet {

class AudioCaptureSource {
public:
    virtual ~AudioCaptureSource() = default;
    // None when capture runs; otherwise the failure. `noInput` tells "no microphone" apart.
    struct StartFailure {
        bool noInput = false;
        QString message;
    };
    virtual std::optional<StartFailure> start() = 0;
    virtual void stop() = 0;
    virtual QVector<float> take() = 0;
};

// Plays a recording's samples out in fixed steps, one per take().
class FileCaptureSource : public AudioCaptureSource {
public:
    FileCaptureSource(QVector<float> samples, qsizetype step = 800);
    // Decodes any audio file the conditioner reads; an unreadable file fails at start.
    static std::unique_ptr<FileCaptureSource> fromFile(const QString &path, qsizetype step = 800);

    std::optional<StartFailure> start() override;
    void stop() override;
    QVector<float> take() override;

private:
    QVector<float> m_samples;
    qsizetype m_step;
    qsizetype m_position = 0;
    bool m_running = false;
    std::optional<QString> m_failure;
};

} // namespace bramblet
