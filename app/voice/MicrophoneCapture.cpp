/*
 * Opens the default audio input and turns what it delivers into 16 kHz mono floats, pulled in
 * blocks by the caller. start() settles the format and, when the device cannot give the wanted
 * one, sets up a resampler; take() then reads, cuts to whole frames and either copies or converts.
 * A null resampler is the sign that the bytes already have the wanted form, so both methods must
 * agree on it. stop() drops whatever was not yet taken, so the last take() has to come before it.
 */
#include "voice/MicrophoneCapture.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace bramblet {

namespace {

// These are the packed sample formats, with channels interleaved, which is why take() can pass a
// single input pointer. AV_SAMPLE_FMT_NONE makes start() give up.
AVSampleFormat avSampleFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

} // namespace

MicrophoneCapture::MicrophoneCapture() = default;

MicrophoneCapture::~MicrophoneCapture()
{
    stop();
}

bool MicrophoneCapture::hasInput()
{
    return !QMediaDevices::audioInputs().isEmpty();
}

std::optional<AudioCaptureSource::StartFailure> MicrophoneCapture::start()
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return StartFailure{true, {}};
    QAudioFormat wanted;
    wanted.setSampleRate(16000);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    m_format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    if (m_format.sampleRate() <= 0 || m_format.channelCount() <= 0 ||
        avSampleFormat(m_format.sampleFormat()) == AV_SAMPLE_FMT_NONE)
        return StartFailure{true, {}};
    if (m_format != wanted) {
        AVChannelLayout in;
        av_channel_layout_default(&in, m_format.channelCount());
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, 16000, &in,
                                avSampleFormat(m_format.sampleFormat()), m_format.sampleRate(), 0, nullptr) < 0 ||
            swr_init(m_resampler) < 0) {
            swr_free(&m_resampler);
            return StartFailure{true, {}};
        }
    }
    m_source = std::make_unique<QAudioSource>(device, m_format);
    // About 100 ms a fragment: the server hands audio over as it comes, not a second at a time,
    // so the first and the last words of a dictation are in the recording.
    m_source->setBufferSize(m_format.bytesForDuration(100000));
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        // The message is built first, because stop() destroys m_source and its error with it.
        const QString message =
            QStringLiteral("the audio input could not be opened (error %1)").arg(int(m_source->error()));
        stop();
        return StartFailure{false, message};
    }
    return std::nullopt;
}

void MicrophoneCapture::stop()
{
    if (m_source)
        m_source->stop();
    m_source.reset();
    m_device = nullptr;
    m_pending.clear();
    swr_free(&m_resampler);
}

QVector<float> MicrophoneCapture::take()
{
    if (!m_device)
        return {};
    m_pending += m_device->readAll();
    const int frameBytes = m_format.bytesPerFrame();
    if (m_pending.isEmpty() || frameBytes <= 0)
        return {};
    // Whole frames only; a part frame waits for the rest, so channels never slip.
    const int frames = int(m_pending.size() / frameBytes);
    // With 16-bit stereo a frame is 4 bytes: 4803 pending bytes give 1200 frames, 4800 bytes go on
    // and 3 stay.
    const QByteArray bytes = m_pending.left(qsizetype(frames) * frameBytes);
    m_pending.remove(0, bytes.size());
    if (frames == 0)
        return {};
    if (!m_resampler) {
        QVector<float> samples(frames);
        // Without a resampler a frame is one float, so the bytes need no conversion.
        std::memcpy(samples.data(), bytes.constData(), size_t(frames) * sizeof(float));
        return samples;
    }
    // An upper bound that counts samples the resampler still holds; the vector is cut to the real
    // number afterwards.
    QVector<float> samples(swr_get_out_samples(m_resampler, frames));
    uint8_t *out = reinterpret_cast<uint8_t *>(samples.data());
    const uint8_t *in = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int made = swr_convert(m_resampler, &out, int(samples.size()), &in, frames);
    // A negative result is an error and yields an empty block.
    samples.resize(std::max(made, 0));
    return samples;
}

} // namespace bramblet
