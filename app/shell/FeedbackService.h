#pragma once

// Sends the feedback sheet's message to the maker's feedback endpoint (/api/feedback on the product
// web site): one JSON request per press with the message, the e-mail when given, the category, the
// display version, the build number and the operating system. A failure is thrown as an Error whose
// description is what the sheet shows.

#include "model/Error.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace bramblet {

enum class FeedbackCategory { bug, feature, general };
QString feedbackCategoryRawValue(FeedbackCategory category);
QString feedbackCategoryLabel(FeedbackCategory category);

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
