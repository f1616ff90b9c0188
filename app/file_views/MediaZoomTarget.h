#pragma once

// What the file header's zoom buttons drive: the image view and the video player. The target
// clamps a new magnification to its own limits and keeps the middle of what is visible in place.

namespace bramblet {

class MediaZoomTarget {
public:
    virtual ~MediaZoomTarget() = default;
    virtual double magnification() const = 0;
    virtual void setZoom(double value) = 0;
};

} // namespace bramblet
