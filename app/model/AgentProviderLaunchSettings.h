#pragma once

#include "model/AgentSettingValue.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace bramblet {

// One agent program's stored launch settings at one scope. A key is in `values` exactly when
// this scope sets it; keys no descriptor knows are kept unchanged.
struct AgentProviderLaunchSettings {
    QMap<QString, AgentSettingValue> values;
    QString advancedOverride;

    // Both keys required.
    static AgentProviderLaunchSettings fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AgentProviderLaunchSettings &) const = default;
};

} // namespace bramblet
