/*
 * Records a widget into an HEVC movie. A timer calls captureFrame(), which grabs the widget, fits
 * the picture to the size fixed at the start and puts it with its time in a bounded queue. The
 * encoder's own thread takes frames from that queue, converts them to YUV and writes the packets.
 * Stopping takes a last frame, lets the thread empty the queue, flushes the codec and writes the
 * trailer, either while the caller waits (stop) or on a second thread (stopInBackground).
 */
#include "browser/WindowCapture.h"

#include "model/AvErrorText.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace bramblet {

// The movie: codec, muxer and the thread that feeds them. Frames carry their time in
// milliseconds since the first.
struct WindowCapture::Encoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwsContext *scale = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int width = 0;
    int height = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::deque<std::pair<QImage, qint64>> queue;
    bool finishing = false;
    int dropped = 0;
    int frames = 0;
    qint64 lastMs = -1;
    QString error;
    std::thread thread;

    // Also frees what a half-done open() made: each free accepts null, and a thread exists only if
    // open() succeeded. Ending here without finish() leaves the movie without its trailer.
    ~Encoder()
    {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                finishing = true;
            }
            wake.notify_all();
            thread.join();
        }
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            // The file must be closed before the context that holds its handle is freed.
            if (!(format->oformat->flags & AVFMT_NOFILE) && format->pb) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    std::optional<QString> open(const QString &path, int w, int h)
    {
        width = w;
        height = h;
        const QByteArray file = path.toUtf8();
        int code = avformat_alloc_output_context2(&format, nullptr, "mov", file.constData());
        if (code < 0 || !format) {
            return QStringLiteral("The movie file could not be made: ") + avErrorText(code);
        }
        const AVCodec *hevc = avcodec_find_encoder_by_name("libx265");
        if (!hevc) {
            hevc = avcodec_find_encoder(AV_CODEC_ID_HEVC);
        }
        if (!hevc) {
            return QStringLiteral("This system has no HEVC encoder.");
        }
        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(hevc);
        if (!stream || !codec) {
            return QStringLiteral("The video writer refused its input.");
        }
        codec->width = w;
        codec->height = h;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is a millisecond, so the times given to push() serve directly as pts. Frames
        // may be unevenly spaced; the rate below is only a hint.
        codec->time_base = AVRational{1, 1000};
        codec->framerate = AVRational{framesPerSecond, 1};
        // Four bits per pixel each second: 1920 by 1080 gives 8294400 bit/s. The cast keeps the
        // product from overflowing an int.
        codec->bit_rate = qint64(w) * h * 4;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->codec_tag = MKTAG('h', 'v', 'c', '1');
        // Must be set before the codec opens: the muxer wants the parameter sets in its header,
        // and opening then puts them in extradata, which avcodec_parameters_from_context() hands
        // to the stream.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // The results of both calls go unread, so an HEVC encoder that lacks these options can
        // still start.
        av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
        av_opt_set(codec->priv_data, "x265-params", "log-level=error", 0);
        code = avcodec_open2(codec, hevc, nullptr);
        if (code < 0) {
            return QStringLiteral("The video writer did not start: ") + avErrorText(code);
        }
        avcodec_parameters_from_context(stream->codecpar, codec);
        stream->time_base = codec->time_base;
        code = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE);
        if (code < 0) {
            return QStringLiteral("The movie file could not be made: ") + avErrorText(code);
        }
        code = avformat_write_header(format, nullptr);
        if (code < 0) {
            return QStringLiteral("The video writer did not start: ") + avErrorText(code);
        }
        scale =
            sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!scale || !frame || !packet) {
            return QStringLiteral("The video writer did not start.");
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(frame, 0) < 0) {
            return QStringLiteral("The video writer did not start.");
        }
        // Comes last, so a failed open() never leaves a thread running on half-made state.
        thread = std::thread([this] { run(); });
        return std::nullopt;
    }

    // False when the frame was dropped.
    bool push(QImage image, qint64 ms)
    {
        std::lock_guard lock(mutex);
        // A full queue costs the new frame; the GUI thread doesn't wait for room and memory stays
        // bounded.
        if (queue.size() >= std::size_t(queueDepth)) {
            ++dropped;
            return false;
        }
        queue.emplace_back(std::move(image), ms);
        wake.notify_one();
        return true;
    }

    void waitForFrames(int count)
    {
        std::unique_lock lock(mutex);
        written.wait(lock, [&] { return frames >= count || !error.isEmpty(); });
    }

    void drain(bool flush)
    {
        // A null frame tells the codec that no more will come; AVERROR_EOF then means it was told
        // before.
        int code = avcodec_send_frame(codec, flush ? nullptr : frame);
        if (code < 0 && !(flush && code == AVERROR_EOF)) {
            error = avErrorText(code);
            return;
        }
        // One frame may yield no packet or several. The loop ends at the first negative code,
        // normally EAGAIN (feed more) or EOF (flushed), and neither is recorded as an error.
        while ((code = avcodec_receive_packet(codec, packet)) >= 0) {
            // Writing the header may have given the stream another time base, so the milliseconds
            // are converted.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(format, packet);
            if (code < 0) {
                error = avErrorText(code);
                return;
            }
        }
    }

    void run()
    {
        for (;;) {
            std::pair<QImage, qint64> next;
            {
                // Held only to take one frame, so that push() doesn't wait while a picture is
                // encoded.
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return finishing || !queue.empty(); });
                // Tests the queue rather than `finishing`, so frames queued before the stop are
                // still written.
                if (queue.empty()) {
                    break;
                }
                next = std::move(queue.front());
                queue.pop_front();
            }
            // Times must grow: two frames in one millisecond keep the later.
            if (next.second <= lastMs) {
                // For times 10, 10 and 11 the first and third are written; the second is skipped
                // and raises neither counter. As lastMs starts at -1, a first frame at 0 passes.
                continue;
            }
            lastMs = next.second;
            // On little-endian machines ARGB32 lies in memory as B, G, R, A, the order the scaler
            // was set up for.
            const QImage image = next.first.convertToFormat(QImage::Format_ARGB32);
            // The codec may still hold a reference to the last picture; this gives the frame its
            // own buffer before it is overwritten.
            if (av_frame_make_writable(frame) < 0) {
                continue;
            }
            const uint8_t *source[] = {image.constBits()};
            const int stride[] = {int(image.bytesPerLine())};
            sws_scale(scale, source, stride, 0, height, frame->data, frame->linesize);
            frame->pts = next.second;
            drain(false);
            std::lock_guard lock(mutex);
            ++frames;
            written.notify_all();
        }
    }

    std::optional<QString> finish()
    {
        {
            std::lock_guard lock(mutex);
            finishing = true;
        }
        wake.notify_all();
        // Once the thread is joined, the codec and the counters can be used here without the lock.
        if (thread.joinable()) {
            thread.join();
        }
        if (frames == 0) {
            return QStringLiteral("no frames were written");
        }
        drain(true);
        // Written even after an encoding error, which is then reported ahead of the trailer's own
        // code.
        const int code = av_write_trailer(format);
        if (!error.isEmpty()) {
            return error;
        }
        if (code < 0) {
            return avErrorText(code);
        }
        return std::nullopt;
    }
};

