#pragma once

#include "model/AgentProviderLaunchSettings.h"
#include "model/EnumText.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// Which agent program a launch setting belongs to.
enum class AgentSettingsProvider { claude, codex };
EnumNames<AgentSettingsProvider> enumNames(AgentSettingsProvider);

// The stored launch settings of both agent programs at one scope: the global defaults in the
// settings, or one service's overrides. The default holds nothing for either program.
struct AgentLaunchSettings {
    AgentProviderLaunchSettings claude;
    AgentProviderLaunchSettings codex;

    const AgentProviderLaunchSettings &provider(AgentSettingsProvider which) const
    {
        return which == AgentSettingsProvider::claude ? claude : codex;
    }

    // The project's advanced override when it holds more than white space, else the global one.
    static QString effectiveAdvancedOverride(AgentSettingsProvider provider, const AgentLaunchSettings &globalDefaults,
                                             const std::optional<AgentLaunchSettings> &projectOverrides);

    // Both keys required.
    static AgentLaunchSettings fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AgentLaunchSettings &) const = default;
};

// Trims every entry, drops empty ones and repeats (compared after Unicode canonical
// normalisation), keeps the order of first occurrences.
QStringList normalizedStringList(const QStringList &list);

} // namespace bramblet
