// bramblet-mcp: the MCP server that coding agents start to talk to Bramblet. It reads JSON-RPC
// messages from standard input, one a line, and writes each answer as one line to standard output,
// which carries nothing else. It takes no arguments and ends with status 0 at the end of input.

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

    QByteArray pending;
    char chunk[65536];
    const auto handle = [&](QByteArray line) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (const auto answer = server.handleLine(line)) {
            return writeAll(*answer + '\n');
        }
        return true;
    };
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(chunk, n);
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            if (!handle(pending.mid(start, end - start))) {
                return 0;
            }
            start = end + 1;
        }
        pending.remove(0, start);
    }
    if (!pending.isEmpty()) {
        handle(pending);
    }
    return 0;
}
