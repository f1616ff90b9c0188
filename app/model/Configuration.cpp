/*
 * Turns a profile's state to and from JSON and answers lookups and edits on it by id.
 * Configuration::fromJson hands workspaces, settings and layouts to their own readers;
 * Settings::fromJson fills in absent keys and drops custom themes with a built-in id. The two
 * toJson functions write the same keys back, so a new setting needs a line in both directions as
 * well as a member. The lookups hand out copies: to change a workspace or layout, edit the copy
 * and pass it to replaceWorkspace or replaceLayout.
 */
#include "model/Configuration.h"

#include "model/BuiltInTheme.h"
#include "model/Json.h"
#include "model/LogLineLimits.h"

#include "model/ProfileManager.h"
#include <algorithm>

namespace bramblet {

using Settings = Configuration::Settings;
using MenuBarIconMode = Configuration::MenuBarIconMode;
using SystemMetricsDisplayMode = Configuration::SystemMetricsDisplayMode;
using SessionResumePreference = Configuration::SessionResumePreference;

MenuBarIconMode Configuration::menuBarIconModeFromStored(const QString &text)
{
    // "iconOnly" has no entry in the name table below, so it is matched before the lookup. The
    // table knows this mode as "staticIcon", so a file read with "iconOnly" is saved with that
    // word.
    if (text == u"iconOnly")
        return MenuBarIconMode::staticIcon;
    // A text without an entry gives no value and ends as processCount, so "iconWithCount" needs no
    // case of its own.
    return enumFromText<MenuBarIconMode>(text).value_or(MenuBarIconMode::processCount);
}

QString Settings::defaultConfigFolderPath()
{
    return ProfileManager::shared().profileFolderPath();
}

Settings Settings::makeDefault()
{
    Settings s;
    // Only schemaVersion departs from its member initializer: a fresh document starts at 2, while
    // the initializer stays 1 to match what fromJson assumes for a file without the key.
    s.schemaVersion = 2;
    return s;
}

// Reads key by key, repeating the defaults of the member initializers as fallbacks. Changing a
// default means changing it in both places, or a file that lacks the key would load differently
// from a new document.
Settings Settings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Settings s;
    if (r.has(QStringLiteral("menuBarIconMode")))
        s.menuBarIconMode = menuBarIconModeFromStored(r.string("menuBarIconMode"));
    // A hand-edited count outside what the log buffers take is read as the nearest bound.
    s.maxLogsPerProject = std::clamp(r.int64("maxLogsPerProject", 1000), minimumLogLinesKept, maximumLogLinesKept);
    s.showNotificationsOnCrash = r.boolean("showNotificationsOnCrash", true);
    s.confirmBeforeStopAll = r.boolean("confirmBeforeStopAll", true);
    s.confirmBeforeClosingPane = r.boolean("confirmBeforeClosingPane", true);
    s.autoFocusAgentInputOnLayoutShortcutSwitch = r.boolean("autoFocusAgentInputOnLayoutShortcutSwitch", true);
    s.shellPath = r.string("shellPath", QString());
    s.configFolderPath = r.string("configFolderPath", defaultConfigFolderPath());
    s.lastSelectedWorkspaceId = r.optionalUuid("lastSelectedWorkspaceId");
    s.lastSelectedLayoutId = r.optionalUuid("lastSelectedLayoutId");
    s.lastSelectedProjectId = r.optionalUuid("lastSelectedProjectId");
    s.notifications = r.record("notifications", &NotificationSettings::fromJson, NotificationSettings());
    s.sessionResumePreference = r.enumValue("sessionResumePreference", SessionResumePreference::alwaysResume);
    s.resumeStartupConcurrency = r.clampedInt("resumeStartupConcurrency", 3, 1, 8);
    s.gitSync = r.record("gitSync", &GitSyncSettings::fromJson, GitSyncSettings());
    s.mcp = r.record("mcp", &MCPSettings::fromJson, MCPSettings());
    s.browserAgent = r.record("browserAgent", &BrowserAgentSettings::fromJson, BrowserAgentSettings());
    s.liveAgentMetrics = r.record("liveAgentMetrics", &LiveAgentMetricsSettings::fromJson, LiveAgentMetricsSettings());
    s.voice = r.record("voice", &VoiceSettings::fromJson, VoiceSettings::makeDefault());
    // normalized() runs on the stored record and on the fallback alike. The member initializer
    // calls it too, so an absent key gives the same value as a fresh Settings.
    s.pomodoro = r.record("pomodoro", &PomodoroSettings::fromJson, PomodoroSettings()).normalized();
    s.mailingList = r.record("mailingList", &MailingListSettings::fromJson, MailingListSettings());
    s.guide = r.record("guide", &GuideSettings::fromJson, GuideSettings());
    s.keyBindings = r.record("keyBindings", &KeyBindingsSettings::fromJson, KeyBindingsSettings());
    s.linkOpenPreference = r.enumValue("linkOpenPreference", LinkOpenPreference::panel);
    s.agentNotificationsEnabled = r.boolean("agentNotificationsEnabled", true);
    s.agentIdleBadgesEnabled = r.boolean("agentIdleBadgesEnabled", true);
    s.unusedAgentStop = r.record("unusedAgentStop", &UnusedAgentStopSettings::fromJson, UnusedAgentStopSettings());
    s.unusedTabUnload = r.record("unusedTabUnload", &UnusedTabUnloadSettings::fromJson, UnusedTabUnloadSettings());
    s.unusedDeviceStop = r.record("unusedDeviceStop", &UnusedDeviceStopSettings::fromJson, UnusedDeviceStopSettings());
    s.jobs = r.record("jobs", &JobSettings::fromJson, JobSettings());
    s.screenshotFlashEnabled = r.boolean("screenshotFlashEnabled", true);
    s.collapseInactiveViews = r.boolean("collapseInactiveViews", true);
    s.showAgentBrandIcons = r.boolean("showAgentBrandIcons", false);
    s.focusLayoutIds = r.uuidList("focusLayoutIds");
    if (r.has(QStringLiteral("systemMetricsDisplayMode")))
        s.systemMetricsDisplayMode = enumFromText<SystemMetricsDisplayMode>(r.string("systemMetricsDisplayMode"))
                                         .value_or(SystemMetricsDisplayMode::text);
    // The id is taken as it stands and not checked against customThemes or the built-in themes, so
    // it can be one that matches neither.
    s.theme = r.string("theme", QStringLiteral("graphite"));
    s.customThemes = r.list("customThemes", &ThemeDefinition::fromJson);
    // A custom theme may not take a built-in id, or the id would name two themes. The lookup is
    // case-sensitive: a custom "graphite" is dropped, a custom "Graphite" stays.
    s.customThemes.removeIf([](const ThemeDefinition &t) { return builtInThemeFromId(t.id).has_value(); });
    s.themeAssignments = r.record("themeAssignments", &ThemeAssignments::fromJson, ThemeAssignments());
    s.accent = r.lenientEnum("accent", AccentID::themeDefault, AccentID::themeDefault);
    s.terminalFont = r.record("terminalFont", &TerminalFontSettings::fromJson, TerminalFontSettings());
    s.analyticsEnabled = r.boolean("analyticsEnabled", false);
    s.companionToken = r.optionalString("companionToken");
    s.agentLaunchDefaults = r.record("agentLaunchDefaults", &AgentLaunchSettings::fromJson, AgentLaunchSettings());
    s.experimental = r.record("experimental", &ExperimentalSettings::fromJson, ExperimentalSettings());
    s.devicePanes = r.record("devicePanes", &DevicePaneSettings::fromJson, DevicePaneSettings());
    s.agentQuickActions = r.stringMap("agentQuickActions", [](const QJsonValue &v) {
        return json::toList(v, &HarnessDefinition::QuickAction::fromJson);
    });
    // Falls back to 1, not the 2 of makeDefault(), so a file that lacks the key is not taken for
    // one already grouped into project folders.
    s.schemaVersion = r.int64("schemaVersion", 1);
    return s;
}

