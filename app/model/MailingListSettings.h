#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// The user's mailing-list subscription and its banner (settings key "mailingList").
struct MailingListSettings {
    bool subscribed = false;
    bool bannerDismissed = false;
    std::optional<QString> subscribedEmail;

    static MailingListSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const MailingListSettings &) const = default;
};

} // namespace bramblet
