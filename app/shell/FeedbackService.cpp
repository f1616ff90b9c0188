#include "shell/FeedbackService.h"

#include "shell/AppLinks.h"
#include "state/StartupValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <qcoro/qcorosignal.h>

#include <array>
#include <iterator>
#include <memory>

namespace bramblet {

namespace {

struct FeedbackCategoryRow {
    FeedbackCategory category;
    const char *name;
    const char *label;
};

constexpr FeedbackCategoryRow feedbackCategoryRows[] = {
    {FeedbackCategory::bug, "bug", "Bug Report"},
    {FeedbackCategory::feature, "feature", "Feature Request"},
    {FeedbackCategory::general, "general", "General Feedback"},
};

// One value as JSON text, escaped as Qt writes it inside a document.
QByteArray feedbackJsonValue(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

EnumNames<FeedbackCategory> enumNames(FeedbackCategory)
{
    static constexpr auto names = [] {
        std::array<EnumName<FeedbackCategory>, std::size(feedbackCategoryRows)> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = {feedbackCategoryRows[i].category, feedbackCategoryRows[i].name};
        }
        return table;
    }();
    return names;
}

QString feedbackCategoryLabel(FeedbackCategory category)
{
    for (const FeedbackCategoryRow &row : feedbackCategoryRows) {
        if (row.category == category) {
            return QString::fromLatin1(row.label);
        }
    }
    return {};
}

QByteArray FeedbackSubmission::toJsonText() const
{
    // QJsonObject sorts its keys; the service's order is written by hand.
    QByteArray text = "{\"message\":" + feedbackJsonValue(message);
    if (email) {
        text += ",\"email\":" + feedbackJsonValue(*email);
    }
    text += ",\"category\":" + feedbackJsonValue(enumText(category));
    text += ",\"appVersion\":" + feedbackJsonValue(appVersion);
    text += ",\"buildNumber\":" + QByteArray::number(buildNumber);
    text += ",\"osVersion\":" + feedbackJsonValue(osVersion) + '}';
    return text;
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
    // An absent address is left out, not sent as null; one of spaces only is sent as typed.
    const FeedbackSubmission body{std::move(message),     std::move(email),    category,
                                  displayVersionString(), bundleBuildNumber(), QSysInfo::prettyProductName()};
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, body.toJsonText()));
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
