#pragma once

// The one place where a parsed request becomes an answer. The server hands over method, target,
// body and whether the token matched; the router splits the target, refuses requests without the
// token, counts the call, walks the route table in its fixed order and calls one handler.
//
// The table is whole and its order fixed. A row without a handler (a router made without the
// state's routes, as in tests) answers through withoutHandler(), the 404 any unknown route gets;
// setHandler() gives a row its handler without touching the order.

#include "api/APIResolvers.h"
#include "api/APIStateReader.h"
#include "api/HTTPResponse.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

class APIRouter : public QObject {
    Q_OBJECT

public:
    using Query = QMap<QString, QString>;

    // What one handler is given. Identifiers in `params` are the raw path components, still
    // percent-encoded; the resolvers decode them.
    struct Request {
        QString method;
        QString path; // the target as received, query included
        QStringList components;
        Query query;
        std::optional<QByteArray> body;
        QMap<QString, QString> params;   // placeholder name without braces -> component
        APIStateReader *state = nullptr; // null when the application state is gone
    };
    using Handler = std::function<QCoro::Task<HTTPResponse>(Request)>;
    // The quick-command family, called with its owner already resolved.
    using QuickCommandHandler = std::function<QCoro::Task<HTTPResponse>(Request, QuickCommandOwner)>;

    struct Route {
        int row = 0;
        QString method;
        QStringList shape;   // literal components and {placeholders}
        QString description; // what the row does
        Handler handler;     // empty: the row answers like an unknown route
    };

    // `stateOwner` keeps the reader weak: once it is destroyed the router answers as without state.
    APIRouter(QObject *stateOwner, APIStateReader *state, QString version, QObject *parent = nullptr);

    // The only entry; never fails. Runs on the GUI thread.
    QCoro::Task<HTTPResponse> handle(QString method, QString path, std::optional<QByteArray> body, bool authorized);

    // Called once per counted request with its usage family ("agent", "browser", "device", "job",
    // "other") while the application state exists; the usage metrics attach here.
    void setUsageRecorder(std::function<void(const QString &family)> recorder);

    // Gives every row of that method and shape the handler; false when the table has no such row.
    bool setHandler(const QString &method, const QString &shape, Handler handler);
    void setQuickCommandHandler(QuickCommandHandler handler);

    const QList<Route> &routes() const { return m_routes; }
    QDateTime startTime() const { return m_startTime; }
    // The health route's answer, made from copies of the version and the start time: it may be
    // called on any thread, also after the router is gone. The server answers health with it on
    // its network thread.
    std::function<HTTPResponse()> healthAnswerer() const;

    // Helpers of the router, public for the handlers in other files and for tests.
    static Query parseQuery(const std::optional<QString> &query);
    // The query parameter `name`, none when the request has no such parameter.
    static std::optional<QString> queryValue(const Request &request, const char *name);
    // A handler's answer that is there at once.
    static QCoro::Task<HTTPResponse> ready(HTTPResponse response);
    static QStringList pathComponents(const QString &path);
    static std::optional<QString> usageFamily(const QStringList &components);
    static QString percentDecoded(const QString &text); // the text itself when a sequence is invalid
    static QString versionText(const QString &bundleVersion);
    static HTTPResponse notFound(const QString &method, const QString &path);
    // The answer of every row without a handler.
    static HTTPResponse withoutHandler(const Request &request);
    static HTTPResponse appStateNotAvailable();
    static HTTPResponse jsonResponse(const QJsonObject &record, int status = 200)
    {
        return HTTPResponse::json(record, status);
    }
    static HTTPResponse errorResponse(const QString &message, const std::optional<QString> &code, int status)
    {
        return HTTPResponse::error(message, status, code);
    }
    static QString unauthorizedMessage();
    // Names and labels are shown in tabs, rows and notifications; longer ones are refused with 400.
    static constexpr qsizetype kMaxNameLength = 256;
    // The 400 answer for a JSON body with a text longer than its field can mean (a "name" or
    // "label" longer than kMaxNameLength, a command, path, link or environment value past its
    // bound) or with a lone UTF-16 surrogate (api/JsonFieldLimits.h).
    static std::optional<HTTPResponse> overlongFieldRefusal(const QByteArray &body);

private:
    QCoro::Task<HTTPResponse> route(QString method, QString path, std::optional<QByteArray> body);
    static QList<Route> routeTable(APIRouter *router);
    // Nothing when the request is not of the family; else the answer, or the owner to hand on.
    std::optional<std::variant<HTTPResponse, QuickCommandOwner>> quickCommandBlock(const Request &request) const;
    // Every request under /jobs: the fixed rows, then the route words that never name a job, then
    // the rows that address a job.
    QCoro::Task<HTTPResponse> jobsRoute(Request request) const;
    APIStateReader *state() const;
    static HTTPResponse healthAnswer(const QString &versionText, const QElapsedTimer &clock);

    QPointer<QObject> m_stateOwner;
    APIStateReader *m_state = nullptr;
    QString m_version;
    QDateTime m_startTime;
    QElapsedTimer m_clock;
    QList<Route> m_routes;
    std::function<void(const QString &)> m_usageRecorder;
    QuickCommandHandler m_quickCommands;
};

} // namespace bramblet
