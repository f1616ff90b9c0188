#pragma once

// Frames cross from a screen's video thread to the GUI thread through this mailbox: at most 30
// wait, one delivery is pending at a time and takes all of them, and a GUI thread that falls 30
// frames behind gets a skip to the next key frame instead of a growing delay.

#include "devices/AndroidVideoFrame.h"

#include <QList>

#include <mutex>

namespace bramblet {

class AndroidFrameMailbox {
public:
    static constexpr int kCapacity = 30;

    struct PushAnswer {
        bool scheduleDelivery = false; // no delivery was pending: the caller schedules one
        bool requestKeyFrame = false;  // the backlog was dropped: the caller asks for a key frame
        bool operator==(const PushAnswer &) const = default;
    };

    // Video thread.
    PushAnswer push(AndroidVideoFrame frame);
    // GUI thread: every waiting frame, oldest first; the next push schedules a delivery again.
    QList<AndroidVideoFrame> takeFrames();

    bool isSkippingToKeyFrame() const;

private:
    mutable std::mutex m_lock;
    QList<AndroidVideoFrame> m_frames;
    bool m_isDrainScheduled = false;
    bool m_isSkippingToKeyFrame = false;
};

} // namespace bramblet
