// Port readiness: real listeners on 127.0.0.1, shared probes and the answer cache.

#include "processes/PortReadiness.h"

#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace bramblet {
namespace {

using namespace std::chrono_literals;

TEST(PortReadinessTest, BecomesReadyWhenTheServerStartsListeningLate)
{
    PortReadiness readiness;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    server.close();

    EXPECT_FALSE(QCoro::waitFor(readiness.isReachable(QStringLiteral("127.0.0.1"), port, 0.2)));
    // Polled the way a caller waits for a dev server; the server comes up after a few rounds.
    int rounds = 0;
    const bool ready = test::waitUntil([&] {
        if (++rounds == 3) {
            server.listen(QHostAddress::LocalHost, quint16(port));
        }
        return QCoro::waitFor(readiness.isReachable(QStringLiteral("127.0.0.1"), port, 0.2));
    });
    EXPECT_TRUE(ready);
    EXPECT_TRUE(server.isListening());
    // "localhost" resolves to ::1 as well; a refusing address is passed over.
    EXPECT_TRUE(QCoro::waitFor(readiness.isReachable(QStringLiteral("localhost"), port, 0)));
}

// Callers that ask while a probe is in flight share it: one connection attempt.
TEST(PortReadinessTest, ConcurrentCallersShareOneProbe)
{
    PortReadiness readiness;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            ++accepted;
            s->deleteLater();
        }
    });
    auto gate = std::make_shared<std::binary_semaphore>(0);
    auto probes = std::make_shared<std::atomic_int>(0);
    readiness.setProbe([gate, probes](const QString &host, int port) {
        ++*probes;
        gate->acquire();
        return PortReadiness::probe(host, port);
    });

    std::optional<bool> first;
    std::optional<bool> second;
    auto ask = [&](std::optional<bool> *into) -> QCoro::Task<void> {
        *into = co_await readiness.isReachable(QStringLiteral("127.0.0.1"), server.serverPort(), 0.2);
    };
    auto a = ask(&first);
    auto b = ask(&second);
    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(probes->load(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return accepted == 1; }));
}

TEST(PortReadinessTest, AnswersAreReusedWithinTheMaximumAge)
{
    PortReadiness readiness;
    auto now = PortReadiness::Clock::now();
    readiness.setClock([&] { return now; });
    int probes = 0;
    readiness.setProbe([&probes](const QString &, int) {
        ++probes;
        return false;
    });
    const auto ask = [&](const char *host, double age) {
        return QCoro::waitFor(readiness.isReachable(QString::fromUtf8(host), 4000, age));
    };

    ask("127.0.0.1", 0.2);
    now += 100ms;
    ask("127.0.0.1", 0.2);
    EXPECT_EQ(probes, 1);
    ask("localhost", 0.2); // another endpoint, compared as written
    EXPECT_EQ(probes, 2);
    now += 200ms;
    ask("127.0.0.1", 0.2);
    EXPECT_EQ(probes, 3);
    ask("127.0.0.1", 0); // started at this very instant
    EXPECT_EQ(probes, 3);
    now += 1ms;
    ask("127.0.0.1", 0);
    EXPECT_EQ(probes, 4);

    // Entries of probes that started a minute or more before a finished probe are dropped.
    EXPECT_EQ(readiness.cachedEndpointCount(), 2);
    now += 59s;
    ask("other", 0.2);
    EXPECT_EQ(readiness.cachedEndpointCount(), 3);
    now += 2s;
    ask("other", 0);
    EXPECT_EQ(readiness.cachedEndpointCount(), 1);
}

} // namespace
} // namespace bramblet
