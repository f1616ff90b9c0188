#include "api/APIServer.h"

#include "api/APIRouter.h"
#include "api/APIToken.h"
#include "api/HTTPRequestParser.h"

#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <variant>
#include <vector>

namespace bramblet {

namespace {

QString logComponent()
{
    return QStringLiteral("APIServer");
}

// A request at least this large leaves megabytes of freed buffer in the allocator's arenas; they
// are handed back to the system when its connection closes.
constexpr qint64 kTrimAfterBytes = 1024 * 1024;

// Buffers from this size up get pages of their own, which go back to the system as soon as their
// last holder lets go, on whichever thread that is. Left to itself the allocator raises this
// bound to the largest block freed so far: after the first large body every later one comes from
// the heap, and when the GUI thread drops the last copy of a body after the connection's trim
// has run, its megabytes stay with the process. Fixed once for the process, when a server starts.
void keepLargeBuffersMapped()
{
    static const bool fixed = ::mallopt(M_MMAP_THRESHOLD, int(kTrimAfterBytes)) == 1;
    Q_UNUSED(fixed);
}

// How long accepting pauses when the process has no descriptor left.
constexpr qint64 kAcceptPauseMs = 100;

// Event tags of the two descriptors that are not connections (connection ids start at 1).
constexpr quint64 kListenerTag = 0;
constexpr quint64 kWakeTag = ~quint64(0);

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the router would answer with its health route: GET of "/" or "/health", with any
// slashes around and any query (the router splits the path the same way).
bool isHealthRequest(const QByteArray &method, const QByteArray &target)
{
    if (method != "GET") {
        return false;
    }
    const qsizetype question = target.indexOf('?');
    const QByteArrayView path = QByteArrayView(target).first(question < 0 ? target.size() : question);
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == '/') {
        ++start;
    }
    while (end > start && path[end - 1] == '/') {
        --end;
    }
    return start == end || path.sliced(start, end - start) == "health";
}

} // namespace

// The network thread runs run(): one epoll loop over the listener, every connection and a wake-up
// descriptor, with the connections' deadlines kept in lists instead of a timer each. Everything
// else of the worker runs on the GUI thread, before the loop starts or after it ended, except
// post() and openCount(), which any thread may call.
class APIServerWorker : public QObject {
public:
    APIServerWorker(quint16 port, QString token, APIServer::Limits limits, QPointer<APIRouter> router,
                    QThreadPool *writers)
        : m_writers(writers)
        , m_port(port)
        , m_token(std::move(token))
        , m_limits(limits)
        , m_router(std::move(router))
    {
        if (m_router) {
            m_healthAnswer = m_router->healthAnswerer();
        }
    }

    ~APIServerWorker() override
    {
        stopLoop();
        closeAll();
        for (int fd : {m_epollFd, m_wakeFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    struct ListenFailure {
        int number;
        QString description;
    };

    // The bound port, or why there is none. On the GUI thread, before run().
    std::variant<quint16, ListenFailure> listen()
    {
        const auto failure = [] { return ListenFailure{errno, QString::fromLocal8Bit(std::strerror(errno))}; };
        m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_epollFd < 0 || m_wakeFd < 0) {
            return failure();
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return failure();
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0) {
            const ListenFailure listenFailure = failure();
            ::close(fd);
            return listenFailure;
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_boundPort = ntohs(address.sin_port);
        m_listenFd = fd;
        watch(m_wakeFd, EPOLL_CTL_ADD, EPOLLIN, kWakeTag);
        watch(m_listenFd, EPOLL_CTL_ADD, EPOLLIN, kListenerTag);
        return m_boundPort;
    }

    // Starts the network thread. A plain thread: the loop needs no Qt event dispatcher (nor its
    // descriptors).
    void startLoop()
    {
        m_thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "dev.bramblet.ap"); // "dev.bramblet.api.network", cut to 15
            run();
        });
    }

    // Ends the network thread and waits for it.
    void stopLoop()
    {
        if (m_thread.joinable()) {
            m_stopping.store(true, std::memory_order_release);
            wake();
            m_thread.join();
        }
    }

    // On the GUI thread once the loop has ended (or never ran).
    void closeAll()
    {
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        while (!m_connections.empty()) {
            closeConnection(m_connections.begin()->first);
        }
        {
            std::lock_guard lock(m_postedMutex);
            m_posted.clear();
        }
        std::lock_guard lock(m_routerJobsMutex);
        m_routerJobs.clear(); // their connections are closed
    }

    int openCount() const { return m_open.load(); }