WindowCapture::WindowCapture(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{}

WindowCapture::~WindowCapture()
{
    // Waits until the finisher is through with the movie. An answer still queued to this object is
    // discarded with it, so `done` is then not called.
    if (m_finisher.joinable()) {
        m_finisher.join();
    }
}

int WindowCapture::droppedFrames() const
{
    // Without an encoder the saved count answers; after stopInBackground() it is filled in only
    // when the answer arrives.
    if (!m_encoder) {
        return m_dropped;
    }
    std::lock_guard lock(m_encoder->mutex);
    return m_encoder->dropped;
}

int WindowCapture::writtenFrames() const
{
    if (!m_encoder) {
        return m_written;
    }
    std::lock_guard lock(m_encoder->mutex);
    return m_encoder->frames;
}

std::optional<QString> WindowCapture::start(QWidget *widget, const QRect &sourceRect)
{
    if (!widget || sourceRect.isEmpty()) {
        return QStringLiteral("There is no window to record.");
    }
    m_widget = widget;
    m_source = sourceRect;
    m_scale = widget->devicePixelRatioF();
    // 4:2:0 colour needs even sides, so an odd one loses a pixel: 801 wide at scale 1.25 is 1001,
    // then 1000.
    m_pixelWidth = (int(sourceRect.width() * m_scale) / 2) * 2;
    m_pixelHeight = (int(sourceRect.height() * m_scale) / 2) * 2;
    if (m_pixelWidth == 0 || m_pixelHeight == 0) {
        return QStringLiteral("There is no window to record.");
    }
    auto encoder = std::make_unique<Encoder>();
    if (const std::optional<QString> failed = encoder->open(m_path, m_pixelWidth, m_pixelHeight)) {
        return failed;
    }
    m_encoder = std::move(encoder);
    m_startedAt = QDateTime::currentDateTimeUtc();
    // The zero of all frame times. It is taken before the first grab, so that frame may be stamped
    // a few milliseconds in.
    m_firstFrameMs = QDateTime::currentMSecsSinceEpoch();
    captureFrame();
    // The start returns once the first frame is in the movie.
    m_encoder->waitForFrames(1);
    if (!m_encoder->error.isEmpty()) {
        return QStringLiteral("The video writer did not start: ") + m_encoder->error;
    }
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1000 / framesPerSecond);
    connect(m_timer, &QTimer::timeout, this, &WindowCapture::captureFrame);
    m_timer->start();
    return std::nullopt;
}

