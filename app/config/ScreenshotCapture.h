#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace bramblet {

// Encoders for task-card screenshots: the image is scaled down (never up) to a maximum width,
// the height following the same scale, and encoded. Stateless; run on any thread.
namespace ScreenshotCapture {

struct CaptureResult {
    QImage image;         // the captured image, unscaled
    QByteArray imageData; // the encoded image
    QString mimeType;     // media type of imageData; a browser capture is "image/jpeg"
};

// The size an image of `width` by `height` gets at `maximumWidth`; halves round away from zero.
QSize scaledSize(double width, double height, double maximumWidth);

// JPEG with the given compression factor (0 to 1, higher is better quality); none when the
// image has no size or cannot be encoded.
std::optional<QByteArray> scaledJPEGData(const QImage &image, double maximumWidth, double compressionFactor);
std::optional<QByteArray> scaledPNGData(const QImage &image, double maximumWidth);

} // namespace ScreenshotCapture

} // namespace bramblet
