#include "api/APIServer.h"

#include "api/APIRouter.h"
#include "api/APIToken.h"
#include "api/HTTPRequestParser.h"

#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <variant>

namespace bramblet {

namespace {

QString logComponent()
{
    return QStringLiteral("APIServer");
}

// A request at least this large leaves megabytes of freed buffer in the allocator's arenas; they
// are handed back to the system when its connection closes.
constexpr qint64 kTrimAfterBytes = 1024 * 1024;

} // namespace

// Everything below runs on the network thread, except where a comment says otherwise.
class APIServerWorker : public QObject {
public:
    APIServerWorker(quint16 port, QString token, APIServer::Limits limits, QPointer<APIRouter> router,
                    APIServer *server, QThreadPool *writers)
        : m_server(server)
        , m_writers(writers)
        , m_port(port)
        , m_token(std::move(token))
        , m_limits(limits)
        , m_router(std::move(router))
    {}

    ~APIServerWorker() override { closeAll(); }

    struct ListenFailure {
        int number;
        QString description;
    };

    // The bound port, or why there is none.
    std::variant<quint16, ListenFailure> listen()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return ListenFailure{errno, QString::fromLocal8Bit(std::strerror(errno))};
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0) {
            const ListenFailure failure{errno, QString::fromLocal8Bit(std::strerror(errno))};
            ::close(fd);
            return failure;
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_boundPort = ntohs(address.sin_port);
        m_listenFd = fd;
        m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
        return m_boundPort;
    }

    void closeAll()
    {
        if (m_listenNotifier) {
            delete m_listenNotifier;
            m_listenNotifier = nullptr;
        }
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        while (!m_connections.empty()) {
            closeConnection(m_connections.begin()->first);
        }
    }

    int openCount() const { return m_open.load(); }

    // Called on the network thread with the router's answer.
    void answer(quint64 id, const HTTPResponse &response)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            return; // the client went away meanwhile
        }
        send(*it->second, response);
    }

