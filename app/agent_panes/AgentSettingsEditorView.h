#pragma once

// The form in which the launch settings of Claude Code and Codex are edited, in one of two scopes.
// In global scope every control is live and each change is stored at once (the two Claude
// permission lists go to Claude's own settings file instead). In project scope only what the user
// overrides is stored: inherited values show in disabled controls with where they come from, and
// nothing is copied into the project until "Customize"; "Reset" takes the override away again.
// The editor holds a working copy of the scope's value and hands every change to its caller, who
// stores it (settingsChanged).

#include "agent_panes/AgentSettingListEditor.h"
#include "agents/AgentLaunchPreparation.h"
#include "agents/AgentSettingDescriptor.h"
#include "agents/ClaudeGlobalPermissionSettings.h"
#include "model/AgentLaunchSettings.h"
#include "ui/ThemedLabel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class AgentSettingStatusBadge;
class SettingsSegmentedPicker;
class SettingsTextEditor;
class Theme;
class ThemedLabel;

class AgentSettingsEditorView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QString subtitle;
        AgentLaunchSettings settings;       // the value this scope stores
        AgentLaunchSettings globalDefaults; // the inherited layer in project scope
        AgentSettingsScopeSource scope = AgentSettingsScopeSource::global;
        QString claudeSettingsPath; // empty: ~/.claude/settings.json
    };

    // One setting row's parts, for the views that embed the editor and for tests.
    struct Row {
        QPointer<QWidget> widget;
        QPointer<QWidget> control;
        QPointer<ThemedLabel> source;            // project scope
        QPointer<QPushButton> button;            // project scope: "Customize" or "Reset"
        QPointer<AgentSettingStatusBadge> badge; // project scope, shown while inherited
        QPointer<ThemedLabel> status;            // global scope, Claude permission lists
        QPointer<ThemedLabel> problem;           // integers: why typed text was refused
    };

    AgentSettingsEditorView(Theme &theme, Options options, QWidget *parent = nullptr);

    const AgentLaunchSettings &settings() const { return m_settings; }
    // A new value from the caller (the stored one changed elsewhere).
    void setSettings(const AgentLaunchSettings &settings);
    void setGlobalDefaults(const AgentLaunchSettings &globalDefaults);
    AgentSettingsScopeSource scope() const { return m_scope; }

    AgentSettingsProvider selectedProvider() const { return m_provider; }
    void setSelectedProvider(AgentSettingsProvider provider);
    const QSet<QString> &pendingOptionalChoiceOverrides() const { return m_pending; }
    const ClaudeGlobalPermissionSettingsSnapshot &claudeGlobalPermissionSnapshot() const { return m_snapshot; }

    QList<ResolvedAgentSetting> resolvedSettings() const;
    AgentLaunchPreparation launchPreparation() const;
    void reloadClaudePermissionSnapshot();
    bool isClaudePermissionSetting(const AgentSettingDescriptor &descriptor) const;
    bool isOverridden(const AgentSettingDescriptor &descriptor) const;
    bool isControlDisabled(const AgentSettingDescriptor &descriptor, bool overridden) const;
    std::optional<AgentSettingValue> explicitValue(const AgentSettingDescriptor &descriptor) const;
    AgentSettingValue effectiveValue(const AgentSettingDescriptor &descriptor) const;
    QString sourceText(const AgentSettingDescriptor &descriptor) const;
    void setExplicitValue(const AgentSettingValue &value, const AgentSettingDescriptor &descriptor);
    void resetSetting(const AgentSettingDescriptor &descriptor);
    void customizeOrReset(const AgentSettingDescriptor &descriptor);
    void writeClaudePermissionRules(const QStringList &rules, const AgentSettingDescriptor &descriptor);
    QString claudePermissionStatusText() const;
    QString inheritedAdvancedOverride() const;
    QString advancedOverrideSource() const;
    // The advanced override card's button ("Override" or "Reset"), project scope only.
    void overrideOrResetAdvanced();
    void setAdvancedOverride(const QString &text);

    // The row of a setting identifier ("claude.model"); empty parts when there is none.
    Row row(const QString &settingId) const { return m_rows.value(settingId); }
    SettingsSegmentedPicker *providerPicker() const { return m_picker; }
    SettingsTextEditor *advancedEditor() const { return m_advancedEditor; }
    QPushButton *advancedButton() const { return m_advancedButton; }
    ThemedLabel *advancedSource() const { return m_advancedSource; }
    // The preview blocks as shown: label and text, in order.
    QList<std::pair<QString, QString>> previewBlocks() const;

    static constexpr const char *catalogueDate = "2026-04-01";

