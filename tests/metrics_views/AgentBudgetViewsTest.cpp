// The agent budget cluster, its popover and the live metrics set-up sheet: the texts and choices as
// tables, the cluster's enabling flow against a connection that fails, succeeds or asks for
// restarts, the sheet's keys, and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "agents/AgentBudgetStore.h"
#include "metrics_views/AgentBudgetViews.h"
#include "model/BuiltInTheme.h"
#include "model/Error.h"
#include "support/TestSupport.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using State = LiveAgentMetricsSettings::State;
using Settings = AgentBudgetText::Settings;

// The clock for all budget texts: resets are set as offsets from it, so a countdown such as 2h 5m
// stays the same on every run.
const QDateTime kBudgetNow = QDateTime(QDate(2025, 1, 31), QTime(12, 0), Qt::UTC);

// The name lookup handed to the text functions. A type it doesn't know keeps its id, which is why
// aider shows up in lower case in the alert text further down.
QString budgetName(const AgentType &type)
{
    return type == AgentType::claude() ? QStringLiteral("Claude Code")
        : type == AgentType::codex()   ? QStringLiteral("Codex")
                                       : type.id();
}

// Fills only the state and the error. Cases pass std::nullopt instead where there are no live
// settings for the provider.
Settings budgetSettings(State state, std::optional<QString> error = std::nullopt)
{
    LiveAgentMetricsSettings::ProviderSettings settings;
    settings.state = state;
    settings.lastError = std::move(error);
    return settings;
}

// Starts from the unavailable snapshot and flips only the availability, so every figure stays
// unset until a test fills it in. The 1 is the number of active sessions that the popover rows
// show.
AgentBudgetSnapshot budgetSnapshot(const AgentType &provider)
{
    AgentBudgetSnapshot snapshot = AgentBudgetSnapshot::unavailable(provider, QStringLiteral("source"), 1);
    snapshot.availability = AgentBudgetAvailability::exact;
    return snapshot;
}

// One row of the segment table. An empty value means that the segment shows no figure, just its
// tint and opacity.
struct SegmentCase {
    const char *name;
    AgentBudgetSnapshot snapshot;
    Settings settings;
    std::optional<QString> value;
    AgentBudgetTint tint;
    double opacity;
};

// resetIn is in seconds from kBudgetNow. contextUsed is a percentage: with a limit of 1000 tokens,
// the default 10 becomes 100 used tokens.
AgentBudgetSnapshot codexAt(double used, std::optional<qint64> resetIn = std::nullopt, double contextUsed = 10)
{
    AgentBudgetSnapshot s = budgetSnapshot(AgentType::codex());
    s.primaryWindowUsedPercent = used;
    if (resetIn)
        s.primaryWindowResetAt = kBudgetNow.addSecs(*resetIn);
    s.contextUsedTokens = qint64(contextUsed * 10);
    s.contextLimitTokens = 1000;
    return s;
}

// The limit is fixed at 200,000 tokens, so 150,000 used is 75% and 190,000 is 95%.
AgentBudgetSnapshot claudeUsing(qint64 used)
{
    AgentBudgetSnapshot s = budgetSnapshot(AgentType::claude());
    s.contextUsedTokens = used;
    s.contextLimitTokens = 200'000;
    return s;
}

