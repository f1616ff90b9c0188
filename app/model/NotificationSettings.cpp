/*
 * Converts the notification switches and the global log patterns to and from one JSON object.
 * Every switch is read with true as its default, the same value the struct's members start with.
 */
#include "model/NotificationSettings.h"

#include "model/Json.h"

namespace bramblet {

NotificationSettings NotificationSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    NotificationSettings s;
    s.enabled = r.boolean("enabled", true);
    s.playSounds = r.boolean("playSounds", true);
    s.notifyOnQuickActionSuccess = r.boolean("notifyOnQuickActionSuccess", true);
    s.notifyOnQuickActionFailure = r.boolean("notifyOnQuickActionFailure", true);
    s.notifyOnInputRequired = r.boolean("notifyOnInputRequired", true);
    // Each entry goes through LogPattern::fromJson, which has no defaults, so the patterns are
    // read more strictly than the switches above.
    s.logPatterns = r.list("logPatterns", &LogPattern::fromJson);
    return s;
}

QJsonObject NotificationSettings::toJson() const
{
    return json::Writer()
        .set("enabled", enabled)
        .set("playSounds", playSounds)
        .set("notifyOnQuickActionSuccess", notifyOnQuickActionSuccess)
        .set("notifyOnQuickActionFailure", notifyOnQuickActionFailure)
        .set("notifyOnInputRequired", notifyOnInputRequired)
        .list("logPatterns", logPatterns, &LogPattern::toJson);
}

} // namespace bramblet
