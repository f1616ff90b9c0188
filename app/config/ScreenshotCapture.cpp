/*
 * Turns an image into JPEG or PNG bytes no wider than asked. Both public encoders go through
 * encodeScaled, which takes its target size from scaledSize; they differ only in format and
 * quality.
 */
#include "config/ScreenshotCapture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bramblet::ScreenshotCapture {

QSize scaledSize(double width, double height, double maximumWidth)
{
    // The cap of 1.0 prevents enlarging: 1600 by 900 at 800 gives 0.5 and so 800 by 450, while an
    // image 400 wide keeps its size.
    const double scale = std::min(maximumWidth / width, 1.0);
    // std::round rounds halves away from zero.
    return QSize(static_cast<int>(std::round(width * scale)), static_cast<int>(std::round(height * scale)));
}

namespace {

std::optional<QByteArray> encodeScaled(const QImage &image, double maximumWidth, const char *format, int quality)
{
    // The negated comparison also turns away a NaN width.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || !(maximumWidth > 0)) {
        return std::nullopt;
    }
    const QSize size = scaledSize(image.width(), image.height(), maximumWidth);
    // A very flat image can round to nothing: 4000 by 1 at 100 has a height of 0.025, which
    // becomes 0.
    if (size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    // High-quality interpolation; an image of the same size is only re-encoded.
    const QImage scaled =
        size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    // JPEG has no alpha: flatten onto white rather than letting transparent pixels turn black.
    QImage toWrite = scaled;
    if (qstrcmp(format, "jpeg") == 0 && scaled.hasAlphaChannel()) {
        toWrite = QImage(scaled.size(), QImage::Format_RGB32);
        toWrite.fill(Qt::white);
        QPainter painter(&toWrite);
        painter.drawImage(0, 0, scaled);
    }
    if (!writer.write(toWrite) || bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> scaledJPEGData(const QImage &image, double maximumWidth, double compressionFactor)
{
    // NaN would pass through the clamp and has no defined conversion to int, so it is replaced
    // first; 0.85 becomes quality 85.
    const double factor = std::clamp(std::isfinite(compressionFactor) ? compressionFactor : 1.0, 0.0, 1.0);
    return encodeScaled(image, maximumWidth, "jpeg", static_cast<int>(std::round(factor * 100)));
}

std::optional<QByteArray> scaledPNGData(const QImage &image, double maximumWidth)
{
    return encodeScaled(image, maximumWidth, "png", -1);
}

} // namespace bramblet::ScreenshotCapture
