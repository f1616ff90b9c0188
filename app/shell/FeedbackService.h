#pragma once

// Sends the feedback sheet's message to the maker's feedback endpoint (/api/feedback on the product
// web site): one JSON request per press with the message, the e-mail when given, the category, the
// display version, the build number and the operating system. A failure is thrown as an Error whose
// description is what the sheet shows.

#include "model/EnumText.h"
#include "model/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace bramblet {

// In the order the form offers them; sent by name ("bug", "feature", "general").
enum class FeedbackCategory { bug, feature, general };
EnumNames<FeedbackCategory> enumNames(FeedbackCategory);
// The name the form shows: "Bug Report", "Feature Request", "General Feedback".
QString feedbackCategoryLabel(FeedbackCategory category);

// What one press sends.
struct FeedbackSubmission {
    QString message;              // as typed, not trimmed
    std::optional<QString> email; // none: the key is left out
    FeedbackCategory category = FeedbackCategory::general;
    QString appVersion; // with its "v"
    qint64 buildNumber = 0;
    QString osVersion;

    // Compact JSON with the keys in the service's order: message, email, category, appVersion,
    // buildNumber, osVersion.
    QByteArray toJsonText() const;
};

class FeedbackService {
public:
    virtual ~FeedbackService();
    virtual QCoro::Task<> submit(QString message, std::optional<QString> email, FeedbackCategory category) = 0;
};

class HttpFeedbackService : public FeedbackService {
public:
    // Empty endpoint: the product web site's.
    explicit HttpFeedbackService(QUrl endpoint = {});
    ~HttpFeedbackService() override;

    QCoro::Task<> submit(QString message, std::optional<QString> email, FeedbackCategory category) override;
    QUrl endpoint() const { return m_endpoint; }

private:
    QUrl m_endpoint;
    QNetworkAccessManager *m_network;
};

} // namespace bramblet
