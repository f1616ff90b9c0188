/*
 * Holds the constant table of analytics events and turns the properties a caller hands over into
 * the ones that are sent. `find` looks an event up through an index built once from the table.
 * `normalise` then takes that event and the given map: each key goes through `snakeCase`,
 * `propertyAnswersTo` picks the property it belongs to, and `sentValue` gives the value to send or
 * nothing. `breadcrumbData` expects the result of that, not raw properties, because it matches the
 * key it leaves out exactly.
 */
#include "telemetry/AnalyticsEvents.h"

#include "telemetry/AnalyticsVocabulary.h"

#include <QHash>
#include <QMap>

#include <cmath>

namespace bramblet {

namespace {

using V = AnalyticsValue;
using P = AnalyticsPropertySpec;
using C = CrashBreadcrumbCategory;

// The properties of the events that carry any. Quantities leave as buckets only.
constexpr P dailyUsageProps[] = {
    {"day_offset", V::ordinal},
    {"active_minutes_bucket", V::minutes, "active_seconds"},
    {"background_minutes_bucket", V::minutes, "background_seconds"},
    {"launches_bucket", V::count, "app_launches launches"},
    {"active_hours_bucket", V::count, "active_hours hourly_activity"},
    {"service_starts_bucket", V::count, "user_service_starts service_starts"},
    {"workspace_starts_bucket", V::count, "workspace_starts"},
    {"agent_sessions_started_bucket", V::count, "agent_sessions_started"},
    {"agent_sessions_resumed_bucket", V::count, "agent_sessions_resumed"},
    {"peak_running_agents_bucket", V::count, "peak_running_agents"},
    {"quick_actions_bucket", V::count, "quick_actions"},
    {"links_internal_bucket", V::count, "link_opens_internal links_internal"},
    {"links_external_bucket", V::count, "link_opens_external links_external"},
    {"api_agent_calls_bucket", V::count, "api_agent_calls"},
    {"api_browser_calls_bucket", V::count, "api_browser_calls"},
    {"api_device_calls_bucket", V::count, "api_device_calls"},
    {"api_job_calls_bucket", V::count, "api_job_calls"},
    {"api_other_calls_bucket", V::count, "api_other_calls"},
};
// Neither key has an alias, so callers must use these names, though camel case is still folded by
// `snakeCase`. The text kind takes strings only: a `source` given as the number 3 is dropped, not
// turned into "3".
constexpr P featureUsedProps[] = {{"feature", V::text}, {"source", V::text}};
// `origin` is checked against `ServiceStartOrigin` here, while `agentStartedProps` checks the same
// key against `AgentStartOrigin`.
constexpr P projectStartedProps[] = {{"origin", V::serviceOrigin}};
// The caller has to classify the exit itself: a bare exit code such as 1 does not pass `sentValue`
// and the property is dropped.
constexpr P projectFailedProps[] = {{"exit_code_kind", V::exitKind, "exit_kind"}};
constexpr P failureStormProps[] = {
    {"total_count_bucket", V::count, "total_count"},
    {"failed_count_bucket", V::count, "failed_count"},
    {"crashed_count_bucket", V::count, "crashed_count"},
    {"window_bucket", V::duration, "window_seconds"},
};
constexpr P layoutCreatedProps[] = {{"preset", V::text}};
constexpr P layoutSelectedProps[] = {{"panel_count_bucket", V::count, "panel_count"}};
// Each count is bucketed on its own, and one that is absent is left out of the result. `normalise`
// does not ask for a complete set.
constexpr P layoutSwitchStartedProps[] = {
    {"source", V::text},
    {"target_panel_count_bucket", V::count, "target_panel_count"},
    {"target_agent_panel_count_bucket", V::count, "target_agent_panel_count"},
    {"target_browser_panel_count_bucket", V::count, "target_browser_panel_count"},
};
// The unit follows the spelling the caller picks: a `duration_ms` of 1500 is 1.5 seconds, while
// `duration_seconds` and plain `duration` are taken as seconds already. An alias added here must
// therefore end in the right unit.
constexpr P layoutSwitchCompletedProps[] = {
    {"source", V::text},
    {"duration_bucket", V::duration, "duration_ms duration_seconds duration"},
    {"success", V::flag},
    {"focused_agent", V::flag},
};
// Shared by `panelFullscreenToggled` and `zenModeToggled`, so a property added here becomes
// allowed for both.
constexpr P enteredProps[] = {{"entered", V::flag}};
constexpr P minimizedProps[] = {{"minimized", V::flag}};
constexpr P jobRunStartedProps[] = {{"harness_kind", V::text, "harness"}, {"trigger", V::text}};
// For example, a `durationSeconds` of 90 becomes `duration_seconds`, matches the alias and leaves
// under `duration_bucket` as the bucket text for 90 seconds. An `itemsFiled` of "3" is read as a
// number and leaves under `items_filed_bucket`.
constexpr P jobRunFinishedProps[] = {
    {"status", V::text},
    {"trigger", V::text},
    {"harness_kind", V::text, "harness"},
    {"is_action_run", V::flag},
    {"duration_bucket", V::duration, "duration duration_seconds"},
    {"items_filed_bucket", V::count, "items_filed"},
};
constexpr P jobCreatedProps[] = {
    {"actor", V::text},
    {"schedule_kind", V::text, "schedule"},
    {"harness_kind", V::text, "harness"},
};
// An age is read as seconds whatever its key looks like; the unit endings that `secondsOf` knows
// apply to durations only.
constexpr P jobDeletedProps[] = {{"actor", V::text}, {"age_bucket", V::age, "age"}};
// A `decision` leaves as `resolution` if `JobItemResolution` knows its text. The two properties
// are independent: an unknown decision is dropped and the age bucket still goes out.
constexpr P jobItemResolvedProps[] = {{"resolution", V::resolution, "decision"}, {"age_bucket", V::age, "age"}};
constexpr P successProps[] = {{"success", V::flag}};
constexpr P watchdogWarningProps[] = {
    {"idle_bucket", V::duration, "idle_seconds"},
    {"runtime_bucket", V::duration, "runtime_seconds"},
};
constexpr P watchdogKilledProps[] = {
    {"reason", V::text},
    {"idle_bucket", V::duration, "idle_seconds"},
    {"runtime_bucket", V::duration, "runtime_seconds"},
};
// Used by `linkOpened` and `externalLinkOpened`. `breadcrumbData` leaves out exactly this key, so
// renaming it here without changing the comparison there would put the destination into
// breadcrumbs.
constexpr P destinationProps[] = {{"destination", V::text}};
// `from_build` must already carry the raw text of a `BuildUpdateBucket`. A build number given as
// an integer is dropped, because `checkedRawText` takes strings only and nothing here works out
// the bucket.
constexpr P appUpdatedProps[] = {{"from_build_bucket", V::buildBucket, "from_build"}};
constexpr P agentStartedProps[] = {{"harness_kind", V::text, "harness"}, {"origin", V::agentOrigin}};
// Serves both closed and stopped sessions. `run_duration` has no unit ending, so its number is
// read as seconds.
constexpr P agentClosedProps[] = {
    {"harness_kind", V::text, "harness"},
    {"run_duration_bucket", V::duration, "run_duration"},
};
constexpr P agentExitedProps[] = {
    {"harness_kind", V::text, "harness"},
    {"exit_code_kind", V::exitKind, "exit_kind"},
    {"run_duration_bucket", V::duration, "run_duration"},
};
constexpr P agentResumedProps[] = {{"harness_kind", V::text, "harness"}};
// The rates and the memory sizes of a health change are exact figures of the machine: not sent.
constexpr P agentHealthProps[] = {
    {"harness_kind", V::text, "harness agent_kind"},
    {"from", V::text},
    {"to", V::text},
    {"runtime_bucket", V::duration, "runtime_seconds"},
    {"reduced_fidelity", V::flag},
    {"orphan_mcp_count_bucket", V::count, "orphan_mcp_count"},
};
constexpr P openedProps[] = {{"opened", V::flag}};
constexpr P transcriptionProps[] = {
    {"method", V::text},
    {"duration_bucket", V::duration, "duration_seconds duration"},
    {"word_count_bucket", V::count, "word_count"},
};
constexpr P methodProps[] = {{"method", V::text}};
// Both aliases end in "minutes", which makes `secondsOf` multiply by 60: a focus of 25 is bucketed
// as 1500 seconds. Plain `duration` is no alias here and would be dropped.
constexpr P focusCompletedProps[] = {{"duration_bucket", V::duration, "duration_minutes minutes"}};
constexpr P breakCompletedProps[] = {
    {"duration_bucket", V::duration, "duration_minutes minutes"},
    {"break_type", V::text},
};
constexpr P taskProps[] = {{"task", V::text}};
constexpr P sourceProps[] = {{"source", V::text}};
// `column` must hold the raw text of a `TaskColumnPosition`; any other text, such as a title that
// is none of these, is dropped.
constexpr P taskMovedProps[] = {{"column_position", V::columnPosition, "column"}};
constexpr P tabProps[] = {{"tab", V::text}};
constexpr P visibleProps[] = {{"visible", V::flag}};

// The empty property list. With it `normalise` finds no match for any key and returns an empty
// map, whatever the caller passes. `stateSnapshot` uses it too, but its last field makes
// `normalise` return before the list is read.
constexpr std::span<const P> none;

// Every event in declared order: first those with a payload, then those without.
const AnalyticsEventSpec kEvents[] = {
    {"dailyUsage", "daily_usage", std::nullopt, dailyUsageProps},
    {"featureUsed", "feature_used", C::activity, featureUsedProps},
    {"stateSnapshot", "state_snapshot", std::nullopt, none, true},
    {"projectStarted", "project_started", C::service, projectStartedProps},
    {"projectFailed", "project_failed", C::service, projectFailedProps},
    {"processFailureStormDetected", "process_failure_storm_detected", C::service, failureStormProps},
    {"layoutCreated", "layout_created", C::view, layoutCreatedProps},
    {"layoutSelected", "layout_selected", C::view, layoutSelectedProps},
    {"layoutSwitchStarted", "layout_switch_started", C::view, layoutSwitchStartedProps},
    {"layoutSwitchCompleted", "layout_switch_completed", C::view, layoutSwitchCompletedProps},
    {"panelFullscreenToggled", "panel_fullscreen_toggled", C::pane, enteredProps},
    {"panelMinimizeToggled", "panel_minimize_toggled", C::pane, minimizedProps},
    {"jobRunStarted", "job_run_started", C::job, jobRunStartedProps},
    {"jobRunFinished", "job_run_finished", C::job, jobRunFinishedProps},
    {"jobCreated", "job_created", C::job, jobCreatedProps},
    {"jobDeleted", "job_deleted", C::job, jobDeletedProps},
    {"jobItemResolved", "job_item_resolved", C::job, jobItemResolvedProps},
    {"quickCommandCompleted", "quick_command_completed", C::service, successProps},
    {"quickCommandWatchdogWarning", "quick_command_watchdog_warning", C::service, watchdogWarningProps},
    {"quickCommandWatchdogKilled", "quick_command_watchdog_killed", C::service, watchdogKilledProps},
    // The lengths it was raised with are sizes of the user's output: the event alone says enough.
    {"quickCommandOutputTruncated", "quick_command_output_truncated", std::nullopt, none},
    {"linkOpened", "link_opened", C::activity, destinationProps},
    {"appUpdated", "app_updated", C::update, appUpdatedProps},
    {"agentSessionStarted", "agent_session_started", C::agent, agentStartedProps},
    {"agentSessionClosed", "agent_session_closed", C::agent, agentClosedProps},
    {"agentSessionExited", "agent_session_exited", C::agent, agentExitedProps},
    {"agentSessionStopped", "agent_session_stopped", C::agent, agentClosedProps},
    {"agentSessionResumed", "agent_session_resumed", C::agent, agentResumedProps},
    {"agentSessionHealthChanged", "agent_session_health_changed", C::agent, agentHealthProps},
    {"browserInspectorToggled", "browser_inspector_toggled", C::browser, openedProps},
    {"voiceTranscriptionCompleted", "voice_transcription_completed", C::voice, transcriptionProps},
    {"whisperMethodSelected", "whisper_method_selected", C::voice, methodProps},
    {"pomodoroFocusCompleted", "pomodoro_focus_completed", std::nullopt, focusCompletedProps},
    {"pomodoroBreakCompleted", "pomodoro_break_completed", std::nullopt, breakCompletedProps},
    {"guideTaskCompleted", "guide_task_completed", std::nullopt, taskProps},
    {"taskCreated", "task_created", std::nullopt, sourceProps},
    {"taskMoved", "task_moved", std::nullopt, taskMovedProps},
    {"dashboardTabSwitched", "dashboard_tab_switched", C::view, tabProps},
    {"externalLinkOpened", "external_link_opened", C::activity, destinationProps},
    {"sidebarToggled", "sidebar_toggled", C::view, visibleProps},
    {"zenModeToggled", "zen_mode_toggled", C::view, enteredProps},

    {"appLaunched", "app_launched", C::launch, none},
    {"workspaceCreated", "workspace_created", C::workspace, none},
    {"workspaceDeleted", "workspace_deleted", C::workspace, none},
    {"workspaceUpdated", "workspace_updated", C::workspace, none},
    {"workspaceStarted", "workspace_started", C::workspace, none},
    {"workspaceStopped", "workspace_stopped", C::workspace, none},
    {"workspaceSelected", "workspace_selected", C::workspace, none},
    {"projectCreated", "project_created", C::service, none},
    {"projectDeleted", "project_deleted", C::service, none},
    {"projectStopped", "project_stopped", C::service, none},
    {"projectRestarted", "project_restarted", C::service, none},
    {"projectCrashed", "project_crashed", C::service, none},
    {"projectMoved", "project_moved", C::service, none},
    {"projectSelected", "project_selected", C::service, none},
    {"processInputSent", "process_input_sent", std::nullopt, none},
    {"processAutoRecovered", "process_auto_recovered", C::service, none},
    {"processAutoRestarted", "process_auto_restarted", C::service, none},
    {"layoutDeleted", "layout_deleted", C::view, none},
    {"panelSplit", "panel_split", C::pane, none},
    {"panelRemoved", "panel_removed", C::pane, none},
    {"panelSwapped", "panel_swapped", C::pane, none},
    {"layoutUpdated", "layout_updated", C::view, none},
    {"layoutMoved", "layout_moved", C::view, none},
    {"panelSoloed", "panel_soloed", C::pane, none},
    {"panelZoomChanged", "panel_zoom_changed", std::nullopt, none},
    {"quickCommandCreated", "quick_command_created", C::service, none},
    {"quickCommandExecuted", "quick_command_executed", C::service, none},
    {"quickCommandUpdated", "quick_command_updated", C::service, none},
    {"quickCommandDeleted", "quick_command_deleted", C::service, none},
    {"linkCreated", "link_created", C::activity, none},
    {"linkUpdated", "link_updated", C::activity, none},
    {"linkDeleted", "link_deleted", C::activity, none},
    {"notificationSettingsChanged", "notification_settings_changed", C::activity, none},
    {"logsCleared", "logs_cleared", std::nullopt, none},
    {"allLogsCleared", "all_logs_cleared", std::nullopt, none},
    {"updateCheckTriggered", "update_check_triggered", C::update, none},
    {"browserPanelOpened", "browser_panel_opened", C::browser, none},
    {"browserPanelClosed", "browser_panel_closed", C::browser, none},
    {"browserReloaded", "browser_reloaded", C::browser, none},
    {"browserNavigated", "browser_navigated", C::browser, none},
    {"browserFindInPage", "browser_find_in_page", C::browser, none},
    {"voiceRecordingStarted", "voice_recording_started", C::voice, none},
    {"voiceApiKeySaved", "voice_api_key_saved", C::voice, none},
    {"pomodoroBreakSkipped", "pomodoro_break_skipped", std::nullopt, none},
    {"pomodoroConfigChanged", "pomodoro_config_changed", std::nullopt, none},
    {"pomodoroStarted", "pomodoro_started", std::nullopt, none},
    {"pomodoroPaused", "pomodoro_paused", std::nullopt, none},
    {"guideOpened", "guide_opened", std::nullopt, none},
    {"taskUpdated", "task_updated", std::nullopt, none},
    {"taskArchived", "task_archived", std::nullopt, none},
    {"taskRestored", "task_restored", std::nullopt, none},
    {"taskDeleted", "task_deleted", std::nullopt, none},
    {"kanbanColumnCreated", "kanban_column_created", std::nullopt, none},
    {"kanbanColumnDeleted", "kanban_column_deleted", std::nullopt, none},
    {"mcpInstalled", "mcp_installed", C::api, none},
    {"focusLayoutAdded", "focus_layout_added", C::view, none},
    {"focusLayoutRemoved", "focus_layout_removed", C::view, none},
    {"configExported", "config_exported", C::config, none},
    {"configImported", "config_imported", C::config, none},
    {"settingsOpened", "settings_opened", C::view, none},
    {"mainWindowFocused", "main_window_focused", C::view, none},
};

// Each event is entered under both its case name and its sent name, so `find` needs one lookup for
// either. Names must be unique across the table, as `insert` replaces an earlier entry with the
// same text.
const QHash<QString, const AnalyticsEventSpec *> &eventIndex()
{
    // Built on the first call and kept. The language runs the initialisation of a local static
    // once, even when several threads arrive together, and later calls only read it.
    static const QHash<QString, const AnalyticsEventSpec *> index = [] {
        QHash<QString, const AnalyticsEventSpec *> built;
        for (const AnalyticsEventSpec &event : kEvents) {
            // The loop variable is a reference, so this is the address of the table entry itself.
            // Looping over copies would leave the index full of dangling pointers.
            built.insert(QString::fromLatin1(event.caseName), &event);
            built.insert(QString::fromLatin1(event.name), &event);
        }
        return built;
    }();
    return index;
}

// Expects a key already in snake case, as `normalise` passes it, since the comparison is exact.
// The sent key counts as well as the aliases, so both `harness_kind` and `harness` are accepted.
bool propertyAnswersTo(const AnalyticsPropertySpec &spec, QStringView key)
{
    if (key == QLatin1String(spec.key)) {
        return true;
    }
    // Whole words are compared, so `duration_ms` is not taken for `duration`. Skipping empty parts
    // keeps a doubled space from producing an empty alias that an empty key would match.
    for (const auto alias : QLatin1String(spec.aliases).tokenize(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (key == alias) {
            return true;
        }
    }
    return false;
}

// Reads a value as a number, from the listed numeric types or from a string such as "12.5". A
// Boolean is not listed and gives nothing, so true is not counted as 1.
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool isTextValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Gives the string back only if `enumFromText` recognises it for `E`. `sentValue` uses this both
// for the enumerations and to spot a value that is a bucket already, so the text is returned and
// not the enumerator.
template<class E>
std::optional<QString> checkedRawText(const QVariant &value)
{
    if (!isTextValue(value)) {
        return std::nullopt;
    }
    const QString text = value.toString();
    return enumFromText<E>(text) ? std::optional<QString>(text) : std::nullopt;
}

// Recognises a minutes value that is bucketed already. The whole text has to match: "15-59" is
// accepted, while "20" is not and goes on to be read as a number of seconds.
bool isMinutesText(const QString &text)
{
    static const QStringList texts = {QStringLiteral("0"),      QStringLiteral("1-14"),    QStringLiteral("15-59"),
                                      QStringLiteral("60-179"), QStringLiteral("180-359"), QStringLiteral("360-539"),
                                      QStringLiteral("540+")};
    return texts.contains(text);
}

// The seconds a duration given under `key` stands for.
double secondsOf(double amount, QStringView key)
{
    // The ending is matched in lower case, which works because the key has been through
    // `snakeCase`: `durationMs` arrives as `duration_ms`, and 2500 under it gives 2.5.
    if (key.endsWith(u"ms")) {
        return amount / 1000.0;
    }
    if (key.endsWith(u"minutes")) {
        return amount * 60.0;
    }
    return amount;
}

// Turns one value into its sent form, or into nothing when it does not fit the kind. Where a kind
// has buckets, a text that is already a bucket is kept, and only otherwise is the value read as a
// number. That order keeps a label that also reads as a number, such as the minutes text "0", from
// being bucketed again. Only durations use `givenKey`, because only their unit depends on the
// spelling.
std::optional<QVariant> sentValue(const AnalyticsPropertySpec &spec, QStringView givenKey, const QVariant &value)
{
    switch (spec.value) {
    case V::text:
        if (isTextValue(value)) {
            return value.toString();
        }
        return std::nullopt;
    case V::flag:
        if (value.typeId() == QMetaType::Bool) {
            return value.toBool();
        }
        // The text must match exactly: "True", "yes" and the number 1 are dropped.
        if (isTextValue(value) && (value.toString() == u"true" || value.toString() == u"false")) {
            return value.toString() == u"true";
        }
        return std::nullopt;
    case V::count:
        if (const auto bucket = checkedRawText<CountBucket>(value)) {
            return *bucket;
        }
        if (const auto number = numberOf(value)) {
            // Rounds down to a whole count before bucketing, so 2.9 is counted as 2.
            return buckets::countText(qint64(std::floor(*number)));
        }
        return std::nullopt;
    case V::duration:
        if (const auto bucket = checkedRawText<DurationBucket>(value)) {
            return *bucket;
        }
        if (const auto number = numberOf(value)) {
            // The key the caller used goes in here, not `spec.key`: `duration_bucket` names no
            // unit, so passing that would treat 25 minutes as 25 seconds.
            return buckets::durationText(secondsOf(*number, givenKey));
        }
        return std::nullopt;
    case V::age:
        if (const auto bucket = checkedRawText<AgeBucket>(value)) {
            return *bucket;
        }
        if (const auto number = numberOf(value)) {
            return enumText(buckets::forAge(*number));
        }
        return std::nullopt;
    case V::minutes:
        if (isTextValue(value) && isMinutesText(value.toString())) {
            return value.toString();
        }
        if (const auto number = numberOf(value)) {
            return buckets::minutesText(qint64(std::floor(*number)));
        }
        return std::nullopt;
    case V::ordinal:
        // Accepts 0 to 31 inclusive, then the cast cuts off the fraction: 3.7 is sent as 3, while
        // 31.5 and -1 are dropped. NaN fails the comparisons and is dropped as well.
        if (const auto number = numberOf(value); number && *number >= 0 && *number <= 31) {
            return qint64(*number);
        }
        return std::nullopt;
    case V::serviceOrigin:
        // Unlike the bucket kinds, the enumerations have no number to fall back on, so an unknown
        // text or a value that is no string drops the property.
        return checkedRawText<ServiceStartOrigin>(value);
    case V::agentOrigin:
        return checkedRawText<AgentStartOrigin>(value);
    case V::exitKind:
        if (isTextValue(value)) {
            const QString text = value.toString();
            // These words are written out here and not taken from an enumeration, so a new exit
            // kind has to be added to this comparison or it is dropped.
            if (text == u"zero" || text == u"nonzero" || text == u"signal" || text == u"unknown") {
                return text;
            }
        }
        return std::nullopt;
    case V::buildBucket:
        return checkedRawText<BuildUpdateBucket>(value);
    case V::columnPosition:
        return checkedRawText<TaskColumnPosition>(value);
    case V::resolution:
        return checkedRawText<JobItemResolution>(value);
    }
    // Each enumerator returns inside the switch, so this is reached only for a value outside it. A
    // kind added without a case would have its properties dropped silently.
    return std::nullopt;
}

} // namespace

namespace analyticsevents {

std::span<const AnalyticsEventSpec> all()
{
    // The span views the table itself, so it stays valid after the call, like the pointers `find`
    // returns.
    return kEvents;
}

const AnalyticsEventSpec *find(QStringView name)
{
    // The match is exact: "job_created" and "jobCreated" are found, "JobCreated" is not.
    return eventIndex().value(name.toString(), nullptr);
}

// Puts an underscore before each capital except one that opens the result, so a run of capitals is
// split letter by letter: "exitURL" becomes "exit_u_r_l". An alias for such a key has to be
// written that way.
QString snakeCase(QStringView key)
{
    QString out;
    // Leaves room for four underscores; a key with more capitals just makes the string grow.
    out.reserve(key.size() + 4);
    for (const QChar c : key) {
        if (c.isUpper()) {
            if (!out.isEmpty()) {
                out += u'_';
            }
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return out;
}

QVariantMap normalise(const AnalyticsEventSpec &event, const QVariantMap &properties)
{
    // Has to come before any key is handled: an event that passes through may have an empty
    // property list, as `stateSnapshot` does, and the loop below would then drop its whole
    // dictionary.
    if (event.passesThrough) {
        return properties;
    }
    QVariantMap sent;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString key = snakeCase(it.key());
        for (const AnalyticsPropertySpec &spec : event.properties) {
            if (!propertyAnswersTo(spec, key)) {
                continue;
            }
            if (const auto value = sentValue(spec, key, it.value())) {
                // Two given keys can lead to the same sent key. The map is walked in key order and
                // the later readable one wins: with both `harness` and `harness_kind` given,
                // `harness_kind` replaces the other.
                sent.insert(QString::fromLatin1(spec.key), *value);
            }
            // Stops at the first property that claims the key, even when its value could not be
            // read. An alias listed under two properties of one event would reach only the first.
            break;
        }
    }
    return sent;
}

QMap<QString, QString> breadcrumbData(const QVariantMap &properties)
{
    QMap<QString, QString> data;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.key() != u"destination") {
            // `toString` makes a flag "true" or "false" and an ordinal its digits.
            data.insert(it.key(), it.value().toString());
        }
    }
    return data;
}

} // namespace analyticsevents

} // namespace bramblet
