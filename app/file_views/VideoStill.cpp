/*
 * Turns one moment of a video into a QImage. VideoStill::read drives a StillDecoder through a
 * fixed order: open the file, work out a target time, seek near it, decode up to it, convert the
 * picture and give it its shape on screen. The steps share the decoder's FFmpeg objects: nextFrame
 * leaves its result in `frame`, which convert and oriented then both read. A step that fails ends
 * the call with a null image, and the decoder's destructor frees whatever had been set up by then.
 */
#include "file_views/VideoStill.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <optional>

namespace bramblet {

namespace {

// Packets read before giving up on finding a picture.
constexpr int kMaximumPackets = 2000;

// Owns its FFmpeg objects through raw pointers, so it must not be copied: two copies would free
// the same objects. The other methods rely on open having returned true.
struct StillDecoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *scaler = nullptr;
    int stream = -1;

    // Each of these calls accepts a null object, so a decoder that failed halfway through open is
    // freed the same way as a complete one.
    ~StillDecoder()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString &path)
    {
        if (packet == nullptr || frame == nullptr)
            return false;
        if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec *decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr)
            return false;
        // A cover picture attached to an audio file is no video frame to show here.
        if (format->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            return false;
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            return false;
        codec->thread_count = 1;
        return avcodec_open2(codec, decoder, nullptr) == 0;
    }

    // The time asked for, held to the first half of the video, in the stream's time base; none for
    // the first frame.
    std::optional<int64_t> target(double seconds) const
    {
        // A 10 s video asked for second 30 gives second 5. With an unknown duration the time stays
        // as asked.
        if (format->duration > 0)
            seconds = std::min(seconds, double(format->duration) / AV_TIME_BASE / 2);
        // Written as a negation so that NaN, like zero and negative times, means the first frame.
        if (!(seconds > 0))
            return std::nullopt;
        return av_rescale_q(int64_t(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, format->streams[stream]->time_base);
    }

    void seek(int64_t to)
    {
        // Lands on a key frame at or before the target, from which the frames up to it can be
        // decoded. The flush drops what the decoder held from the old position. After a failed
        // seek nextFrame simply reads forward from where the file stands.
        if (av_seek_frame(format, stream, to, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(codec);
    }

    // The next decoded frame at or after `from` (in the stream's time base); false when none comes.
    bool nextFrame(int64_t from)
    {
        // Packets of other streams, such as sound, count towards the limit too.
        for (int packets = 0; packets < kMaximumPackets; ++packets) {
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // The end: what the decoder still holds.
                avcodec_send_packet(codec, nullptr);
                return avcodec_receive_frame(codec, frame) == 0;
            }
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) {
                av_packet_unref(packet);
                while (avcodec_receive_frame(codec, frame) == 0) {
                    const int64_t at = frame->best_effort_timestamp;
                    // A frame without a timestamp cannot be compared with `from`, so it is taken
                    // as it is.
                    if (at == AV_NOPTS_VALUE || at >= from)
                        return true;
                    av_frame_unref(frame);
                }
                continue;
            }
            av_packet_unref(packet);
        }
        return false;
    }

    QImage convert()
    {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0)
            return {};
        // Source and target have the same size: only the pixel format changes here, resizing comes
        // later in read.
        scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return {};
        // Aligned lines with room to spare: the scaler's vector code may write past a line's end.
        const int stride = FFALIGN(width * 4, 64);
        auto *pixels = static_cast<uint8_t *>(av_malloc(size_t(stride) * size_t(height) + 256));
        if (pixels == nullptr)
            return {};
        // BGRA is a packed format, so only the first plane is used. A width of 100 needs 400 bytes
        // a line and gets a stride of 448.
        uint8_t *planes[4] = {pixels, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        // The image uses the buffer without copying it; the cleanup function frees it when the
        // last QImage sharing it is gone.
        QImage image(
            pixels, width, height, stride, QImage::Format_RGB32, [](void *data) { av_free(data); }, pixels);
        return image;
    }

    // The frame's shape on screen: pixels that are not square, and the rotation the file records.
    QImage oriented(QImage image) const
    {
        const AVStream *video = format->streams[stream];
        const AVRational aspect = av_guess_sample_aspect_ratio(format, const_cast<AVStream *>(video), frame);
        // Done before the rotation, because the ratio describes the pixels as stored. A 720x576
        // frame with a ratio of 16:15 becomes 768 wide.
        if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
            const int width = int(std::lround(image.width() * double(aspect.num) / aspect.den));
            image = image.scaled(std::max(1, width), image.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        size_t size = 0;
        const uint8_t *matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix != nullptr && size >= 9 * sizeof(int32_t)) {
            const double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
            // FFmpeg counts the angle counterclockwise and QTransform turns an image clockwise,
            // hence the minus: -90 gives one quarter, a clockwise turn by 90 degrees.
            const int quarter = int(std::lround(-angle / 90.0)) % 4;
            if (quarter != 0)
                image = image.transformed(QTransform().rotate(90.0 * quarter));
        }
        return image;
    }
};

} // namespace

QImage VideoStill::read(const QString &path, int side, double seconds)
{
    StillDecoder decoder;
    if (!decoder.open(path))
        return {};
    const std::optional<int64_t> at = decoder.target(seconds);
    if (at)
        decoder.seek(*at);
    // The lowest value lets the first decoded frame pass when there is no target.
    const int64_t from = at.value_or(INT64_MIN);
    if (!decoder.nextFrame(from))
        return {};
    QImage image = decoder.oriented(decoder.convert());
    if (image.isNull() || side <= 0)
        return image;
    // Only shrinks: 1920x1080 with a side of 256 becomes about 455x256, while 1920x200 stays as it
    // is because its height is already below the side.
    if (image.width() > side && image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

} // namespace bramblet
