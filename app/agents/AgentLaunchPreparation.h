#pragma once

// Turns resolved launch settings into what Claude Code or Codex receives: flag arguments,
// environment variables, a generated Claude settings file (passed with "--settings") or Codex
// "-c" overrides, plus the preview the settings editor shows. Also the one shell quoting of a
// single argument used for previews and shell command lines.

#include "agents/AgentSettingDescriptor.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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
    static AgentLaunchPreparation forCodex(const QList<ResolvedAgentSetting> &resolved,
                                           const QString &advancedOverride);

    bool operator==(const AgentLaunchPreparation &) const = default;
};

// Quotes one argument for a POSIX shell: bare when every character is a letter, mark, digit or one
// of "-_./:," and the word does not start with "=" (zsh expands a leading "=word"); otherwise in
// single quotes.
QString shellQuoteArgument(const QString &text);

} // namespace bramblet
