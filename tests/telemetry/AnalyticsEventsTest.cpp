// The events table: every event found by both of its names with the breadcrumb category the naming
// rule gives; properties in their sent form for the loose forms callers hand over; no quantity ever
// leaves as a number.

#include "telemetry/AnalyticsEvents.h"
#include "telemetry/AnalyticsVocabulary.h"

#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The category rule as the events are named: a few names have none, then prefixes, then whole names,
// then "activity". Written out separately from the table, which spells each row by hand.
std::optional<QString> categoryByNamingRule(const QString &name)
{
    // Checked before the prefixes because three of these names would match one:
    // "process_input_sent" and "quick_command_output_truncated" would come out as "service",
    // "panel_zoom_changed" as "pane". The others match no prefix and no whole name, so without
    // this list they would fall through to "activity".
    static const QStringList uncategorised = {
        "daily_usage",        "state_snapshot",       "process_input_sent", "quick_command_output_truncated",
        "panel_zoom_changed", "guide_task_completed", "guide_opened",       "logs_cleared",
        "all_logs_cleared"};
    if (uncategorised.contains(name)) {
        return std::nullopt;
    }
    // A row holding std::nullopt is not the same as no row: "task_" ends the search with no
    // category, while an unmatched name goes on to the whole names and then "activity". No prefix
    // here begins with another one, so the order of the rows does not matter; a new row that
    // overlaps an existing one would make it matter. "focus_layout_" needs its own row because
    // startsWith does not find "layout_" in the middle of a name.
    static const QList<std::pair<QString, std::optional<QString>>> prefixes = {{"pomodoro_", std::nullopt},
                                                                               {"task_", std::nullopt},
                                                                               {"kanban_", std::nullopt},
                                                                               {"workspace_", "workspace"},
                                                                               {"project_", "service"},
                                                                               {"process_", "service"},
                                                                               {"quick_command_", "service"},
                                                                               {"layout_", "view"},
                                                                               {"focus_layout_", "view"},
                                                                               {"panel_", "pane"},
                                                                               {"job_", "job"},
                                                                               {"agent_session_", "agent"},
                                                                               {"browser_", "browser"},
                                                                               {"voice_", "voice"},
                                                                               {"whisper_", "voice"},
                                                                               {"config_", "config"}};
    for (const auto &[prefix, category] : prefixes) {
        if (name.startsWith(prefix)) {
            // Returned even when it is empty, so a "kanban_" name leaves here without a category
            // instead of reaching "activity".
            return category;
        }
    }
    // These names share no usable prefix: "app_launched" and "app_updated" begin alike but belong
    // to "app.launch" and "update". A row added here for a name that starts with one of the
    // prefixes above would have no effect, since the loop has already returned.
    static const QMap<QString, QString> whole = {
        {"app_launched", "app.launch"}, {"update_check_triggered", "update"}, {"app_updated", "update"},
        {"mcp_installed", "api"},       {"main_window_focused", "view"},      {"sidebar_toggled", "view"},
        {"zen_mode_toggled", "view"},   {"settings_opened", "view"},          {"dashboard_tab_switched", "view"}};
    if (whole.contains(name)) {
        return whole.value(name);
    }
    // The fallback for names that no earlier step claims, for example "link_opened".
    return QStringLiteral("activity");
}

} // namespace

