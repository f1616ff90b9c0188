/*
 * Decodes a raw H.264 byte stream into images with FFmpeg. feed() passes the bytes through the
 * parser, which cuts them into whole units; each unit goes to the decoder, and the pictures that
 * come out are converted and appended in order. flush() pushes out what the parser and the decoder
 * still hold and must be the last call. All of it works on one Codec, whose packet and frame are
 * reused from picture to picture.
 */
#include "devices/AndroidVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace bramblet {

struct AndroidVideoDecoder::Codec {
    const AVCodec *codec = nullptr;
    AVCodecParserContext *parser = nullptr;
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *scaler = nullptr;
    QSize size;

    // A constructor that gave up early leaves null members. The FFmpeg free calls here accept
    // null, so a partly built state can be torn down too.
    ~Codec()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        if (parser)
            av_parser_close(parser);
    }

    AndroidVideoFrame convert()
    {
        const int width = frame->width;
        const int height = frame->height;
        // The cached context is reused while size and format stay the same and replaced when they
        // change. Source and target sizes are equal, so this only converts the pixel format.
        scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        AndroidVideoFrame result;
        result.isKeyFrame = frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I;
        if (!scaler)
            return result;
        // The scaler's vector code may write a little past a line and past the picture's end:
        // the buffer gets aligned lines and room to spare.
        const int stride = FFALIGN(width * 4, 64);
        auto *pixels = static_cast<uint8_t *>(av_malloc(size_t(stride) * size_t(height) + 256));
        if (!pixels)
            return result;
        uint8_t *planes[4] = {pixels, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        // The image takes over the buffer and frees it when its last copy goes, so the picture
        // stays valid after the frame is reused.
        QImage image(
            pixels, width, height, stride, QImage::Format_RGB32, [](void *data) { av_free(data); }, pixels);
        size = QSize(width, height);
        result.image = std::move(image);
        return result;
    }

    // One packet may yield no picture or several, so this reads until the decoder has none left.
    // Pictures that failed to convert have a null image and are left out.
    void receive(QList<AndroidVideoFrame> &out)
    {
        while (avcodec_receive_frame(context, frame) == 0) {
            AndroidVideoFrame converted = convert();
            if (!converted.image.isNull())
                out.append(std::move(converted));
            av_frame_unref(frame);
        }
    }

    void decode(QList<AndroidVideoFrame> &out)
    {
        if (avcodec_send_packet(context, packet) == 0)
            receive(out);
    }
};

AndroidVideoDecoder::AndroidVideoDecoder()
    : m_codec(std::make_unique<Codec>())
{
    Codec &c = *m_codec;
    c.codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!c.codec)
        return;
    c.parser = av_parser_init(AV_CODEC_ID_H264);
    c.context = avcodec_alloc_context3(c.codec);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.parser || !c.context || !c.packet || !c.frame)
        return;
    // A live screen: every picture as soon as it is complete, none held back for reordering.
    c.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Decoding with several frame threads would hold pictures back.
    c.context->thread_count = 1;
    // Freeing also sets the pointer to null, and that is what makes isValid() return false.
    if (avcodec_open2(c.context, c.codec, nullptr) < 0)
        avcodec_free_context(&c.context);
}

AndroidVideoDecoder::~AndroidVideoDecoder() = default;

bool AndroidVideoDecoder::isValid() const
{
    return m_codec->context && m_codec->parser && m_codec->packet && m_codec->frame;
}

QList<AndroidVideoFrame> AndroidVideoDecoder::feed(const char *data, qsizetype size)
{
    QList<AndroidVideoFrame> out;
    if (!isValid())
        return out;
    Codec &c = *m_codec;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    while (size > 0) {
        uint8_t *unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(c.parser, c.context, &unit, &unitSize, bytes, int(size), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        bytes += used;
        size -= used;
        // No unit yet means the parser has kept the bytes and completes them with those of a later
        // feed().
        if (unitSize > 0) {
            // The packet only borrows the parser's bytes, so it is decoded before the next parse
            // call can replace them.
            c.packet->data = unit;
            c.packet->size = unitSize;
            c.decode(out);
        }
    }
    return out;
}

QList<AndroidVideoFrame> AndroidVideoDecoder::flush()
{
    QList<AndroidVideoFrame> out;
    if (!isValid())
        return out;
    Codec &c = *m_codec;
    uint8_t *unit = nullptr;
    int unitSize = 0;
    // The parser sees the end of a unit by the start of the next, so the last one is still inside.
    // Empty input makes it come out.
    av_parser_parse2(c.parser, c.context, &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (unitSize > 0) {
        c.packet->data = unit;
        c.packet->size = unitSize;
        c.decode(out);
    }
    // A null packet tells the decoder to give up its remaining pictures. It takes no further
    // packets after that, so the parser's last unit has to go in first.
    if (avcodec_send_packet(c.context, nullptr) == 0)
        c.receive(out);
    return out;
}

QSize AndroidVideoDecoder::videoSize() const
{
    return m_codec->size;
}

} // namespace bramblet
