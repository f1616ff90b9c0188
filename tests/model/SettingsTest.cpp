/*
 * Checks how stored settings are read back from JSON: which keys fall back to defaults, which
 * numbers are pulled into range and which values are refused with JsonError. Most checks go
 * through read(), which parses a literal and hands the object to Settings::fromJson. Two tables
 * hold one JSON snippet per row with either a predicate or a refusal, the first for top-level keys
 * and the second mainly for nested groups. The remaining tests cover what is written out, edits to
 * a whole Configuration, and the folder the test process works in.
 */
#include "model/Configuration.h"
#include "model/Json.h"
#include "model/ProfileManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

using namespace bramblet;
using Settings = Configuration::Settings;

namespace {

// Parsing and reading happen in one call, so an EXPECT_THROW around it cannot tell which step
// failed. The refused rows in both tables are well-formed JSON, which leaves the refusal to the
// settings reader.
Settings read(const QByteArray &text)
{
    return Settings::fromJson(json::parseObject(text));
}

} // namespace

TEST(SettingsTest, EmptyObjectIsTheDefaultExceptSchemaVersion)
{
    const Settings s = read("{}");
    Settings expected = Settings::makeDefault();
    // A document without schemaVersion reads as version 1, while freshly made defaults carry 2.
    // The expected value is lowered so that the comparison covers the other fields; the assertions
    // below pin both numbers.
    expected.schemaVersion = 1;
    // Copying the list takes it out of the whole-value comparison, so its size and its first term
    // are asserted separately further down.
    expected.voice.corrections = s.voice.corrections; // same built-in list within a run
    EXPECT_EQ(s, expected);
    EXPECT_EQ(Settings::makeDefault().schemaVersion, 2);
    EXPECT_EQ(s.theme, "graphite");
    EXPECT_EQ(s.mcp.port, 9847);
    EXPECT_EQ(s.liveAgentMetrics.claude.state, LiveAgentMetricsSettings::State::disabled);
    EXPECT_EQ(s.voice.corrections.entries.size(), 1);
    EXPECT_EQ(s.voice.corrections.entries.first().term, "Bramblet");
    // This default is computed from the running profile manager, so the test asks the manager for
    // the path instead of spelling one out.
    EXPECT_EQ(s.configFolderPath, ProfileManager::shared().profileFolderPath());
}

TEST(SettingsTest, NullsTakeDefaults)
{
    // The keys come from what toJson writes for the defaults, so a newly written key is covered
    // without editing this test. Optional keys that are left out when unset, such as
    // companionToken, are not tried here.
    const QJsonObject defaults = Settings::makeDefault().toJson();
    QJsonObject allNull;
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        allNull.insert(it.key(), QJsonValue::Null);
    Settings s = Settings::fromJson(allNull);
    // The version is overwritten on purpose: only the other fields are compared with the defaults,
    // as a null version is not what this test pins down.
    s.schemaVersion = 2;
    Settings expected = Settings::makeDefault();
    expected.voice.corrections = s.voice.corrections;
    EXPECT_EQ(s, expected);
}

