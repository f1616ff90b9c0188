#pragma once

// The HTTP/1.1 server of the local API, on 127.0.0.1 only. Connections are read, framed, limited
// and checked on a network thread of their own (one epoll loop, no timer or notifier object per
// connection); only a request that passed those checks reaches the router, on the GUI thread, one
// request per event-loop turn, and its answer goes back to the network thread to be sent with
// "Connection: close" (a large answer is first written on a writer thread from the copies the
// router took). The health answer needs no state and is made on the network thread. One request
// per connection.
//
// A local client must not be able to hold memory or connections forever: the header block must
// arrive within a time-out, the whole request within a longer one, a connection that goes quiet is
// dropped. Connections are counted in two budgets: those still sending their header block (nobody
// knows yet whether they hold the token) and those the token let in. When the first budget is full
// the oldest such connection is dropped to make room, so connections that send nothing, or trickle
// their header, can never keep a client with the token out; beyond the cap of admitted connections
// new requests get 503. Browsers and
// rebinding attacks are shut out before the token is looked at: any Origin header, and any Host
// that is not a loopback name with our port, is refused. The token is checked as soon as the header
// block is complete, so a client without it is answered 401 before any of its body is read; a
// request with a body must say it is JSON.

#include "api/HTTPResponse.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>

class QThreadPool;

namespace bramblet {

class APIRouter;
class APIServerWorker;

class APIServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    struct Limits {
        int headerTimeoutMs = 5000;      // from accept until the header block is complete
        int idleTimeoutMs = 30000;       // longest silence while a request is still arriving
        int maxConnections = 64;         // admitted (token shown) and not yet answered; more get 503
        int lingerMs = 2000;             // after the answer, how long unread input is drained
        int requestTimeoutMs = 60000;    // from accept until the whole request is in
        int maxPendingConnections = 128; // still sending their header block; the oldest makes room
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Port 0 picks a free port (see listeningPort()).
    APIServer(quint16 port, APIRouter *router, QString token, Limits limits, QObject *parent = nullptr);
    APIServer(quint16 port, APIRouter *router, QString token, QObject *parent = nullptr);
    ~APIServer() override;

    // Opens the listener; a failure is kept in error(). Returns when the listener is ready or failed.
    void start();
    // Closes the listener and every connection.
    void stop();

    bool isRunning() const { return m_isRunning; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    quint16 port() const { return m_port; }
    // The port actually bound (the requested one, or the one the system chose for 0).
    quint16 listeningPort() const { return m_listeningPort; }
    // Connections under either budget: still sending their header block, or admitted and not yet
    // answered.
    int openConnections() const;

    // The refusal message for the header lines, if any.
    static std::optional<QString> checkHostAndOrigin(const Headers &headers, quint16 port);
    static bool isAuthorized(const Headers &headers, const QString &token);
    static bool isJsonContentType(const Headers &headers);

signals:
    void isRunningChanged();
    void errorChanged();

private:
    void setRunning(bool running);
    void setError(std::optional<QString> error);

    quint16 m_port;
    quint16 m_listeningPort = 0;
    QPointer<APIRouter> m_router;
    QString m_token;
    Limits m_limits;
    bool m_isRunning = false;
    std::optional<QString> m_error;
    QThreadPool *m_writers = nullptr;    // writes the answers made later (HTTPResponse::deferred)
    APIServerWorker *m_worker = nullptr; // the listener, the connections and the network thread
};

} // namespace bramblet
