// Cuts standard input into the lines bramblet-mcp answers. Each read's bytes are scanned once, so
// a long line costs time in proportion to its length however many reads it spans. A line longer
// than kMaxLineBytes is never held whole: once it passes the cap it is reported as overlong (the
// caller answers a parse error) and its remaining bytes are dropped up to its line feed.

#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace bramblet::mcp {

class LineFramer {
public:
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    struct Frame {
        bool overlong = false;
        QByteArray line; // without its line feed and a carriage return before it; empty when overlong
        bool operator==(const Frame &) const = default;
    };

    explicit LineFramer(qsizetype maxLineBytes = kMaxLineBytes)
        : m_maxLineBytes(maxLineBytes)
    {}

    // The frames these bytes complete, in order.
    QList<Frame> feed(const char *bytes, qsizetype size);
    // End of input: a last line without a line feed still counts.
    std::optional<Frame> finish();

private:
    static Frame lineFrame(QByteArray line);

    qsizetype m_maxLineBytes;
    QByteArray m_pending;    // the start of a line whose line feed has not arrived
    bool m_dropping = false; // inside an overlong line: bytes up to its line feed are dropped
};

} // namespace bramblet::mcp