// Tolerance differs from key to key. An unknown menuBarIconMode or accent text falls back, but an
// unknown sessionResumePreference or linkOpenPreference is refused, and so is a value of the wrong
// JSON type, such as a number for accent.
TEST(SettingsTest, TopLevelTolerantReadingTable)
{
    struct Case {
        const char *json;
        bool ok;
        std::function<bool(const Settings &)> check;
    };
    using M = Configuration::MenuBarIconMode;
    // Whole numbers outside a range move to the nearest bound: resumeStartupConcurrency runs from
    // 1 to 8, so -5 gives 1 and 20 gives 8, but the fraction 2.5 is refused. 1e9 still counts as
    // whole and is cut to 1000000. The old-style texts iconOnly and iconWithCount map to
    // staticIcon and processCount.
    const QList<Case> cases = {
        {R"({"resumeStartupConcurrency": 0})", true, [](auto &s) { return s.resumeStartupConcurrency == 1; }},
        {R"({"resumeStartupConcurrency": -5})", true, [](auto &s) { return s.resumeStartupConcurrency == 1; }},
        {R"({"resumeStartupConcurrency": 5})", true, [](auto &s) { return s.resumeStartupConcurrency == 5; }},
        {R"({"resumeStartupConcurrency": 20})", true, [](auto &s) { return s.resumeStartupConcurrency == 8; }},
        {R"({"resumeStartupConcurrency": 2.5})", false, {}},
        {R"({"menuBarIconMode": "iconOnly"})", true, [](auto &s) { return s.menuBarIconMode == M::staticIcon; }},
        {R"({"menuBarIconMode": "iconWithCount"})", true, [](auto &s) { return s.menuBarIconMode == M::processCount; }},
        {R"({"menuBarIconMode": "sparkles"})", true, [](auto &s) { return s.menuBarIconMode == M::processCount; }},
        {R"({"menuBarIconMode": "statusColor"})", true, [](auto &s) { return s.menuBarIconMode == M::statusColor; }},
        {R"({"menuBarIconMode": 2})", false, {}},
        {R"({"systemMetricsDisplayMode": "dials"})", true,
         [](auto &s) { return s.systemMetricsDisplayMode == Configuration::SystemMetricsDisplayMode::text; }},
        {R"({"sessionResumePreference": "sometimes"})", false, {}},
        {R"({"linkOpenPreference": "tab"})", false, {}},
        {R"({"accent": "ultraviolet"})", true, [](auto &s) { return s.accent == AccentID::themeDefault; }},
        {R"({"accent": 3})", false, {}},
        {R"({"theme": null})", true, [](auto &s) { return s.theme == "graphite"; }},
        {R"({"confirmBeforeStopAll": "no"})", false, {}},
        // Counts the log buffers cannot take are read as the nearest bound.
        {R"({"maxLogsPerProject": 1e9})", true, [](auto &s) { return s.maxLogsPerProject == 1000000; }},
        {R"({"maxLogsPerProject": -40})", true, [](auto &s) { return s.maxLogsPerProject == 0; }},
        {R"({"maxLogsPerProject": 0})", true, [](auto &s) { return s.maxLogsPerProject == 0; }},
        {R"({"maxLogsPerProject": 250000})", true, [](auto &s) { return s.maxLogsPerProject == 250000; }},
        {R"({"lastSelectedWorkspaceId": "nope"})", false, {}},
        {R"({"focusLayoutIds": ["9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C", 3]})", false, {}},
        {R"({"gitSync": []})", false, {}},
        {R"({"customThemes": [{"id": 5}]})", false, {}},
        {R"({"agentQuickActions": {"claude": [{"name": "x"}]}})", false, {}},
        {R"({"agentQuickActions": {"claude": {}}})", false, {}},
        {R"({"pomodoro": null})", true, [](auto &s) { return s.pomodoro == PomodoroSettings().normalized(); }},
    };
    for (const Case &c : cases) {
        // Adds the row's JSON to a failure message; without it a failure would only point at the
        // shared loop.
        SCOPED_TRACE(c.json);
        if (!c.ok) {
            EXPECT_THROW(read(c.json), JsonError);
            // Refused rows have an empty check, and calling an empty std::function throws, so the
            // loop must move on before reaching the call below.
            continue;
        }
        const Settings s = read(c.json);
        EXPECT_TRUE(c.check(s));
    }
}

// The theme is dropped somewhere between toJson and fromJson; the test fixes only the result of
// the pair. The id decides, not the name: "Graphite copy" goes because its id is graphite.
TEST(SettingsTest, CustomThemesReusingBuiltInIdsAreDropped)
{
    Settings s;
    ThemeDefinition graphite;
    graphite.id = "graphite";
    graphite.name = "Graphite copy";
    ThemeDefinition own;
    own.id = "my-dusk";
    own.name = "Dusk";
    s.customThemes = {graphite, own};
    const Settings back = Settings::fromJson(s.toJson());
    ASSERT_EQ(back.customThemes.size(), 1);
    EXPECT_EQ(back.customThemes.first().id, "my-dusk");
}