// Walks the table once and checks each row against three independent sources: the lookup, the
// conversion from case name to snake case, and the naming rule above. A new event therefore needs
// a category that agrees with the rule, or a change to the rule as well.
TEST(AnalyticsEvents, EveryEventAnswersToBothNamesWithItsCategory)
{
    const auto events = analyticsevents::all();
    // The loop below can judge just the rows it is given, so a row that went missing would pass
    // unseen there. The fixed size catches that, and has to be changed together with the table.
    EXPECT_EQ(events.size(), 102u);
    QSet<QString> names;
    for (const AnalyticsEventSpec &event : events) {
        const QString name = QString::fromLatin1(event.name);
        const QString caseName = QString::fromLatin1(event.caseName);
        // Adds the event's name to each failure in this pass; the expectations themselves would
        // not tell which row they were looking at.
        SCOPED_TRACE(name.toStdString());
        // Two rows with one name could not both be found by it, so the names seen so far are kept
        // and a repeat fails here.
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        // The two spellings are stored separately in the table but must stay convertible:
        // "quickCommandOutputTruncated" has to give "quick_command_output_truncated".
        EXPECT_EQ(analyticsevents::snakeCase(caseName), name);
        // Compares addresses, not contents: the lookup must return this very row. That holds as
        // long as all() hands out a view of the same storage that find() searches; a copied list
        // would fail here for every event.
        EXPECT_EQ(analyticsevents::find(name), &event);
        EXPECT_EQ(analyticsevents::find(caseName), &event);
        // The first branch is wrapped in an optional so that the conditional operator has a type
        // std::nullopt can convert to.
        const std::optional<QString> category =
            event.category ? std::optional<QString>(enumText(*event.category)) : std::nullopt;
        // An event without a category equals just an empty optional from the rule. A category with
        // an empty text would count as a mismatch.
        EXPECT_EQ(category, categoryByNamingRule(name));
    }
    // Three ways to miss: a name that no row has, a capital first letter, which shows that the
    // lookup minds case, and an empty name. Each gives a null pointer, which callers have to check
    // before using the row.
    EXPECT_EQ(analyticsevents::find(u"transcription_done"), nullptr);
    EXPECT_EQ(analyticsevents::find(u"AppLaunched"), nullptr);
    EXPECT_EQ(analyticsevents::find(u""), nullptr);
}

