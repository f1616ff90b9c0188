#pragma once

// Shared pieces of the API tests: an application state over plain lists, a server on a free
// loopback port with its router, a raw client that can half-close its side, and curl.

#include "api/APIRouter.h"
#include "api/APIServer.h"
#include "api/APIStateReader.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet::test {

class FakeState : public QObject, public APIStateReader {
public:
    QList<Workspace> workspaceList;
    QList<Layout> layoutList;
    QHash<QUuid, QString> runFolders;
    QList<QPair<QUuid, BrowserSession>> sessions;
    QHash<QUuid, QString> agentFolders;

    QList<Workspace> workspaces() const override { return workspaceList; }
    QList<Layout> layouts() const override { return layoutList; }
    QString effectiveWorkingDirectory(const Service &service) const override
    {
        return runFolders.value(service.id, service.workingDirectory);
    }
    std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const override
    {
        return workspace.projectContainingPath(path);
    }
    QList<QPair<QUuid, BrowserSession>> browserSessions() const override { return sessions; }
    std::optional<QString> agentSessionWorkingDirectory(const QUuid &id) const override
    {
        if (agentFolders.contains(id)) {
            return agentFolders.value(id);
        }
        return std::nullopt;
    }
};

struct RawResponse {
    int status = 0; // 0: no answer at all
    QByteArray headerBlock;
    QByteArray body;
    QByteArray raw;
};
RawResponse parseResponse(const QByteArray &raw);

// A plain socket, so a test can send any bytes, end its sending side and read to the end.
class RawClient {
public:
    explicit RawClient(quint16 port);
    // Connects a socket made earlier (so connecting needs no new descriptor).
    RawClient(quint16 port, int socket);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    bool connected() const { return m_fd >= 0; }
    void send(const QByteArray &bytes);
    void endSending();
    // Reads until the server closes (spinning the event loop); false on time-out.
    bool readToEnd(int timeoutMs = 5000);
    // Whether the server has closed the connection, without waiting.
    bool closedByServer();
    const QByteArray &received() const { return m_received; }
    RawResponse response() const { return parseResponse(m_received); }

private:
    int m_fd = -1;
    bool m_eof = false;
    QByteArray m_received;
};

// One request with the test token to the server on `port`, read to its end; a body goes as JSON
// with its length.
RawResponse authorizedCall(quint16 port, const QByteArray &method, const QString &target,
                           const std::optional<QByteArray> &body = std::nullopt, int timeoutMs = 20000);

struct CurlResult {
    int exitCode = -1;
    RawResponse response;
};
// Runs curl against the server with -i, spinning the event loop while it runs.
CurlResult runCurl(const QStringList &arguments, int timeoutMs = 10000);

// Runs a program with extra environment and standard input, spinning the event loop so the
// router answers; its exit code, -1 when it did not start or end.
int runWithEventLoop(const QString &program, const QStringList &arguments, const QMap<QString, QString> &environment,
                     const QByteArray &input, QByteArray *output = nullptr,
                     const std::function<bool(const QByteArray &)> &doneWhen = {});

inline const QString kTestToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

struct ServerHarness {
    explicit ServerHarness(APIServer::Limits limits = {}, QString version = QStringLiteral("1.2.3"));
    ~ServerHarness();
    QString url(const QString &path) const;
    QByteArray hostHeader() const;
    // A well-formed request with the token and our Host.
    QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                       const QByteArray &extraHeaders = {}) const;
    RawResponse exchange(const QByteArray &bytes);

    FakeState state;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    quint16 port = 0;
};

} // namespace bramblet::test
