#pragma once

// Turns resolved launch settings into what Claude Code or Codex receives: flag arguments,
// environment variables, a generated Claude settings file (passed with "--settings") or Codex
// "-c" overrides, plus the preview the settings editor shows. Also the one shell quoting of a
// single argument used for previews and shell command lines.

#include "agents/AgentSettingDescriptor.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace bramblet {

struct GeneratedFile {
    QString relativePath;
    QString contents;
    bool operator==(const GeneratedFile &) const = default;
};

struct AgentLaunchPreview {
    AgentSettingsProvider provider = AgentSettingsProvider::claude;
    QString commandLine;
    QStringList environmentLines; // NAME=value, sorted by name
    QList<GeneratedFile> generatedFiles;
    bool operator==(const AgentLaunchPreview &) const = default;
};

struct AgentLaunchPreparation {
    static constexpr const char *kClaudeSettingsRelativePath = ".bramblet-generated/claude-settings.json";
    static constexpr const char *kClaudeSettingsMarker = "__CLAUDE_SETTINGS_PATH__";
    static constexpr const char *kClaudeSettingsPreviewPlaceholder = "<generated claude settings.json>";

    QStringList flagArguments;
    QMap<QString, QString> environmentOverrides;
    QList<GeneratedFile> generatedFiles;
    AgentLaunchPreview preview;

    static AgentLaunchPreparation forClaude(const QList<ResolvedAgentSetting> &resolved,
                                            const QString &advancedOverride, bool forPreview);
    // The Codex program a launch starts, for its "features.<name>" settings: Codex refuses to start
    // over a feature it does not have. With the program's own list only listed features are passed;
    // while the list is not known, only features a person chose (a built-in default is the
    // program's own default wherever the program has the feature).
    struct InstalledCodex {
        std::optional<QSet<QString>> knownFeatures;
    };
    // Without `installed` (the settings preview) every setting is passed.
    static AgentLaunchPreparation forCodex(const QList<ResolvedAgentSetting> &resolved, const QString &advancedOverride,
                                           const std::optional<InstalledCodex> &installed = std::nullopt);

    bool operator==(const AgentLaunchPreparation &) const = default;
};

// Quotes one argument for a POSIX shell: bare when every character is a letter, mark, digit or one
// of "-_./:," and the word does not start with "=" (zsh expands a leading "=word"); otherwise in
// single quotes.
QString shellQuoteArgument(const QString &text);

} // namespace bramblet