void WindowCapture::captureFrame()
{
    if (!m_widget || !m_encoder) {
        return;
    }
    QImage image = m_widget->grab(m_source).toImage();
    // sws_scale() reads full rows of the agreed size unchecked, so a smaller grab must be
    // enlarged. A larger one is cropped below, for example from 1001 to 1000 columns.
    if (image.width() < m_pixelWidth || image.height() < m_pixelHeight) {
        image = image.scaled(m_pixelWidth, m_pixelHeight);
    }
    if (image.width() != m_pixelWidth || image.height() != m_pixelHeight) {
        image = image.copy(0, 0, m_pixelWidth, m_pixelHeight);
    }
    m_encoder->push(std::move(image), QDateTime::currentMSecsSinceEpoch() - m_firstFrameMs);
}

void WindowCapture::stopInBackground(std::function<void(std::optional<double>, QString)> done)
{
    if (m_timer) {
        m_timer->stop();
    }
    if (!m_encoder || m_finisher.joinable()) {
        // Queued so that `done` runs after this call has returned, as it does on the normal path.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(std::nullopt, QStringLiteral("The recording could not be saved: no frames were written."));
            },
            Qt::QueuedConnection);
        return;
    }
    captureFrame();
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch() - m_firstFrameMs;
    // The encoder is only the finisher's from here on; the counts come back with the answer.
    m_finisher = std::thread([this, encoder = m_encoder.release(), endMs, done = std::move(done)]() mutable {
        const std::optional<QString> failed = encoder->finish();
        const int written = encoder->frames;
        const int dropped = encoder->dropped;
        delete encoder;
        // Goes back to this object's thread, so the saved counts are written and `done` is run
        // there, after the encoder is gone.
        QMetaObject::invokeMethod(
            this,
            [this, failed, written, dropped, endMs, done = std::move(done)] {
                m_written = written;
                m_dropped = dropped;
                if (failed) {
                    done(std::nullopt, QStringLiteral("The recording could not be saved: ") + *failed + u'.');
                } else {
                    done(double(endMs) / 1000.0, QString());
                }
            },
            Qt::QueuedConnection);
    });
}

std::optional<double> WindowCapture::stop(QString *error)
{
    if (m_timer) {
        m_timer->stop();
    }
    const auto fail = [error](const QString &reason) -> std::optional<double> {
        if (error) {
            *error = QStringLiteral("The recording could not be saved: ") + reason + u'.';
        }
        return std::nullopt;
    };
    if (!m_encoder) {
        return fail(QStringLiteral("no frames were written"));
    }
    // The last frame shows the window as it is at the end.
    captureFrame();
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch() - m_firstFrameMs;
    const std::optional<QString> failed = m_encoder->finish();
    m_written = m_encoder->frames;
    m_dropped = m_encoder->dropped;
    m_encoder.reset();
    if (failed) {
        return fail(*failed);
    }
    // The length is clock time since the start, not the last frame's time: 12345 ms give 12.345.
    return double(endMs) / 1000.0;
}

} // namespace bramblet