private:
    enum class Phase { reading, dispatched, writing, draining };

    struct Connection {
        quint64 id = 0;
        int fd = -1;
        Phase phase = Phase::reading;
        bool counted = false; // takes a place under the cap
        bool peerClosed = false;
        bool headerChecked = false; // Host, Origin and token looked at once the header block is in
        HTTPRequestParser parser;
        QByteArray head; // status line and headers
        QByteArray body; // sent after the head without being copied onto it
        qsizetype written = 0;
        QSocketNotifier *readNotifier = nullptr;
        QSocketNotifier *writeNotifier = nullptr;
        QTimer *headerTimer = nullptr;
        QTimer *idleTimer = nullptr;
        QTimer *requestTimer = nullptr;
        QTimer *lingerTimer = nullptr;
    };

    void acceptAll()
    {
        for (;;) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the pending connection keeps the listener readable, so
                    // pause instead of spinning until some connection has closed.
                    log(logComponent(), QStringLiteral("Out of file descriptors; accepting again in 100 ms"));
                    pauseAccepting();
                    QTimer::singleShot(100, this, [this] {
                        if (m_listenNotifier) {
                            m_listenNotifier->setEnabled(true);
                        }
                    });
                }
                return; // EAGAIN, or a failure the next readiness retries
            }
            auto connection = std::make_unique<Connection>();
            connection->id = ++m_nextId;
            connection->fd = fd;
            Connection &c = *connection;
            m_connections.emplace(c.id, std::move(connection));
            c.readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            const quint64 id = c.id;
            connect(c.readNotifier, &QSocketNotifier::activated, this, [this, id] { readable(id); });
            if (m_open.load() >= m_limits.maxConnections) {
                send(c, HTTPResponse::refusal(503, QStringLiteral("Too many connections")));
                continue;
            }
            c.counted = true;
            ++m_open;
            c.headerTimer = singleShot(m_limits.headerTimeoutMs, [this, id] {
                timedOut(id, QStringLiteral("Request header not received in time"));
            });
            c.idleTimer = singleShot(m_limits.idleTimeoutMs,
                                     [this, id] { timedOut(id, QStringLiteral("Request not received in time")); });
            // A client that trickles its body a byte at a time never idles; it still gets a deadline.
            c.requestTimer = singleShot(m_limits.requestTimeoutMs,
                                        [this, id] { timedOut(id, QStringLiteral("Request not completed in time")); });
        }
    }

    // Only ever called with no descriptor left. The undefined-behaviour sanitizer checks the
    // notifier's dynamic type by copying its vtable through a pipe it opens for the purpose; with no
    // descriptor left that fails and it reports a valid notifier as not being one. The notifier
    // lives until closeAll() on this thread, so the check is left out here.
    __attribute__((no_sanitize("vptr"))) void pauseAccepting() { m_listenNotifier->setEnabled(false); }

    QTimer *singleShot(int ms, std::function<void()> fire)
    {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        connect(timer, &QTimer::timeout, this, std::move(fire));
        timer->start(ms);
        return timer;
    }

    void timedOut(quint64 id, const QString &message)
    {
        const auto it = m_connections.find(id);
        if (it != m_connections.end() && it->second->phase == Phase::reading) {
            send(*it->second, HTTPResponse::refusal(408, message));
        }
    }

    void readable(quint64 id)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            return;
        }
        Connection &c = *it->second;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return;
                }
                closeConnection(id); // reset by the peer: nobody to answer
                return;
            }
            if (n == 0) {
                c.peerClosed = true;
                c.readNotifier->setEnabled(false);
                peerEnded(c);
                return;
            }
            if (c.phase != Phase::reading) {
                continue; // a pipelined request, or input drained after the answer: never read
            }
            if (c.idleTimer) {
                c.idleTimer->start(m_limits.idleTimeoutMs);
            }
            c.parser.feed(QByteArray::fromRawData(chunk, n));
            if (c.parser.headersComplete() && c.headerTimer) {
                c.headerTimer->stop();
            }
            if (!c.headerChecked && c.parser.headersComplete() &&
                c.parser.state() != HTTPRequestParser::State::refused) {
                c.headerChecked = true;
                if (!admit(c)) {
                    return;
                }
            }
            if (!advance(c)) {
                return;
            }
        }
    }

    void peerEnded(Connection &c)
    {
        switch (c.phase) {
        case Phase::reading:
            c.parser.finish();
            advance(c);
            break;
        case Phase::draining:
            closeConnection(c.id);
            break;
        case Phase::dispatched:
        case Phase::writing:
            break; // the answer is still written: the peer may only have closed its sending side
        }
    }

    // Acts on the parser's state; false when the connection is no longer reading.
    bool advance(Connection &c)
    {
        switch (c.parser.state()) {
        case HTTPRequestParser::State::needMore:
            return true;
        case HTTPRequestParser::State::closedEmpty:
            closeConnection(c.id);
            return false;
        case HTTPRequestParser::State::refused:
            send(c, c.parser.refusal());
            return false;
        case HTTPRequestParser::State::complete:
            dispatch(c);
            return false;
        }
        return false;
    }

    // The header block is complete: a request from a web page, for a foreign host or without the
    // token is answered now, before its body is read or buffered. False when it was answered.
    bool admit(Connection &c)
    {
        const HTTPRequest &request = c.parser.request();
        if (const auto refusal = APIServer::checkHostAndOrigin(request.headers, m_boundPort)) {
            send(c, HTTPResponse::refusal(403, *refusal));
            return false;
        }
        if (!APIServer::isAuthorized(request.headers, m_token)) {
            log(logComponent(),
                QString::fromUtf8(request.method) + QLatin1Char(' ') + QString::fromUtf8(request.target) +
                    QStringLiteral(" (no token)"));
            send(c, APIRouter::errorResponse(APIRouter::unauthorizedMessage(), std::nullopt, 401));
            return false;
        }
        return true;
    }

    // Only a request that admit() let through gets here.
    void dispatch(Connection &c)
    {
        stopTimers(c);
        const HTTPRequest &request = c.parser.request();
        if (request.body && !APIServer::isJsonContentType(request.headers)) {
            send(c, HTTPResponse::refusal(415, QStringLiteral("Content-Type must be application/json")));
            return;
        }
        const QString method = QString::fromUtf8(request.method);
        const QString path = QString::fromUtf8(request.target);
        log(logComponent(), method + QLatin1Char(' ') + path);
        c.phase = Phase::dispatched;
        const quint64 id = c.id;
        QPointer<APIServerWorker> self(this);
        QPointer<APIRouter> router = m_router;
        QThreadPool *writers = m_writers;
        std::optional<QByteArray> body = request.body;
        // The router lives on the GUI thread; the answer comes back here.
        auto job = [router, self, writers, id, method, path, body] {
            if (!router) {
                if (self) {
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, id] {
                            if (self) {
                                self->answer(id, APIRouter::appStateNotAvailable());
                            }
                        },
                        Qt::QueuedConnection);
                }
                return;
            }
            QCoro::connect(router->handle(method, path, body, /*authorized=*/true), router.data(),
                           [self, writers, id](const HTTPResponse &response) {
                               // On the GUI thread: the worker is only ever deleted there, after
                               // the writers are done.
                               if (!self) {
                                   return;
                               }
                               const auto deliver = [self, id](const HTTPResponse &written) {
                                   QMetaObject::invokeMethod(
                                       self.data(),
                                       [self, id, written] {
                                           if (self) {
                                               self->answer(id, written);
                                           }
                                       },
                                       Qt::QueuedConnection);
                               };
                               if (!response.deferred) {
                                   deliver(response);
                                   return;
                               }
                               // Written on a writer thread, so many large answers are written
                               // side by side while the network thread only moves bytes.
                               writers->start([response, deliver] { deliver(response.resolved()); });
                           });
        };
        QPointer<APIServer> server = m_server;
        QMetaObject::invokeMethod(
            m_server,
            [server, job = std::move(job)]() mutable {
                if (server) {
                    server->queueForRouter(std::move(job));
                }
            },
            Qt::QueuedConnection);
    }

    void stopTimers(Connection &c)
    {
        for (QTimer *timer : {c.headerTimer, c.idleTimer, c.requestTimer}) {
            if (timer) {
                timer->stop();
            }
        }
    }

    void release(Connection &c)
    {
        if (c.counted) {
            c.counted = false;
            --m_open;
        }
    }

    void send(Connection &c, const HTTPResponse &response)
    {
        stopTimers(c);
        release(c);
        c.phase = Phase::writing;
        const HTTPResponse answer = response.resolved();
        c.head = answer.head();
        c.body = answer.body;
        c.written = 0;
        flush(c);
    }

    void flush(Connection &c)
    {
        while (c.written < c.head.size() + c.body.size()) {
            iovec parts[2];
            int count = 0;
            if (c.written < c.head.size()) {
                parts[count++] = {const_cast<char *>(c.head.constData()) + c.written,
                                  static_cast<size_t>(c.head.size() - c.written)};
            }
            const qsizetype bodyWritten = std::max<qsizetype>(0, c.written - c.head.size());
            if (bodyWritten < c.body.size()) {
                parts[count++] = {const_cast<char *>(c.body.constData()) + bodyWritten,
                                  static_cast<size_t>(c.body.size() - bodyWritten)};
            }
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = size_t(count);
            const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (!c.writeNotifier) {
                        c.writeNotifier = new QSocketNotifier(c.fd, QSocketNotifier::Write, this);
                        const quint64 id = c.id;
                        connect(c.writeNotifier, &QSocketNotifier::activated, this, [this, id] {
                            const auto it = m_connections.find(id);
                            if (it != m_connections.end()) {
                                flush(*it->second);
                            }
                        });
                    }
                    c.writeNotifier->setEnabled(true);
                    return;
                }
                closeConnection(c.id); // a failed send is not reported; the connection just ends
                return;
            }
            c.written += n;
        }
        if (c.writeNotifier) {
            c.writeNotifier->setEnabled(false);
        }
        finishAnswer(c);
    }

    // The answer is out. Closing now with unread input would reset the connection and could
    // destroy the answer before the client reads it, so our side is shut and input drained first.
    void finishAnswer(Connection &c)
    {
        if (c.peerClosed) {
            closeConnection(c.id);
            return;
        }
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Phase::draining;
        const quint64 id = c.id;
        c.lingerTimer = singleShot(m_limits.lingerMs, [this, id] { closeConnection(id); });
    }

    void closeConnection(quint64 id)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            return;
        }
        std::unique_ptr<Connection> c = std::move(it->second);
        m_connections.erase(it);
        release(*c);
        delete c->readNotifier;
        delete c->writeNotifier;
        delete c->headerTimer;
        delete c->idleTimer;
        delete c->requestTimer;
        delete c->lingerTimer;
        ::close(c->fd);
        const bool large = c->parser.receivedBytes() >= kTrimAfterBytes || c->body.size() >= kTrimAfterBytes;
        c.reset();
        if (large) {
            ::malloc_trim(0);
        }
    }

    APIServer *m_server;    // on the GUI thread; outlives this worker
    QThreadPool *m_writers; // the server's; done before this worker is deleted
    quint16 m_port;
    quint16 m_boundPort = 0;
    QString m_token;
    APIServer::Limits m_limits;
    QPointer<APIRouter> m_router;
    int m_listenFd = -1;
    QSocketNotifier *m_listenNotifier = nullptr;
    std::unordered_map<quint64, std::unique_ptr<Connection>> m_connections;
    quint64 m_nextId = 0;
    std::atomic<int> m_open{0};
};

