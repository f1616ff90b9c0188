#include "shell/FeedbackService.h"

#include "shell/AppLinks.h"
#include "state/StartupValues.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace bramblet {

QString feedbackCategoryRawValue(FeedbackCategory category)
{
    switch (category) {
    case FeedbackCategory::bug:
        return QStringLiteral("bug");
    case FeedbackCategory::feature:
        return QStringLiteral("feature");
    case FeedbackCategory::general:
        break;
    }
    return QStringLiteral("general");
}

QString feedbackCategoryLabel(FeedbackCategory category)
{
    switch (category) {
    case FeedbackCategory::bug:
        return QStringLiteral("Bug Report");
    case FeedbackCategory::feature:
        return QStringLiteral("Feature Request");
    case FeedbackCategory::general:
        break;
    }
    return QStringLiteral("General Feedback");
}

FeedbackService::~FeedbackService() = default;

HttpFeedbackService::HttpFeedbackService(QUrl endpoint)
    : m_endpoint(endpoint.isEmpty() ? AppLinks::websiteAddress(QStringLiteral("/api/feedback")) : std::move(endpoint))
    , m_network(new QNetworkAccessManager)
{}

HttpFeedbackService::~HttpFeedbackService()
{
    m_network->deleteLater();
}

QCoro::Task<> HttpFeedbackService::submit(QString message, std::optional<QString> email, FeedbackCategory category)
{
    QJsonObject body{
        {QStringLiteral("message"), message},
        {QStringLiteral("category"), feedbackCategoryRawValue(category)},
        {QStringLiteral("appVersion"), displayVersionString()},
        {QStringLiteral("buildNumber"), bundleBuildNumber()},
        {QStringLiteral("osVersion"), QSysInfo::prettyProductName()},
    };
    // An absent address is left out, not sent as null; one of spaces only is sent as typed.
    if (email) {
        body.insert(QStringLiteral("email"), *email);
    }
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No answer at all: the transfer's own description (offline, time-out).
        if (reply->error() != QNetworkReply::NoError) {
            throw Error(reply->errorString());
        }
        throw Error(QStringLiteral("Invalid server response"));
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299) {
        co_return; // the body of an accepted answer is not read
    }
    // A failure answer's own message counts only in the service's answer form: a Boolean "success",
    // and a "message" text.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonValue success = answer.value(QStringLiteral("success"));
    const QJsonValue text = answer.value(QStringLiteral("message"));
    if (success.isBool() && text.isString()) {
        throw Error(text.toString());
    }
    throw Error(QStringLiteral("Server returned status ") + QString::number(code));
}

} // namespace bramblet
