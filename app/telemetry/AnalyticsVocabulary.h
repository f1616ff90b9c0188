#pragma once

// What analytics may say about a quantity or an origin: small closed vocabularies whose texts are
// what leaves the machine, and the rules that reduce a count, a duration or an age to a coarse
// bucket. No exact figure about how someone works is ever sent; every quantity goes through one of
// these first. (How a process ended is ProcessExitKind of the processes area.) Pure functions, safe
// from any thread.

#include "model/EnumText.h"

#include <QString>

namespace bramblet {

enum class CountBucket { zero, one, twoToThree, fourToSix, sevenToTen, elevenToTwenty, overTwenty };
enum class DurationBucket { under1Minute, minutes1To5, minutes5To15, minutes15To60, over60Minutes };
enum class AgeBucket { under1Hour, hours1To24, days1To7, over7Days };
enum class BuildUpdateBucket { previous, older };
enum class ServiceStartOrigin { user, restore, agent, workspaceStart, dependency, worktree };
enum class AgentStartOrigin { user, restore, viewSwitch, startAll, job, relaunch };
enum class AnalyticsFeature {
    commandPalette,
    changesView,
    fileDrawer,
    worktreeCreated,
    runFromWorktree,
    floatingWindow,
    themeChanged,
    whatsNewOpened,
    devicePane,
    deviceControl,
    browserControl,
    browserScreenshot,
    browserRecording,
    inspectElement,
    inspectorSendToAgent,
    agentQuickAction,
    processManager,
    logPatternMatched,
    gitSyncSucceeded,
    gitSyncFailed,
    focusMode,
};
enum class AnalyticsFeatureSource { ui, agent, automatic };
enum class TaskColumnPosition { first, middle, last };
enum class JobItemResolution { approved, approvedEdited, rejected, dismissed, addedToTodo, doneByAgent, markedDone };

EnumNames<CountBucket> enumNames(CountBucket);
EnumNames<DurationBucket> enumNames(DurationBucket);
EnumNames<AgeBucket> enumNames(AgeBucket);
EnumNames<BuildUpdateBucket> enumNames(BuildUpdateBucket);
EnumNames<ServiceStartOrigin> enumNames(ServiceStartOrigin);
EnumNames<AgentStartOrigin> enumNames(AgentStartOrigin);
EnumNames<AnalyticsFeature> enumNames(AnalyticsFeature);
EnumNames<AnalyticsFeatureSource> enumNames(AnalyticsFeatureSource);
EnumNames<TaskColumnPosition> enumNames(TaskColumnPosition);
EnumNames<JobItemResolution> enumNames(JobItemResolution);

namespace buckets {

CountBucket forCount(qint64 count);
DurationBucket forDuration(double seconds);
AgeBucket forAge(double seconds);
// Asked only when a last build is known and lies below the running one.
BuildUpdateBucket forBuilds(qint64 lastBuild, qint64 runningBuild);
// Whole minutes of active or background time, from seconds: "0", "1-14", ..., "540+".
QString minutesText(qint64 seconds);
// The days since the install day: "day_0", "day_1_6", "week_2", "week_3_4", "month_2_3", "month_4_plus".
QString installAgeText(qint64 days);

// The texts as they are sent.
inline QString countText(qint64 count)
{
    return enumText(forCount(count));
}
inline QString durationText(double seconds)
{
    return enumText(forDuration(seconds));
}

} // namespace buckets

} // namespace bramblet