APIServer::APIServer(quint16 port, APIRouter *router, QString token, Limits limits, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_router(router)
    , m_token(std::move(token))
    , m_limits(limits)
{}

APIServer::APIServer(quint16 port, APIRouter *router, QString token, QObject *parent)
    : APIServer(port, router, std::move(token), Limits{}, parent)
{}

APIServer::~APIServer()
{
    stop();
}

void APIServer::setRunning(bool running)
{
    if (m_isRunning != running) {
        m_isRunning = running;
        emit isRunningChanged();
    }
}

void APIServer::setError(std::optional<QString> error)
{
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

void APIServer::start()
{
    if (m_isRunning) {
        return;
    }
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("dev.bramblet.api.network"));
    m_writers = new QThreadPool();
    m_writers->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    m_worker = new APIServerWorker(m_port, m_token, m_limits, m_router, this, m_writers);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    log(logComponent(), QStringLiteral("Starting on port %1").arg(m_port));
    std::variant<quint16, APIServerWorker::ListenFailure> outcome;
    QMetaObject::invokeMethod(
        m_worker, [this, &outcome] { outcome = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    if (const auto *failure = std::get_if<APIServerWorker::ListenFailure>(&outcome)) {
        const QString text = QStringLiteral("Failed to start API server: ") + failure->description;
        log(logComponent(), QStringLiteral("Error: ") + text);
        CrashReporter::shared().captureFailure(
            QStringLiteral("api_server_start"),
            FailureInfo{QStringLiteral("POSIX"), failure->number, failure->description, false}, CrashLevel::error,
            {{QStringLiteral("port"), QString::number(m_port)},
             {QStringLiteral("posix_code"), QString::number(failure->number)}});
        stop();
        setError(text);
        return;
    }
    m_listeningPort = std::get<quint16>(outcome);
    setError(std::nullopt);
    setRunning(true);
    log(logComponent(), QStringLiteral("Ready and listening on port %1").arg(m_listeningPort));
}

void APIServer::stop()
{
    if (!m_thread) {
        return;
    }
    // The worker closes its sockets on its own thread, and is deleted here once that thread is done.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->closeAll(); }, Qt::BlockingQueuedConnection);
    // Answers still being written go nowhere; their posts to the worker go with it.
    m_writers->clear();
    m_writers->waitForDone();
    delete m_writers;
    m_writers = nullptr;
    m_thread->quit();
    m_thread->wait();
    m_routerJobs.clear(); // their connections are closed
    delete m_worker;
    m_worker = nullptr;
    delete m_thread;
    m_thread = nullptr;
    if (m_isRunning) {
        setRunning(false);
        log(logComponent(), QStringLiteral("Stopped"));
    }
}

void APIServer::queueForRouter(std::function<void()> job)
{
    m_routerJobs.push_back(std::move(job));
    if (!m_routerTurnPosted) {
        postRouterTurn();
    }
}

void APIServer::postRouterTurn()
{
    m_routerTurnPosted = true;
    QMetaObject::invokeMethod(this, &APIServer::runRouterTurn, Qt::QueuedConnection);
}

// One request per turn of the event loop: a call posted while posted calls run waits for the next
// turn, so timers, input and paints get in between requests however many are waiting.
void APIServer::runRouterTurn()
{
    m_routerTurnPosted = false;
    if (m_routerJobs.empty()) {
        return;
    }
    std::function<void()> job = std::move(m_routerJobs.front());
    m_routerJobs.pop_front();
    if (!m_routerJobs.empty()) {
        postRouterTurn();
    }
    // JSON answers of copied records are written where they are sent, on the network thread.
    HTTPResponse::DeferringScope deferring;
    job();
}

int APIServer::openConnections() const
{
    return m_worker ? m_worker->openCount() : 0;
}

std::optional<QString> APIServer::checkHostAndOrigin(const Headers &headers, quint16 port)
{
    std::optional<QByteArray> host;
    for (const auto &[rawName, value] : headers) {
        const QByteArray name = trimmedSpaceTab(rawName).toLower();
        if (name == "origin") {
            return QStringLiteral("Requests from web pages are not allowed");
        }
        if (name == "host") {
            host = trimmedSpaceTab(value);
        }
    }
    if (!host) {
        return std::nullopt;
    }
    // A loopback name with our own port: a rebinding page's Host names its own domain or port.
    QByteArray name;
    QByteArray rest;
    if (host->startsWith('[')) {
        const qsizetype close = host->indexOf(']');
        if (close < 0) {
            return QStringLiteral("Host not allowed");
        }
        name = host->mid(1, close - 1);
        rest = host->mid(close + 1);
    } else {
        const qsizetype colon = host->indexOf(':');
        name = colon < 0 ? *host : host->left(colon);
        rest = colon < 0 ? QByteArray() : host->mid(colon);
    }
    name = name.toLower();
    const bool loopback = name == "127.0.0.1" || name == "localhost" || name == "::1";
    if (!loopback || rest != ':' + QByteArray::number(port)) {
        return QStringLiteral("Host not allowed");
    }
    return std::nullopt;
}

bool APIServer::isAuthorized(const Headers &headers, const QString &token)
{
    for (const auto &[rawName, rawValue] : headers) {
        if (trimmedSpaceTab(rawName).toLower() != "authorization") {
            continue;
        }
        const QByteArray value = trimmedSpaceTab(rawValue);
        const qsizetype space = value.indexOf(' ');
        if (space < 0 || value.left(space).toLower() != "bearer") {
            return false;
        }
        return APIToken::tokensEqual(QString::fromUtf8(trimmedSpaceTab(value.mid(space + 1))), token);
    }
    return false;
}

bool APIServer::isJsonContentType(const Headers &headers)
{
    for (const auto &[rawName, value] : headers) {
        if (trimmedSpaceTab(rawName).toLower() == "content-type") {
            const QByteArray media = trimmedSpaceTab(value.split(';').first()).toLower();
            return media == "application/json";
        }
    }
    return false;
}

} // namespace bramblet