    // Any thread: the answer of connection `id`, sent from the network thread.
    void post(quint64 id, HTTPResponse response)
    {
        bool first;
        {
            std::lock_guard lock(m_postedMutex);
            first = m_posted.empty();
            m_posted.emplace_back(id, std::move(response));
        }
        if (first) {
            wake();
        }
    }

private:
    // The network thread's loop, until stopLoop().
    void run()
    {
        epoll_event events[64];
        while (!m_stopping.load(std::memory_order_acquire)) {
            const int count = ::epoll_wait(m_epollFd, events, 64, waitTimeoutMs());
            if (count < 0 && errno != EINTR) {
                log(logComponent(),
                    QStringLiteral("Waiting for events failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            for (int i = 0; i < count; ++i) {
                const quint64 tag = events[i].data.u64;
                if (tag == kWakeTag) {
                    takePostedAnswers();
                } else if (tag == kListenerTag) {
                    acceptAll();
                } else {
                    connectionEvent(tag, events[i].events);
                }
            }
            fireDueDeadlines();
        }
    }

    enum class Phase { reading, dispatched, writing, draining };
    // Still sending its header block (the token not yet seen), or let in by the token.
    enum class Budget { none, pending, admitted };
    enum Deadline { headerDeadline, idleDeadline, requestDeadline, lingerDeadline, kDeadlineCount };

    struct Connection;
    // A connection's place in one deadline list.
    struct Link {
        Connection *previous = nullptr;
        Connection *next = nullptr;
        qint64 at = 0;
        bool linked = false;
    };
    // The connections waiting for one kind of deadline, earliest first: each kind's deadline is
    // "now" plus a fixed limit, so appending keeps the order.
    struct DeadlineList {
        Connection *first = nullptr;
        Connection *last = nullptr;
    };

    struct Connection {
        quint64 id = 0;
        int fd = -1;
        Phase phase = Phase::reading;
        Budget budget = Budget::none; // the budget it takes a place in
        bool peerClosed = false;
        bool headerChecked = false; // Host, Origin and token looked at once the header block is in
        bool waitingToWrite = false;
        uint32_t watched = 0; // the epoll events asked for
        HTTPRequestParser parser;
        QByteArray head; // status line and headers
        QByteArray body; // sent after the head without being copied onto it
        qsizetype written = 0;
        Link links[kDeadlineCount];
    };

    void watch(int fd, int operation, uint32_t events, quint64 tag)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        ::epoll_ctl(m_epollFd, operation, fd, &event);
    }

    // Asks for readability while the peer may still send and for writability while an answer waits.
    void updateWatch(Connection &c)
    {
        const uint32_t wanted = (c.peerClosed ? 0u : uint32_t(EPOLLIN)) | (c.waitingToWrite ? uint32_t(EPOLLOUT) : 0u);
        if (wanted != c.watched) {
            c.watched = wanted;
            watch(c.fd, EPOLL_CTL_MOD, wanted, c.id);
        }
    }

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }

