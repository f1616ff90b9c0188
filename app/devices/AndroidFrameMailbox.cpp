/*
 * Queues video frames under one mutex; on overflow it drops the backlog and refuses frames until a
 * key frame arrives.
 */
#include "devices/AndroidFrameMailbox.h"

namespace bramblet {

AndroidFrameMailbox::PushAnswer AndroidFrameMailbox::push(AndroidVideoFrame frame)
{
    const std::lock_guard guard(m_lock);
    if (m_isSkippingToKeyFrame) {
        if (!frame.isKeyFrame)
            return {};
        m_isSkippingToKeyFrame = false;
    }
    // A key frame replaces the backlog and is queued. Any other frame is dropped too, and the
    // request is answered once; the pending delivery may then find nothing.
    if (m_frames.size() >= kCapacity) {
        m_frames.clear();
        if (!frame.isKeyFrame) {
            m_isSkippingToKeyFrame = true;
            return {false, true};
        }
    }
    m_frames.append(std::move(frame));
    const bool schedule = !m_isDrainScheduled;
    m_isDrainScheduled = true;
    return {schedule, false};
}

QList<AndroidVideoFrame> AndroidFrameMailbox::takeFrames()
{
    const std::lock_guard guard(m_lock);
    m_isDrainScheduled = false;
    return std::exchange(m_frames, {});
}

bool AndroidFrameMailbox::isSkippingToKeyFrame() const
{
    const std::lock_guard guard(m_lock);
    return m_isSkippingToKeyFrame;
}

} // namespace bramblet
