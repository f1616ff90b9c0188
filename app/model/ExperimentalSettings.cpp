/*
 * Reads and writes the worktrees switch, with false as the fallback so that the feature is off by
 * default.
 */
#include "model/ExperimentalSettings.h"

#include "model/Json.h"

namespace bramblet {

ExperimentalSettings ExperimentalSettings::fromJson(const QJsonObject &object)
{
    return {json::Reader(object).boolean("worktrees", false)};
}

QJsonObject ExperimentalSettings::toJson() const
{
    return json::Writer().set("worktrees", worktrees);
}

} // namespace bramblet