// Hands over the current values whether or not they equal the defaults. The keys must match those
// in fromJson letter for letter, or the setting falls back to its default on the next load.
QJsonObject Settings::toJson() const
{
    json::Writer w;
    w.set("menuBarIconMode", enumText(menuBarIconMode))
        .set("maxLogsPerProject", maxLogsPerProject)
        .set("showNotificationsOnCrash", showNotificationsOnCrash)
        .set("confirmBeforeStopAll", confirmBeforeStopAll)
        .set("confirmBeforeClosingPane", confirmBeforeClosingPane)
        .set("autoFocusAgentInputOnLayoutShortcutSwitch", autoFocusAgentInputOnLayoutShortcutSwitch)
        .set("shellPath", shellPath)
        .set("configFolderPath", configFolderPath)
        .set("lastSelectedWorkspaceId", lastSelectedWorkspaceId)
        .set("lastSelectedLayoutId", lastSelectedLayoutId)
        .set("lastSelectedProjectId", lastSelectedProjectId)
        .set("notifications", notifications.toJson())
        .set("sessionResumePreference", enumText(sessionResumePreference))
        .set("resumeStartupConcurrency", resumeStartupConcurrency)
        .set("gitSync", gitSync.toJson())
        .set("mcp", mcp.toJson())
        .set("browserAgent", browserAgent.toJson())
        .set("liveAgentMetrics", liveAgentMetrics.toJson())
        .set("voice", voice.toJson())
        .set("pomodoro", pomodoro.toJson())
        .set("mailingList", mailingList.toJson())
        .set("guide", guide.toJson())
        .set("keyBindings", keyBindings.toJson())
        .set("linkOpenPreference", enumText(linkOpenPreference))
        .set("agentNotificationsEnabled", agentNotificationsEnabled)
        .set("agentIdleBadgesEnabled", agentIdleBadgesEnabled)
        .set("unusedAgentStop", unusedAgentStop.toJson())
        .set("unusedTabUnload", unusedTabUnload.toJson())
        .set("unusedDeviceStop", unusedDeviceStop.toJson())
        .set("jobs", jobs.toJson())
        .set("screenshotFlashEnabled", screenshotFlashEnabled)
        .set("collapseInactiveViews", collapseInactiveViews)
        .set("showAgentBrandIcons", showAgentBrandIcons)
        .set("focusLayoutIds", focusLayoutIds)
        .set("systemMetricsDisplayMode", enumText(systemMetricsDisplayMode))
        .set("theme", theme)
        .list("customThemes", customThemes, &ThemeDefinition::toJson)
        .set("themeAssignments", themeAssignments.toJson())
        .set("accent", enumText(accent))
        .set("terminalFont", terminalFont.toJson())
        .set("analyticsEnabled", analyticsEnabled)
        .set("companionToken", companionToken)
        .set("agentLaunchDefaults", agentLaunchDefaults.toJson())
        .set("experimental", experimental.toJson())
        .set("devicePanes", devicePanes.toJson())
        .stringMap("agentQuickActions", agentQuickActions,
                   [](const QList<HarnessDefinition::QuickAction> &actions) {
                       return json::Writer::array(actions, &HarnessDefinition::QuickAction::toJson);
                   })
        .set("schemaVersion", schemaVersion);
    return w.object();
}

