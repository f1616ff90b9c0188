/*
 * Reads and writes the git sync settings as one JSON object, with the same five keys in both
 * directions.
 */
#include "model/GitSyncSettings.h"

#include "model/Json.h"

namespace bramblet {

GitSyncSettings GitSyncSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    GitSyncSettings s;
    // A key spelled differently here than in toJson would lose its value on the next load.
    s.enabled = r.boolean("enabled", false);
    s.remoteUrl = r.optionalString("remoteUrl");
    s.lastSyncDate = r.optionalDate("lastSyncDate");
    s.lastSyncError = r.optionalString("lastSyncError");
    s.commitCount = r.int64("commitCount", 0);
    return s;
}

QJsonObject GitSyncSettings::toJson() const
{
    // The chain ends in a Writer, which converts implicitly to the returned QJsonObject.
    return json::Writer()
        .set("enabled", enabled)
        .set("remoteUrl", remoteUrl)
        .set("lastSyncDate", lastSyncDate)
        .set("lastSyncError", lastSyncError)
        .set("commitCount", commitCount);
}

} // namespace bramblet
