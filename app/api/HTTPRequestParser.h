#pragma once

// Frames and parses the one request a connection carries, over Debian's libhttp-parser. Bytes go
// in as they arrive; the parser says when the request is complete, or which refusal the server
// answers (oversized, a bad Content-Length, a malformed request, a body cut short). Only
// Content-Length frames a body: chunked bodies are refused, a body without a length is ignored,
// and nothing after the first request is read. Header lines folded onto a continuation line (an
// obsolete form that lets two readers of one request disagree on its headers) and a second
// Content-Type are refused.

#include "api/HTTPResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>

namespace bramblet {

// The text without the spaces and tabs around it, the white space HTTP allows around a header value.
QByteArray trimmedSpaceTab(const QByteArray &text);

struct HTTPRequest {
    QByteArray method;
    QByteArray target;                            // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values trimmed
    std::optional<QByteArray> body;               // absent when empty
};

class HTTPRequestParser {
public:
    static constexpr qint64 kMaxBufferedBytes = 16 * 1024 * 1024;

    enum class State { needMore, complete, refused, closedEmpty };

    HTTPRequestParser();
    ~HTTPRequestParser();
    HTTPRequestParser(const HTTPRequestParser &) = delete;
    HTTPRequestParser &operator=(const HTTPRequestParser &) = delete;

    // Feeds the next bytes; the state after them. Bytes after a finished request are ignored.
    State feed(const QByteArray &bytes);
    // The peer ended its stream: a request still incomplete is refused, an empty stream closes.
    State finish();

    State state() const { return m_state; }
    bool headersComplete() const { return m_headersComplete; }
    qint64 receivedBytes() const { return m_received; }
    const HTTPRequest &request() const { return m_request; }
    // The server's own answer when the state is refused.
    const HTTPResponse &refusal() const { return m_refusal; }

private:
    struct Callbacks;
    State refuse(int status, const QString &message);
    State afterExecute(size_t consumed, size_t given);
    // Looks at the header block's lines as they come: where in `bytes` a folded line starts, or -1.
    qsizetype foldAt(const QByteArray &bytes);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    State m_state = State::needMore;
    HTTPRequest m_request;
    HTTPResponse m_refusal;
    qint64 m_received = 0;
    bool m_headersComplete = false;
    bool m_messageComplete = false;
    std::optional<std::pair<int, QString>> m_callbackRefusal;
    QByteArray m_headerName;
    QByteArray m_headerValue;
    bool m_inValue = false;
    bool m_headerLinesDone = false; // the blank line after the header block was seen
    qsizetype m_lineCount = 0;      // lines ended so far, the request line included
    qsizetype m_lineLength = 0;     // characters of the current line, carriage returns not counted
};

} // namespace bramblet
