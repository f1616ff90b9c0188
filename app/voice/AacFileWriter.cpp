/*
 * Encodes 16 kHz mono floats to AAC in an MP4-family container as they arrive, and writes WAV
 * files in one go. open() builds a State that owns the FFmpeg objects and installs it only when
 * every step succeeded. write() queues samples there and cuts full encoder frames from the queue;
 * encodeFrame() stamps and sends each, and drainPackets() moves the resulting packets to the
 * muxer. finish() has to come last: it sends the short remainder, flushes the encoder, writes the
 * trailer and drops the State.
 */
#include "voice/AacFileWriter.h"

#include "model/AvErrorText.h"

#include <QSaveFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bramblet {

struct AacFileWriter::State {
    AVFormatContext *format = nullptr;
    AVCodecContext *encoder = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    QVector<float> pending; // fewer samples than one encoder frame
    qint64 nextPts = 0;
    qint64 written = 0;
    bool headerWritten = false;

    // Also runs for a State that open() gave up halfway, so format may still be null and pb not
    // yet opened. The file handle has to be closed before the format context that holds it.
    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool drainPackets()
    {
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            // Packets are stamped in encoder ticks of 1/16000 s, but the muxer may choose another
            // time base for the stream when the header is written.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    }

    bool encodeFrame(const float *samples, int count)
    {
        // The encoder may still hold a reference to the buffer of the previous frame, so
        // overwriting it needs a private copy first.
        if (av_frame_make_writable(frame) < 0)
            return false;
        frame->nb_samples = count;
        std::memcpy(frame->data[0], samples, size_t(count) * sizeof(float));
        frame->pts = nextPts;
        nextPts += count;
        if (avcodec_send_frame(encoder, frame) < 0)
            return false;
        return drainPackets();
    }
};

AacFileWriter::AacFileWriter() = default;

AacFileWriter::~AacFileWriter()
{
    finish();
}

bool AacFileWriter::isOpen() const
{
    return m_state != nullptr;
}

qint64 AacFileWriter::samplesWritten() const
{
    return m_state ? m_state->written : 0;
}

std::optional<QString> AacFileWriter::open(const QString &path)
{
    finish();
    // The encoder's own chatter ("Qavg: ...") is no diagnostic of ours.
    av_log_set_level(AV_LOG_ERROR);
    auto state = std::make_unique<State>();
    const QByteArray file = path.toUtf8();
    if (const int r = avformat_alloc_output_context2(&state->format, nullptr, "ipod", file.constData()); r < 0)
        return avErrorText(r);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return QStringLiteral("no AAC encoder");
    state->stream = avformat_new_stream(state->format, nullptr);
    state->encoder = avcodec_alloc_context3(codec);
    if (!state->stream || !state->encoder)
        return QStringLiteral("out of memory");
    state->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    state->encoder->sample_rate = 16000;
    state->encoder->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    state->encoder->bit_rate = 48000;
    state->encoder->time_base = AVRational{1, 16000};
    // The flag has to be set before avcodec_open2, which then puts the codec's setup data in the
    // context; the parameters copied below carry it into the container's header.
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER)
        state->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(state->encoder, codec, nullptr); r < 0)
        return avErrorText(r);
    avcodec_parameters_from_context(state->stream->codecpar, state->encoder);
    state->stream->time_base = state->encoder->time_base;
    if (const int r = avio_open(&state->format->pb, file.constData(), AVIO_FLAG_WRITE); r < 0)
        return avErrorText(r);
    if (const int r = avformat_write_header(state->format, nullptr); r < 0)
        return avErrorText(r);
    state->headerWritten = true;
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    state->frame->format = AV_SAMPLE_FMT_FLTP;
    state->frame->sample_rate = 16000;
    state->frame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    state->frame->nb_samples = state->encoder->frame_size;
    if (av_frame_get_buffer(state->frame, 0) < 0)
        return QStringLiteral("out of memory");
    m_state = std::move(state);
    return std::nullopt;
}

bool AacFileWriter::write(const QVector<float> &samples)
{
    if (!m_state)
        return false;
    State &s = *m_state;
    s.pending += samples;
    const int frameSize = s.encoder->frame_size;
    qsizetype used = 0;
    bool ok = true;
    // With 800 samples per call and a frame size of 1024, the first call encodes nothing, the
    // second encodes one frame and keeps 576, the third encodes another and keeps 352.
    while (s.pending.size() - used >= frameSize) {
        ok = s.encodeFrame(s.pending.constData() + used, frameSize) && ok;
        used += frameSize;
    }
    s.pending.remove(0, used);
    s.written += samples.size();
    return ok;
}

void AacFileWriter::finish()
{
    if (!m_state)
        return;
    State &s = *m_state;
    if (!s.pending.isEmpty())
        s.encodeFrame(s.pending.constData(), int(s.pending.size()));
    // A null frame tells the encoder that no more input comes, so the drain below gets the packets
    // it held back; the trailer must follow them.
    avcodec_send_frame(s.encoder, nullptr);
    s.drainPackets();
    if (s.headerWritten)
        av_write_trailer(s.format);
    m_state.reset();
}

std::optional<QString> writeWav16(const QString &path, const QVector<float> &samples, int sampleRate)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const auto u32 = [](quint32 v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        return QByteArray(b, 4);
    };
    const auto u16 = [](quint16 v) {
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        return QByteArray(b, 2);
    };
    // Two bytes per sample: 16000 samples give 32000 data bytes and a RIFF size of 32036, the 36
    // being the header bytes after that size field.
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray header = "RIFF" + u32(36 + dataBytes) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
        u32(quint32(sampleRate)) + u32(quint32(sampleRate) * 2) + u16(2) + u16(16) + "data" + u32(dataBytes);
    QByteArray data(qsizetype(dataBytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // Clamping keeps louder samples from wrapping round in 16 bits. 0.5 becomes 16383.5,
        // rounds to 16384 (0x4000) and is stored as 00 then 40.
        const float clamped = std::clamp(samples[i], -1.0f, 1.0f);
        const qint16 v = qint16(std::lround(clamped * 32767.0f));
        data[2 * i] = char(quint16(v) & 0xff);
        data[2 * i + 1] = char((quint16(v) >> 8) & 0xff);
    }
    file.write(header);
    file.write(data);
    // A failed write above makes commit() fail too, so the check here covers both.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace bramblet
