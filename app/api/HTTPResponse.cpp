/*
 * Builds the API's answers and writes them out as HTTP/1.1 bytes, either at once or later. A flag
 * for each thread, set by DeferringScope, decides which: deferredAnswer() runs the writer straight
 * away when it is clear and stores it in the answer when it is set. resolved() and serialized()
 * run a stored writer.
 */
#include "api/HTTPResponse.h"

#include "api/JsonText.h"

#include <cstring>

namespace bramblet {

namespace {

thread_local bool t_deferring = false;

} // namespace

// The previous value is kept and put back, so the end of an inner scope leaves an outer one in
// force. Nested scopes must therefore end in reverse order.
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
    // Until it is resolved, this answer shows the default status 200 and an empty body, whatever
    // the writer will give.
    HTTPResponse response;
    response.deferred = std::move(write);
    return response;
}

// The writer's result is not stored, so each call on a deferred answer runs it again.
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

namespace {

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace

QString HTTPResponse::statusText(int status)
{
    return QString::fromLatin1(reasonPhrase(status));
}

// head() writes these same three headers by itself, so a change here has to be made there too.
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
    // The status line and headers() joined, written straight into one buffer: every answer
    // passes here.
    const char *reason = reasonPhrase(status);
    QByteArray out;
    // The fixed text with a three-digit status takes 70 bytes, which leaves 26 for the digits of
    // the length, so the buffer need not grow.
    out.reserve(96 + qsizetype(std::strlen(reason)) + contentType.size());
    out.append("HTTP/1.1 ").append(QByteArray::number(status)).append(' ').append(reason);
    out.append("\r\nContent-Type: ").append(contentType);
    out.append("\r\nContent-Length: ").append(QByteArray::number(body.size()));
    out.append("\r\nConnection: close\r\n\r\n");
    return out;
}

HTTPResponse HTTPResponse::json(const QJsonObject &object, int status)
{
    const auto text = jsontext::pretty(object);
    // The requested status is dropped when encoding fails; the caller gets a 500 instead.
    if (!text) {
        return encodingFailed();
    }
    return make(status, *text);
}

HTTPResponse HTTPResponse::refusal(int status, const QString &message)
{
    return make(status, "{\"error\":" + jsontext::quoted(message) + '}');
}

// A literal text, so this answer does not depend on the encoder that has just failed.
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