// Walks the workspaces in order and stops at the first service with the id. The result is a copy,
// so changing it leaves the configuration as it was; an unknown id gives nullopt.
std::optional<Service> Configuration::serviceWithId(const QUuid &serviceId) const
{
    for (const Workspace &w : workspaces) {
        for (const Service &s : w.projects) {
            if (s.id == serviceId)
                return s;
        }
    }
    return std::nullopt;
}

// Same walk as serviceWithId, but returns a copy of the enclosing workspace. To change a service,
// edit it in that copy's projects and hand the copy to replaceWorkspace.
std::optional<Workspace> Configuration::workspaceForService(const QUuid &serviceId) const
{
    for (const Workspace &w : workspaces) {
        for (const Service &s : w.projects) {
            if (s.id == serviceId)
                return w;
        }
    }
    return std::nullopt;
}

// Overwrites the first workspace with the same id where it stands, so its place in the list is
// kept. An unknown id changes nothing: a new workspace has to be appended by the caller.
void Configuration::replaceWorkspace(const Workspace &workspace)
{
    for (Workspace &w : workspaces) {
        if (w.id == workspace.id) {
            w = workspace;
            return;
        }
    }
}

// Takes out the workspace and the services it holds, but not its layouts, which live in a separate
// list and need removeLayoutsForWorkspace. The lastSelected ids in the settings also stay as they
// are.
void Configuration::removeWorkspace(const QUuid &workspaceId)
{
    workspaces.removeIf([&](const Workspace &w) { return w.id == workspaceId; });
}