TEST(SettingsTest, OptionalKeysAreLeftOut)
{
    const QJsonObject o = Settings::makeDefault().toJson();
    // The exact count makes adding or removing a written key a deliberate change here too. Unset
    // optionals are absent instead of being written as null.
    EXPECT_EQ(o.size(), 43);
    for (const char *key :
         {"lastSelectedWorkspaceId", "lastSelectedLayoutId", "lastSelectedProjectId", "companionToken"})
        EXPECT_FALSE(o.contains(key)) << key;
}

// Same row form as the top-level table. An empty object gives the defaults for mcp, voice and
// keyBindings, but liveAgentMetrics needs its content: both {} and an empty claude entry are
// refused.
TEST(SettingsGroupsTest, GroupTolerantReadingTable)
{
    struct Case {
        const char *json;
        bool ok;
        std::function<bool(const Settings &)> check;
    };
    using P = BrowserAgentSettings::Policy;
    // Some numbers are clamped and others refused. Font size 6 becomes 9 and 30 becomes 24,
    // afterHours 1000 becomes 168, yet port 70000 or -1 and keyCode 70000 throw. Lists keep the
    // difference between absent and empty: a missing corrections list takes the default, an
    // explicit empty one stays empty.
    const QList<Case> cases = {
        {R"({"mcp": {}})", true, [](auto &s) { return s.mcp == MCPSettings(); }},
        {R"({"mcp": {"port": 70000}})", false, {}},
        {R"({"mcp": {"port": -1}})", false, {}},
        {R"({"browserAgent": {"scriptPolicy": "block"}})", true,
         [](auto &s) {
             // Setting one policy leaves its neighbours at their defaults, so a partial group is
             // filled in field by field and not replaced as a whole.
             return s.browserAgent.scriptPolicy == P::block && s.browserAgent.navigatePolicy == P::ask &&
                 s.browserAgent.enabled && s.browserAgent.trustLocalhost;
         }},
        {R"({"browserAgent": {"scriptPolicy": "maybe"}})", false, {}},
        {R"({"browserAgent": {"rules": [{"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
            "projectId": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C", "group": "script", "origin": "o", "allow": true}]}})",
         false,
         {}},
        {R"({"liveAgentMetrics": {}})", false, {}},
        {R"({"liveAgentMetrics": {"claude": {}}})", false, {}},
        {R"({"notifications": {"enabled": null}})", true, [](auto &s) { return s.notifications.enabled; }},
        {R"({"notifications": {"enabled": "yes"}})", false, {}},
        {R"({"pomodoro": {"focusMinutes": 0, "roundsBeforeLongBreak": 50}})", true,
         [](auto &s) { return s.pomodoro.focusMinutes == 1 && s.pomodoro.roundsBeforeLongBreak == 12; }},
        {R"({"pomodoro": {"focusMinutes": 500, "visualStyle": "sparkles"}})", true,
         [](auto &s) {
             // 500 minutes are cut to 180, and an unknown style text falls back to softPulsate. A
             // style that is not text at all is refused by the next row.
             return s.pomodoro.focusMinutes == 180 && s.pomodoro.visualStyle == PomodoroVisualStyle::softPulsate;
         }},
        {R"({"pomodoro": {"visualStyle": 3}})", false, {}},
        {R"({"pomodoro": {"state": {}}})", true,
         [](auto &s) {
             // An empty state object still yields a present state filled with defaults, which is
             // what makes this dereference valid.
             const auto &st = *s.pomodoro.state;
             // The missing timestamp is filled with the time of reading, so it can only be
             // compared loosely: less than five seconds from now in either direction.
             return st.phase == PomodoroPhase::focus && st.remainingSeconds == 1500 && !st.isRunning &&
                 qAbs(st.lastUpdatedAt.secsTo(QDateTime::currentDateTimeUtc())) < 5;
         }},
        {R"({"pomodoro": {"state": {"remainingSeconds": -30}}})", true,
         [](auto &s) { return s.pomodoro.state->remainingSeconds == 0; }},
        {R"({"pomodoro": {"state": {"phase": "nap"}}})", false, {}},
        {R"({"guide": {"completedTasks": ["addProject", "addProject", "warpDrive"], "firstLaunch": "party"}})", true,
         [](auto &s) {
             // The repeated task collapses in the set and the unknown warpDrive is skipped,
             // leaving one entry. The unknown firstLaunch text leaves that optional empty, while
             // the number 1 is refused further down.
             return s.guide.completedTasks == QSet<GuideTask>{GuideTask::addProject} && !s.guide.firstLaunch;
         }},
        {R"({"guide": {"completedTasks": "addProject"}})", false, {}},
        {R"({"guide": {"firstLaunch": 1}})", false, {}},
        {R"({"unusedAgentStop": {"afterHours": 0}})", true, [](auto &s) { return s.unusedAgentStop.afterHours == 1; }},
        {R"({"unusedAgentStop": {"afterHours": 1000}})", true,
         [](auto &s) { return s.unusedAgentStop.afterHours == 168; }},
        {R"({"unusedAgentStop": {}})", true,
         [](auto &s) { return !s.unusedAgentStop.enabled && s.unusedAgentStop.afterHours == 24; }},
        {R"({"unusedTabUnload": {"afterMinutes": 1}})", true,
         [](auto &s) { return s.unusedTabUnload.afterMinutes == 5; }},
        {R"({"unusedDeviceStop": {"afterMinutes": 1000}})", true,
         [](auto &s) { return s.unusedDeviceStop.enabled && s.unusedDeviceStop.afterMinutes == 240; }},
        {R"({"jobs": {"maxConcurrentRuns": 9, "dailyAutomaticLimit": 0}})", true,
         [](auto &s) { return s.jobs.maxConcurrentRuns == 4 && s.jobs.dailyAutomaticLimit == 1; }},
        {R"({"terminalFont": {"size": 6}})", true, [](auto &s) { return s.terminalFont.size == 9; }},
        {R"({"terminalFont": {"size": 30}})", true, [](auto &s) { return s.terminalFont.size == 24; }},
        {R"({"terminalFont": {"size": "big"}})", false, {}},
        {R"({"voice": {}})", true, [](auto &s) { return s.voice == VoiceSettings::makeDefault(); }},
        {R"({"voice": {"corrections": {"entries": []}}})", true,
         [](auto &s) { return s.voice.corrections.entries.isEmpty(); }},
        {R"({"voice": {"whisperMethod": "cloud"}})", false, {}},
        {R"({"voice": {"apiBaseAddress": "https://proxy.example.com"}})", true,
         [](auto &s) { return s.voice.apiBaseAddress == QStringLiteral("https://proxy.example.com"); }},
        {R"({"voice": {"apiBaseAddress": 7}})", false, {}},
        {R"({"keyBindings": {"overrides": {"toggleSidebar": {"key": "x", "keyCode": 7, "command": true,
            "shift": false, "option": false}}}})",
         false,
         {}},
        {R"({"keyBindings": {"overrides": {"toggleSidebar": {"key": "x", "keyCode": 70000, "command": true,
            "shift": false, "option": false, "control": false}}}})",
         false,
         {}},
        {R"({"keyBindings": {}})", true, [](auto &s) { return s.keyBindings.overrides.isEmpty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.ok) {
            EXPECT_THROW(read(c.json), JsonError);
            continue;
        }
        EXPECT_TRUE(c.check(read(c.json)));
    }
}

