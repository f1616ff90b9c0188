#include "api/HTTPResponse.h"

#include "api/JsonText.h"

namespace bramblet {

namespace {

thread_local bool t_deferring = false;

} // namespace

HTTPResponse::DeferringScope::DeferringScope()
    : m_outer(t_deferring)
{
    t_deferring = true;
}

HTTPResponse::DeferringScope::~DeferringScope()
{
    t_deferring = m_outer;
}

HTTPResponse HTTPResponse::deferredJsonAnswer(std::function<QJsonObject()> build, int status)
{
    return deferredAnswer([build = std::move(build), status] { return json(build(), status); });
}

HTTPResponse HTTPResponse::deferredAnswer(std::function<HTTPResponse()> write)
{
    if (!t_deferring) {
        return write();
    }
    HTTPResponse response;
    response.deferred = std::move(write);
    return response;
}

HTTPResponse HTTPResponse::resolved() const
{
    return deferred ? deferred() : *this;
}

HTTPResponse HTTPResponse::make(int status, QByteArray body, QByteArray contentType)
{
    HTTPResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

QString HTTPResponse::statusText(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 204:
        return QStringLiteral("No Content");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 409:
        return QStringLiteral("Conflict");
    case 408:
        return QStringLiteral("Request Timeout");
    case 413:
        return QStringLiteral("Content Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 503:
        return QStringLiteral("Service Unavailable");
    default:
        return QStringLiteral("Unknown");
    }
}

QList<QPair<QByteArray, QByteArray>> HTTPResponse::headers() const
{
    return {
        {"Content-Type", contentType}, {"Content-Length", QByteArray::number(body.size())}, {"Connection", "close"}};
}

QByteArray HTTPResponse::serialized() const
{
    if (deferred) {
        return resolved().serialized();
    }
    return head() + body;
}

QByteArray HTTPResponse::head() const
{
    QByteArray out;
    out.reserve(128);
    out.append("HTTP/1.1 ").append(QByteArray::number(status)).append(' ').append(statusText(status).toUtf8());
    out.append("\r\n");
    bool first = true;
    for (const auto &[name, value] : headers()) {
        if (!first) {
            out.append("\r\n");
        }
        first = false;
        out.append(name).append(": ").append(value);
    }
    out.append("\r\n\r\n");
    return out;
}

HTTPResponse HTTPResponse::json(const QJsonObject &object, int status)
{
    const auto text = jsontext::pretty(object);
    if (!text) {
        return encodingFailed();
    }
    return make(status, *text);
}

HTTPResponse HTTPResponse::refusal(int status, const QString &message)
{
    return make(status, "{\"error\":" + jsontext::quoted(message) + '}');
}

HTTPResponse HTTPResponse::encodingFailed()
{
    return make(500, "{\"error\":\"Failed to encode response\"}");
}

HTTPResponse HTTPResponse::error(const QString &message, int status, const std::optional<QString> &code)
{
    QJsonObject object{{QStringLiteral("error"), message}};
    if (code) {
        object.insert(QStringLiteral("code"), *code);
    }
    return json(object, status);
}

} // namespace bramblet