signals:
    // The whole value after every change the user made: the caller stores it.
    void settingsChanged(const AgentLaunchSettings &settings);

private:
    void build();
    void rebuildGroups();
    QWidget *groupSection(AgentSettingsGroup group, const QList<AgentSettingDescriptor> &descriptors);
    QWidget *settingRow(const AgentSettingDescriptor &descriptor);
    QWidget *makeControl(const AgentSettingDescriptor &descriptor, Row &row);
    QWidget *advancedOverrideCard();
    QWidget *launchPreviewCard();
    void refresh();
    void refreshRow(const AgentSettingDescriptor &descriptor, Row &row);
    void refreshAdvanced();
    void refreshPreview();
    void writeBack();
    AgentProviderLaunchSettings &providerSettings();
    const AgentProviderLaunchSettings &providerSettings() const;
    QString claudeSettingsPath() const;

    Theme &m_theme;
    QString m_title;
    QString m_subtitle;
    AgentLaunchSettings m_settings;
    AgentLaunchSettings m_globalDefaults;
    AgentSettingsScopeSource m_scope;
    QString m_claudeSettingsPath;
    AgentSettingsProvider m_provider = AgentSettingsProvider::claude;
    QSet<QString> m_pending;
    ClaudeGlobalPermissionSettingsSnapshot m_snapshot;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    SettingsSegmentedPicker *m_picker = nullptr;
    QPushButton *m_docs = nullptr;
    QWidget *m_groups = nullptr;
    QVBoxLayout *m_groupsLayout = nullptr;
    QHash<QString, Row> m_rows;
    QList<AgentSettingDescriptor> m_rowDescriptors;
    ThemedLabel *m_advancedDetail = nullptr;
    QPushButton *m_advancedButton = nullptr;
    ThemedLabel *m_advancedSource = nullptr;
    SettingsTextEditor *m_advancedEditor = nullptr;
    QWidget *m_previewBlocks = nullptr;
    QVBoxLayout *m_previewLayout = nullptr;
    QList<std::pair<QString, QString>> m_previewShown;
    bool m_refreshing = false;
};

// Reads a decimal whole number as the integer fields take it: trimmed, an optional leading "+" or
// "-", then digits, within the 64-bit range; none for anything else (blank text included).
std::optional<qint64> parseSettingInteger(const QString &text);

} // namespace bramblet

namespace bramblet {

class AppState;

// The settings window's agent defaults: the editor in global scope, bound to the settings' launch
// defaults, each change stored through the state at once.
AgentSettingsEditorView *makeAgentDefaultsEditor(AppState &state, Theme &theme, QWidget *parent = nullptr);

} // namespace bramblet

namespace bramblet {

// The service edit sheet's "Agent Settings": the editor in project scope over the sheet's working
// copy of the service's overrides, with the global defaults as the inherited layer. `onChange`
// receives the whole working copy after every edit; the sheet stores it on Save.
AgentSettingsEditorView *makeProjectAgentSettingsEditor(Theme &theme, const AgentLaunchSettings &overrides,
                                                        const AgentLaunchSettings &globalDefaults,
                                                        std::function<void(const AgentLaunchSettings &)> onChange,
                                                        QWidget *parent = nullptr);

} // namespace bramblet
