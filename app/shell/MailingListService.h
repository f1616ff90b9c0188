#pragma once

// Signs an e-mail address up for the maker's news e-mails through the product web site's
// /api/subscribe endpoint: one JSON request {"email": ...} per sign-up. An accepted answer is
// returned as the service said it (its "success" may still be false); anything else is thrown as a
// MailingListError whose description is the text a sheet shows, and whose kind lets the banner
// tell a server that could not be reached from one that answered badly. Also the address rule the
// sheet and the banner share.

#include "model/Error.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace bramblet {

struct MailingListResponse {
    bool success = false;
    std::optional<QString> message;
    bool operator==(const MailingListResponse &) const = default;
};

class MailingListError : public Error {
public:
    enum class Kind {
        serverError,     // the service's own message
        invalidResponse, // no answer of the service's form
        transfer,        // the request never reached it (offline, time-out)
    };
    MailingListError(Kind kind, QString description);
    Kind kind() const { return m_kind; }
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class MailingListService {
public:
    virtual ~MailingListService();
    virtual QCoro::Task<MailingListResponse> subscribe(QString email) = 0;

    // One or more characters without white space, "@", more, ".", more: the whole text, untrimmed.
    static bool isValidEmail(const QString &text);
};

class HttpMailingListService : public MailingListService {
public:
    // Empty endpoint: the product web site's.
    explicit HttpMailingListService(QUrl endpoint = {});
    ~HttpMailingListService() override;

    QCoro::Task<MailingListResponse> subscribe(QString email) override;

private:
    QUrl m_endpoint;
    QNetworkAccessManager *m_network;
};

} // namespace bramblet
