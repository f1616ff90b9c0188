#pragma once

// The fixed catalogue of launch settings we manage for Claude Code and Codex (18 and 14 rows), and
// the resolution of each to one effective value with the scope it came from: project overrides,
// Claude's own permission rules, global defaults, then the built-in value.

#include "model/AgentLaunchSettings.h"
#include "model/AgentSettingValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace bramblet {

enum class AgentSettingsGroup { model, safety, tools, context, ui, telemetry, advanced };
EnumNames<AgentSettingsGroup> enumNames(AgentSettingsGroup); // the section titles

struct AgentSettingControlKind {
    enum class Kind { toggle, text, integer, multilineText, stringList, singleChoice };
    Kind kind = Kind::text;
    QStringList options; // singleChoice only
    bool operator==(const AgentSettingControlKind &) const = default;
};

enum class AgentSettingInputKind { plain, directoryPath, filePath, directoryPathList, filePathList };

struct AgentSettingDescriptor {
    struct Delivery {
        enum class Kind { claudeFlag, claudeEnvironment, claudeSettingsJSON, codexFlag, codexConfig };
        Kind kind;
        QString text;
        bool operator==(const Delivery &) const = default;
    };

    AgentSettingsProvider provider;
    QString key;
    QString title;
    QString help;
    AgentSettingsGroup group;
    AgentSettingControlKind control;
    AgentSettingInputKind inputKind;
    std::optional<AgentSettingValue> defaultValue;
    Delivery delivery;

    QString id() const { return enumText(provider) + u'.' + key; }

    static const QList<AgentSettingDescriptor> &catalogue();
    static std::optional<AgentSettingDescriptor> find(AgentSettingsProvider provider, const QString &key);
    static QList<AgentSettingDescriptor> providerDescriptors(AgentSettingsProvider provider);
    // The editor's sections: groups in display order that hold at least one of the provider's rows.
    static QList<std::pair<AgentSettingsGroup, QList<AgentSettingDescriptor>>> descriptors(
        AgentSettingsProvider provider);

    bool operator==(const AgentSettingDescriptor &) const = default;
};

enum class AgentSettingsScopeSource { builtIn, global, project, providerConfig };
EnumNames<AgentSettingsScopeSource> enumNames(AgentSettingsScopeSource); // the labels shown

struct ResolvedAgentSetting {
    AgentSettingDescriptor descriptor;
    std::optional<AgentSettingValue> value;
    AgentSettingsScopeSource source = AgentSettingsScopeSource::builtIn;

    // One entry per descriptor of the provider, in catalogue order.
    static QList<ResolvedAgentSetting> resolveAll(AgentSettingsProvider provider,
                                                  const AgentLaunchSettings &globalDefaults,
                                                  const std::optional<AgentLaunchSettings> &projectOverrides,
                                                  const std::optional<QStringList> &claudeAllow,
                                                  const std::optional<QStringList> &claudeDeny);

    bool operator==(const ResolvedAgentSetting &) const = default;
};

} // namespace bramblet