namespace {

// One row of the table test: the properties as a caller hands them over and the complete map
// expected to leave. The event may be given in either spelling, because the test looks it up
// through find().
struct EventPropertiesCase {
    const char *name;
    const char *event;
    QVariantMap given;
    QVariantMap sent;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EventPropertiesCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state; it ties the parameter type to the test body and to the list of cases, which both
// refer to it by name.
class AnalyticsEventProperties : public ::testing::TestWithParam<EventPropertiesCase> {};

} // namespace

// What cannot be read is left out together with its key, and the rest of the event still leaves:
// "viewSwitch" is not a known origin, so the origin goes while harness_kind stays; "yes" is not
// accepted as a boolean; the number 3 under a text key is dropped; "name" is not a key of
// "workspace_created". When nothing is left the result is an empty map, not a failure.
TEST_P(AnalyticsEventProperties, LeaveInTheirSentForm)
{
    const EventPropertiesCase &c = GetParam();
    const AnalyticsEventSpec *event = analyticsevents::find(QString::fromLatin1(c.event));
    // Ends the case here, because the next line dereferences the row.
    ASSERT_NE(event, nullptr);
    // Compares the whole map, so a key too many fails just like a missing one. The type counts
    // too: the text "false" does not equal the boolean false, which is how the job case proves
    // that the value was converted.
    EXPECT_EQ(analyticsevents::normalise(*event, c.given), c.sent);
}

// Worked values: 5 panels give "4-6", 2 give "2-3" and 0 gives "0". 61000 ms are 61 s and land in
// "1_5m"; 25 minutes land in "15_60m"; 4000 s are 66 minutes 40 s, so "over_60m". An age of 86400
// s is exactly one day and already "1_7d", so the lower bound belongs to the bucket. 59 active
// seconds make no whole minute and give "0". Numbers and their texts are bucketed alike, and the
// key changes with the value: "duration_ms" leaves as "duration_bucket".
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyticsEventProperties,
    ::testing::Values(
        EventPropertiesCase{"layoutCreatedWithoutAPreset", "layout_created", {}, {}},
        EventPropertiesCase{"layoutCreatedWithAPreset",
                            "layoutCreated",
                            {{"preset", QStringLiteral("twoColumns")}},
                            {{"preset", QStringLiteral("twoColumns")}}},
        EventPropertiesCase{"agentExitedWithoutAStartHasNoDuration",
                            "agent_session_exited",
                            {{"harness_kind", QStringLiteral("claude")}, {"exit_code_kind", QStringLiteral("signal")}},
                            {{"harness_kind", QStringLiteral("claude")}, {"exit_code_kind", QStringLiteral("signal")}}},
        EventPropertiesCase{"jobRunFinishedKeepsItsBuckets",
                            "job_run_finished",
                            {{"status", QStringLiteral("succeeded")},
                             {"trigger", QStringLiteral("schedule")},
                             {"harness_kind", QStringLiteral("codex")},
                             {"is_action_run", QStringLiteral("false")},
                             {"duration_bucket", QStringLiteral("5_15m")},
                             {"items_filed_bucket", QStringLiteral("0")}},
                            {{"status", QStringLiteral("succeeded")},
                             {"trigger", QStringLiteral("schedule")},
                             {"harness_kind", QStringLiteral("codex")},
                             {"is_action_run", false},
                             {"duration_bucket", QStringLiteral("5_15m")},
                             {"items_filed_bucket", QStringLiteral("0")}}},
        EventPropertiesCase{"camelCaseKeysAndOlderSpellings",
                            "jobCreated",
                            {{"actor", QStringLiteral("user")},
                             {"schedule", QStringLiteral("daily")},
                             {"harness", QStringLiteral("claude")}},
                            {{"actor", QStringLiteral("user")},
                             {"schedule_kind", QStringLiteral("daily")},
                             {"harness_kind", QStringLiteral("claude")}}},
        EventPropertiesCase{"countsBecomeBuckets",
                            "layout_switch_started",
                            {{"source", QStringLiteral("tab")},
                             {"target_panel_count", QStringLiteral("5")},
                             {"targetAgentPanelCount", 2},
                             {"target_browser_panel_count", 0}},
                            {{"source", QStringLiteral("tab")},
                             {"target_panel_count_bucket", QStringLiteral("4-6")},
                             {"target_agent_panel_count_bucket", QStringLiteral("2-3")},
                             {"target_browser_panel_count_bucket", QStringLiteral("0")}}},
        EventPropertiesCase{"millisecondsBecomeADuration",
                            "layout_switch_completed",
                            {{"source", QStringLiteral("tab")},
                             {"duration_ms", QStringLiteral("61000")},
                             {"success", QStringLiteral("true")},
                             {"focused_agent", false}},
                            {{"source", QStringLiteral("tab")},
                             {"duration_bucket", QStringLiteral("1_5m")},
                             {"success", true},
                             {"focused_agent", false}}},
        EventPropertiesCase{"minutesBecomeADuration",
                            "pomodoro_break_completed",
                            {{"minutes", QStringLiteral("25")}, {"break_type", QStringLiteral("short")}},
                            {{"duration_bucket", QStringLiteral("15_60m")}, {"break_type", QStringLiteral("short")}}},
        EventPropertiesCase{"ratesAndSizesNeverLeave",
                            "agentSessionHealthChanged",
                            {{"harness_kind", QStringLiteral("claude")},
                             {"from", QStringLiteral("healthy")},
                             {"to", QStringLiteral("critical")},
                             {"runtime_seconds", 4000},
                             {"bytes_per_second", 123456},
                             {"display_updates_per_second", 60},
                             {"rows_updated_per_second", 900},
                             {"reduced_fidelity", true},
                             {"app_resident_mb", 812},
                             {"process_tree_rss_mb", 2048},
                             {"orphan_mcp_count", 3}},
                            {{"harness_kind", QStringLiteral("claude")},
                             {"from", QStringLiteral("healthy")},
                             {"to", QStringLiteral("critical")},
                             {"runtime_bucket", QStringLiteral("over_60m")},
                             {"reduced_fidelity", true},
                             {"orphan_mcp_count_bucket", QStringLiteral("2-3")}}},
        EventPropertiesCase{"transcriptionSendsNoExactFigure",
                            "voice_transcription_completed",
                            {{"method", QStringLiteral("local")}, {"durationSeconds", 12.5}, {"wordCount", 57}},
                            {{"method", QStringLiteral("local")},
                             {"duration_bucket", QStringLiteral("under_1m")},
                             {"word_count_bucket", QStringLiteral("21+")}}},
        EventPropertiesCase{"truncationLengthsAreDropped",
                            "quickCommandOutputTruncated",
                            {{"originalLength", 90000}, {"renderedLength", 50000}},
                            {}},
        EventPropertiesCase{
            "agesBecomeBuckets",
            "job_item_resolved",
            {{"resolution", QStringLiteral("approved_edited")}, {"age", QStringLiteral("86400")}},
            {{"resolution", QStringLiteral("approved_edited")}, {"age_bucket", QStringLiteral("1_7d")}}},
        EventPropertiesCase{"enumerationsAreCheckedAgainstTheirTexts",
                            "agent_session_started",
                            {{"harness_kind", QStringLiteral("claude")}, {"origin", QStringLiteral("viewSwitch")}},
                            {{"harness_kind", QStringLiteral("claude")}}},
        EventPropertiesCase{"anUnreadableValueIsDroppedWithItsKey",
                            "panel_minimize_toggled",
                            {{"minimized", QStringLiteral("yes")}},
                            {}},
        EventPropertiesCase{"aNumberUnderATextKeyIsDropped", "link_opened", {{"destination", 3}}, {}},
        EventPropertiesCase{
            "unknownKeysAreDropped", "workspace_created", {{"name", QStringLiteral("Client work")}}, {}},
        EventPropertiesCase{"theUpdateBucketUnderItsOlderKey",
                            "app_updated",
                            {{"from_build", QStringLiteral("previous")}},
                            {{"from_build_bucket", QStringLiteral("previous")}}},
        EventPropertiesCase{
            "aDailyUsageDayFromItsRecord",
            "daily_usage",
            {{"dayOffset", 2}, {"activeSeconds", 59}, {"appLaunches", 3}, {"hourlyActivity", 0}, {"apiJobCalls", 25}},
            {{"day_offset", 2},
             {"active_minutes_bucket", QStringLiteral("0")},
             {"launches_bucket", QStringLiteral("2-3")},
             {"active_hours_bucket", QStringLiteral("0")},
             {"api_job_calls_bucket", QStringLiteral("21+")}}},
        EventPropertiesCase{"theSnapshotPassesThrough",
                            "state_snapshot",
                            {{"workspaces_bucket", QStringLiteral("1")}, {"mcp_enabled", true}},
                            {{"workspaces_bucket", QStringLiteral("1")}, {"mcp_enabled", true}}}),
    bramblet::test::caseName);

