/*
 * Reads and writes the launch settings of both agent programs as one JSON object with a key for
 * each, and settles which scope's advanced override applies. The per-program records do their own
 * conversion; this level only names the keys, which must match in reading and writing. A separate
 * helper cleans up string lists.
 */
#include "model/AgentLaunchSettings.h"

#include "model/Json.h"

#include <QSet>

namespace bramblet {

// The project's text replaces the global one whole; the two are not joined. Trimming serves only
// the blank test, so the chosen text is returned with its outer white space, and the global text
// is returned even when blank.
QString AgentLaunchSettings::effectiveAdvancedOverride(AgentSettingsProvider provider,
                                                       const AgentLaunchSettings &globalDefaults,
                                                       const std::optional<AgentLaunchSettings> &projectOverrides)
{
    if (projectOverrides) {
        const QString &project = projectOverrides->provider(provider).advancedOverride;
        if (!project.trimmed().isEmpty()) {
            return project;
        }
    }
    return globalDefaults.provider(provider).advancedOverride;
}

AgentLaunchSettings AgentLaunchSettings::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    AgentLaunchSettings s;
    s.claude = r.requiredRecord("claude", &AgentProviderLaunchSettings::fromJson);
    s.codex = r.requiredRecord("codex", &AgentProviderLaunchSettings::fromJson);
    return s;
}

QJsonObject AgentLaunchSettings::toJson() const
{
    return json::Writer().set("claude", claude.toJson()).set("codex", codex.toJson());
}

QStringList normalizedStringList(const QStringList &list)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &entry : list) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        // The decomposed form serves only as the comparison key, so "é" typed as one character or
        // as 'e' plus an accent counts as a repeat, while the result keeps the first spelling.
        // Case still matters: {" a ", "", "a", "A"} gives {"a", "A"}.
        const QString key = trimmed.normalized(QString::NormalizationForm_D);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        result.append(trimmed);
    }
    return result;
}

EnumNames<AgentSettingsProvider> enumNames(AgentSettingsProvider)
{
    static constexpr EnumName<AgentSettingsProvider> names[] = {{AgentSettingsProvider::claude, "claude"},
                                                                {AgentSettingsProvider::codex, "codex"}};
    return names;
}

} // namespace bramblet
