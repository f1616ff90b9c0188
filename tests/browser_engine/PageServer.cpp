/*
 * Serves canned HTTP replies to a browser engine, plain or over TLS. Accepted sockets are wired to
 * one handler, which gathers bytes per socket until the request head is complete, counts the
 * request, looks up the reply by path and writes it. The work is driven by signals, so a test has
 * to keep the event loop turning to get an answer. Listening comes before building a URL, because
 * the port is known only then.
 */
#include "PageServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace bramblet::test {

PageServer::PageServer()
    : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &PageServer::takeConnections);
}

void PageServer::takeConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The key is a bare pointer: an entry left behind could hand its half-read head to a
            // later socket at the same address.
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before the connect above may raise no further readyRead, so they are
        // handled here.
        if (socket->bytesAvailable() > 0) {
            answer(socket);
        }
    }
}

bool PageServer::listenSecure()
{
    QFile certificate(QStringLiteral(BRAMBLET_FIXTURES_DIR "/browser/self-signed.crt"));
    QFile key(QStringLiteral(BRAMBLET_FIXTURES_DIR "/browser/self-signed.key"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return false;
    }
    auto *server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    delete m_server;
    m_server = server;
    // The constructor's connection went with the deleted server, so the replacement needs its own.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &PageServer::takeConnections);
    m_secure = true;
    return m_server->listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
}

PageServer::~PageServer() = default;

bool PageServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 PageServer::port() const
{
    return m_server->serverPort();
}

// The path must begin with a slash, as it directly follows the port: port 8080 and /a end in
// :8080/a. It is filled in last, so a %20 in it is not taken for a place marker.
QString PageServer::url(const QString &path) const
{
    if (m_secure) {
        return QStringLiteral("https://127.0.0.2:%1%2").arg(port()).arg(path);
    }
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void PageServer::setReply(const QString &path, Reply reply)
{
    m_replies.insert(path, std::move(reply));
}

void PageServer::setPage(const QString &path, const QByteArray &html)
{
    Reply reply;
    reply.body = html;
    setReply(path, reply);
}

int PageServer::requestCount(const QString &path) const
{
    return m_requests.value(path);
}

// One request per connection: the head is read whole, the reply closes the connection.
void PageServer::answer(QTcpSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QByteArray head = buffer.left(headEnd);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // This ends the life of `buffer`, a reference into the hash; `head` is a copy and stays valid.
    m_pending.remove(socket);
    QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QStringLiteral("/");
    // /a?x=1 is counted and looked up as /a, so replies have to be registered without a query.
    path = path.section(QLatin1Char('?'), 0, 0);
    // Counted before the lookup, so 404 and 401 answers count too: a sign-in challenge and its
    // retry make 2.
    m_requests[path] += 1;
    for (const QByteArray &line : head.split('\n')) {
        if (line.trimmed().toLower().startsWith("user-agent:")) {
            m_userAgents.insert(path, line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    Reply reply;
    if (const auto found = m_replies.constFind(path); found != m_replies.cend()) {
        // A copy, so the changes made for a 401 leave the stored reply as it was.
        reply = *found;
    } else {
        reply.status = 404;
        reply.body = "<html><body>not found</body></html>";
    }
    if (!reply.authorization.isEmpty()) {
        bool authorized = false;
        for (const QByteArray &line : head.split('\n')) {
            if (line.trimmed().toLower().startsWith("authorization:")) {
                authorized = line.mid(line.indexOf(':') + 1).trimmed() == reply.authorization;
            }
        }
        if (!authorized) {
            reply.status = 401;
            reply.extraHeaders += "WWW-Authenticate: Basic realm=\"" + reply.realm + "\"\r\n";
            reply.body = "<html><body>sign in</body></html>";
        }
    }
    const QByteArray reason = reply.status == 200 ? "OK" : "Status";
    // Extra headers must bring their own line ends, since only the \r\n of the blank line follows
    // them.
    socket->write(
        "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason + "\r\nContent-Type: " + reply.contentType +
        (reply.declaresLength ? "\r\nContent-Length: " + QByteArray::number(reply.body.size()) : QByteArray()) +
        "\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n" + reply.body);
    socket->disconnectFromHost();
}

} // namespace bramblet::test
