// bramblet-mcp's input side on bytes from anywhere: standard input cut into lines (with a small
// line cap, so the overlong path is reached) and each line handled as a JSON-RPC message. The
// input is framed whole and cut at a point taken from its first byte, and both must give the same
// lines; every answer must be one line of JSON with "jsonrpc" "2.0". Tool calls go to port 1,
// where nothing listens, so they end at once.
#include "LineFramer.h"
#include "McpServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using bramblet::mcp::LineFramer;

constexpr qsizetype kCap = 4096;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "McpLinesFuzz: %s\n", what);
        std::abort();
    }
}

QList<LineFramer::Frame> framed(const QByteArray &input, qsizetype cut)
{
    LineFramer framer(kCap);
    QList<LineFramer::Frame> frames = framer.feed(input.constData(), cut);
    frames += framer.feed(input.constData() + cut, input.size() - cut);
    if (const auto last = framer.finish())
        frames.append(*last);
    return frames;
}

bramblet::mcp::McpServer *server()
{
    static std::unique_ptr<bramblet::mcp::McpServer> made = [] {
        bramblet::mcp::MCPHandlers::Options options;
        options.agentSessionId = std::nullopt;
        options.waitLimitOverride = std::chrono::milliseconds(200);
        return std::make_unique<bramblet::mcp::McpServer>(options);
    }();
    return made.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("BRAMBLET_API_PORT", "1");
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<LineFramer::Frame> whole = framed(input, input.size());
    const qsizetype cut = size ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    check(framed(input, cut) == whole, "a cut input frames differently");
    for (const LineFramer::Frame &frame : whole) {
        check(frame.overlong ? frame.line.isEmpty() : frame.line.size() <= kCap, "frame over the cap");
        check(!frame.line.contains('\n'), "a line feed inside a line");
        const std::optional<QByteArray> answer = frame.overlong
            ? std::optional(bramblet::mcp::McpServer::parseErrorLine())
            : server()->handleLine(frame.line);
        if (!answer)
            continue;
        check(!answer->contains('\n'), "an answer of more than one line");
        const QJsonObject object = QJsonDocument::fromJson(*answer).object();
        check(object.value(QStringLiteral("jsonrpc")).toString() == QStringLiteral("2.0"),
              "an answer that is not JSON-RPC");
    }
    return 0;
}
