#pragma once

// A small HTTP server on 127.0.0.1 for the engine tests: it answers the paths it was given with
// their bodies, 404 otherwise, and counts the requests of every path, so a test sees whether a page
// was loaded again.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace bramblet::test {

class PageServer : public QObject {
public:
    struct Reply {
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray extraHeaders;
        int status = 200;
        // "Basic base64(user:password)": any other Authorization header is answered 401 with a
        // Basic challenge for `realm`.
        QByteArray authorization;
        QByteArray realm = "Staging";
        // Off: no Content-Length; the body ends when the connection closes.
        bool declaresLength = true;
    };

    PageServer();
    ~PageServer() override;

    // Starts listening on `port` (0: a free one); false when it could not be taken.
    bool listen(quint16 port = 0);
    // The same over TLS on 127.0.0.2 (this machine, but not a name the browser trusts unasked),
    // with the fixtures' self-signed certificate.
    bool listenSecure();
    quint16 port() const;
    QString url(const QString &path) const;

    void setReply(const QString &path, Reply reply);
    void setPage(const QString &path, const QByteArray &html);
    int requestCount(const QString &path) const;
    // The User-Agent header of the last request for the path.
    QByteArray lastUserAgent(const QString &path) const { return m_userAgents.value(path); }

private:
    void answer(QTcpSocket *socket);
    void takeConnections();

    QTcpServer *m_server = nullptr;
    bool m_secure = false;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_requests;
    QHash<QString, QByteArray> m_userAgents;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace bramblet::test
