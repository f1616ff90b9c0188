/*
 * Gives the API tests raw bytes over a non-blocking socket, the curl program and other child
 * processes as ways to reach a server. That server runs on the calling thread's event loop, so
 * waits for an answer go through waitUntil, which turns the loop while it polls a condition. A raw
 * exchange connects, sends, reads until the server closes and then parses the collected bytes.
 * ServerHarness joins a fake state, a router and a server, and builds requests that carry the
 * right host and token.
 */
#include "ApiTestSupport.h"

#include "support/TestSupport.h"

#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bramblet::test {

RawResponse parseResponse(const QByteArray &raw)
{
    RawResponse response;
    response.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // An answer without a complete header block keeps status 0 and an empty body, but raw still
    // holds the bytes for a failure message.
    if (!raw.startsWith("HTTP/1.1 ") || end < 0) {
        return response;
    }
    // "HTTP/1.1 " is 9 characters, so in "HTTP/1.1 404 Not Found" the three characters from index
    // 9 are "404".
    response.status = raw.mid(9, 3).toInt();
    response.headerBlock = raw.left(end);
    response.body = raw.mid(end + 4);
    return response;
}

RawClient::RawClient(quint16 port)
    : RawClient(port, ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{}

RawClient::RawClient(quint16 port, int fd)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When socket() failed, fd is -1, connect fails too and m_fd stays -1, which connected()
    // reports as false.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The descriptor is taken over only after a successful connect. It became non-blocking after
    // that, so connect itself could still block until it was done.
    m_fd = fd;
}

RawClient::~RawClient()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void RawClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The server reads on this thread's loop: turn it until the socket takes more, and keep
            // reading meanwhile so a server that answered early is not blocked.
            const bool writable = waitUntil([this] {
                closedByServer();
                pollfd ready{m_fd, POLLOUT, 0};
                return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT) != 0;
            });
            if (!writable) {
                return;
            }
        } else {
            return; // the server closed; the answer is what was read
        }
    }
}

void RawClient::endSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool RawClient::closedByServer()
{
    char chunk[65536];
    while (m_fd >= 0 && !m_eof) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_received.append(chunk, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // A reset or another hard error counts as the end, like an orderly close; the bytes
            // received before it stay in m_received.
            m_eof = true;
        } else {
            break;
        }
    }
    return m_eof;
}

bool RawClient::readToEnd(int timeoutMs)
{
    return waitUntil([this] { return closedByServer(); }, timeoutMs);
}

RawResponse authorizedCall(quint16 port, const QByteArray &method, const QString &target,
                           const std::optional<QByteArray> &body, int timeoutMs)
{
    QByteArray bytes = method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
        "\r\nAuthorization: Bearer " + kTestToken.toUtf8() + "\r\n";
    // An engaged but empty body still sends Content-Length: 0, while nullopt sends neither body
    // header.
    if (body) {
        bytes += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body->size()) + "\r\n";
    }
    RawClient client(port);
    client.send(bytes + "\r\n" + body.value_or(QByteArray()));
    client.readToEnd(timeoutMs);
    return client.response();
}

CurlResult runCurl(const QStringList &arguments, int timeoutMs)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i")} + arguments);
    CurlResult result;
    if (!curl.waitForStarted(kProgramDeadlineMs)) {
        return result;
    }
    waitUntil([&] { return curl.state() == QProcess::NotRunning; }, timeoutMs);
    // On time-out the child is killed and reaped, and the caller sees exit code -1 and status 0.
    if (curl.state() != QProcess::NotRunning) {
        curl.kill();
        curl.waitForFinished();
        return result;
    }
    result.exitCode = curl.exitCode();
    result.response = parseResponse(curl.readAllStandardOutput());
    return result;
}

ServerHarness::ServerHarness(APIServer::Limits limits, QString version)
{
    // FakeState is both the QObject and the reader the router wants, hence the same pointer twice.
    router = std::make_unique<APIRouter>(&state, &state, std::move(version));
    server = std::make_unique<APIServer>(0, router.get(), kTestToken, limits);
    server->start();
    port = server->listeningPort();
}

ServerHarness::~ServerHarness()
{
    // The server holds a raw pointer to the router, so it has to go first.
    server.reset();
}

QString ServerHarness::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

QByteArray ServerHarness::hostHeader() const
{
    return "127.0.0.1:" + QByteArray::number(port);
}

QByteArray ServerHarness::request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                                  const QByteArray &extraHeaders) const
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\nAuthorization: Bearer " +
        kTestToken.toUtf8() + "\r\n" + extraHeaders;
    if (!body.isEmpty()) {
        bytes += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return bytes + "\r\n" + body;
}

RawResponse ServerHarness::exchange(const QByteArray &bytes)
{
    RawClient client(port);
    client.send(bytes);
    client.readToEnd();
    return client.response();
}

int runWithEventLoop(const QString &program, const QStringList &arguments, const QMap<QString, QString> &environment,
                     const QByteArray &input, QByteArray *output,
                     const std::function<bool(const QByteArray &)> &doneWhen)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(kProgramDeadlineMs)) {
        return -1;
    }
    process.write(input);
    if (!doneWhen) {
        // Without a doneWhen the program gets end of input at once; with one, its input stays open
        // until the collected output satisfies the predicate.
        process.closeWriteChannel();
    }
    QByteArray out;
    waitUntil([&] {
        out += process.readAllStandardOutput();
        if (doneWhen && doneWhen(out)) {
            process.closeWriteChannel();
        }
        return process.state() == QProcess::NotRunning;
    });
    // Output may arrive between the last poll and the exit, so the pipe is drained once more.
    out += process.readAllStandardOutput();
    if (output) {
        *output = out;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

} // namespace bramblet::test
