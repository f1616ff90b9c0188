// The API's request parser on bytes from anywhere: each input is parsed whole and again cut at
// every byte into two reads, and every way must end alike (state, request, refusal). After the
// end of the stream the same holds. Checked besides: a complete request has a method, and the
// bytes taken never exceed the cap.
#include "api/HTTPRequestParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using bramblet::HTTPRequestParser;

struct Outcome {
    HTTPRequestParser::State state;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    QByteArray refusal;

    bool operator==(const Outcome &) const = default;
};

Outcome outcomeOf(const HTTPRequestParser &parser)
{
    Outcome o{parser.state(), {}, {}, {}, {}, {}};
    if (parser.state() == HTTPRequestParser::State::complete) {
        o.method = parser.request().method;
        o.target = parser.request().target;
        o.headers = parser.request().headers;
        o.body = parser.request().body;
    }
    if (parser.state() == HTTPRequestParser::State::refused)
        o.refusal = parser.refusal().serialized();
    return o;
}

void check(bool ok, const char *what, size_t cut)
{
    if (!ok) {
        std::fprintf(stderr, "HTTPRequestParserFuzz: %s (cut at %zu)\n", what, cut);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    HTTPRequestParser whole;
    whole.feed(bytes);
    const Outcome fed = outcomeOf(whole);
    whole.finish();
    const Outcome ended = outcomeOf(whole);
    check(fed.state != HTTPRequestParser::State::complete || !fed.method.isEmpty(), "complete without a method", 0);
    check(whole.receivedBytes() <= HTTPRequestParser::kMaxBufferedBytes + qint64(size), "taken beyond the cap", 0);
    for (size_t cut = 1; cut < size; ++cut) {
        HTTPRequestParser split;
        split.feed(bytes.left(qsizetype(cut)));
        split.feed(bytes.mid(qsizetype(cut)));
        check(outcomeOf(split) == fed, "split differs from whole", cut);
        split.finish();
        check(outcomeOf(split) == ended, "split differs from whole after the end", cut);
    }
    return 0;
}
