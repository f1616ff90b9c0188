#pragma once

// Turns a device's H.264 elementary stream (as `screenrecord --output-format=h264` writes it) into
// pictures: the codec's own parser finds the access units in whatever pieces the pipe delivers,
// the decoder runs without frame delay, and each picture is converted to an RGB32 image. Used by
// one video thread at a time.

#include "devices/AndroidVideoFrame.h"

#include <QList>
#include <QSize>

#include <memory>

namespace bramblet {

class AndroidVideoDecoder {
public:
    AndroidVideoDecoder();
    ~AndroidVideoDecoder();
    AndroidVideoDecoder(const AndroidVideoDecoder &) = delete;
    AndroidVideoDecoder &operator=(const AndroidVideoDecoder &) = delete;

    // False when the decoder could not be set up (no H.264 decoder in the library).
    bool isValid() const;
    // The pictures completed by these bytes, oldest first.
    QList<AndroidVideoFrame> feed(const char *data, qsizetype size);
    // The pictures still held at the end of the stream.
    QList<AndroidVideoFrame> flush();
    // The size of the last picture; empty before the first.
    QSize videoSize() const;

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
};

} // namespace bramblet
