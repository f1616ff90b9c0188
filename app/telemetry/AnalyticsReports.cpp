/*
 * Builds property maps from plain figure structs and keeps no state, so equal input gives equal
 * output. Counts go through buckets::countText and seconds through buckets::minutesText, so a map
 * holds range texts where the struct holds exact numbers, and a shell path is reduced to a known
 * name or "other". showsUse stands apart: it tells whether a day has anything to report, and the
 * map builders do not ask it.
 */
#include "telemetry/AnalyticsReports.h"

#include "telemetry/AnalyticsVocabulary.h"

#include <QFileInfo>
#include <QStringList>

namespace bramblet {

// Only events, active or background time and API calls decide. The other counters are not looked
// at: a day with appLaunches at 1 and all of those at 0 returns false.
bool UsageDayFigures::showsUse() const
{
    // The API families are added up first, so one call in a single family is enough: apiJobCalls =
    // 1 with the rest at 0 gives calls = 1.
    const qint64 calls = apiAgentCalls + apiBrowserCalls + apiDeviceCalls + apiJobCalls + apiOtherCalls;
    return eventCount > 0 || activeSeconds > 0 || backgroundSeconds > 0 || calls > 0;
}

namespace analyticsreports {

// Compares the last path component exactly, case included, so no directory and no unlisted program
// name gets through: "/usr/local/bin/fish" gives "fish" and "/opt/tools/bash-5" gives "other". A
// path ending in a slash has an empty file name and gives "other" as well.
QString shellKind(const QString &shellPath)
{
    // A name added to this list begins to be sent as it is; until then it counts as "other".
    static const QStringList known = {QStringLiteral("zsh"),  QStringLiteral("bash"), QStringLiteral("fish"),
                                      QStringLiteral("sh"),   QStringLiteral("dash"), QStringLiteral("ksh"),
                                      QStringLiteral("tcsh"), QStringLiteral("csh"),  QStringLiteral("nu")};
    const QString name = QFileInfo(shellPath).fileName();
    return known.contains(name) ? name : QStringLiteral("other");
}

// Exact counts stay behind: 5 workspaces leave as "4-6" and 30 links as "21+". menuBarMode and
// sessionResumePreference are copied without a check against the names listed in the header, so
// whoever fills the struct must keep to those.
QVariantMap stateSnapshotProperties(const StateSnapshotFigures &f)
{
    using buckets::countText;
    // theme_kind repeats uses_custom_theme as text and comes from the same flag, so the two cannot
    // disagree. Despite its key, shell_path holds the result of shellKind and not a path.
    return {
        {QStringLiteral("workspaces_bucket"), countText(f.workspaces)},
        {QStringLiteral("folders_bucket"), countText(f.folders)},
        {QStringLiteral("services_bucket"), countText(f.services)},
        {QStringLiteral("views_bucket"), countText(f.views)},
        {QStringLiteral("max_panes_in_view_bucket"), countText(f.maxPanesInView)},
        {QStringLiteral("service_panes_bucket"), countText(f.servicePanes)},
        {QStringLiteral("agent_panes_bucket"), countText(f.agentPanes)},
        {QStringLiteral("terminal_panes_bucket"), countText(f.terminalPanes)},
        {QStringLiteral("browser_panes_bucket"), countText(f.browserPanes)},
        {QStringLiteral("device_panes_bucket"), countText(f.devicePanes)},
        {QStringLiteral("claude_sessions_bucket"), countText(f.claudeSessions)},
        {QStringLiteral("codex_sessions_bucket"), countText(f.codexSessions)},
        {QStringLiteral("other_builtin_sessions_bucket"), countText(f.otherBuiltinSessions)},
        {QStringLiteral("custom_harness_sessions_bucket"), countText(f.customHarnessSessions)},
        {QStringLiteral("custom_harness_count_bucket"), countText(f.customHarnesses)},
        {QStringLiteral("jobs_bucket"), countText(f.jobs)},
        {QStringLiteral("enabled_jobs_bucket"), countText(f.enabledJobs)},
        {QStringLiteral("scheduled_jobs_bucket"), countText(f.scheduledJobs)},
        {QStringLiteral("open_job_items_bucket"), countText(f.openJobItems)},
        {QStringLiteral("open_tasks_bucket"), countText(f.openTasks)},
        {QStringLiteral("kanban_columns_bucket"), countText(f.kanbanColumns)},
        {QStringLiteral("quick_commands_bucket"), countText(f.quickCommands)},
        {QStringLiteral("links_bucket"), countText(f.links)},
        {QStringLiteral("focus_views_bucket"), countText(f.focusViews)},
        {QStringLiteral("log_patterns_bucket"), countText(f.logPatterns)},
        {QStringLiteral("custom_agent_launch_defaults"), f.customAgentLaunchDefaults},
        {QStringLiteral("mcp_enabled"), f.mcpEnabled},
        {QStringLiteral("uses_custom_theme"), f.usesCustomTheme},
        {QStringLiteral("uses_worktrees"), f.usesWorktrees},
        {QStringLiteral("has_floating_window"), f.hasFloatingWindow},
        {QStringLiteral("voice_configured"), f.voiceConfigured},
        {QStringLiteral("pomodoro_configured"), f.pomodoroConfigured},
        {QStringLiteral("theme_kind"), f.usesCustomTheme ? QStringLiteral("custom") : QStringLiteral("builtin")},
        {QStringLiteral("appearance"), f.lightAppearance ? QStringLiteral("light") : QStringLiteral("dark")},
        {QStringLiteral("menu_bar_mode"), f.menuBarMode},
        {QStringLiteral("session_resume_preference"), f.sessionResumePreference},
        {QStringLiteral("git_sync_enabled"), f.gitSyncEnabled},
        {QStringLiteral("notifications_enabled"), f.notificationsEnabled},
        {QStringLiteral("launch_at_login"), f.launchAtLogin},
        {QStringLiteral("shell_path"), shellKind(f.shellPath)},
    };
}

// day_offset is passed on as an exact number, without a range check. A day of zeros still yields
// the full set of keys, so a caller that wants to leave out idle days has to ask showsUse first.
QVariantMap dailyUsageProperties(int dayOffset, const UsageDayFigures &day)
{
    using buckets::countText;
    using buckets::minutesText;
    // The two time fields are held in seconds while their keys speak of minutes; minutesText
    // bridges that, so 1500 seconds become "15-59". active_hours is a number of hours and
    // therefore takes countText: 8 gives "7-10".
    return {
        {QStringLiteral("day_offset"), dayOffset},
        {QStringLiteral("active_minutes_bucket"), minutesText(day.activeSeconds)},
        {QStringLiteral("background_minutes_bucket"), minutesText(day.backgroundSeconds)},
        {QStringLiteral("launches_bucket"), countText(day.appLaunches)},
        {QStringLiteral("active_hours_bucket"), countText(day.activeHours)},
        {QStringLiteral("service_starts_bucket"), countText(day.userServiceStarts)},
        {QStringLiteral("workspace_starts_bucket"), countText(day.workspaceStarts)},
        {QStringLiteral("agent_sessions_started_bucket"), countText(day.agentSessionsStarted)},
        {QStringLiteral("agent_sessions_resumed_bucket"), countText(day.agentSessionsResumed)},
        {QStringLiteral("peak_running_agents_bucket"), countText(day.peakRunningAgents)},
        {QStringLiteral("quick_actions_bucket"), countText(day.quickActions)},
        {QStringLiteral("links_internal_bucket"), countText(day.linkOpensInternal)},
        {QStringLiteral("links_external_bucket"), countText(day.linkOpensExternal)},
        {QStringLiteral("api_agent_calls_bucket"), countText(day.apiAgentCalls)},
        {QStringLiteral("api_browser_calls_bucket"), countText(day.apiBrowserCalls)},
        {QStringLiteral("api_device_calls_bucket"), countText(day.apiDeviceCalls)},
        {QStringLiteral("api_job_calls_bucket"), countText(day.apiJobCalls)},
        {QStringLiteral("api_other_calls_bucket"), countText(day.apiOtherCalls)},
    };
}

} // namespace analyticsreports

} // namespace bramblet
