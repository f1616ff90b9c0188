/*
 * Runs arriving bytes through the http_parser library and turns the outcome into one of four
 * states. feed() counts the bytes, scans them for folded header lines and hands them to the
 * library, whose callbacks fill m_request and set flags; afterExecute() then reads those flags and
 * the library's error to choose the state. finish() decides what an ended stream means. Once the
 * state has left needMore, neither feed() nor finish() changes it. The fold scan keeps its own
 * line counters between calls, so it has to see the header bytes in order and once.
 */
#include "api/HTTPRequestParser.h"

#include <http_parser.h>

namespace bramblet {

// Narrower than QByteArray::trimmed(), which also strips other white space such as line ends. Text
// made only of blanks comes out empty.
QByteArray trimmedSpaceTab(const QByteArray &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

// Keeps the library's types out of the header.
struct HTTPRequestParser::Impl {
    http_parser parser{};
    http_parser_settings settings{};
};

// Nested in the class so that these static functions can reach its private members. A callback
// returns 0 to go on; the -1 used below makes the library stop with an error.
struct HTTPRequestParser::Callbacks {
    static HTTPRequestParser &self(http_parser *parser) { return *static_cast<HTTPRequestParser *>(parser->data); }

    // Stores the header gathered so far. It runs when the next name starts and once more at the
    // end of the block, since no further name follows the last header. The empty name covers a
    // request without headers.
    static void flushHeader(HTTPRequestParser &p)
    {
        if (!p.m_headerName.isEmpty()) {
            p.m_request.headers.append({p.m_headerName, trimmedSpaceTab(p.m_headerValue)});
        }
        p.m_headerName.clear();
        p.m_headerValue.clear();
        p.m_inValue = false;
    }

    static int onUrl(http_parser *parser, const char *at, size_t length)
    {
        self(parser).m_request.target.append(at, static_cast<qsizetype>(length));
        return 0;
    }

    // The library may deliver a name or value in pieces when the bytes arrive split. "Ho" and "st"
    // are joined into one name; only a name piece that comes after a value starts a new header.
    static int onHeaderField(http_parser *parser, const char *at, size_t length)
    {
        auto &p = self(parser);
        if (p.m_inValue) {
            flushHeader(p);
        }
        p.m_headerName.append(at, static_cast<qsizetype>(length));
        return 0;
    }

    static int onHeaderValue(http_parser *parser, const char *at, size_t length)
    {
        auto &p = self(parser);
        p.m_inValue = true;
        p.m_headerValue.append(at, static_cast<qsizetype>(length));
        return 0;
    }

    static int onHeadersComplete(http_parser *parser)
    {
        auto &p = self(parser);
        // Must come before the count below, or the last header would be missed.
        flushHeader(p);
        p.m_headersComplete = true;
        p.m_request.method = http_method_str(static_cast<http_method>(parser->method));
        qsizetype contentTypes = 0;
        for (const auto &[name, value] : p.m_request.headers) {
            contentTypes += name.compare("content-type", Qt::CaseInsensitive) == 0 ? 1 : 0;
        }
        if (contentTypes > 1) {
            p.m_callbackRefusal = {400, QStringLiteral("Send one Content-Type line, not several")};
            return -1;
        }
        if (parser->flags & F_CHUNKED) {
            p.m_callbackRefusal = {400, QStringLiteral("Chunked request bodies are not accepted; send Content-Length")};
            return -1;
        }
        // The flag is tested first because content_length holds a meaningful number only when the
        // header was sent. A length of 16777217 is refused here, before its body arrives; 16777216
        // passes, but feed() counts the header bytes too and refuses the request once the total
        // goes over.
        if ((parser->flags & F_CONTENTLENGTH) && parser->content_length > quint64(kMaxBufferedBytes)) {
            p.m_callbackRefusal = {400, QStringLiteral("Invalid Content-Length")};
            return -1;
        }
        return 0;
    }

    static int onBody(http_parser *parser, const char *at, size_t length)
    {
        auto &p = self(parser);
        // Created with the first piece, so a request without body bytes keeps an absent body.
        if (!p.m_request.body) {
            p.m_request.body = QByteArray();
        }
        p.m_request.body->append(at, static_cast<qsizetype>(length));
        return 0;
    }

    static int onMessageComplete(http_parser *parser)
    {
        self(parser).m_messageComplete = true;
        // One request per connection: whatever follows is never parsed.
        http_parser_pause(parser, 1);
        return 0;
    }
};

HTTPRequestParser::HTTPRequestParser()
    : m_impl(std::make_unique<Impl>())
{
    http_parser_init(&m_impl->parser, HTTP_REQUEST);
    // The callbacks find their way back through this pointer, so the object must stay at one
    // address.
    m_impl->parser.data = this;
    auto &s = m_impl->settings;
    http_parser_settings_init(&s);
    s.on_url = &Callbacks::onUrl;
    s.on_header_field = &Callbacks::onHeaderField;
    s.on_header_value = &Callbacks::onHeaderValue;
    s.on_headers_complete = &Callbacks::onHeadersComplete;
    s.on_body = &Callbacks::onBody;
    s.on_message_complete = &Callbacks::onMessageComplete;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
HTTPRequestParser::~HTTPRequestParser() = default;

HTTPRequestParser::State HTTPRequestParser::refuse(int status, const QString &message)
{
    m_state = State::refused;
    m_refusal = HTTPResponse::refusal(status, message);
    return m_state;
}

HTTPRequestParser::State HTTPRequestParser::afterExecute(size_t consumed, size_t given)
{
    // Tested first: the pause in onMessageComplete leaves an error code in the library and may
    // leave bytes unread, which would otherwise look like a fault.
    if (m_messageComplete) {
        m_state = State::complete;
        return m_state;
    }
    // Comes before the library's error, which after a callback's -1 only says that a callback
    // failed and would lose the specific message.
    if (m_callbackRefusal) {
        return refuse(m_callbackRefusal->first, m_callbackRefusal->second);
    }
    const auto error = static_cast<http_errno>(m_impl->parser.http_errno);
    if (error != HPE_OK || consumed != given) {
        switch (error) {
        case HPE_INVALID_CONTENT_LENGTH:
        case HPE_UNEXPECTED_CONTENT_LENGTH:
            return refuse(400, QStringLiteral("Invalid Content-Length"));
        case HPE_HEADER_OVERFLOW:
            return refuse(413, QStringLiteral("Request too large"));
        case HPE_INVALID_METHOD:
        case HPE_INVALID_URL:
        case HPE_INVALID_VERSION:
            return refuse(400, QStringLiteral("Malformed request line"));
        default:
            return refuse(400, QStringLiteral("Invalid request"));
        }
    }
    return m_state;
}

HTTPRequestParser::State HTTPRequestParser::feed(const QByteArray &bytes)
{
    if (m_state != State::needMore || bytes.isEmpty()) {
        return m_state;
    }
    // Counts request line, headers and body together. The piece that passes the limit is refused
    // without being parsed.
    m_received += bytes.size();
    if (m_received > kMaxBufferedBytes) {
        return refuse(413, QStringLiteral("Request too large"));
    }
    if (const qsizetype fold = foldAt(bytes); fold >= 0) {
        // What comes before the fold is parsed first, so a fault earlier in the stream is the one
        // answered, however the bytes were split.
        // (No call with nothing: the library takes an empty read for the end of the stream.)
        const auto before = static_cast<size_t>(fold);
        if (before > 0) {
            const size_t consumed = http_parser_execute(&m_impl->parser, &m_impl->settings, bytes.constData(), before);
            if (afterExecute(consumed, before) != State::needMore) {
                return m_state;
            }
        }
        return refuse(400, QStringLiteral("Folded header lines are not accepted"));
    }
    const auto given = static_cast<size_t>(bytes.size());
    const size_t consumed = http_parser_execute(&m_impl->parser, &m_impl->settings, bytes.constData(), given);
    return afterExecute(consumed, given);
}

// In "GET / HTTP/1.1\r\nA: b\r\n c" the result is 22, the index of the blank that opens the third
// line. As the counters are members, a fold is also found when its line end came in an earlier
// call.
qsizetype HTTPRequestParser::foldAt(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size() && !m_headerLinesDone; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            // An empty line after the request line ends the header block.
            m_headerLinesDone = m_lineLength == 0 && m_lineCount > 0;
            ++m_lineCount;
            m_lineLength = 0;
        } else if (c != '\r') {
            // A header line that starts with white space continues the line before it.
            if (m_lineLength == 0 && m_lineCount > 0 && (c == ' ' || c == '\t')) {
                return i;
            }
            ++m_lineLength;
        }
    }
    return -1;
}

HTTPRequestParser::State HTTPRequestParser::finish()
{
    if (m_state != State::needMore) {
        return m_state;
    }
    if (m_received == 0) {
        m_state = State::closedEmpty;
        return m_state;
    }
    // Complete headers in a state that is still needMore mean that the body was cut short.
    if (m_headersComplete) {
        return refuse(400, QStringLiteral("Request body shorter than Content-Length"));
    }
    return refuse(400, QStringLiteral("Invalid request"));
}

} // namespace bramblet