QList<Layout> Configuration::layoutsForWorkspace(const QUuid &workspaceId) const
{
    QList<Layout> result;
    for (const Layout &l : layouts) {
        if (l.workspaceId == workspaceId)
            result.append(l);
    }
    return result;
}

// Matches on the layout id alone, so the new value may carry a different workspaceId and thereby
// move the layout to another workspace. An unknown id is ignored.
void Configuration::replaceLayout(const Layout &layout)
{
    for (Layout &l : layouts) {
        if (l.id == layout.id) {
            l = layout;
            return;
        }
    }
}

// Leaves the id behind in settings.focusLayoutIds and settings.lastSelectedLayoutId if it stands
// there.
void Configuration::removeLayout(const QUuid &layoutId)
{
    layouts.removeIf([&](const Layout &l) { return l.id == layoutId; });
}

void Configuration::removeLayoutsForWorkspace(const QUuid &workspaceId)
{
    layouts.removeIf([&](const Layout &l) { return l.workspaceId == workspaceId; });
}

// The two lists and the settings record go through the required readers and get no fallback here,
// while single keys inside the settings may be absent.
Configuration Configuration::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Configuration c;
    c.version = r.string("version");
    c.workspaces = r.requiredList("workspaces", &Workspace::fromJson);
    c.settings = r.requiredRecord("settings", &Settings::fromJson);
    c.layouts = r.requiredList("layouts", &Layout::fromJson);
    return c;
}

QJsonObject Configuration::toJson() const
{
    return json::Writer()
        .set("version", version)
        .list("workspaces", workspaces, &Workspace::toJson)
        .set("settings", settings.toJson())
        .list("layouts", layouts, &Layout::toJson);
}

// The parameter only selects the overload by its type; its value is not read. The table is static,
// so it still exists after the call returns. A new enumerator needs a row here.
EnumNames<Configuration::MenuBarIconMode> enumNames(Configuration::MenuBarIconMode)
{
    static constexpr EnumName<Configuration::MenuBarIconMode> names[] = {
        {Configuration::MenuBarIconMode::processCount, "processCount"},
        {Configuration::MenuBarIconMode::statusColor, "statusColor"},
        {Configuration::MenuBarIconMode::staticIcon, "staticIcon"}};
    return names;
}

EnumNames<Configuration::SystemMetricsDisplayMode> enumNames(Configuration::SystemMetricsDisplayMode)
{
    static constexpr EnumName<Configuration::SystemMetricsDisplayMode> names[] = {
        {Configuration::SystemMetricsDisplayMode::text, "text"},
        {Configuration::SystemMetricsDisplayMode::gauges, "gauges"},
        {Configuration::SystemMetricsDisplayMode::sparklines, "sparklines"}};
    return names;
}

EnumNames<Configuration::SessionResumePreference> enumNames(Configuration::SessionResumePreference)
{
    static constexpr EnumName<Configuration::SessionResumePreference> names[] = {
        {Configuration::SessionResumePreference::alwaysAsk, "alwaysAsk"},
        {Configuration::SessionResumePreference::alwaysResume, "alwaysResume"},
        {Configuration::SessionResumePreference::neverResume, "neverResume"}};
    return names;
}

} // namespace bramblet
