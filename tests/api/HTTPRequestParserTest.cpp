// The request framing split at every byte boundary: however the bytes arrive, the same request
// comes out, and nothing after it is read.

#include "api/HTTPRequestParser.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Feeds raw request bytes to HTTPRequestParser in pieces of different sizes and checks that the
// outcome does not depend on where the pieces break. The tests share this one well-formed request,
// and expectParsed() holds the values it must yield. Cuts are made at each offset, so the loops
// follow the length of the request if it is edited, while the expected values must be changed by
// hand. A second group of tests covers input that ends early or is framed ambiguously, and
// compares the refusal status and body exactly.
const QByteArray kRequest = "POST /projects/my%20api/logs?limit=5 HTTP/1.1\r\n"
                            "Host: 127.0.0.1:9847\r\n"
                            "Authorization:   Bearer abc  \r\n"
                            "Content-Type: application/json\r\n"
                            "Content-Length: 13\r\n"
                            "\r\n"
                            "{\"a\":\"b/c\"}\r\n";

// The header checks depend on the order of arrival: index 1 is the second header line. Its value
// is sent with three spaces before and two after, and must come back trimmed to "Bearer abc".
void expectParsed(const HTTPRequestParser &parser)
{
    // A fatal assertion leaves only this helper, not the calling test, but it keeps the checks
    // below from reading a request that was never completed.
    ASSERT_EQ(parser.state(), HTTPRequestParser::State::complete);
    const HTTPRequest &request = parser.request();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QByteArray("/projects/my%20api/logs?limit=5"));
    ASSERT_EQ(request.headers.size(), 4);
    EXPECT_EQ(request.headers[1].first, QByteArray("Authorization"));
    EXPECT_EQ(request.headers[1].second, QByteArray("Bearer abc"));
    EXPECT_EQ(request.body, QByteArray("{\"a\":\"b/c\"}\r\n"));
}

TEST(HTTPRequestParser, EverySplitInTwoGivesTheSameRequest)
{
    // Both ends are included on purpose. At cut 0 the first feed is empty and must leave the
    // parser waiting; at the full size the second feed is empty and must not disturb a completed
    // request.
    for (qsizetype cut = 0; cut <= kRequest.size(); ++cut) {
        HTTPRequestParser parser;
        parser.feed(kRequest.left(cut));
        if (cut < kRequest.size()) {
            EXPECT_EQ(parser.state(), HTTPRequestParser::State::needMore) << cut;
        }
        parser.feed(kRequest.mid(cut));
        expectParsed(parser);
    }
}

TEST(HTTPRequestParser, ByteByByteAndWithAPipelinedTail)
{
    HTTPRequestParser parser;
    // The tail is fed to the same parser after it has completed, so the first request must still
    // stand unchanged when "GET /second" has gone by.
    const QByteArray bytes = kRequest + "GET /second HTTP/1.1\r\n\r\n";
    for (char c : bytes) {
        parser.feed(QByteArray(1, c));
    }
    expectParsed(parser);
}

TEST(HTTPRequestParser, EndOfStreamAtEveryPointBeforeTheEnd)
{
    // Offset of the first body byte. A cut exactly here has the whole head and 0 of the 13 body
    // bytes, so it already belongs to the short-body message.
    const qsizetype headerEnd = kRequest.indexOf("\r\n\r\n") + 4;
    for (qsizetype cut = 0; cut < kRequest.size(); ++cut) {
        HTTPRequestParser parser;
        parser.feed(kRequest.left(cut));
        const auto state = parser.finish();
        // A connection closed before its first byte is not an error, so there is no refusal to
        // inspect.
        if (cut == 0) {
            EXPECT_EQ(state, HTTPRequestParser::State::closedEmpty);
            continue;
        }
        ASSERT_EQ(state, HTTPRequestParser::State::refused) << cut;
        EXPECT_EQ(parser.refusal().status, 400) << cut;
        const QByteArray expected = cut < headerEnd
            ? QByteArray("{\"error\":\"Invalid request\"}")
            : QByteArray("{\"error\":\"Request body shorter than Content-Length\"}");
        EXPECT_EQ(parser.refusal().body, expected) << cut;
    }
}

// Framings that two readers of one request could read differently are refused, whether the bytes
// come at once or one at a time; what merely looks like them is not.
TEST(HTTPRequestParser, FoldedLinesAndASecondContentTypeAreRefused)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int status; // 0: parsed
        QByteArray error;
    };
    // The head is left open, without a blank line, so that each case can add its own headers and
    // body.
    const QByteArray start = "POST /workspaces HTTP/1.1\r\nHost: 127.0.0.1:9847\r\n";
    // The folded cases cover a space, a tab and bare line feeds. The repeated Content-Type is
    // spelled in lower case the second time, so names must be matched without regard to case. The
    // last two cases have spaces where they mean nothing: inside a value, and at the start of a
    // line that is already body.
    const Case cases[] = {
        {"Content-Length folded", start + "Content-Type: application/json\r\nContent-Length:\r\n 2\r\n\r\n{}", 400,
         "Folded header lines are not accepted"},
        {"header folded with a tab", start + "X-Note: one\r\n\ttwo\r\nContent-Length: 2\r\n\r\n{}", 400,
         "Folded header lines are not accepted"},
        {"folded with bare line feeds", start + "X-Note: one\n two\nContent-Length: 2\n\n{}", 400,
         "Folded header lines are not accepted"},
        {"two Content-Type lines",
         start + "Content-Type: application/json\r\ncontent-type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 400,
         "Send one Content-Type line, not several"},
        {"spaces inside a value", start + "X-Note: one two  three\r\nContent-Length: 2\r\n\r\n{}", 0, {}},
        {"body lines that start with a space", start + "Content-Length: 6\r\n\r\n\r\n {}\r\n", 0, {}},
    };
    for (const Case &c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", byte by byte" : ", at once"));
            HTTPRequestParser parser;
            if (byteByByte) {
                for (char ch : c.bytes) {
                    parser.feed(QByteArray(1, ch));
                }
            } else {
                parser.feed(c.bytes);
            }
            if (c.status == 0) {
                EXPECT_EQ(parser.state(), HTTPRequestParser::State::complete);
                continue;
            }
            // The feeding goes on after the point of refusal, so later bytes must not change the
            // state or the message.
            ASSERT_EQ(parser.state(), HTTPRequestParser::State::refused);
            EXPECT_EQ(parser.refusal().status, c.status);
            EXPECT_EQ(parser.refusal().body, "{\"error\":\"" + c.error + "\"}");
        }
        // Cut anywhere into two reads, even right before the folded line, the answer is the same.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            HTTPRequestParser parser;
            parser.feed(c.bytes.left(cut));
            parser.feed(c.bytes.mid(cut));
            ASSERT_EQ(parser.state(), c.status ? HTTPRequestParser::State::refused : HTTPRequestParser::State::complete)
                << c.name << ", cut at " << cut;
            if (c.status) {
                EXPECT_EQ(parser.refusal().body, "{\"error\":\"" + c.error + "\"}") << c.name << ", cut at " << cut;
            }
        }
    }
}

} // namespace
} // namespace bramblet::test