TEST(AnalyticsEvents, NoQuantityLeavesAsANumber)
{
    // Every key and older spelling of every event that is not a raiser's own text, given as a large
    // figure and as its text.
    for (const AnalyticsEventSpec &event : analyticsevents::all()) {
        // The rule checked here is about values that the table converts, so events marked to pass
        // their properties through are left out.
        if (event.passesThrough) {
            continue;
        }
        // Callers hand figures over both as numbers and as texts, so the same keys are filled in
        // both forms and each map is sent separately.
        QVariantMap asNumbers;
        QVariantMap asTexts;
        for (const AnalyticsPropertySpec &property : event.properties) {
            // A text property may leave as it was given, so "98765" under such a key would be a
            // correct result and would fail the last check below.
            if (property.value == AnalyticsValue::text) {
                continue;
            }
            // The older spellings are one string separated by spaces. Skipping empty parts keeps a
            // property without any from contributing an empty key; its current key is added next,
            // so the list has at least one entry.
            QStringList keys = QString::fromLatin1(property.aliases).split(u' ', Qt::SkipEmptyParts);
            keys.append(QString::fromLatin1(property.key));
            for (const QString &key : keys) {
                // All spellings of a property go into the same map, so they compete for one sent
                // key and none of them may let the figure through. The figure is large and
                // distinctive, so it can be recognised if it turns up in the output.
                asNumbers.insert(key, 98765);
                asTexts.insert(key, QStringLiteral("98765"));
            }
        }
        for (const QVariantMap &given : {asNumbers, asTexts}) {
            const QVariantMap sent = analyticsevents::normalise(event, given);
            // Looks at what leaves and not at what is missing: an event whose properties are all
            // dropped passes without entering this loop.
            for (auto it = sent.begin(); it != sent.end(); ++it) {
                SCOPED_TRACE(std::string(event.name) + " " + it.key().toStdString());
                // Anything that is neither text nor boolean counts as a number here, so a value of
                // some unexpected type fails as well.
                const bool isNumber =
                    it.value().typeId() != QMetaType::QString && it.value().typeId() != QMetaType::Bool;
                // The day offset is the one value allowed to leave as a number, as the daily usage
                // case above shows with 2.
                EXPECT_TRUE(!isNumber || it.key() == u"day_offset");
                // Converting to text first catches the figure in either form. It also covers the
                // day offset, which passes the check above as a number but still may not carry
                // 98765.
                EXPECT_NE(it.value().toString(), QStringLiteral("98765"));
            }
        }
    }
}
