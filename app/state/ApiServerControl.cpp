/*
 * Runs the local API server's life as a chain of coroutine steps: wait for an earlier start, drop
 * the old server, check the port, clear a stale holder, load the token, then create and start. A
 * new start and stop() both raise m_generation, and a start whose ticket no longer matches gives
 * up after its next wait. m_busy lets one start through at a time, and startFinished wakes those
 * queued behind it. Coroutines share m_alive, so on resuming they can tell that the control has
 * gone before they touch a member.
 */
#include "state/ApiServerControl.h"

#include "model/Error.h"
#include "model/Log.h"
#include "state/SingleInstanceLock.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <cstdio>

namespace bramblet {

ApiServerInstance::~ApiServerInstance() = default;

ApiServerEnvironment ApiServerEnvironment::withSystemPorts(
    std::function<std::unique_ptr<ApiServerInstance>(std::uint16_t, const QString &)> makeServer,
    std::function<QString(const QString &)> loadToken)
{
    ApiServerEnvironment environment;
    environment.makeServer = std::move(makeServer);
    environment.loadToken = std::move(loadToken);
    // The control keeps its own limit; the checker's must not answer first with other words.
    environment.checkPort = [](std::uint16_t port) { return PortChecker::check(port, ProcessTable::system(), 3600); };
    environment.isStaleAppInstance = &PortChecker::isStaleAppInstance;
    environment.holdsInstanceLock = &SingleInstanceLock::processHoldsInstanceLock;
    environment.killAndWait = [](PortConflict holder, double timeoutSeconds) {
        return PortChecker::killAndWait(std::move(holder), timeoutSeconds);
    };
    return environment;
}

ApiServerControl::ApiServerControl(QString tokenPath, ApiServerEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_tokenPath(std::move(tokenPath))
    , m_environment(std::move(environment))
{}

// The flag goes down first. Suspended coroutines hold their own reference to it and find false
// when they resume, after the members are gone.
ApiServerControl::~ApiServerControl()
{
    *m_alive = false;
    if (m_server) {
        m_server->stop();
    }
}

// Returns at once without waiting for a start in progress: m_busy stays true until that start
// resumes and leaves.
void ApiServerControl::stop()
{
    ++m_generation; // a start still in progress gives up at its next step
    stopServer();
}

// Leaves m_generation alone because runStart() calls this too, and raising it there would make the
// start supersede itself.
void ApiServerControl::stopServer()
{
    if (m_server) {
        m_server->stop();
        // Reset before the signal, so listeners already see server() as null.
        m_server.reset();
        emit serverChanged();
    }
    if (m_error) {
        m_error.reset();
        emit errorChanged();
    }
}

void ApiServerControl::fail(const QString &error, const QString &logLine)
{
    m_error = error;
    emit errorChanged();
    log(u"APIServer", logLine);
}

// Say starts get tickets 1, 2 and 3 while the first is checking its port. The first resumes, finds
// 3 in m_generation and leaves; the second wakes and leaves for the same reason; the third runs.
QCoro::Task<> ApiServerControl::start(std::uint16_t port)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::uint64_t ticket = ++m_generation;
    // A loop, since one startFinished can wake several waiters and another may have taken the turn
    // already.
    while (m_busy) {
        co_await qCoro(this, &ApiServerControl::startFinished);
        if (!*alive) {
            co_return;
        }
    }
    if (ticket != m_generation) {
        co_return; // a later start or a stop came while this one waited
    }
    m_busy = true;
    co_await runStart(port, ticket);
    if (!*alive) {
        co_return;
    }
    // Cleared before the signal, because the woken waiters test it.
    m_busy = false;
    emit startFinished();
}

QCoro::Task<PortChecker::CheckResult> ApiServerControl::checkWithinLimit(std::uint16_t port)
{
    using PortChecker::CheckResult;
    auto promise = std::make_shared<QPromise<CheckResult>>();
    auto delivered = std::make_shared<std::atomic_bool>(false);
    QFuture<CheckResult> answer = promise->future();
    promise->start();
    auto deliver = [promise, delivered](CheckResult result) {
        // exchange() returns the old value, so only the first of timer and check gets through and
        // the promise finishes once.
        if (!delivered->exchange(true)) {
            promise->addResult(std::move(result));
            promise->finish();
        }
    };
    QTimer::singleShot(m_environment.checkLimit, [deliver, port] {
        deliver(CheckResult::makeIndeterminate(QStringLiteral("Port %1 check did not complete").arg(port)));
    });
    // The losing side's answer is dropped.
    [](QCoro::Task<CheckResult> check, auto deliver) -> QCoro::Task<> {
        // The task and deliver are parameters, not captures: parameters live on in the coroutine's
        // frame, while the closure itself dies at the end of this statement.
        deliver(co_await std::move(check));
    }(m_environment.checkPort(port), deliver);
    co_return co_await answer;
}

QCoro::Task<> ApiServerControl::runStart(std::uint16_t port, std::uint64_t ticket)
{
    using Kind = PortChecker::CheckResult::Kind;
    const std::shared_ptr<bool> alive = m_alive;
    // The order matters: m_generation is a member and may be read only once the flag shows the
    // control still exists.
    const auto superseded = [&] { return !*alive || ticket != m_generation; };

    stopServer();
    const PortChecker::CheckResult result = co_await checkWithinLimit(port);
    if (superseded()) {
        co_return;
    }
    // A timeout ends here too, for example as "Port 8080 check failed: Port 8080 check did not
    // complete".
    if (result.kind == Kind::indeterminate) {
        const QString text = QStringLiteral("Port %1 check failed: %2").arg(port).arg(result.reason);
        fail(text, text);
        co_return;
    }
    if (result.kind == Kind::conflict && result.conflict) {
        const PortConflict holder = *result.conflict;
        if (!m_environment.isStaleAppInstance(holder)) {
            fail(QStringLiteral("Port %1 in use by %2 (PID %3)").arg(port).arg(holder.processName).arg(holder.pid),
                 QStringLiteral("Port %1 blocked by %2 (PID: %3)").arg(port).arg(holder.processName).arg(holder.pid));
            co_return;
        }
        if (m_environment.holdsInstanceLock(holder.pid)) {
            // Our name, but a live instance: a copy of the program in another session, say.
            fail(QStringLiteral("Port %1 in use by %2 (PID %3)").arg(port).arg(holder.processName).arg(holder.pid),
                 QStringLiteral("Port %1 held by a running Bramblet instance (PID: %2); leaving it alone")
                     .arg(port)
                     .arg(holder.pid));
            co_return;
        }
        log(u"APIServer", QStringLiteral("Killing stale Bramblet process (PID: %1)").arg(holder.pid));
        const PortChecker::KillResult killed =
            co_await m_environment.killAndWait(holder, m_environment.killTimeoutSeconds);
        if (superseded()) {
            co_return;
        }
        if (!killed.succeeded) {
            fail(QStringLiteral("Port %1 blocked by stale Bramblet (PID %2) \u2014 kill failed")
                     .arg(port)
                     .arg(holder.pid),
                 QStringLiteral("Failed to kill stale process: %1").arg(killed.message));
            co_return;
        }
        if (!killed.message.isEmpty()) {
            log(u"APIServer", killed.message);
        }
        log(u"APIServer", QStringLiteral("Stale process killed, proceeding to start"));
    }

    QString token;
    try {
        token = m_environment.loadToken(m_tokenPath);
    } catch (const Error &error) {
        const QString text =
            QStringLiteral("Couldn't write the API token to %1: %2").arg(m_tokenPath, error.description());
        fail(text, text);
        co_return;
    } catch (const std::exception &error) {
        const QString text = QStringLiteral("Couldn't write the API token to %1: %2")
                                 .arg(m_tokenPath, QString::fromLocal8Bit(error.what()));
        fail(text, text);
        co_return;
    }
    // Nothing suspends between the last superseded() test and this line, so the ticket still
    // holds. A new co_await in between would need its own test.
    m_server = m_environment.makeServer(port, token);
    if (!m_server) {
        const QString text = QStringLiteral("Couldn't create the API server on port %1").arg(port);
        fail(text, text);
        co_return;
    }
    emit serverChanged();
    m_server->start();
    if (m_error) {
        m_error.reset();
        emit errorChanged();
    }
}

} // namespace bramblet