TEST(SettingsGroupsTest, OptionalsAreWrittenOnlyWhenPresent)
{
    // QJsonObject returns its keys sorted, so the expected lists are alphabetical whatever order
    // toJson inserts them in.
    EXPECT_EQ(GitSyncSettings().toJson().keys(), (QStringList{"commitCount", "enabled"}));
    EXPECT_EQ(GitSyncSettings::fromJson(GitSyncSettings().toJson()), GitSyncSettings());
    EXPECT_EQ(TerminalFontSettings().toJson().keys(), QStringList{"size"});
    EXPECT_EQ(GuideSettings().toJson().keys(),
              (QStringList{"completedTasks", "didCloseGuide", "didCreateStartView", "skippedTasks"}));
    EXPECT_EQ(NotificationSettings().toJson().size(), 6);

    BrowserAgentSettings a;
    BrowserAgentSettings::Rule r1{QUuid::createUuid(),
                                  QUuid::createUuid(),
                                  BrowserAgentSettings::ActionGroup::script,
                                  "o",
                                  true,
                                  QDateTime::currentDateTimeUtc()};
    // The copy differs from r1 in its id alone, so the inequality below can come only from the
    // order of the two rules. Order is part of equality.
    BrowserAgentSettings::Rule r2 = r1;
    r2.id = QUuid::createUuid();
    a.rules = {r1, r2};
    BrowserAgentSettings b = a;
    b.rules = {r2, r1};
    EXPECT_NE(a, b);
}

