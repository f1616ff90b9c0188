// bramblet-mcp: the MCP server that coding agents start to talk to Bramblet. It reads JSON-RPC
// messages from standard input, one a line, and writes each answer as one line to standard output,
// which carries nothing else. It takes no arguments and ends with status 0 at the end of input. A
// line over LineFramer::kMaxLineBytes (16 MiB) is answered with a parse error and dropped.

#include "LineFramer.h"
#include "McpServer.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Writes all of it; false when standard output is gone.
bool writeAll(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A client that goes away mid-answer ends the program through the failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    bramblet::mcp::McpServer server;
    bramblet::mcp::LineFramer framer;

    const auto handle = [&](const bramblet::mcp::LineFramer::Frame &frame) {
        if (frame.overlong) {
            return writeAll(bramblet::mcp::McpServer::parseErrorLine() + '\n');
        }
        if (const auto answer = server.handleLine(frame.line)) {
            return writeAll(*answer + '\n');
        }
        return true;
    };
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (const auto &frame : framer.feed(chunk, n)) {
            if (!handle(frame)) {
                return 0;
            }
        }
    }
    if (const auto last = framer.finish()) {
        handle(*last);
    }
    return 0;
}
