/*
 * Holds the tables that pair analytics enum values with their texts, and the threshold chains that
 * reduce numbers to buckets. A count runs through forCount to an enum value, which countText in
 * the header hands to enumText; minutesText and installAgeText return their texts directly,
 * without an enum. The chains test their limits in rising order and return at the first match, so
 * a branch relies on the earlier ones having ruled out smaller values, and the order must stay.
 */
#include "telemetry/AnalyticsVocabulary.h"

namespace bramblet {

// The argument has no name because its value is ignored; its type alone selects the overload. A
// value added to an enum needs a row in its table too, and the compiler does not demand one.
EnumNames<CountBucket> enumNames(CountBucket)
{
    static constexpr EnumName<CountBucket> names[] = {
        {CountBucket::zero, "0"},         {CountBucket::one, "1"},           {CountBucket::twoToThree, "2-3"},
        {CountBucket::fourToSix, "4-6"},  {CountBucket::sevenToTen, "7-10"}, {CountBucket::elevenToTwenty, "11-20"},
        {CountBucket::overTwenty, "21+"},
    };
    return names;
}

// These texts spell out the limits of forDuration, so moving a threshold there means changing the
// text here.
EnumNames<DurationBucket> enumNames(DurationBucket)
{
    static constexpr EnumName<DurationBucket> names[] = {
        {DurationBucket::under1Minute, "under_1m"},  {DurationBucket::minutes1To5, "1_5m"},
        {DurationBucket::minutes5To15, "5_15m"},     {DurationBucket::minutes15To60, "15_60m"},
        {DurationBucket::over60Minutes, "over_60m"},
    };
    return names;
}

EnumNames<AgeBucket> enumNames(AgeBucket)
{
    static constexpr EnumName<AgeBucket> names[] = {{AgeBucket::under1Hour, "under_1h"},
                                                    {AgeBucket::hours1To24, "1_24h"},
                                                    {AgeBucket::days1To7, "1_7d"},
                                                    {AgeBucket::over7Days, "over_7d"}};
    return names;
}

EnumNames<BuildUpdateBucket> enumNames(BuildUpdateBucket)
{
    static constexpr EnumName<BuildUpdateBucket> names[] = {{BuildUpdateBucket::previous, "previous"},
                                                            {BuildUpdateBucket::older, "older"}};
    return names;
}

EnumNames<ServiceStartOrigin> enumNames(ServiceStartOrigin)
{
    static constexpr EnumName<ServiceStartOrigin> names[] = {
        {ServiceStartOrigin::user, "user"},
        {ServiceStartOrigin::restore, "restore"},
        {ServiceStartOrigin::agent, "agent"},
        {ServiceStartOrigin::workspaceStart, "workspace_start"},
        {ServiceStartOrigin::dependency, "dependency"},
        {ServiceStartOrigin::worktree, "worktree"},
    };
    return names;
}

EnumNames<AgentStartOrigin> enumNames(AgentStartOrigin)
{
    static constexpr EnumName<AgentStartOrigin> names[] = {
        {AgentStartOrigin::user, "user"},
        {AgentStartOrigin::restore, "restore"},
        {AgentStartOrigin::viewSwitch, "view_switch"},
        {AgentStartOrigin::startAll, "start_all"},
        {AgentStartOrigin::job, "job"},
        {AgentStartOrigin::relaunch, "relaunch"},
    };
    return names;
}

EnumNames<AnalyticsFeature> enumNames(AnalyticsFeature)
{
    using F = AnalyticsFeature;
    static constexpr EnumName<AnalyticsFeature> names[] = {
        {F::commandPalette, "command_palette"},
        {F::changesView, "changes_view"},
        {F::fileDrawer, "file_drawer"},
        {F::worktreeCreated, "worktree_created"},
        {F::runFromWorktree, "run_from_worktree"},
        {F::floatingWindow, "floating_window"},
        {F::themeChanged, "theme_changed"},
        {F::whatsNewOpened, "whats_new_opened"},
        {F::devicePane, "device_pane"},
        {F::deviceControl, "device_control"},
        {F::browserControl, "browser_control"},
        {F::browserScreenshot, "browser_screenshot"},
        {F::browserRecording, "browser_recording"},
        {F::inspectElement, "inspect_element"},
        {F::inspectorSendToAgent, "inspector_send_to_agent"},
        {F::agentQuickAction, "agent_quick_action"},
        {F::processManager, "process_manager"},
        {F::logPatternMatched, "log_pattern_matched"},
        {F::gitSyncSucceeded, "git_sync_succeeded"},
        {F::gitSyncFailed, "git_sync_failed"},
        {F::focusMode, "focus_mode"},
    };
    return names;
}

EnumNames<AnalyticsFeatureSource> enumNames(AnalyticsFeatureSource)
{
    static constexpr EnumName<AnalyticsFeatureSource> names[] = {{AnalyticsFeatureSource::ui, "ui"},
                                                                 {AnalyticsFeatureSource::agent, "agent"},
                                                                 {AnalyticsFeatureSource::automatic, "automatic"}};
    return names;
}

EnumNames<TaskColumnPosition> enumNames(TaskColumnPosition)
{
    static constexpr EnumName<TaskColumnPosition> names[] = {{TaskColumnPosition::first, "first"},
                                                             {TaskColumnPosition::middle, "middle"},
                                                             {TaskColumnPosition::last, "last"}};
    return names;
}

EnumNames<JobItemResolution> enumNames(JobItemResolution)
{
    using R = JobItemResolution;
    static constexpr EnumName<JobItemResolution> names[] = {
        {R::approved, "approved"},      {R::approvedEdited, "approved_edited"}, {R::rejected, "rejected"},
        {R::dismissed, "dismissed"},    {R::addedToTodo, "added_to_todo"},      {R::doneByAgent, "done_by_agent"},
        {R::markedDone, "marked_done"},
    };
    return names;
}

namespace buckets {

// A negative count lands in the same bucket as 0. The limits are exclusive upper bounds: 6 gives
// fourToSix, 7 gives sevenToTen, 20 gives elevenToTwenty and 21 gives overTwenty.
CountBucket forCount(qint64 count)
{
    if (count <= 0)
        return CountBucket::zero;
    if (count == 1)
        return CountBucket::one;
    // 0 and 1 have returned already, so exactly 2 and 3 are left here.
    if (count < 4)
        return CountBucket::twoToThree;
    if (count < 7)
        return CountBucket::fourToSix;
    if (count < 11)
        return CountBucket::sevenToTen;
    if (count < 21)
        return CountBucket::elevenToTwenty;
    return CountBucket::overTwenty;
}

// A limit itself belongs to the longer bucket: 59.9 gives under1Minute, 60 gives minutes1To5 and
// 3600 gives over60Minutes. Negative input falls into the first bucket.
DurationBucket forDuration(double seconds)
{
    if (seconds < 60)
        return DurationBucket::under1Minute;
    if (seconds < 300)
        return DurationBucket::minutes1To5;
    if (seconds < 900)
        return DurationBucket::minutes5To15;
    if (seconds < 3600)
        return DurationBucket::minutes15To60;
    return DurationBucket::over60Minutes;
}

// The limits are one hour, one day and seven days in seconds (7 * 86400 = 604800). Exactly one day
// already gives days1To7.
AgeBucket forAge(double seconds)
{
    if (seconds < 3600)
        return AgeBucket::under1Hour;
    if (seconds < 86400)
        return AgeBucket::hours1To24;
    if (seconds < 604800)
        return AgeBucket::days1To7;
    return AgeBucket::over7Days;
}

// Only a step of exactly one build is previous: 41 to 42 gives previous, 40 to 42 gives older.
// Equal or falling numbers would come out as older too, which is why the caller has to check the
// order first.
BuildUpdateBucket forBuilds(qint64 lastBuild, qint64 runningBuild)
{
    return runningBuild == lastBuild + 1 ? BuildUpdateBucket::previous : BuildUpdateBucket::older;
}

// Compares in seconds, so nothing is divided or rounded: 899 seconds are 14 whole minutes and stay
// in "1-14", 900 give "15-59". Less than a full minute, negative input included, is "0".
QString minutesText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("0");
    if (seconds < 900)
        return QStringLiteral("1-14");
    if (seconds < 3600)
        return QStringLiteral("15-59");
    // From here the limits are 3, 6 and 9 hours: 10800, 21600 and 32400 seconds, or 180, 360 and
    // 540 minutes.
    if (seconds < 10800)
        return QStringLiteral("60-179");
    if (seconds < 21600)
        return QStringLiteral("180-359");
    if (seconds < 32400)
        return QStringLiteral("360-539");
    return QStringLiteral("540+");
}

// Days count from 0, so day 7 opens the second week: 6 gives "day_1_6", 7 to 13 give "week_2" and
// 14 to 29 give "week_3_4". A negative number is treated as the install day.
QString installAgeText(qint64 days)
{
    if (days < 1)
        return QStringLiteral("day_0");
    if (days < 7)
        return QStringLiteral("day_1_6");
    if (days < 14)
        return QStringLiteral("week_2");
    if (days < 30)
        return QStringLiteral("week_3_4");
    if (days < 90)
        return QStringLiteral("month_2_3");
    return QStringLiteral("month_4_plus");
}

} // namespace buckets

} // namespace bramblet
