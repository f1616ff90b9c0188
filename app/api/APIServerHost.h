#pragma once

// Starts and stops the API server the way the application state does: load (or create) the
// token, make a fresh router and server, listen, and publish the real port in the file beside the
// token so bramblet-mcp and the hook commands never assume a default port and send the token to
// whatever else listens there. A port that cannot be published stops the server again: a running
// server whose port file is stale would send clients elsewhere.

#include "api/APIServer.h"
#include "api/APIStateReader.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class APIRouter;

class APIServerHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)

public:
    APIServerHost(QObject *stateOwner, APIStateReader *state, QString version, QObject *parent = nullptr);
    ~APIServerHost() override;

    // Stops any previous server first. Port 0 lets the system choose.
    void start(const QString &tokenFilePath, quint16 port, APIServer::Limits limits = {});
    // The same with a token already read from the file (an invalid one is read again).
    void start(const QString &tokenFilePath, const QString &token, quint16 port, APIServer::Limits limits = {});
    // Runs on every new router before it serves: where the application fills the route rows.
    void setRouterSetup(std::function<void(APIRouter &)> setup) { m_routerSetup = std::move(setup); }
    void stop();

    bool isRunning() const;
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    quint16 listeningPort() const;
    APIRouter *router() const { return m_router.get(); }
    // What programs the application starts need to find the server: the token file when it is
    // not the default one, and the port.
    QMap<QString, QString> childEnvironment() const;

signals:
    void stateChanged();

private:
    void fail(const QString &text);

    QPointer<QObject> m_stateOwner;
    APIStateReader *m_state;
    QString m_version;
    QString m_tokenFilePath;
    std::unique_ptr<APIRouter> m_router;
    std::unique_ptr<APIServer> m_server;
    std::optional<QString> m_error;
    std::function<void(APIRouter &)> m_routerSetup;
};

} // namespace bramblet
