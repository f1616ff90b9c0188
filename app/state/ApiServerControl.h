#pragma once

// Starting and stopping the local HTTP API server. The server itself lives with the API above this
// layer; the state sees it through ApiServerInstance and makes it through a factory the
// application hands in. A start makes sure the port is usable first: it frees the port from a
// leftover copy of this program (never from a live instance, which holds the single-instance
// lock), makes sure the bearer-token file exists, and only then creates and starts the server.
// Overlapping starts and stops run one after another, and a later request supersedes an earlier
// one that is still waiting, so at most one server listens and `server()` is that one.

#include "processes/PortChecker.h"
#include "processes/PortConflict.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

// The running server as the state sees it; the API area implements it.
class ApiServerInstance {
public:
    virtual ~ApiServerInstance();
    // Starts listening; whether the listener comes up the server reports in its own lines.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual std::uint16_t port() const = 0;
    virtual bool isRunning() const = 0;
};

// What a start needs of the world. `makeServer` and `loadToken` come from the API area (its router
// holds the application state); the rest default to the real port checker and lock.
struct ApiServerEnvironment {
    std::function<std::unique_ptr<ApiServerInstance>(std::uint16_t port, const QString &token)> makeServer;
    // Reads the token file, writing a new token first when there is none. Throws an Error whose
    // description says why.
    std::function<QString(const QString &tokenPath)> loadToken;
    std::function<QCoro::Task<PortChecker::CheckResult>(std::uint16_t port)> checkPort;
    std::function<bool(const PortConflict &)> isStaleAppInstance;
    // True for a process that holds the single-instance lock: a live instance, never stopped.
    std::function<bool(std::int32_t pid)> holdsInstanceLock;
    std::function<QCoro::Task<PortChecker::KillResult>(PortConflict holder, double timeoutSeconds)> killAndWait;
    std::chrono::milliseconds checkLimit{5000};
    double killTimeoutSeconds = 5.0;

    // The real port checker, stale-copy test, lock test and kill, with the given factory and token.
    static ApiServerEnvironment withSystemPorts(
        std::function<std::unique_ptr<ApiServerInstance>(std::uint16_t, const QString &)> makeServer,
        std::function<QString(const QString &)> loadToken);
};

class ApiServerControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY serverChanged)

public:
    ApiServerControl(QString tokenPath, ApiServerEnvironment environment, QObject *parent = nullptr);
    ~ApiServerControl() override;

    // Stops any running server and starts one on `port`. Never throws: the outcome is `server()`
    // and `error()` (exactly one of them set once it finishes) and the "[APIServer] " lines.
    QCoro::Task<> start(std::uint16_t port);
    // Stops the running server, clears the error, and abandons a start still in progress.
    void stop();

    ApiServerInstance *server() const { return m_server.get(); }
    std::optional<QString> error() const { return m_error; }
    bool isRunning() const { return m_server != nullptr; }
    bool isStarting() const { return m_busy; }
    QString tokenPath() const { return m_tokenPath; }

signals:
    void serverChanged();
    void errorChanged();
    // A start has finished its turn (done, failed or superseded).
    void startFinished();

private:
    QCoro::Task<> runStart(std::uint16_t port, std::uint64_t ticket);
    QCoro::Task<PortChecker::CheckResult> checkWithinLimit(std::uint16_t port);
    void stopServer();
    void fail(const QString &error, const QString &logLine);

    QString m_tokenPath;
    ApiServerEnvironment m_environment;
    std::unique_ptr<ApiServerInstance> m_server;
    std::optional<QString> m_error;
    std::uint64_t m_generation = 0;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
