/*
 * Accepts connections on a free loopback port, gathers the bytes of a connection until one whole
 * HTTP request is in, appends it parsed to a public list and writes back the current status and
 * body before closing. The work is driven by Qt signals, so the thread that owns the server must
 * run its event loop for a request to be recorded. A test sets the status and body first, gives
 * address() to the code under test and then reads the list.
 */
#pragma once

// A small HTTP server on 127.0.0.1 that records every request it is sent and answers each with
// the status the test chose: the stand-in for every address telemetry may send to.

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace bramblet::test {

struct TelemetryRequest {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray accept;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

class TelemetryFakeServer : public QObject {
public:
    int status = 200;
    QByteArray answer = "{}"; // the body of every answer
    QList<TelemetryRequest> requests;

    TelemetryFakeServer()
    {
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide; address() reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address(const QString &path = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        // One request may arrive in several reads, so its bytes gather here between calls.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        TelemetryRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong();
            } else if (name == "content-type") {
                request.contentType = value;
            } else if (name == "accept") {
                request.accept = value;
            }
        }
        // The 4 is the blank line's length: with end at 100 and a length of 20, nothing is
        // answered before 124 bytes are in.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        requests.append(request);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Length: " +
                      QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace bramblet::test