TEST(SettingsGroupsTest, EffectiveCodeFilePatterns)
{
    JobSettings s;
    // The entries try padding by spaces and a tab, a blank, a no-break space and a repeat.
    // Makefile comes out trimmed and last, and .claude/ comes first although it was entered after
    // package.json, so the result does not simply follow the entered order.
    s.codeFilePatterns = {"  Makefile\t", "", "package.json", "\u00a0.claude/", "Makefile"};
    const QStringList patterns = s.effectiveCodeFilePatterns();
    ASSERT_EQ(patterns.size(), 22);
    EXPECT_EQ(patterns.first(), ".claude/");
    EXPECT_EQ(patterns.last(), "Makefile");
}

TEST(ConfigurationTest, WholeDocumentAndEdits)
{
    // The layouts key is required: the same document is refused without it and accepted with an
    // empty array. Empty settings are fine and take the path tested above, hence version 1.
    EXPECT_THROW(Configuration::fromJson(json::parseObject(R"({"version": "1.0", "workspaces": [], "settings": {}})")),
                 JsonError);
    const Configuration c = Configuration::fromJson(
        json::parseObject(R"({"version": "1.0", "workspaces": [], "settings": {}, "layouts": []})"));
    EXPECT_EQ(c.settings.schemaVersion, 1);

    Configuration config;
    Workspace a;
    a.id = QUuid::createUuid();
    Service s;
    s.id = QUuid::createUuid();
    a.projects = {s};
    Workspace b;
    b.id = QUuid::createUuid();
    // Workspace a is listed twice to show how edits treat duplicate ids.
    config.workspaces = {a, b, a};
    EXPECT_EQ(config.workspaceForService(s.id)->id, a.id);
    EXPECT_TRUE(config.serviceWithId(s.id).has_value());
    Workspace unknown;
    unknown.id = QUuid::createUuid();
    // Replacing a workspace whose id is not in the list changes nothing; it is not appended, so
    // the count stays at 3.
    config.replaceWorkspace(unknown);
    EXPECT_EQ(config.workspaces.size(), 3);
    // Removal takes out every workspace with that id: a, b, a shrinks to b alone.
    config.removeWorkspace(a.id);
    EXPECT_EQ(config.workspaces.size(), 1);

    Layout l1 = Layout::makeNew(a.id);
    Layout l2 = Layout::makeNew(b.id);
    Layout l3 = Layout::makeNew(a.id);
    config.layouts = {l1, l2, l3};
    // Workspace a has already been removed, yet its layouts are found: the lookup goes by the id
    // stored in each layout and keeps list order, l1 before l3.
    const auto forA = config.layoutsForWorkspace(a.id);
    ASSERT_EQ(forA.size(), 2);
    EXPECT_EQ(forA.at(0).id, l1.id);
    EXPECT_EQ(forA.at(1).id, l3.id);
    config.removeLayoutsForWorkspace(a.id);
    EXPECT_EQ(config.layouts.size(), 1);

    const Configuration back = Configuration::fromJson(config.toJson());
    EXPECT_EQ(back, config);
}

// The root lies in the temporary directory and ends in the process id, so test processes running
// side by side do not share a profile folder.
TEST(ProfileManagerTest, TestRunsUseAFolderOfTheirOwn)
{
    const QString root = ProfileManager::shared().rootPath();
    EXPECT_TRUE(root.startsWith(QDir::tempPath()));
    EXPECT_TRUE(root.endsWith(QStringLiteral("bramblet-tests-%1").arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(ProfileManager::shared().profileFolderPath(), root + "/profiles/default");
    // Names are trimmed at both ends, newlines and tabs included, and a name with nothing left
    // becomes "default", the same folder name as in the path above.
    EXPECT_EQ(normalizedProfileName(" \n\t "), "default");
    EXPECT_EQ(normalizedProfileName("  work \n"), "work");
}
