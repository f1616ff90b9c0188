/*
 * Decodes one audio stream of a file and resamples it to a single run of mono floats. samples()
 * checks the file, opens demuxer, decoder and resampler in that order, as each is set up from the
 * one before, then feeds packets to the decoder and passes the frames it returns through
 * appendResampled(). After the last packet the decoder is flushed first and the resampler second,
 * because the decoder's last frames still have to pass through the resampler. Smart pointers
 * release the FFmpeg objects when an error is thrown.
 */
#include "voice/AudioConditioner.h"

#include "model/AvErrorText.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace bramblet {

namespace {

// FFmpeg's free functions take the address of the pointer and null it; here that is only the
// deleter's own copy, which unique_ptr no longer needs.
struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct ResamplerFreer {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// Converts whatever a decoder gives into 16 kHz mono floats appended to `out`.
void appendResampled(SwrContext *resampler, const AVFrame *frame, QVector<float> &out)
{
    // An upper bound that counts samples the resampler still holds from earlier frames; a null
    // frame asks for those alone.
    const int capacity = swr_get_out_samples(resampler, frame ? frame->nb_samples : 0);
    if (capacity <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + capacity);
    uint8_t *target = reinterpret_cast<uint8_t *>(out.data() + at);
    const int made =
        swr_convert(resampler, &target, capacity, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                    frame ? frame->nb_samples : 0);
    // Cuts the room back to what was really produced, so that the spare part does not turn into
    // silence between blocks.
    out.resize(at + std::max(made, 0));
    if (made < 0)
        throw AudioConditionerError(
            AudioConditionerError::Kind::conversionFailed,
            QStringLiteral("Could not convert the audio to the format whisper needs: %1").arg(avErrorText(made)));
}

} // namespace

AudioConditionerError::AudioConditionerError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

AudioConditioner::Result AudioConditioner::samples(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        throw AudioConditionerError(AudioConditionerError::Kind::fileMissing,
                                    QStringLiteral("The recording is missing: %1").arg(name));
    if (info.size() == 0)
        throw AudioConditionerError(AudioConditionerError::Kind::fileEmpty,
                                    QStringLiteral("The recording is empty: %1").arg(name));
    const auto unreadable = [&name](const QString &reason) {
        return AudioConditionerError(AudioConditionerError::Kind::unreadable,
                                     QStringLiteral("Could not read %1: %2").arg(name, reason));
    };

    AVFormatContext *rawFormat = nullptr;
    const QByteArray file = path.toUtf8();
    if (const int r = avformat_open_input(&rawFormat, file.constData(), nullptr, nullptr); r < 0)
        throw unreadable(avErrorText(r));
    // Wrapped only now, as avformat_open_input frees the context itself when it fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (const int r = avformat_find_stream_info(format.get(), nullptr); r < 0)
        throw unreadable(avErrorText(r));
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr)
        throw unreadable(QStringLiteral("it holds no audio"));
    AVStream *audio = format->streams[stream];
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw unreadable(QStringLiteral("its audio cannot be decoded"));

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *rawResampler = nullptr;
    if (swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(rawResampler) < 0) {
        // No smart pointer owns the resampler yet, so it is freed by hand before the throw.
        swr_free(&rawResampler);
        throw AudioConditionerError(AudioConditionerError::Kind::conversionFailed,
                                    QStringLiteral("Could not convert the audio to the format whisper needs: no "
                                                   "converter from %1 Hz / %2 ch to 16 kHz mono")
                                        .arg(decoder->sample_rate)
                                        .arg(decoder->ch_layout.nb_channels));
    }
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);

    Result result;
    qint64 sourceFrames = 0;
    // Only a size hint to save reallocations: a duration of 48000 ticks of 1/16000 s is 3 s, so
    // room for 48000 + 1024 samples. Without a known duration the list simply grows.
    if (audio->duration > 0)
        result.samples.reserve(qsizetype(double(audio->duration) * av_q2d(audio->time_base) * sampleRate) + 1024);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // One packet can give several frames or none, so this reads until the decoder wants more input
    // (EAGAIN) or has been emptied after the flush (EOF).
    const auto drain = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                throw unreadable(avErrorText(r));
            // Counted at the source rate, before resampling, for the duration below.
            sourceFrames += frame->nb_samples;
            appendResampled(resampler.get(), frame.get(), result.samples);
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int r = av_read_frame(format.get(), packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            throw unreadable(avErrorText(r));
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                av_packet_unref(packet.get());
                throw unreadable(avErrorText(sent));
            }
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    appendResampled(resampler.get(), nullptr, result.samples);

    // Taken from the decoded frames and before the padding: 22050 frames at 44100 Hz give 0.5 s,
    // while the roughly 8000 samples made from them are padded to 16000.
    result.duration = decoder->sample_rate > 0 ? double(sourceFrames) / decoder->sample_rate : 0;
    if (result.samples.size() < sampleRate)
        result.samples.resize(sampleRate, 0.0f);
    return result;
}

} // namespace bramblet
