/*
 * Ties the API server's lifetime to its token and port files. Starting takes or loads a token,
 * builds the router, opens the server on it and then publishes the bound port in a file; stopping
 * undoes this and removes that file. A failed start leaves neither server nor router behind, keeps
 * the error text and emits stateChanged.
 */
#include "api/APIServerHost.h"

#include "api/APIRouter.h"
#include "api/APIToken.h"

#include "model/Log.h"

#include <QFile>

namespace bramblet {

APIServerHost::APIServerHost(QObject *stateOwner, APIStateReader *state, QString version, QObject *parent)
    : QObject(parent)
    , m_stateOwner(stateOwner)
    , m_state(state)
    , m_version(std::move(version))
{}

APIServerHost::~APIServerHost()
{
    stop();
}

void APIServerHost::fail(const QString &text)
{
    log(QStringLiteral("APIServer"), text);
    m_error = text;
    emit stateChanged();
}

void APIServerHost::start(const QString &tokenFilePath, quint16 port, APIServer::Limits limits)
{
    start(tokenFilePath, QString(), port, limits);
}

void APIServerHost::start(const QString &tokenFilePath, const QString &givenToken, quint16 port,
                          APIServer::Limits limits)
{
    // Must come before the new path is stored, since stop() finds the old port file through
    // m_tokenFilePath.
    stop();
    m_tokenFilePath = tokenFilePath;
    QString token = givenToken;
    try {
        // A given token that passes this check is used as is, and the token file is not consulted.
        if (!APIToken::isValidAPITokenText(token)) {
            token = APIToken::loadOrCreateAPIToken(tokenFilePath);
        }
    } catch (const APIToken::TokenError &error) {
        fail(QStringLiteral("Couldn't write the API token to ") + tokenFilePath + QStringLiteral(": ") +
             error.description());
        return;
    }
    m_router = std::make_unique<APIRouter>(m_stateOwner.data(), m_state, m_version);
    // Runs before the server exists, so no request can meet a half-configured router.
    if (m_routerSetup) {
        m_routerSetup(*m_router);
    }
    m_server = std::make_unique<APIServer>(port, m_router.get(), token, limits);
    m_server->start();
    if (!m_server->isRunning()) {
        // Copied first, because the error goes away with the server.
        m_error = m_server->error();
        m_server.reset();
        m_router.reset();
        emit stateChanged();
        return;
    }
    try {
        // Writes the bound port, not the requested one: for port 0 that is the one the system
        // chose.
        APIToken::writeAPIPort(m_server->listeningPort(), tokenFilePath);
    } catch (const APIToken::TokenError &error) {
        m_server.reset();
        m_router.reset();
        fail(QStringLiteral("Couldn't write the API port to ") + APIToken::portFilePath(tokenFilePath) +
             QStringLiteral(": ") + error.description());
        return;
    }
    m_error.reset();
    emit stateChanged();
}

void APIServerHost::stop()
{
    if (!m_server) {
        return;
    }
    const quint16 port = m_server->listeningPort();
    // The server goes before the router it points to.
    m_server.reset();
    m_router.reset();
    // A port file left behind would point clients at a port that may be someone else's by now.
    QFile file(APIToken::portFilePath(m_tokenFilePath));
    // If another process has since written 5001 over our 5000, the file stays.
    if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == QByteArray::number(port)) {
        file.close();
        file.remove();
    }
    emit stateChanged();
}

bool APIServerHost::isRunning() const
{
    return m_server && m_server->isRunning();
}

quint16 APIServerHost::listeningPort() const
{
    return m_server ? m_server->listeningPort() : 0;
}

QMap<QString, QString> APIServerHost::childEnvironment() const
{
    QMap<QString, QString> environment = APIToken::environmentOverride(m_tokenFilePath);
    if (isRunning()) {
        environment.insert(APIToken::portEnvironment(listeningPort()));
    }
    return environment;
}

} // namespace bramblet
