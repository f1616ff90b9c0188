/*
 * Defines the state kept for a profile as plain values: workspaces and layouts sit in two lists
 * joined by the workspace id, with the settings beside them. Settings is nested in Configuration
 * but has its own JSON functions, which Configuration's use for the settings part. The editing
 * methods change only the lists in memory; writing the result out is left to whoever calls toJson.
 * Equality goes member by member, so two configurations are equal when their contents are.
 */
#pragma once

#include "model/AccentID.h"
#include "model/AgentLaunchSettings.h"
#include "model/BrowserAgentSettings.h"
#include "model/DevicePaneSettings.h"
#include "model/EnumText.h"
#include "model/ExperimentalSettings.h"
#include "model/GitSyncSettings.h"
#include "model/GuideSettings.h"
#include "model/HarnessDefinition.h"
#include "model/JobSettings.h"
#include "model/KeyBindingsSettings.h"
#include "model/Layout.h"
#include "model/LinkOpenPreference.h"
#include "model/LiveAgentMetricsSettings.h"
#include "model/MCPSettings.h"
#include "model/MailingListSettings.h"
#include "model/NotificationSettings.h"
#include "model/PomodoroSettings.h"
#include "model/TerminalFontSettings.h"
#include "model/ThemeAssignments.h"
#include "model/ThemeDefinition.h"
#include "model/UnusedAgentStopSettings.h"
#include "model/UnusedDeviceStopSettings.h"
#include "model/UnusedTabUnloadSettings.h"
#include "model/VoiceSettings.h"
#include "model/Workspace.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// The whole persisted state of one profile: version, workspaces, settings and views.
struct Configuration {
    // Saved by name through the enumNames tables, so reordering the enumerators leaves files
    // readable, while a new one needs a row in its table.
    enum class MenuBarIconMode { processCount, statusColor, staticIcon };
    enum class SystemMetricsDisplayMode { text, gauges, sparklines };
    enum class SessionResumePreference { alwaysAsk, alwaysResume, neverResume };
    using PomodoroVisualStyle = bramblet::PomodoroVisualStyle;

    // "iconWithCount" and unknown texts are processCount, "iconOnly" staticIcon.
    static MenuBarIconMode menuBarIconModeFromStored(const QString &text);

    // Every user setting ("settings.json"). Member defaults are the values of absent keys;
    // makeDefault() differs only in schemaVersion.
    struct Settings {
        using NotificationSettings = bramblet::NotificationSettings;
        using GitSyncSettings = bramblet::GitSyncSettings;
        using MCPSettings = bramblet::MCPSettings;
        using BrowserAgentSettings = bramblet::BrowserAgentSettings;
        using LiveAgentMetricsSettings = bramblet::LiveAgentMetricsSettings;
        using VoiceSettings = bramblet::VoiceSettings;
        using PomodoroSettings = bramblet::PomodoroSettings;
        using MailingListSettings = bramblet::MailingListSettings;
        using GuideSettings = bramblet::GuideSettings;
        using UnusedAgentStopSettings = bramblet::UnusedAgentStopSettings;
        using UnusedTabUnloadSettings = bramblet::UnusedTabUnloadSettings;
        using UnusedDeviceStopSettings = bramblet::UnusedDeviceStopSettings;
        using JobSettings = bramblet::JobSettings;
        using TerminalFontSettings = bramblet::TerminalFontSettings;
        using ExperimentalSettings = bramblet::ExperimentalSettings;
        using DevicePaneSettings = bramblet::DevicePaneSettings;

