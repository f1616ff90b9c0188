// A recording stand-in for the application's HTTP API on 127.0.0.1: every request is kept whole
// (method, target as sent, headers, body), and each is answered by a function of the test. It runs
// on the test's thread; the client's blocking wait spins the same event loop.

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

// Answers HTTP requests from a plain TCP server inside the test process. Bytes that arrive on a
// connection collect in a buffer of its own until the headers and the announced body are complete;
// the request is then added to the recorded list, passed to the handler and answered, and the
// connection is closed. Set the handler before the client calls, otherwise the reply is 200 with
// an empty JSON object. Clearing the list leaves the handler in place.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    std::optional<QByteArray> body;        // absent when no Content-Length was sent
};

struct CannedAnswer {
    int status = 200;
    QByteArray body = "{}";
    bool never = false; // keep the connection open without answering
};

class FakeApiServer {
public:
    FakeApiServer()
    {
        // Port 0 lets the system pick a free port, so tests running side by side don't collide;
        // port() tells which.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    void answer(std::function<CannedAnswer(const RecordedRequest &)> handler) { m_handler = std::move(handler); }
    void answerAlways(int status, QByteArray body)
    {
        m_handler = [status, body](const RecordedRequest &) { return CannedAnswer{status, body}; };
    }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        RecordedRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        if (request.headers.contains("content-length")) {
            const qsizetype length = request.headers.value("content-length").toLongLong();
            // The 4 is the length of the blank-line separator: with headerEnd at 100 and a length
            // of 10, the buffer needs 114 bytes. Until then, wait for the next readyRead.
            if (buffer.size() - headerEnd - 4 < length) {
                return;
            }
            request.body = buffer.mid(headerEnd + 4, length);
        }
        // buffer refers to the entry removed here, so it must not be used from this line on.
        m_buffers.remove(socket);
        m_requests.append(request);
        const CannedAnswer answer = m_handler ? m_handler(request) : CannedAnswer{};
        if (answer.never) {
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                      " Status\r\nContent-Type: application/json\r\n" + "Content-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        // Closes only after the pending answer has been written.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    std::function<CannedAnswer(const RecordedRequest &)> m_handler;
};
