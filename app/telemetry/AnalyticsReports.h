#pragma once

// What the two once-a-day analytics reports read, as plain figures the program fills in (zeros for
// the parts a build does not have): one day of usage for the daily report, and the shape of the
// set-up for the state snapshot. The reports themselves are `Analytics::reportDailyUsage` and
// `Analytics::claimStateSnapshot`; this header only says what goes in and how the snapshot's
// dictionary is made from it. Every quantity leaves as a bucket text.

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace bramblet {

// One day of the usage rollups, the fields the daily report reads.
struct UsageDayFigures {
    qint64 eventCount = 0;
    qint64 activeSeconds = 0;
    qint64 backgroundSeconds = 0;
    qint64 appLaunches = 0;
    qint64 activeHours = 0; // hours of the day that saw activity
    qint64 userServiceStarts = 0;
    qint64 workspaceStarts = 0;
    qint64 agentSessionsStarted = 0;
    qint64 agentSessionsResumed = 0;
    qint64 peakRunningAgents = 0;
    qint64 quickActions = 0;
    qint64 linkOpensInternal = 0;
    qint64 linkOpensExternal = 0;
    qint64 apiAgentCalls = 0;
    qint64 apiBrowserCalls = 0;
    qint64 apiDeviceCalls = 0;
    qint64 apiJobCalls = 0;
    qint64 apiOtherCalls = 0;

    // A day counts when something happened in it: events, time, or calls through the API.
    bool showsUse() const;
};

struct DailyUsageSources {
    // Credits the running active and background intervals, so that yesterday is complete.
    std::function<void()> checkpoint;
    // The day of that key ("yyyy-MM-dd"), or none when the rollups have no record of it.
    std::function<std::optional<UsageDayFigures>(const QString &dayKey)> day;
};

// The set-up as the state snapshot describes it.
struct StateSnapshotFigures {
    qint64 workspaces = 0;
    qint64 folders = 0;
    qint64 services = 0;
    qint64 views = 0;
    qint64 maxPanesInView = 0;
    qint64 servicePanes = 0;
    qint64 agentPanes = 0;
    qint64 terminalPanes = 0;
    qint64 browserPanes = 0;
    qint64 devicePanes = 0;
    qint64 claudeSessions = 0;
    qint64 codexSessions = 0;
    qint64 otherBuiltinSessions = 0;
    qint64 customHarnessSessions = 0;
    qint64 customHarnesses = 0;
    qint64 jobs = 0;
    qint64 enabledJobs = 0;
    qint64 scheduledJobs = 0;
    qint64 openJobItems = 0;
    qint64 openTasks = 0;
    qint64 kanbanColumns = 0;
    qint64 quickCommands = 0;
    qint64 links = 0;
    qint64 focusViews = 0;
    qint64 logPatterns = 0;
    bool customAgentLaunchDefaults = false;
    bool mcpEnabled = false;
    bool usesCustomTheme = false;
    bool usesWorktrees = false;
    bool hasFloatingWindow = false;
    bool voiceConfigured = false;
    bool pomodoroConfigured = false;
    bool lightAppearance = false;
    QString menuBarMode;             // "processCount", "statusColor", "staticIcon"
    QString sessionResumePreference; // "alwaysAsk", "alwaysResume", "neverResume"
    bool gitSyncEnabled = false;
    bool notificationsEnabled = false;
    bool launchAtLogin = false;
    QString shellPath; // the settings' path; only a known shell's name leaves
};

namespace analyticsreports {

// The 40 entries of the "state_snapshot" event.
QVariantMap stateSnapshotProperties(const StateSnapshotFigures &figures);
// The shell's name when it is one of the common ones, else "other".
QString shellKind(const QString &shellPath);
// The "daily_usage" properties of one day.
QVariantMap dailyUsageProperties(int dayOffset, const UsageDayFigures &day);

} // namespace analyticsreports

} // namespace bramblet
