#pragma once

// One decoded picture of a device's screen on its way from the video thread to the views.

#include <QImage>

namespace bramblet {

struct AndroidVideoFrame {
    QImage image; // RGB32 at the video's size
    bool isKeyFrame = false;
};

} // namespace bramblet