// The figure is what remains, while the tint follows what is used. Codex at 75 and at 74.9 both
// read 25%, yet only the first is orange, so the tint is chosen from the unrounded use. A failed
// set-up is red even with a nearly empty context, and a pending restart lifts the placeholder from
// dimmed grey to full orange.
std::vector<SegmentCase> segmentCases()
{
    AgentBudgetSnapshot contextOnly = budgetSnapshot(AgentType::codex());
    // A percentage without token counts. With no 5-hour window set, the segment falls back to the
    // context and marks it: 100 - 38 gives 62% ctx.
    contextOnly.contextUsedPercentOverride = 38;
    const AgentBudgetSnapshot placeholder = AgentBudgetSnapshot::unavailable(AgentType::claude(), QString(), 0);
    return {
        {"codexRedByItsWindow", codexAt(92), std::nullopt, QStringLiteral("8%"), AgentBudgetTint::red, 1.0},
        {"codexOrangeAt75", codexAt(75, 7'500), std::nullopt, QStringLiteral("25% · 2h 5m"), AgentBudgetTint::orange,
         1.0},
        {"codexHarnessBelow75", codexAt(74.9), std::nullopt, QStringLiteral("25%"), AgentBudgetTint::harness, 1.0},
        {"codexContextOnly", contextOnly, std::nullopt, QStringLiteral("62% ctx"), AgentBudgetTint::harness, 1.0},
        {"claudeRedAt95", claudeUsing(190'000), budgetSettings(State::active), QStringLiteral("5% ctx"),
         AgentBudgetTint::red, 1.0},
        {"claudeOrangeAt75", claudeUsing(150'000), budgetSettings(State::active), QStringLiteral("25% ctx"),
         AgentBudgetTint::orange, 1.0},
        {"placeholderDimmed", placeholder, std::nullopt, std::nullopt, AgentBudgetTint::secondary, 0.75},
        {"placeholderPendingRestart", placeholder, budgetSettings(State::pendingRestart), std::nullopt,
         AgentBudgetTint::orange, 1.0},
        {"failedIsRed", claudeUsing(10), budgetSettings(State::failed), QStringLiteral("100% ctx"),
         AgentBudgetTint::red, 1.0},
        {"otherProgram", AgentBudgetSnapshot::unavailable(AgentType(QStringLiteral("aider")), QString(), 0),
         std::nullopt, std::nullopt, AgentBudgetTint::secondary, 0.75},
    };
}

class BudgetSegment : public testing::TestWithParam<SegmentCase> {};

TEST_P(BudgetSegment, FigureTintAndOpacity)
{
    const SegmentCase &c = GetParam();
    // Only the figure needs the clock, because it may carry the countdown to the reset; tint and
    // opacity depend on the settings instead.
    EXPECT_EQ(AgentBudgetText::segmentValue(c.snapshot, kBudgetNow), c.value);
    EXPECT_EQ(AgentBudgetText::segmentTint(c.snapshot, c.settings), c.tint);
    EXPECT_EQ(AgentBudgetText::segmentOpacity(c.snapshot, c.settings), c.opacity);
}

INSTANTIATE_TEST_SUITE_P(Cases, BudgetSegment, testing::ValuesIn(segmentCases()), bramblet::test::caseName);

TEST(BudgetClusterTexts, HoverTextsAndOutcomes)
{
    const QList<AgentBudgetSnapshot> none{AgentBudgetSnapshot::unavailable(AgentType::claude(), QString(), 0),
                                          AgentBudgetSnapshot::unavailable(AgentType::codex(), QString(), 0)};
    // The lines of the providers are joined with two spaces. With neither figures nor settings,
    // Claude is reported as not enabled, while Codex, which is read passively, is reported as
    // having no metadata yet.
    EXPECT_EQ(AgentBudgetText::helpText(none, std::nullopt, &budgetName, kBudgetNow),
              QStringLiteral("Claude Code: live metrics are not enabled yet.  Codex: no remaining-budget metadata "
                             "available yet."));
    // 30% used leaves 70%, and 7,500 seconds are 2 hours and 5 minutes.
    EXPECT_EQ(AgentBudgetText::helpLine(codexAt(30, 7'500), std::nullopt, &budgetName, kBudgetNow),
              QStringLiteral("Codex: 70% of the 5-hour budget remains, resets in 2h 5m."));
    // 50,000 of 200,000 tokens are 25% used, so 75% remains. This sentence says Claude, not the
    // Claude Code that budgetName returns.
    EXPECT_EQ(AgentBudgetText::helpLine(claudeUsing(50'000), std::nullopt, &budgetName, kBudgetNow),
              QStringLiteral("Claude: 75% of the current context window remains."));
    // A shell has no budget at all, so its line is a fixed text without a name or a figure.
    EXPECT_EQ(AgentBudgetText::helpLine(AgentBudgetSnapshot::unavailable(AgentType(QStringLiteral("sh")), {}, 0),
                                        std::nullopt, &budgetName, kBudgetNow),
              QStringLiteral("Shell session"));
    // A stored error is shown word for word; the general sentence in the next check is the
    // fallback for a failure without one.
    EXPECT_EQ(
        AgentBudgetText::liveMetricsStatus(budgetSettings(State::failed, QStringLiteral("Disk full")), &budgetName),
        QStringLiteral("Disk full"));
    EXPECT_EQ(AgentBudgetText::liveMetricsStatus(budgetSettings(State::failed), &budgetName),
              QStringLiteral("Claude Code: live metrics setup failed."));

    LiveAgentMetricsConnection one;
    one.connected = {AgentType::claude()};
    one.sessionsToRestart = {QUuid::createUuid()};
    EXPECT_EQ(AgentBudgetText::restartPromptMessage(one, &budgetName),
              QStringLiteral("Restart 1 running Claude Code session now to begin live metrics immediately. Choosing "
                             "Later leaves current work untouched and applies the integration to future sessions."));
    LiveAgentMetricsConnection three = one;
    three.connected = {AgentType::codex()};
    three.sessionsToRestart = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    // Failures follow the prompt after a blank line, with the provider's id turned into its name,
    // so a partly failed set-up is still reported when there is something to restart.
    three.failures = {{QStringLiteral("codex"), QStringLiteral("no folder")}};
    EXPECT_EQ(AgentBudgetText::restartPromptMessage(three, &budgetName),
              QStringLiteral("Restart 3 running Claude sessions now to begin live metrics immediately. Choosing Later "
                             "leaves current work untouched and applies the integration to future sessions.\n\nCodex: "
                             "no folder"));

    // Nothing connected, nothing failed and nothing to restart: there is no alert.
    EXPECT_FALSE(AgentBudgetText::alertAfterConnect(LiveAgentMetricsConnection{}, &budgetName));
    // With failures but no sessions to restart, the alert holds a plain text instead of a restart
    // prompt: first what was enabled, then a line for each failure.
    LiveAgentMetricsConnection failed;
    failed.connected = {AgentType::claude()};
    failed.failures = {{QStringLiteral("codex"), QStringLiteral("b")}, {QStringLiteral("aider"), QStringLiteral("a")}};
    const auto alert = AgentBudgetText::alertAfterConnect(failed, &budgetName);
    ASSERT_TRUE(alert);
    EXPECT_EQ(std::get<QString>(*alert), QStringLiteral("Enabled Claude Code.\n\nCodex: b\naider: a"));

    QList<QUuid> restarted;
    // The alert is a variant, and each alternative gets its own request. For a restart prompt, the
    // first button calls the given function with the prompt's session ids, and the second cancels.
    const ConfirmationRequest restart =
        AgentBudgetText::confirmationRequest(AgentBudgetRestartPrompt{one.sessionsToRestart, QStringLiteral("m")},
                                             [&restarted](const QList<QUuid> &ids) { restarted = ids; });
    EXPECT_EQ(restart.title, QStringLiteral("Restart supported agent sessions now?"));
    ASSERT_EQ(restart.buttons.size(), 2);
    EXPECT_EQ(restart.buttons[1].role, ConfirmationButton::Role::cancel);
    restart.buttons[0].action();
    EXPECT_EQ(restarted, one.sessionsToRestart);
    // A plain text never restarts anything, so an empty function will do here. Its message can be
    // selected.
    const ConfirmationRequest error = AgentBudgetText::confirmationRequest(QStringLiteral("x"), {});
    EXPECT_EQ(error.title, QStringLiteral("Live Agent Metrics"));
    EXPECT_TRUE(error.selectableMessage);
}

TEST(BudgetPopoverTexts, RowsLabelsAndFootnotes)
{
    // The number formats depend on the default locale, which is global to the process. It is set
    // back at the end, and the checks in between are all EXPECT, because a failing ASSERT would
    // return early and leave the locale changed for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    using Rows = QList<AgentBudgetMetricRow>;
    AgentBudgetSnapshot codex = codexAt(30, 7'500);
    codex.contextUsedTokens = 50'000;
    codex.contextLimitTokens = 200'000;
    codex.secondaryWindowUsedPercent = 12;
    codex.secondaryWindowResetAt = kBudgetNow.addDays(3);
    // Zeros are treated differently by row: an input of 0 keeps its row as 0 tokens, while zero
    // cached tokens and a zero cost leave no row in the list below.
    codex.inputTokens = 0;
    codex.cachedInputTokens = 0;
    codex.costUSD = 0;
    // The whole list is compared, so the order of the rows counts and an extra row fails the test.
    // The 5-hour window has one row for what remains and one for what is used; the weekly row
    // shows the used share, 12%.
    EXPECT_EQ(AgentBudgetText::metricRows(codex, std::nullopt, kBudgetNow),
              (Rows{{QStringLiteral("Integration"), QStringLiteral("Passive")},
                    {QStringLiteral("Active sessions"), QStringLiteral("1")},
                    {QStringLiteral("Input"), QStringLiteral("0 tokens")},
                    {QStringLiteral("Context window"), QStringLiteral("50k / 200k (25%)")},
                    {QStringLiteral("5-hour remaining"), QStringLiteral("70% • resets in 2h 5m")},
                    {QStringLiteral("5-hour used"), QStringLiteral("30%")},
                    {QStringLiteral("Weekly budget"), QStringLiteral("12% • resets in 3d")}}));

    // Use above the quota: what remains stops at 0%, while the used row keeps the real 104%. A
    // context limit of zero can't give a percentage, so that row shows just the two amounts.
    AgentBudgetSnapshot over = codexAt(104);
    over.contextLimitTokens = 0;
    over.contextUsedTokens = 50'000;
    const Rows overRows = AgentBudgetText::metricRows(over, std::nullopt, kBudgetNow);
    EXPECT_TRUE(overRows.contains(AgentBudgetMetricRow{QStringLiteral("5-hour remaining"), QStringLiteral("0%")}));
    EXPECT_TRUE(overRows.contains(AgentBudgetMetricRow{QStringLiteral("5-hour used"), QStringLiteral("104%")}));
    EXPECT_TRUE(overRows.contains(AgentBudgetMetricRow{QStringLiteral("Context window"), QStringLiteral("50k / 0")}));

    AgentBudgetSnapshot paid = claudeUsing(10);
    // Costs are shown with three decimals, so 0.1234 becomes $0.123.
    paid.costUSD = 0.1234;
    paid.cachedInputTokens = 12;
    EXPECT_TRUE(AgentBudgetText::metricRows(paid, std::nullopt, kBudgetNow)
                    .contains(AgentBudgetMetricRow{QStringLiteral("Cost"), QStringLiteral("$0.123")}));

    // A placeholder has no sessions, and its footnote says so unless the set-up failed. A failure
    // takes precedence, with the stored error if there is one and a general sentence otherwise.
    const AgentBudgetSnapshot placeholder = AgentBudgetSnapshot::unavailable(AgentType::claude(), QString(), 0);
    EXPECT_EQ(AgentBudgetText::integrationLabel(AgentType::claude(), budgetSettings(State::disabled)),
              QStringLiteral("Not enabled"));
    EXPECT_EQ(AgentBudgetText::availabilityLabel(placeholder.availability), QStringLiteral("Unavailable"));
    EXPECT_EQ(AgentBudgetText::availabilityTint(placeholder.availability), AgentBudgetTint::tertiary);
    EXPECT_EQ(AgentBudgetText::footnote(placeholder, budgetSettings(State::disabled), &budgetName),
              QStringLiteral("No active sessions for this provider."));
    EXPECT_EQ(AgentBudgetText::integrationLabel(AgentType::claude(), budgetSettings(State::failed)),
              QStringLiteral("Setup failed"));
    EXPECT_EQ(
        AgentBudgetText::footnote(placeholder, budgetSettings(State::failed, QStringLiteral("Boom")), &budgetName),
        QStringLiteral("Boom"));
    EXPECT_EQ(AgentBudgetText::footnote(placeholder, budgetSettings(State::failed), &budgetName),
              QStringLiteral("Claude Code live metrics setup failed."));
    // Codex has its window figures here, so nothing needs explaining. Claude without live settings
    // does get a note, because passive transcripts lack the remaining context and the quota
    // windows.
    EXPECT_EQ(AgentBudgetText::footnote(codex, std::nullopt, &budgetName), std::nullopt);
    EXPECT_EQ(AgentBudgetText::footnote(paid, std::nullopt, &budgetName),
              QStringLiteral("Passive Claude transcripts expose usage totals, but not remaining context or quota "
                             "windows."));
    // A type that is neither Claude nor Codex has no integration to report.
    EXPECT_EQ(AgentBudgetText::integrationLabel(AgentType(QStringLiteral("x")), std::nullopt), QStringLiteral("N/A"));
    QLocale::setDefault(QLocale::c());
}

// ---- The widgets ----------------------------------------------------------------------------------

class BudgetClusterTest : public testing::Test {
protected:
    // The store is given no sessions and keeps to the temporary folder. Members are initialised in
    // the order of their declaration, so config has to stay declared before store, which uses its
    // path here.
    BudgetClusterTest()
        : store([] { return QList<AgentBudgetSessionContext>(); }, config.path(), config.path())
    {}

    // Builds a shown cluster whose hooks read and write the fixture's members. The hooks capture
    // the fixture, so the cluster must not outlive it; the tests hold it in a local variable.
    std::unique_ptr<AgentBudgetToolbarCluster> makeCluster()
    {
        AgentBudgetClusterHooks hooks;
        // Returns the fixture's settings as they are at the time of the call, so a test can change
        // them under a cluster that already exists.
        hooks.settings = [this] { return settings; };
        // This lambda is a coroutine: after the wait it still reaches the fixture through its own
        // closure, so the hook must stay alive until the task has finished.
        hooks.connect = [this]() -> QCoro::Task<LiveAgentMetricsConnection> {
            ++connects;
            QTimer timer;
            timer.setSingleShot(true);
            // The 20 ms keep the task pending, which gives the tests time to see the installing
            // state and to try a second start. Without a wait the task would be over before the
            // first check.
            timer.start(20);
            co_await timer;
            // Looked at after the wait, so result decides the outcome even if it is set while the
            // task runs. An empty one stands for failure, and the text of the error ends up in the
            // cluster's alert.
            if (!result)
                throw Error(QStringLiteral("Live agent metrics are hidden behind the Developer menu for now."));
            co_return *result;
        };
        // Stands in for the real enabling: it notes the sessions and turns Claude active, the
        // state in which the cluster shows its segments.
        hooks.enable = [this](const QList<QUuid> &ids) {
            enabled = ids;
            settings.claude.state = State::active;
        };
        auto cluster = std::make_unique<AgentBudgetToolbarCluster>(store, theme, std::move(hooks));
        // The tests click the middle of the widget and take pictures of it, so it needs its proper
        // size and has to be visible.
        cluster->resize(cluster->sizeHint());
        cluster->show();
        return cluster;
    }

    // Finds the visible confirmation panel, which may be a window of its own or a child of another
    // one, so both are tried for each top-level widget. Returns null when none is showing.
    static ConfirmationPanel *shownPanel()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *panel = qobject_cast<ConfirmationPanel *>(w); panel && panel->isVisible())
                return panel;
            if (auto *panel = w->findChild<ConfirmationPanel *>(); panel && panel->isVisible())
                return panel;
        }
        return nullptr;
    }

    TempDir config;
    Theme theme;
    AgentBudgetStore store;
    LiveAgentMetricsSettings settings;
    // What the connect hook answers with. It starts out empty, so the first attempt of a test
    // fails unless the test fills it.
    std::optional<LiveAgentMetricsConnection> result;
    // Counts how often the connect hook was entered, including the attempts that fail.
    int connects = 0;
    QList<QUuid> enabled;
};

TEST_F(BudgetClusterTest, AFailedSetUpKeepsTheSheetOpenAndCanBeAppliedAgain)
{
    auto cluster = makeCluster();
    // With the default settings Claude isn't active, so the cluster is the set-up button and a
    // click on it opens the sheet.
    EXPECT_FALSE(cluster->showsSegments());
    QTest::mouseClick(cluster.get(), Qt::LeftButton, {}, cluster->rect().center());
    // ASSERT rather than EXPECT, because the sheet's pointer is used right after this.
    ASSERT_TRUE(waitUntil([&] { return cluster->setupSheet() && cluster->setupSheet()->isVisible(); }));
    LiveAgentMetricsSetupSheet *sheet = cluster->setupSheet();

    sheet->applyButton()->click();
    sheet->applyButton()->click(); // hidden by now: a second click starts nothing
    // Calls the cluster directly, past the hidden button, so its own check for a running set-up
    // has to refuse. The count of 1 below covers all three attempts.
    cluster->enableLiveMetrics();
    EXPECT_TRUE(sheet->isInstalling());
    EXPECT_FALSE(sheet->applyButton()->isVisible());
    // The wait runs the event loop, without which the hook's timer would never fire.
    ASSERT_TRUE(waitUntil([&] { return cluster->alert().has_value(); }));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(std::get<QString>(*cluster->alert()),
              QStringLiteral("Live agent metrics are hidden behind the Developer menu for now."));
    EXPECT_FALSE(sheet->isInstalling());
    EXPECT_TRUE(sheet->applyButton()->isVisible());
    EXPECT_TRUE(sheet->notNowButton()->isVisible());
    EXPECT_TRUE(cluster->setupSheet()) << "the sheet stays open after a failure";
    // The error may be showing in a confirmation panel. It is closed before the sheet gets its
    // next key; finding no panel is fine too, since the alert itself was checked above.
    if (ConfirmationPanel *panel = shownPanel())
        panel->dismiss();

    // Return applies again; this time the link connects without restarts and the sheet closes.
    result = LiveAgentMetricsConnection{};
    sheet->activateWindow();
    QTest::keyClick(sheet, Qt::Key_Return);
    // The count goes up as soon as the hook is entered, so the end of the enabling is awaited as
    // well.
    ASSERT_TRUE(waitUntil([&] { return connects == 2 && !cluster->isEnabling(); }));
    // The sheet counts as closed whether the cluster has dropped it or merely hidden it.
    ASSERT_TRUE(waitUntil([&] { return !cluster->setupSheet() || !cluster->setupSheet()->isVisible(); }));
}

TEST_F(BudgetClusterTest, RestartNowRestartsTheListedSessionsAndShowsTheSegments)
{
    auto cluster = makeCluster();
    const QUuid session = QUuid::createUuid();
    LiveAgentMetricsConnection connection;
    connection.connected = {AgentType::claude()};
    connection.sessionsToRestart = {session};
    // Hands over the result directly, without the sheet or the connect hook, so there is no task
    // to wait for.
    cluster->handleConnectResult(connection);
    ASSERT_TRUE(cluster->alert().has_value());
    const auto &prompt = std::get<AgentBudgetRestartPrompt>(*cluster->alert());
    EXPECT_EQ(prompt.sessionIds, QList<QUuid>{session});
    // The function passed here does the same as the fixture's enable hook, so pressing the first
    // button changes the settings without going through the cluster.
    const ConfirmationRequest request = AgentBudgetText::confirmationRequest(*cluster->alert(), [this](auto ids) {
        enabled = ids;
        settings.claude.state = State::active;
    });
    request.buttons[0].action();
    EXPECT_EQ(enabled, QList<QUuid>{session});
    // True at once, because the cluster asks the settings hook again instead of keeping an earlier
    // state.
    EXPECT_TRUE(cluster->showsSegments());
    cluster->togglePopover();
    ASSERT_TRUE(waitUntil([&] { return cluster->popover() && cluster->popover()->isVisible(); }));
}

TEST_F(BudgetClusterTest, TheHoverTextFollowsTheSettingsWithoutARepaint)
{
    auto cluster = makeCluster();
    EXPECT_EQ(cluster->helpText(),
              QStringLiteral("Review what Bramblet will change before enabling Claude live context metrics."));
    // The settings change without a signal (the hook reads them): the text is made when asked.
    settings.claude.state = State::active;
    const QString live = cluster->helpText();
    // Only a changed, non-empty text is asked for here; the exact wording of the lines is covered
    // by the table of hover texts above.
    EXPECT_FALSE(live.isEmpty());
    EXPECT_NE(live, QStringLiteral("Review what Bramblet will change before enabling Claude live context metrics."));
    EXPECT_TRUE(cluster->toolTip().isEmpty()) << "no stored tooltip to go stale";
}

TEST_F(BudgetClusterTest, TheSheetAnswersEscapeAndHidesItsKeysWhileInstalling)
{
    int dismissed = 0;
    int applied = 0;
    // The sheet stands alone here, without a cluster. Return calls the first function and Escape
    // the second, and each only counts.
    LiveAgentMetricsSetupSheet sheet(
        theme, [&] { ++applied; }, [&] { ++dismissed; });
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    // While the set-up runs, neither key may do anything: Return would start it twice, and Escape
    // would dismiss the sheet in the middle of it. Both counts must stay as they were.
    sheet.setInstalling(true);
    QTest::keyClick(&sheet, Qt::Key_Return);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(dismissed, 1);
    // Ending the installing state gives the keys back, which is what makes another attempt
    // possible after a failure.
    sheet.setInstalling(false);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(applied, 1);
    // The labels are found by their object name, so renaming them in the sheet empties this list.
    // The ASSERT on the size then stops the test before first() is called on it.
    const QList<QLabel *> facts = sheet.findChildren<QLabel *>(QStringLiteral("factValue"));
    ASSERT_EQ(facts.size(), 4);
    EXPECT_TRUE(facts.first()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(BudgetClusterTest, Snapshots)
{
    // Fixes the number formats in the pictures, and is set back to the C locale after the loop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        // The same theme object is recoloured for each round, and the widgets are built after
        // that, so each picture starts out with the right colours.
        theme.setColors(builtInThemeColors(which));
        const QString id = builtInThemeId(which);
        {
            LiveAgentMetricsSetupSheet sheet(
                theme, [] {}, [] {});
            // The width is fixed and the height comes from the layout, so the size follows the
            // texts.
            sheet.resize(560, sheet.sizeHint().height());
            sheet.show();
            saveSnapshot(renderAt(&sheet, 1.0), QStringLiteral("BudgetSetupSheet-%1@1x").arg(id));
            saveSnapshot(renderAt(&sheet, 1.5), QStringLiteral("BudgetSetupSheet-%1@1.5x").arg(id));
        }
        {
            settings.claude.state = State::active;
            // Gets the fixed clock instead of the real one, so that no picture depends on the time
            // of the run.
            AgentBudgetToolbarPopover popover(store, theme, settings, nullptr, [] { return kBudgetNow; });
            popover.show();
            saveSnapshot(renderAt(&popover, 1.0), QStringLiteral("BudgetPopover-%1@1x").arg(id));
            saveSnapshot(renderAt(&popover, 1.5), QStringLiteral("BudgetPopover-%1@1.5x").arg(id));
            auto cluster = makeCluster();
            // Taken before the state changes: both clusters read the same settings through their
            // hooks, so this one would lose its segments after the next line.
            saveSnapshot(renderAt(cluster.get(), 2.0), QStringLiteral("BudgetCluster-%1@2x").arg(id));
            // Back to disabled, which turns the second cluster into the set-up button.
            settings.claude.state = State::disabled;
            auto button = makeCluster();
            saveSnapshot(renderAt(button.get(), 2.0), QStringLiteral("BudgetSetUpButton-%1@2x").arg(id));
        }
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace
