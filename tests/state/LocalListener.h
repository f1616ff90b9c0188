#pragma once

// A stand-in for the HTTP API server that only listens on 127.0.0.1 at its port, and the probes
// around it: a port free at the moment, and whether a port takes connections.

#include "state/ApiServerControl.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>

namespace bramblet::test {

class LocalListener final : public ApiServerInstance {
public:
    explicit LocalListener(std::uint16_t port)
        : m_port(port)
    {}
    void start() override { m_server.listen(QHostAddress::LocalHost, m_port); }
    void stop() override { m_server.close(); }
    std::uint16_t port() const override { return m_port; }
    bool isRunning() const override { return m_server.isListening(); }

private:
    std::uint16_t m_port;
    QTcpServer m_server;
};

inline std::uint16_t freeLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool acceptsConnections(std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

} // namespace bramblet::test
