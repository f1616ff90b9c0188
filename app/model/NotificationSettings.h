#pragma once

#include "model/LogPattern.h"

#include <QJsonObject>
#include <QList>

namespace bramblet {

// Which notifications the application posts and the global log patterns. Also a service's own
// override (Service::notificationOverride), where only the five switches count.
struct NotificationSettings {
    bool enabled = true;
    bool playSounds = true;
    bool notifyOnQuickActionSuccess = true;
    bool notifyOnQuickActionFailure = true;
    bool notifyOnInputRequired = true;
    QList<LogPattern> logPatterns;

    static NotificationSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const; // all six keys, always

    bool operator==(const NotificationSettings &) const = default;
};

} // namespace bramblet
