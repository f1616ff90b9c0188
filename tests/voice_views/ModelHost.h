/*
 * Listens on a local port that the system picks and answers requests from a table that add()
 * fills, so a test registers its paths before it starts a transfer and gets the address from
 * url(). The constructor passes pending connections to serve(), which gathers bytes until the
 * blank line that ends a request head, looks the path up and writes the reply. A path that was not
 * added gets a 404. Replies are driven by signals, so they go out only while the test runs an
 * event loop.
 */
#pragma once

// A download host on 127.0.0.1 for the model runner and the method sheet: each path answers in
// its own way (a whole file, a status, no length, a cut-off body, a stall that never finishes).

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace bramblet::test {

class ModelHost : public QObject {
public:
    enum class Kind { whole, status, noLength, cutOff, stall };
    struct Answer {
        Kind kind = Kind::whole;
        QByteArray body;
        int status = 200;
    };

    ModelHost()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    void add(const QString &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requests = 0;

private:
    void serve(QTcpSocket *socket)
    {
        // Shared by the two handlers below and freed when the socket disconnects.
        auto *head = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, head] {
            delete head;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            *head += socket->readAll();
            // A request head may arrive in pieces, so an incomplete one waits for the next
            // readyRead.
            if (!head->contains("\r\n\r\n"))
                return;
            ++requests;
            // "GET /m HTTP/1.1" split at spaces has "/m" as item 1.
            const QByteArray path = head->split(' ').value(1);
            head->clear();
            const Answer answer = m_answers.value(QString::fromUtf8(path), Answer{Kind::status, "no such file", 404});
            const QByteArray length = "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            switch (answer.kind) {
            case Kind::whole:
            case Kind::status:
                socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" + length +
                              "Connection: close\r\n\r\n" + answer.body);
                socket->disconnectFromHost();
                break;
            case Kind::noLength:
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + answer.body);
                socket->disconnectFromHost();
                break;
            case Kind::cutOff:
                // Announces 300000 bytes, say, but sends 150000 before closing.
                socket->write("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" +
                              answer.body.left(answer.body.size() / 2));
                socket->disconnectFromHost();
                break;
            case Kind::stall:
                // The socket stays open after ten bytes, so the client keeps waiting.
                socket->write("HTTP/1.1 200 OK\r\n" + length + "\r\n" + answer.body.left(10));
                break;
            }
        });
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
};

} // namespace bramblet::test
