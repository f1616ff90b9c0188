/*
 * Posts an address to the sign-up endpoint and sorts what comes back into a returned
 * MailingListResponse or a thrown MailingListError. HttpMailingListService::subscribe suspends
 * until the reply has finished, looks at the HTTP status first, and then at the body as parsed by
 * decodedAnswer. A caller must handle both a throw and a returned answer whose success is false.
 */
#include "shell/MailingListService.h"

#include "shell/AppLinks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace bramblet {

namespace {

const QString kInvalidResponse = QStringLiteral("Invalid server response");

// The service's answer form: a Boolean "success" and, optionally, a "message" text.
std::optional<MailingListResponse> decodedAnswer(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    if (!success.isBool()) {
        return std::nullopt;
    }
    MailingListResponse response;
    response.success = success.toBool();
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (message.isString()) {
        response.message = message.toString();
    } else if (!message.isUndefined() && !message.isNull()) {
        // A missing or null message is accepted, but one of another type spoils the whole answer:
        // {"success": true, "message": 5} gives nullopt.
        return std::nullopt;
    }
    return response;
}

} // namespace

MailingListError::MailingListError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

QString MailingListError::domain() const
{
    return QStringLiteral("MailingListError");
}

MailingListService::~MailingListService() = default;

bool MailingListService::isValidEmail(const QString &text)
{
    // The whole text: "$" alone would also match before a final line break.
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("\\S+@\\S+\\.\\S+")),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return rule.match(text).hasMatch();
}

HttpMailingListService::HttpMailingListService(QUrl endpoint)
    : m_endpoint(endpoint.isEmpty() ? AppLinks::mailingListSubscribe() : std::move(endpoint))
    , m_network(new QNetworkAccessManager)
{}

HttpMailingListService::~HttpMailingListService()
{
    // The manager was created without a parent, so it must be disposed of here.
    m_network->deleteLater();
}

QCoro::Task<MailingListResponse> HttpMailingListService::subscribe(QString email)
{
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(60000);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, body));
    // A reply that has already finished will not emit finished again, so waiting for the signal
    // would never end.
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came at all. A 404 also sets the reply's error, but it has a
    // status and is judged by its body below.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            MailingListError error(MailingListError::Kind::transfer, reply->errorString());
            error.setUnderlying(UnderlyingError::fromNetworkError(int(reply->error())));
            throw error;
        }
        throw MailingListError(MailingListError::Kind::invalidResponse, kInvalidResponse);
    }
    const int code = status.toInt();
    const std::optional<MailingListResponse> answer = decodedAnswer(reply->readAll());
    if (code >= 200 && code <= 299) {
        if (!answer) {
            throw MailingListError(MailingListError::Kind::invalidResponse, kInvalidResponse);
        }
        co_return *answer;
    }
    // A 400 with {"success": false, "message": "Taken"} throws serverError with "Taken"; a 500
    // with an HTML page throws invalidResponse.
    if (answer && answer->message) {
        throw MailingListError(MailingListError::Kind::serverError, *answer->message);
    }
    throw MailingListError(MailingListError::Kind::invalidResponse, kInvalidResponse);
}

} // namespace bramblet