    void takePostedAnswers()
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        std::vector<std::pair<quint64, HTTPResponse>> posted;
        {
            std::lock_guard lock(m_postedMutex);
            posted.swap(m_posted);
        }
        for (auto &[id, response] : posted) {
            const auto it = m_connections.find(id);
            if (it != m_connections.end()) {
                send(*it->second, response);
            } // else the client went away meanwhile
        }
    }

    void arm(Connection &c, Deadline kind, qint64 at)
    {
        disarm(c, kind);
        DeadlineList &list = m_deadlines[kind];
        Link &link = c.links[kind];
        link.at = at;
        link.previous = list.last;
        link.next = nullptr;
        link.linked = true;
        (list.last ? list.last->links[kind].next : list.first) = &c;
        list.last = &c;
    }

    void disarm(Connection &c, Deadline kind)
    {
        Link &link = c.links[kind];
        if (!link.linked) {
            return;
        }
        DeadlineList &list = m_deadlines[kind];
        (link.previous ? link.previous->links[kind].next : list.first) = link.next;
        (link.next ? link.next->links[kind].previous : list.last) = link.previous;
        link = Link{};
    }

    // The earliest deadline of any kind, or of the paused listener; -1 when there is none.
    qint64 nextDeadline() const
    {
        qint64 next = m_acceptResumeAt;
        for (const DeadlineList &list : m_deadlines) {
            if (list.first) {
                const qint64 at = list.first->links[&list - m_deadlines].at;
                next = next < 0 ? at : std::min(next, at);
            }
        }
        return next;
    }

    int waitTimeoutMs() const
    {
        const qint64 next = nextDeadline();
        if (next < 0) {
            return -1;
        }
        return int(std::clamp<qint64>(next - monotonicMs(), 0, 60 * 60 * 1000));
    }

    // Acts on every deadline that has passed, earliest first.
    void fireDueDeadlines()
    {
        const qint64 now = monotonicMs();
        if (m_acceptResumeAt >= 0 && m_acceptResumeAt <= now) {
            m_acceptResumeAt = -1;
            if (m_listenFd >= 0) {
                watch(m_listenFd, EPOLL_CTL_MOD, EPOLLIN, kListenerTag);
            }
        }
        for (;;) {
            int due = -1;
            for (int kind = 0; kind < kDeadlineCount; ++kind) {
                const Connection *first = m_deadlines[kind].first;
                if (first && first->links[kind].at <= now &&
                    (due < 0 || first->links[kind].at < m_deadlines[due].first->links[due].at)) {
                    due = kind;
                }
            }
            if (due < 0) {
                return;
            }
            Connection &c = *m_deadlines[due].first;
            disarm(c, Deadline(due));
            switch (Deadline(due)) {
            case headerDeadline:
                timedOut(c, QStringLiteral("Request header not received in time"));
                break;
            case idleDeadline:
                timedOut(c, QStringLiteral("Request not received in time"));
                break;
            case requestDeadline:
                // A client that trickles its body a byte at a time never idles; it still gets a deadline.
                timedOut(c, QStringLiteral("Request not completed in time"));
                break;
            case lingerDeadline:
            case kDeadlineCount:
                closeConnection(c.id);
                break;
            }
        }
    }

    void acceptAll()
    {
        for (;;) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the pending connection keeps the listener readable, so
                    // pause instead of spinning until some connection has closed.
                    log(logComponent(), QStringLiteral("Out of file descriptors; accepting again in 100 ms"));
                    watch(m_listenFd, EPOLL_CTL_MOD, 0, kListenerTag);
                    m_acceptResumeAt = monotonicMs() + kAcceptPauseMs;
                }
                return; // EAGAIN, or a failure the next readiness retries
            }
            auto connection = std::make_unique<Connection>();
            connection->id = ++m_nextId;
            connection->fd = fd;
            Connection &c = *connection;
            m_connections.emplace(c.id, std::move(connection));
            c.watched = EPOLLIN;
            watch(fd, EPOLL_CTL_ADD, EPOLLIN, c.id);
            if (m_pendingCount >= std::max(1, m_limits.maxPendingConnections)) {
                dropOldestPending();
            }
            c.budget = Budget::pending;
            ++m_pendingCount;
            ++m_open;
            const qint64 now = monotonicMs();
            arm(c, headerDeadline, now + m_limits.headerTimeoutMs);
            arm(c, idleDeadline, now + m_limits.idleTimeoutMs);
            arm(c, requestDeadline, now + m_limits.requestTimeoutMs);
            // A client sends its request right after connecting; it is often here already, which
            // spares a round through epoll_wait.
            readable(c);
        }
    }

    // Makes room for a new connection: the one that has been sending its header block longest goes,
    // without an answer. Their header deadlines were armed in the order they came, so it is the
    // first of that list.
    void dropOldestPending()
    {
        for (Connection *c = m_deadlines[headerDeadline].first; c; c = c->links[headerDeadline].next) {
            if (c->budget == Budget::pending) {
                closeConnection(c->id);
                return;
            }
        }
    }

    void timedOut(Connection &c, const QString &message)
    {
        if (c.phase == Phase::reading) {
            send(c, HTTPResponse::refusal(408, message));
        }
    }

    void connectionEvent(quint64 id, uint32_t events)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            return; // closed earlier in this round
        }
        Connection &c = *it->second;
        if ((events & EPOLLERR) || ((events & EPOLLHUP) && !(events & (EPOLLIN | EPOLLOUT)))) {
            closeConnection(id); // reset by the peer: nobody to answer
            return;
        }
        if (events & EPOLLIN) {
            if (!readable(c)) {
                return;
            }
        }
        if ((events & EPOLLOUT) && c.waitingToWrite) {
            flush(c);
        }
    }

    // Reads what has arrived; false when the connection was closed.
    bool readable(Connection &c)
    {
        const quint64 id = c.id;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return true;
                }
                closeConnection(id); // reset by the peer: nobody to answer
                return false;
            }
            if (n == 0) {
                c.peerClosed = true;
                if (c.phase != Phase::draining) {
                    updateWatch(c); // a draining connection is closed now anyway
                }
                return peerEnded(c);
            }
            if (c.phase != Phase::reading) {
                continue; // a pipelined request, or input drained after the answer: never read
            }
            if (c.links[idleDeadline].linked) {
                arm(c, idleDeadline, monotonicMs() + m_limits.idleTimeoutMs);
            }
            c.parser.feed(QByteArray::fromRawData(chunk, n));
            if (c.parser.headersComplete()) {
                disarm(c, headerDeadline);
            }
            if (!c.headerChecked && c.parser.headersComplete() &&
                c.parser.state() != HTTPRequestParser::State::refused) {
                c.headerChecked = true;
                if (!admit(c)) {
                    return m_connections.count(id) > 0;
                }
            }
            if (!advance(c)) {
                return m_connections.count(id) > 0;
            }
        }
    }

    // False when the connection was closed.
    bool peerEnded(Connection &c)
    {
        const quint64 id = c.id;
        switch (c.phase) {
        case Phase::reading:
            c.parser.finish();
            advance(c);
            break;
        case Phase::draining:
            closeConnection(id);
            break;
        case Phase::dispatched:
        case Phase::writing:
            break; // the answer is still written: the peer may only have closed its sending side
        }
        return m_connections.count(id) > 0;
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
        if (m_admittedCount >= m_limits.maxConnections) {
            send(c, HTTPResponse::refusal(503, QStringLiteral("Too many connections")));
            return false;
        }
        release(c);
        c.budget = Budget::admitted;
        ++m_admittedCount;
        ++m_open;
        return true;
    }

    // Only a request that admit() let through gets here.
    void dispatch(Connection &c)
    {
        disarmRequestDeadlines(c);
        const HTTPRequest &request = c.parser.request();
        if (request.body && !APIServer::isJsonContentType(request.headers)) {
            send(c, HTTPResponse::error(QStringLiteral("Content-Type must be application/json"), 415));
            return;
        }
        const QString method = QString::fromUtf8(request.method);
        const QString path = QString::fromUtf8(request.target);
        log(logComponent(), method + QLatin1Char(' ') + path);
        // The health answer reads nothing of the state: it is made here, from the router's
        // version and start time, while the router exists.
        if (m_healthAnswer && !m_router.isNull() && isHealthRequest(request.method, request.target)) {
            send(c, m_healthAnswer());
            return;
        }
        c.phase = Phase::dispatched;
        const quint64 id = c.id;
        QPointer<APIServerWorker> self(this);
        QPointer<APIRouter> router = m_router;
        QThreadPool *writers = m_writers;
        std::optional<QByteArray> body = request.body;
        // The router lives on the GUI thread; the answer comes back through post().
        auto job = [router, self, writers, id, method, path, body] {
            // On the GUI thread: the worker is only ever deleted there, after the writers are done.
            if (!self) {
                return;
            }
            if (!router) {
                self->post(id, APIRouter::appStateNotAvailable());
                return;
            }
            QCoro::connect(router->handle(method, path, body, /*authorized=*/true), router.data(),
                           [self, writers, id](const HTTPResponse &response) {
                               if (!self) {
                                   return;
                               }
                               if (!response.deferred) {
                                   self->post(id, response);
                                   return;
                               }
                               // Written on a writer thread, so many large answers are written
                               // side by side while the network thread only moves bytes. The
                               // server waits for the writers before it deletes the worker.
                               APIServerWorker *worker = self.data();
                               writers->start([response, worker, id] { worker->post(id, response.resolved()); });
                           });
        };
        queueForRouter(std::move(job));
    }

    // Network thread: requests wait here for the router; the GUI thread takes one per event-loop turn.
    void queueForRouter(std::function<void()> job)
    {
        bool post;
        {
            std::lock_guard lock(m_routerJobsMutex);
            m_routerJobs.push_back(std::move(job));
            post = !m_routerTurnPosted;
            m_routerTurnPosted = true;
        }
        if (post) {
            QMetaObject::invokeMethod(
                this, [this] { runRouterTurn(); }, Qt::QueuedConnection);
        }
    }

    // GUI thread. One request per turn of the event loop: a call posted while posted calls run
    // waits for the next turn, so timers, input and paints get in between requests however many
    // are waiting.
    void runRouterTurn()
    {
        std::function<void()> job;
        bool more;
        {
            std::lock_guard lock(m_routerJobsMutex);
            if (m_routerJobs.empty()) {
                m_routerTurnPosted = false;
                return;
            }
            job = std::move(m_routerJobs.front());
            m_routerJobs.pop_front();
            more = !m_routerJobs.empty();
            m_routerTurnPosted = more;
        }
        if (more) {
            QMetaObject::invokeMethod(
                this, [this] { runRouterTurn(); }, Qt::QueuedConnection);
        }
        // JSON answers of copied records are written where they are sent, on the network thread.
        HTTPResponse::DeferringScope deferring;
        job();
    }

    void disarmRequestDeadlines(Connection &c)
    {
        disarm(c, headerDeadline);
        disarm(c, idleDeadline);
        disarm(c, requestDeadline);
    }

    void release(Connection &c)
    {
        switch (c.budget) {
        case Budget::none:
            return;
        case Budget::pending:
            --m_pendingCount;
            break;
        case Budget::admitted:
            --m_admittedCount;
            break;
        }
        c.budget = Budget::none;
        --m_open;
    }

    void send(Connection &c, const HTTPResponse &response)
    {
        disarmRequestDeadlines(c);
        release(c);
        c.phase = Phase::writing;
        if (response.deferred) {
            const HTTPResponse answer = response.resolved();
            c.head = answer.head();
            c.body = answer.body;
        } else {
            c.head = response.head();
            c.body = response.body;
        }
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
                    c.waitingToWrite = true;
                    updateWatch(c);
                    return;
                }
                closeConnection(c.id); // a failed send is not reported; the connection just ends
                return;
            }
            c.written += n;
        }
        if (c.waitingToWrite) {
            c.waitingToWrite = false;
            updateWatch(c);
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
        arm(c, lingerDeadline, monotonicMs() + m_limits.lingerMs);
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
        for (int kind = 0; kind < kDeadlineCount; ++kind) {
            disarm(*c, Deadline(kind));
        }
        ::close(c->fd); // also leaves the epoll set
        const bool large = c->parser.receivedBytes() >= kTrimAfterBytes || c->body.size() >= kTrimAfterBytes;
        c.reset();
        if (large) {
            ::malloc_trim(0);
        }
    }

    QThreadPool *m_writers; // the server's; done before this worker is deleted
    quint16 m_port;
    quint16 m_boundPort = 0;
    QString m_token;
    APIServer::Limits m_limits;
    QPointer<APIRouter> m_router;
    std::function<HTTPResponse()> m_healthAnswer;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    int m_listenFd = -1;
    qint64 m_acceptResumeAt = -1;
    std::unordered_map<quint64, std::unique_ptr<Connection>> m_connections;
    DeadlineList m_deadlines[kDeadlineCount];
    quint64 m_nextId = 0;
    std::atomic<int> m_open{0}; // both budgets; read from any thread
    int m_pendingCount = 0;
    int m_admittedCount = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_postedMutex; // guards m_posted
    std::vector<std::pair<quint64, HTTPResponse>> m_posted;
    std::mutex m_routerJobsMutex; // guards the two below
    std::deque<std::function<void()>> m_routerJobs;
    bool m_routerTurnPosted = false;
    std::thread m_thread;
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
    keepLargeBuffersMapped();
    m_writers = new QThreadPool();
    m_writers->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    m_worker = new APIServerWorker(m_port, m_token, m_limits, m_router, m_writers);
    log(logComponent(), QStringLiteral("Starting on port %1").arg(m_port));
    const std::variant<quint16, APIServerWorker::ListenFailure> outcome = m_worker->listen();
    if (const auto *failure = std::get_if<APIServerWorker::ListenFailure>(&outcome)) {
        const QString text = QStringLiteral("Failed to start API server: ") + failure->description;
        log(logComponent(), QStringLiteral("Error: ") + text);
        CrashReporter::shared().captureFailure(
            CrashFailureOperation::apiServerStart,
            FailureInfo{QStringLiteral("POSIX"), failure->number, failure->description, false, std::nullopt},
            CrashLevel::error,
            {{QStringLiteral("port"), QString::number(m_port)},
             {QStringLiteral("posix_code"), QString::number(failure->number)}});
        stop();
        setError(text);
        return;
    }
    m_worker->startLoop();
    m_listeningPort = std::get<quint16>(outcome);
    setError(std::nullopt);
    setRunning(true);
    log(logComponent(), QStringLiteral("Ready and listening on port %1").arg(m_listeningPort));
}

void APIServer::stop()
{
    if (!m_worker) {
        return;
    }
    // The loop ends first; the sockets are then closed here.
    m_worker->stopLoop();
    m_worker->closeAll();
    // Answers still being written go nowhere; their posts to the worker go with it.
    m_writers->clear();
    m_writers->waitForDone();
    delete m_writers;
    m_writers = nullptr;
    delete m_worker;
    m_worker = nullptr;
    if (m_isRunning) {
        setRunning(false);
        log(logComponent(), QStringLiteral("Stopped"));
    }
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