        MenuBarIconMode menuBarIconMode = MenuBarIconMode::processCount;
        // fromJson clamps this to minimumLogLinesKept and maximumLogLinesKept; a direct assignment
        // is not clamped.
        qint64 maxLogsPerProject = 1000;
        bool showNotificationsOnCrash = true;
        bool confirmBeforeStopAll = true;
        bool confirmBeforeClosingPane = true;
        bool autoFocusAgentInputOnLayoutShortcutSwitch = true;
        QString shellPath; // empty: the user's login shell
        // Evaluated whenever a Settings is default-constructed, even the one fromJson starts from,
        // so ProfileManager::shared() must be usable by then.
        QString configFolderPath = defaultConfigFolderPath();
        // No value means nothing is remembered. The ids are not tied to the lists, so one can
        // outlive the workspace, layout or project it names.
        std::optional<QUuid> lastSelectedWorkspaceId;
        std::optional<QUuid> lastSelectedLayoutId;
        std::optional<QUuid> lastSelectedProjectId;
        NotificationSettings notifications;
        SessionResumePreference sessionResumePreference = SessionResumePreference::alwaysResume;
        // The range is applied when fromJson reads the value, not on assignment.
        qint64 resumeStartupConcurrency = 3; // 1...8
        GitSyncSettings gitSync;
        MCPSettings mcp;
        BrowserAgentSettings browserAgent;
        LiveAgentMetricsSettings liveAgentMetrics;
        VoiceSettings voice;
        PomodoroSettings pomodoro = PomodoroSettings().normalized();
        MailingListSettings mailingList;
        GuideSettings guide;
        KeyBindingsSettings keyBindings;
        LinkOpenPreference linkOpenPreference = LinkOpenPreference::panel;
        bool agentNotificationsEnabled = true;
        bool agentIdleBadgesEnabled = true;
        UnusedAgentStopSettings unusedAgentStop;
        UnusedTabUnloadSettings unusedTabUnload;
        UnusedDeviceStopSettings unusedDeviceStop;
        JobSettings jobs;
        bool screenshotFlashEnabled = true;
        bool collapseInactiveViews = true;
        bool showAgentBrandIcons = false;
        // Holds ids only; the layouts themselves are in Configuration::layouts, and removeLayout
        // does not prune this list.
        QList<QUuid> focusLayoutIds;
        SystemMetricsDisplayMode systemMetricsDisplayMode = SystemMetricsDisplayMode::text;
        QString theme = QStringLiteral("graphite");
        // fromJson enforces this rule on load; code that adds a theme at run time has to check the
        // id with builtInThemeFromId itself.
        QList<ThemeDefinition> customThemes; // never one with a built-in theme's id
        ThemeAssignments themeAssignments;
        AccentID accent = AccentID::themeDefault;
        TerminalFontSettings terminalFont;
        bool analyticsEnabled = false;
        std::optional<QString> companionToken;
        AgentLaunchSettings agentLaunchDefaults;
        ExperimentalSettings experimental;
        DevicePaneSettings devicePanes;
        QMap<QString, QList<HarnessDefinition::QuickAction>> agentQuickActions;
        qint64 schemaVersion = 1; // 2 once services are grouped into project folders

        static Settings makeDefault();
        // The profile folder in use: <profile root>/profiles/default.
        static QString defaultConfigFolderPath();

        static Settings fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        // Defaulted, so a new member joins the comparison by itself, but its type must be
        // comparable with == too.
        bool operator==(const Settings &) const = default;
    };

    QString version = QStringLiteral("1.0");
    QList<Workspace> workspaces;
    // Built with makeDefault(), so a new Configuration carries schemaVersion 2, whereas a bare
    // Settings carries 1.
    Settings settings = Settings::makeDefault();
    QList<Layout> layouts;

    // Empty of workspaces and layouts only: version is "1.0" and the settings are the defaults.
    static Configuration empty() { return {}; }

    std::optional<Service> serviceWithId(const QUuid &serviceId) const;
    std::optional<Workspace> workspaceForService(const QUuid &serviceId) const;
    // Returns nothing, so a caller that must know whether the id was there has to look first.
    void replaceWorkspace(const Workspace &workspace);
    void removeWorkspace(const QUuid &workspaceId);
    QList<Layout> layoutsForWorkspace(const QUuid &workspaceId) const;
    void replaceLayout(const Layout &layout);
    void removeLayout(const QUuid &layoutId);
    void removeLayoutsForWorkspace(const QUuid &workspaceId);

    // The whole-document form: "version", "workspaces", "settings" and "layouts", all required.
    static Configuration fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const Configuration &) const = default;
};

// Declared beside the struct in the namespace, where argument-dependent lookup finds them for the
// nested enums, so generic code can call enumNames with just a value of the enum type.
EnumNames<Configuration::MenuBarIconMode> enumNames(Configuration::MenuBarIconMode);
EnumNames<Configuration::SystemMetricsDisplayMode> enumNames(Configuration::SystemMetricsDisplayMode);
EnumNames<Configuration::SessionResumePreference> enumNames(Configuration::SessionResumePreference);

} // namespace bramblet
