#pragma once

// The default microphone through Qt Multimedia (PulseAudio, or PipeWire's pulse server), as
// 16 kHz mono floats. The device is asked for that format; when it offers another, libswresample
// converts, with one resampler for the whole recording so its state runs on from one block to
// the next. Bytes are read on the GUI thread at each take(); Qt's own audio thread buffers them
// between. There is no microphone permission on Linux: no input device is "no microphone".

#include "voice/AudioCaptureSource.h"

#include <QAudioFormat>

#include <memory>

class QAudioSource;
class QIODevice;
struct SwrContext;

namespace bramblet {

class MicrophoneCapture : public AudioCaptureSource {
public:
    MicrophoneCapture();
    ~MicrophoneCapture() override;

    static bool hasInput();

    std::optional<StartFailure> start() override;
    void stop() override;
    QVector<float> take() override;

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
    QAudioFormat m_format;
    QByteArray m_pending; // a part frame from the last read
    SwrContext *m_resampler = nullptr;
};

} // namespace bramblet
