/*
 * Splits a byte stream into lines across reads of any size. `feed` keeps an unfinished line in
 * `m_pending` and returns the finished ones; `finish` hands out what is left at the end of input.
 */
#include "LineFramer.h"

#include <cstring>

namespace bramblet::mcp {

LineFramer::Frame LineFramer::lineFrame(QByteArray line)
{
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return Frame{false, std::move(line)};
}

QList<LineFramer::Frame> LineFramer::feed(const char *bytes, qsizetype size)
{
    QList<Frame> frames;
    const char *const end = bytes + size;
    const char *at = bytes;
    while (at < end) {
        const auto *feedAt = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (m_dropping) {
            if (!feedAt) {
                return frames;
            }
            m_dropping = false;
            at = feedAt + 1;
            continue;
        }
        const qsizetype piece = (feedAt ? feedAt : end) - at;
        // Checked before the bytes are copied: with a cap of 5, 3 pending bytes and a piece of 3
        // make 6, so the line is given up.
        if (m_pending.size() + piece > m_maxLineBytes) {
            m_pending = QByteArray();
            frames.append(Frame{true, {}});
            m_dropping = true;
            continue; // drops from here to the line feed, which may be in these bytes
        }
        if (!feedAt) {
            m_pending.append(at, piece);
            return frames;
        }
        if (m_pending.isEmpty()) {
            frames.append(lineFrame(QByteArray(at, piece)));
        } else {
            m_pending.append(at, piece);
            frames.append(lineFrame(std::exchange(m_pending, QByteArray())));
        }
        at = feedAt + 1;
    }
    return frames;
}

std::optional<LineFramer::Frame> LineFramer::finish()
{
    // An overlong line was already reported by `feed`, so its cut-off tail must not count as
    // another line.
    m_dropping = false;
    if (m_pending.isEmpty()) {
        return std::nullopt;
    }
    return lineFrame(std::exchange(m_pending, QByteArray()));
}

} // namespace bramblet::mcp
