// The banners and covers of an agent pane over a real state: when each shows, in which order, its
// texts, and what its buttons do to the session (a real shell where a process matters); snapshots
// of each in both themes.

#include "agent_panes/AgentPaneBanners.h"
#include "AgentHeaderFixture.h"
#include "Snapshot.h"
#include "agent_panes/AgentBannerTextButton.h"
#include "agent_panes/AgentPaneHeader.h"
#include "agent_panes/AgentPaneOverlays.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace bramblet::test {
namespace {

// Fixture for the banner tests, with helpers that build a session's trouble from the outside in.
// diagnostic() makes a failure record, failWith() hands it to the session manager, growth() makes
// a memory notice, and stack() builds the widget under test over that same state. Tests then click
// buttons and read the session manager, the terminals or the pane to see what changed. One fixed
// clock feeds the helpers and the stack, so texts about elapsed time come out the same on each
// run.
class AgentPaneBannersTest : public AgentHeaderFixture {
protected:
    // The height of 240 is only a starting size. A test that needs all banners laid out in full
    // resizes the stack itself, as Snapshots does.
    AgentPaneBannerStack *stack(const AgentSession &session, int width = 720)
    {
        auto *made = new AgentPaneBannerStack(*state, theme, *services, session.id, environment.get());
        // The lambda reads the fixture's clock at each call instead of a copy. growth() counts
        // back from the same member, so a notice made with 10 seconds is exactly 10 seconds old to
        // the stack.
        made->setClock([this] { return clock; });
        return keep(made, QSize(width, 240));
    }

    // Phase and snippet are what the callers vary, because they decide the first button and the
    // output box. The rest is fixed: a normal exit with code 1, and the agent type and directory
    // taken from the session. Each call gets a new id, so two diagnostics for one session remain
    // distinct records.
    AgentLaunchDiagnostic diagnostic(const AgentSession &session, AgentLaunchPhase phase,
                                     std::optional<QString> snippet)
    {
        AgentLaunchDiagnostic d;
        d.id = QUuid::createUuid();
        d.sessionId = session.id;
        d.agentType = session.agentType;
        d.phase = phase;
        d.commandAttempted = QStringLiteral("claude --resume conv-1");
        d.workingDirectory = session.workingDirectory;
        d.termination.kind = ProcessTerminationKind::exited;
        d.termination.normalizedExitCode = 1;
        d.recentOutputSnippet = std::move(snippet);
        d.timestamp = clock;
        return d;
    }

    // The session ends with that diagnostic, as the terminal manager reports a failed launch.
    void failWith(const AgentSession &session, const AgentLaunchDiagnostic &d)
    {
        // The termination is passed both on its own and inside the diagnostic, and here the two
        // agree. Besides storing the diagnostic, the call marks the session as exited; tests that
        // want a running session with a diagnostic have to undo that part afterwards.
        sessions().handleAgentExit(session.id, d.termination, d);
        StateHarness::settle();
    }

    // Starts a real shell and returns only once its process id is known or the deadline has
    // passed. A caller that stops the session right away therefore ends a process that was
    // running, not a launch still under way.
    AgentSession runningShell()
    {
        const auto s = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("shell")),
                                                dir.filePath(QStringLiteral("work dir")));
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return terminals().processId(s->id).has_value(); }, kProgramDeadlineMs));
        return *s;
    }

    // Takes the age of the growth as seconds before the fixture's clock. With the clock at
    // 10:00:00, secondsAgo = 10 gives a since of 09:59:50, and 7200 gives 08:00:00.
    MemoryGrowth growth(const AgentSession &session, qint64 from, qint64 to, qint64 secondsAgo)
    {
        MemoryGrowth g;
        g.subject = {MemoryGrowth::Subject::Kind::agent, session.id};
        g.name = QStringLiteral("Claude Code");
        g.pid = 4711;
        g.fromMB = from;
        g.toMB = to;
        g.since = clock.addSecs(-secondsAgo);
        return g;
    }

    // Fixed and in UTC, so neither the time of the run nor the machine's time zone reaches a
    // timestamp or an elapsed text.
    QDateTime clock = QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
};

// ---- launch error ------------------------------------------------------------------------------------

struct LaunchCase {
    // Serves as the suffix of the test name as well as the printed value, so it may hold only
    // letters, digits and underscores and must be unique within its suite.
    const char *name;
    AgentLaunchPhase phase;
    // Has three meaningful states: no value, an empty string, and text. Only text is expected to
    // produce an output box.
    std::optional<QString> snippet;
    const char *retry;
    bool outputBox;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside
// LaunchCase. Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo(const LaunchCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter. The fixture already is a test class, and
// TestWithParam would bring in a second test base.
class AgentLaunchErrorBannerTest : public AgentPaneBannersTest, public ::testing::WithParamInterface<LaunchCase> {};

// The diagnostic is stored before the stack is built, so this covers a stack that finds the
// failure already there. The expected summary and termination texts come from the diagnostic's own
// functions, which ties the banner to them rather than to a wording repeated here.
TEST_P(AgentLaunchErrorBannerTest, ShowsWhatFailedAndTheRightFirstButton)
{
    const LaunchCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"));
    const AgentLaunchDiagnostic d = diagnostic(s, c.phase, c.snippet);
    failWith(s, d);
    AgentPaneBannerStack *banners = stack(s);
    // Fatal on purpose: each line below dereferences the banner.
    ASSERT_NE(banners->launchErrorBanner(), nullptr);
    AgentLaunchErrorBanner *banner = banners->launchErrorBanner();
    EXPECT_EQ(bannerLabelText(banner->summaryLabel()), d.summary(*registry));
    EXPECT_EQ(bannerLabelText(banner->terminationLabel()), terminationSummary(d.termination));
    EXPECT_EQ(banner->retryButton()->text(), QString::fromLatin1(c.retry));
    EXPECT_EQ(banner->startFreshButton()->text(), QStringLiteral("Start Fresh"));
    EXPECT_EQ(banner->copyButton()->text(), QStringLiteral("Copy Error"));
    // The box is missing both when there is no snippet and when the snippet is empty; its text may
    // be read only in the other case.
    EXPECT_EQ(banner->outputBox() != nullptr, c.outputBox);
    if (c.outputBox) {
        EXPECT_EQ(banner->outputBox()->text(), *c.snippet);
    }
    EXPECT_EQ(banner->dismissButton()->toolTip(), QStringLiteral("Dismiss"));
}

// Of the four phases only ended offers Resume; runtime, preflight and resume offer Retry. The last
// two cases differ in their snippet, no value against an empty string, and both expect no box.
INSTANTIATE_TEST_SUITE_P(
    Phases, AgentLaunchErrorBannerTest,
    ::testing::Values(LaunchCase{"endedOffersResume", AgentLaunchPhase::ended, QStringLiteral("Error: no conversation"),
                                 "Resume", true},
                      LaunchCase{"runtimeOffersRetry", AgentLaunchPhase::runtime, QStringLiteral("boom"), "Retry",
                                 true},
                      LaunchCase{"preflightWithoutOutput", AgentLaunchPhase::preflight, std::nullopt, "Retry", false},
                      LaunchCase{"resumeWithEmptyOutput", AgentLaunchPhase::resume, QString(), "Retry", false}),
    [](const ::testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

// Uses a real shell because the proof of a retry is a new process. The session is stopped first,
// so Retry takes the path for exited sessions: it starts the same session id again instead of
// putting another session in the pane.
TEST_F(AgentPaneBannersTest, RetryOnAnExitedSessionStartsItAndTheBannerGoesFirst)
{
    const AgentSession s = runningShell();
    sessions().stopAgentSession(s.id);
    ASSERT_TRUE(sessions().exitedAgentSessions().contains(s.id));
    failWith(s, diagnostic(s, AgentLaunchPhase::ended, QStringLiteral("bye")));
    AgentPaneBannerStack *banners = stack(s);
    ASSERT_NE(banners->launchErrorBanner(), nullptr);
    // Starts as false, so the test also fails if no terminal is created for this session.
    bool diagnosticGoneBeforeStart = false;
    // Order can be seen only from inside the signal. By the time the click has been handled the
    // diagnostic is gone either way, so the handler looks for it at the moment the terminal is
    // created.
    QObject::connect(&terminals(), &AgentTerminalManager::terminalCreated, banners, [&](const QUuid &id) {
        if (id == s.id)
            diagnosticGoneBeforeStart = !sessions().latestAgentLaunchDiagnostics().contains(s.id);
    });
    QTest::mouseClick(banners->launchErrorBanner()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(s.id).has_value(); }, kProgramDeadlineMs))
        << "started again";
    EXPECT_TRUE(diagnosticGoneBeforeStart);
    EXPECT_FALSE(sessions().exitedAgentSessions().contains(s.id));
    // The stack follows the session state after the event loop has run, so the banner pointer is
    // read only after settling.
    StateHarness::settle();
    EXPECT_EQ(banners->launchErrorBanner(), nullptr);
}

// The counterpart of the test above for a session that is not marked as exited. Here Retry
// replaces the session in the pane with a new one under a new id, and the saved conversation
// conv-1 moves over to it.
TEST_F(AgentPaneBannersTest, RetryOnARunningSessionRestartsIt)
{
    const AgentSession s = stored(QStringLiteral("claude"), std::nullopt, QStringLiteral("conv-1"));
    // Its transcript exists, so the conversation can be resumed.
    dir.write(QStringLiteral("claude-projects/-work/conv-1.jsonl"), "{}\n");
    // The result is read from the pane, so the session has to be in it before the restart swaps
    // it.
    showInView(s);
    failWith(s, diagnostic(s, AgentLaunchPhase::resume, std::nullopt));
    // The agent runs again (a fallback launch) while the diagnostic stays.
    QSet<QUuid> exited = sessions().exitedAgentSessions();
    // failWith() has marked the session as exited. Taking its id out of a copy and writing the set
    // back leaves the diagnostic in place, which gives a running session that still shows a launch
    // error.
    exited.remove(s.id);
    sessions().setExitedAgentSessions(exited);
    AgentPaneBannerStack *banners = stack(s);
    ASSERT_NE(banners->launchErrorBanner(), nullptr);
    QTest::mouseClick(banners->launchErrorBanner()->retryButton(), Qt::LeftButton);
    StateHarness::settle();
    const LayoutNode::PanelNode node = panelNode();
    const PanelContent::Agent *shown = node.content.asAgent();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->id, s.id) << "a restart puts the restarted session in the pane";
    ASSERT_TRUE(sessions().session(shown->id).has_value());
    EXPECT_EQ(sessions().session(shown->id)->sessionId, std::optional(QStringLiteral("conv-1")))
        << "keeping the conversation";
}

// Covers both paths of Start Fresh. An exited session keeps its id and loses its saved
// conversation; a running one is replaced in the pane by a session with another id that does not
// carry conv-2. This is where it parts from Retry, which keeps the conversation.
TEST_F(AgentPaneBannersTest, StartFreshDropsTheConversation)
{
    // Exited: the same session starts again without its saved conversation.
    const AgentSession s = stored(QStringLiteral("shell"), std::nullopt, QStringLiteral("conv-9"));
    // The exited mark set by this call is left alone, which is what selects the first path.
    failWith(s, diagnostic(s, AgentLaunchPhase::ended, std::nullopt));
    AgentPaneBannerStack *banners = stack(s);
    QTest::mouseClick(banners->launchErrorBanner()->startFreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return terminals().hasTerminal(s.id); }));
    EXPECT_FALSE(sessions().exitedAgentSessions().contains(s.id));
    EXPECT_FALSE(sessions().latestAgentLaunchDiagnostics().contains(s.id));
    EXPECT_EQ(sessions().session(s.id)->sessionId, std::nullopt);

    // Running: the pane gets a new session.
    const AgentSession other = stored(QStringLiteral("claude"), std::nullopt, QStringLiteral("conv-2"));
    showInView(other);
    failWith(other, diagnostic(other, AgentLaunchPhase::runtime, std::nullopt));
    QSet<QUuid> exited = sessions().exitedAgentSessions();
    // Removing the exited mark selects the second path, while the diagnostic keeps the banner and
    // its button available.
    exited.remove(other.id);
    sessions().setExitedAgentSessions(exited);
    AgentPaneBannerStack *second = stack(other);
    QTest::mouseClick(second->launchErrorBanner()->startFreshButton(), Qt::LeftButton);
    StateHarness::settle();
    const LayoutNode::PanelNode node = panelNode();
    const PanelContent::Agent *shown = node.content.asAgent();
    ASSERT_NE(shown, nullptr);
    // A changed id alone would also fit a plain restart, so the conversation id is checked as
    // well.
    EXPECT_NE(shown->id, other.id);
    EXPECT_NE(sessions().session(shown->id)->sessionId, std::optional(QStringLiteral("conv-2")))
        << "a new conversation";
}

TEST_F(AgentPaneBannersTest, CopyErrorPutsTheReportOnTheClipboardAndDismissRemovesTheBanner)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    const AgentLaunchDiagnostic d = diagnostic(s, AgentLaunchPhase::runtime, QStringLiteral("stack trace"));
    failWith(s, d);
    AgentPaneBannerStack *banners = stack(s);
    // Known text goes in first, so the comparison below cannot pass on something left on the
    // clipboard earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::mouseClick(banners->launchErrorBanner()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), d.reportText(*registry));
    EXPECT_TRUE(sessions().latestAgentLaunchDiagnostics().contains(s.id)) << "copying keeps the banner";

    QTest::mouseClick(banners->launchErrorBanner()->dismissButton(), Qt::LeftButton);
    StateHarness::settle();
    // Dismiss removes only the diagnostic. The exited mark stays, and with no banner left to show
    // the whole stack hides itself.
    EXPECT_FALSE(sessions().latestAgentLaunchDiagnostics().contains(s.id));
    EXPECT_EQ(banners->launchErrorBanner(), nullptr);
    EXPECT_TRUE(sessions().exitedAgentSessions().contains(s.id)) << "dismiss starts nothing";
    EXPECT_FALSE(banners->isVisible());
}

// ---- memory growth -----------------------------------------------------------------------------------

TEST_F(AgentPaneBannersTest, MemoryBannerReportsTheGrowthAndItsButtonsCallTheNotices)
{
    // The three notice callbacks are replaced by lambdas over local variables, so the test plays
    // the part of the memory watcher: it decides what notice exists and records what the buttons
    // ask for.
    const AgentSession s = stored(QStringLiteral("claude"));
    std::optional<MemoryGrowth> notice = growth(s, 512, 1536, 10);
    QList<MemoryGrowth> restarted;
    QList<MemoryGrowth> dismissed;
    // Answers for this session only, so a stack that asked with another id would get no banner.
    services->memory.notice = [&](const QUuid &id) { return id == s.id ? notice : std::nullopt; };
    services->memory.restart = [&](const MemoryGrowth &g) { restarted.append(g); };
    // Clearing the notice matters: the banner goes because the next query returns nothing.
    // Recording the click alone would leave it standing.
    services->memory.dismiss = [&](const MemoryGrowth &g) {
        dismissed.append(g);
        notice.reset();
    };
    AgentPaneBannerStack *banners = stack(s);
    MemoryGrowthBanner *banner = banners->memoryBanner();
    ASSERT_NE(banner, nullptr);
    // 1536 MB is shown as 1536 / 1024 = 1.5 GB, while the 512 MB in the detail text is below 1024
    // and keeps its unit.
    EXPECT_EQ(banner->summaryLabel()->text(), QStringLiteral("This agent uses 1.5 GB"));
    EXPECT_EQ(bannerLabelText(banner->detailLabel()), QStringLiteral("up from 512 MB 1 minute ago"))
        << "ten seconds count as a minute";
    EXPECT_EQ(banner->actionButton()->text(), QStringLiteral("Restart"));
    EXPECT_EQ(banner->actionButton()->toolTip(),
              QStringLiteral("Restarting the agent frees the memory and resumes the conversation."));
    EXPECT_EQ(banner->height(), 36);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_EQ(restarted.size(), 1);
    // Must be compared before the dismiss click, which resets notice. The restart callback leaves
    // the notice as it is, so the banner is still there for that click.
    EXPECT_EQ(restarted.first(), *notice);
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    ASSERT_EQ(dismissed.size(), 1);
    StateHarness::settle();
    EXPECT_EQ(banners->memoryBanner(), nullptr) << "a dismissed notice leaves";

    // An exited session shows none.
    notice = growth(s, 512, 1536, 10);
    // Assigning the local variable signals nothing to the stack, so it has to be told to ask
    // again.
    banners->refresh();
    EXPECT_NE(banners->memoryBanner(), nullptr);
    // The notice is still set at this point, so the banner can disappear only because the session
    // has exited.
    sessions().stopAgentSession(s.id);
    StateHarness::settle();
    EXPECT_EQ(banners->memoryBanner(), nullptr);
}

struct ElapsedCase {
    const char *name;
    qint64 seconds;
    const char *text;
};

void PrintTo(const ElapsedCase &c, std::ostream *os)
{
    *os << c.name;
}

// elapsedText() is a static function of a number, so these cases need no application state and use
// the plain parameter base.
class MemoryElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(MemoryElapsedTest, TheLargestWholeUnit)
{
    EXPECT_EQ(MemoryGrowthBanner::elapsedText(GetParam().seconds), QString::fromLatin1(GetParam().text));
}

// Units are cut off, not rounded, and anything under a minute, even a negative span, counts as
// one. 119 s gives 119 / 60 = 1 minute; 5 h 59 min stays at 5 hours; 266400 s is 3 days and 2
// hours and shows only the days. Exactly 3600 s already moves on to hours, in the singular.
INSTANTIATE_TEST_SUITE_P(Durations, MemoryElapsedTest,
                         ::testing::Values(ElapsedCase{"negativeIsAMinute", -30, "1 minute"},
                                           ElapsedCase{"tenSecondsIsAMinute", 10, "1 minute"},
                                           ElapsedCase{"justUnderTwoMinutes", 119, "1 minute"},
                                           ElapsedCase{"minutes", 59 * 60, "59 minutes"},
                                           ElapsedCase{"anHour", 3600, "1 hour"},
                                           ElapsedCase{"hours", 5 * 3600 + 59 * 60, "5 hours"},
                                           ElapsedCase{"days", 3 * 86400 + 7200, "3 days"}),
                         [](const ::testing::TestParamInfo<ElapsedCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(MemoryGrowthTexts, SizesAndHeadlines)
{
    EXPECT_EQ(MemoryGrowthBanner::formatMemoryMB(1023), QStringLiteral("1023 MB"));
    EXPECT_EQ(MemoryGrowthBanner::formatMemoryMB(1024), QStringLiteral("1.0 GB"));
    EXPECT_EQ(MemoryGrowthBanner::formatMemoryMB(2560), QStringLiteral("2.5 GB"));
    MemoryGrowth g;
    g.toMB = 800;
    g.name = QStringLiteral("api");
    g.subject.kind = MemoryGrowth::Subject::Kind::service;
    EXPECT_EQ(MemoryGrowthBanner::summaryText(g), QStringLiteral("api uses 800 MB"));
    // The name is still "api" here, so the headline for this kind ignores it and uses fixed
    // wording. A service is called by its name, and an agent is "This agent", as the banner test
    // above expects.
    g.subject.kind = MemoryGrowth::Subject::Kind::bramblet;
    EXPECT_EQ(MemoryGrowthBanner::summaryText(g), QStringLiteral("Bramblet uses 800 MB"));
}

// ---- performance warning -----------------------------------------------------------------------------

struct PressureCase {
    const char *name;
    AgentSessionHealthStatus status;
    bool recommendsFresh;
    const char *title;
    // Expected button texts from left to right. The order counts, because the test clicks the
    // first, second and last pill by position.
    QStringList pills;
};

void PrintTo(const PressureCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentPerformanceBannerTest : public AgentPaneBannersTest, public ::testing::WithParamInterface<PressureCase> {};

// The stack is built while there is no snapshot and shows no banner, so the banner that appears
// later proves that the stack follows changes of the panel state.
TEST_P(AgentPerformanceBannerTest, TitleAndPillsFollowTheSnapshot)
{
    const PressureCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneBannerStack *banners = stack(s);
    EXPECT_EQ(banners->performanceBanner(), nullptr);
    AgentSessionHealthSnapshot snapshot;
    snapshot.status = c.status;
    // The kind is what lets the banner appear; the status and the advice for a fresh session only
    // shape its contents.
    snapshot.indicatorKind = AgentSessionHealthIndicatorKind::banner;
    snapshot.recommendsFreshSession = c.recommendsFresh;
    snapshot.displayUpdatesPerSecond = 42;
    snapshot.rowsUpdatedPerSecond = 900;
    // The two sizes lie on either side of a half to pin the rounding: 1537.5 becomes 1538 and
    // 1537.4 becomes 1537.
    snapshot.appResidentMB = 1537.5;
    snapshot.processTreeRSSMB = 1537.4;
    terminals().panelState(s.id).setHealthSnapshot(snapshot);
    StateHarness::settle();
    AgentPerformanceWarningBanner *banner = banners->performanceBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleLabel()->text(), QString::fromLatin1(c.title));
    EXPECT_EQ(banner->metricsLabel()->text(),
              QStringLiteral("42 repaints/s | 900 rows/s | 1538 MB app RSS | 1537 MB tree RSS"));
    QStringList pills;
    for (QAbstractButton *b : banner->pills())
        pills << b->text();
    EXPECT_EQ(pills, c.pills);

    // The spy has to exist before the clicks. The order of the two clicks below gives the order of
    // the entries: Keep Running is entry 0 with 300 seconds, the close button entry 1 with 900.
    QSignalSpy snoozes(banners, &AgentPaneBannerStack::performanceWarningSnoozed);
    QTest::mouseClick(banner->pills().first(), Qt::LeftButton);
    EXPECT_EQ(processManagerOpened, 1);
    QTest::mouseClick(banner->pills().last(), Qt::LeftButton);
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    ASSERT_EQ(snoozes.size(), 2);
    EXPECT_EQ(snoozes.at(0).at(0).toDouble(), 300.0) << "Keep Running puts it off for five minutes";
    EXPECT_EQ(snoozes.at(1).at(0).toDouble(), 900.0) << "the close button for a quarter of an hour";
    // Start Fresh comes last because it takes this session out of the pane. It sits at index 1
    // only when a fresh session is recommended; with two pills that index is Keep Running.
    if (c.recommendsFresh) {
        QTest::mouseClick(banner->pills().at(1), Qt::LeftButton);
        StateHarness::settle();
        EXPECT_NE(panelNode().content.asAgent()->id, s.id) << "Start Fresh gives the pane a new session";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, AgentPerformanceBannerTest,
    ::testing::Values(PressureCase{"degradedKeepsTwoPills",
                                   AgentSessionHealthStatus::degraded,
                                   false,
                                   "Automatic mitigation is not enough",
                                   {QStringLiteral("Open Process Manager"), QStringLiteral("Keep Running")}},
                      PressureCase{"criticalOffersAFreshStart",
                                   AgentSessionHealthStatus::critical,
                                   true,
                                   "Session is still under heavy pressure",
                                   {QStringLiteral("Open Process Manager"), QStringLiteral("Start Fresh"),
                                    QStringLiteral("Keep Running")}}),
    [](const ::testing::TestParamInfo<PressureCase> &info) { return std::string(info.param.name); });

TEST(AgentPerformanceTexts, TitleIsEmptyBelowBannerLevel)
{
    AgentSessionHealthSnapshot snapshot;
    snapshot.indicatorKind = AgentSessionHealthIndicatorKind::chip;
    snapshot.recommendsFreshSession = true;
    // The title is empty although a fresh session is recommended, so the chip level outweighs that
    // flag.
    EXPECT_EQ(AgentPerformanceWarningBanner::title(snapshot), QString());
    EXPECT_EQ(AgentPerformanceWarningBanner::symbol(AgentSessionHealthStatus::critical),
              QStringLiteral("bolt.trianglebadge.exclamationmark.fill"));
    EXPECT_EQ(AgentPerformanceWarningBanner::symbol(AgentSessionHealthStatus::degraded),
              QStringLiteral("gauge.with.needle.fill"));
}

// Gives one session all three causes at once. The exited mark is first lifted, because an exited
// session hides the memory and performance banners, and later set again by a second failure while
// the notice and the snapshot stay as they were.
TEST_F(AgentPaneBannersTest, AllThreeStackInOrderAndAnExitedSessionKeepsOnlyTheLaunchError)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    failWith(s, diagnostic(s, AgentLaunchPhase::runtime, QStringLiteral("oops")));
    QSet<QUuid> exited = sessions().exitedAgentSessions();
    exited.remove(s.id);
    sessions().setExitedAgentSessions(exited);
    const MemoryGrowth notice = growth(s, 400, 2048, 7200);
    services->memory.notice = [&](const QUuid &) { return std::optional(notice); };
    AgentSessionHealthSnapshot snapshot;
    snapshot.status = AgentSessionHealthStatus::critical;
    snapshot.indicatorKind = AgentSessionHealthIndicatorKind::banner;
    terminals().panelState(s.id).setHealthSnapshot(snapshot);
    AgentPaneBannerStack *banners = stack(s);
    const QList<QWidget *> shown = banners->banners();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], banners->launchErrorBanner());
    EXPECT_EQ(shown[1], banners->memoryBanner());
    EXPECT_EQ(shown[2], banners->performanceBanner());
    EXPECT_LT(shown[0]->y(), shown[1]->y());
    EXPECT_LT(shown[1]->y(), shown[2]->y());
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row below
    // it. A banner at y 0 with height 36 has bottom 35; the next must start at 37 or lower, which
    // leaves at least row 36 for the line.
    EXPECT_GT(shown[1]->y(), shown[0]->geometry().bottom() + 1) << "a line follows each banner";

    // The agent ends again with a diagnostic: only the launch error stays.
    failWith(s, diagnostic(s, AgentLaunchPhase::ended, std::nullopt));
    ASSERT_TRUE(sessions().exitedAgentSessions().contains(s.id));
    ASSERT_NE(banners->launchErrorBanner(), nullptr);
    // Compares the whole list, so a leftover memory or performance banner would fail here even if
    // it were hidden behind the error.
    EXPECT_EQ(banners->banners(), QList<QWidget *>{banners->launchErrorBanner()});
}

// ---- covers ------------------------------------------------------------------------------------------

TEST_F(AgentPaneBannersTest, CoversFollowTheSessionAndOnlyTheFullOnesTakeClicks)
{
    const AgentSession s = stored(QStringLiteral("claude"), QStringLiteral("Planner"));
    auto *area = keep(new QWidget, QSize(600, 360));
    int resumed = 0;
    SessionPanelState &panel = terminals().panelState(s.id);
    // The last two arguments are callbacks: one supplies the name for the starting title, the
    // other runs when Resume is clicked. Here it only counts, so the click starts no session.
    auto *covers = new AgentTerminalCovers(
        area, theme, sessions(), &panel, s.id, [] { return QStringLiteral("Planner"); }, [&] { ++resumed; });
    EXPECT_FALSE(covers->startingOverlay()->isVisible());

    panel.setStarting(true);
    panel.setSettling(true);
    StateHarness::settle();
    EXPECT_TRUE(covers->startingOverlay()->isVisible());
    EXPECT_EQ(covers->startingOverlay()->title(), QStringLiteral("Starting Planner"));
    // Two pixels of slack absorb the integer rounding when a card is centred in the area.
    EXPECT_LE((covers->startingOverlay()->geometry().center() - area->rect().center()).manhattanLength(), 2)
        << "the card is centred";
    EXPECT_TRUE(covers->settlingOverlay()->isVisible());
    // QRect::right() is the last column inside the rectangle. In an area 600 wide the last column
    // is 599, so x = 600 - 11 = 589 leaves a margin of 10 pixels, matching the 10 at the top.
    EXPECT_EQ(covers->settlingOverlay()->geometry().topRight(), QPoint(area->width() - 11, 10));
    EXPECT_TRUE(covers->startingOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(covers->settlingOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt() passes over widgets that are transparent for the mouse, so null at the centre
    // means the visible card does not catch the click.
    EXPECT_EQ(area->childAt(area->rect().center()), nullptr) << "clicks reach the terminal through the card";

    sessions().stopAgentSession(s.id);
    StateHarness::settle();
    EXPECT_TRUE(covers->exitedOverlay()->isVisible());
    EXPECT_FALSE(covers->startingOverlay()->isVisible()) << "an exited session never shows the starting card";
    EXPECT_TRUE(covers->settlingOverlay()->isVisible()) << "settling still shows";
    EXPECT_EQ(covers->exitedOverlay()->geometry(), area->rect());

    // The session is still exited at this point, so the suspended cover has to show, and its
    // button has to work, on a session in both states.
    sessions().setSuspendedAgentSessionIds({s.id});
    StateHarness::settle();
    ASSERT_TRUE(covers->suspendedOverlay()->isVisible());
    QTest::mouseClick(covers->suspendedOverlay()->resumeButton(), Qt::LeftButton);
    EXPECT_EQ(resumed, 1);
}

// ---- snapshots ---------------------------------------------------------------------------------------

TEST_F(AgentPaneBannersTest, Snapshots)
{
    for (const BuiltInTheme name : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(name));
        const QString themeName = name == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        const AgentSession s = stored(QStringLiteral("claude"), QStringLiteral("Checkout fixer"));
        showInView(s);
        failWith(s,
                 diagnostic(s, AgentLaunchPhase::ended,
                            QStringLiteral("Error: No conversation found with session ID: conv-1\n"
                                           "    at resume (cli.js:1204:11)")));
        QSet<QUuid> exited = sessions().exitedAgentSessions();
        // Lifts the exited mark set by failWith(); otherwise only the launch error would be left
        // in the picture.
        exited.remove(s.id);
        sessions().setExitedAgentSessions(exited);
        const MemoryGrowth notice = growth(s, 512, 1536, 7300);
        // Captures the notice by value, since the callback stays in the services after this pass
        // of the loop has ended and its local variables are gone.
        services->memory.notice = [notice](const QUuid &) { return std::optional(notice); };
        AgentSessionHealthSnapshot snapshot;
        snapshot.status = AgentSessionHealthStatus::critical;
        snapshot.indicatorKind = AgentSessionHealthIndicatorKind::banner;
        snapshot.recommendsFreshSession = true;
        snapshot.displayUpdatesPerSecond = 58;
        snapshot.rowsUpdatedPerSecond = 2400;
        snapshot.appResidentMB = 812.6;
        snapshot.processTreeRSSMB = 1930.2;
        snapshot.runtimeSeconds = 1800;
        snapshot.mitigationActiveSeconds = 240;
        terminals().panelState(s.id).setHealthSnapshot(snapshot);
        AgentPaneBannerStack *banners = stack(s);
        // The height depends on the width, because texts may wrap. Asking the layout for the
        // height at 720 gives the stack room for all three banners instead of the fixed 240 from
        // stack().
        banners->resize(720, banners->layout()->totalHeightForWidth(720));
        StateHarness::settle();
        saveSnapshot(banners, QStringLiteral("AgentBanners-%1-all").arg(themeName));
        saveSnapshot(banners->launchErrorBanner(), QStringLiteral("AgentBanners-%1-launchError").arg(themeName));
        saveSnapshot(banners->memoryBanner(), QStringLiteral("AgentBanners-%1-memory").arg(themeName));
        saveSnapshot(banners->performanceBanner(), QStringLiteral("AgentBanners-%1-performance").arg(themeName));

        auto *area = keep(new QWidget, QSize(520, 260));
        // Makes the area paint its Window colour, set below to the theme's pane colour, so the
        // covers are pictured on the background they belong to.
        area->setAutoFillBackground(true);
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, theme.pane());
        area->setPalette(palette);
        SessionPanelState &panel = terminals().panelState(s.id);
        auto *covers = new AgentTerminalCovers(
            area, theme, sessions(), &panel, s.id, [] { return QStringLiteral("Claude Code"); }, [] {});
        panel.setStarting(true);
        panel.setSettling(true);
        StateHarness::settle();
        saveSnapshot(area, QStringLiteral("AgentCovers-%1-starting").arg(themeName));
        // Both flags are cleared before the session stops. Settling still shows on an exited
        // session, so it would otherwise appear in the next two pictures.
        panel.setStarting(false);
        panel.setSettling(false);
        sessions().stopAgentSession(s.id);
        StateHarness::settle();
        saveSnapshot(area, QStringLiteral("AgentCovers-%1-exited").arg(themeName));
        sessions().setSuspendedAgentSessionIds({s.id});
        StateHarness::settle();
        saveSnapshot(area, QStringLiteral("AgentCovers-%1-suspended").arg(themeName));
        EXPECT_TRUE(covers->suspendedOverlay()->isVisible());
        // Empties the fixture's widget list, so the next theme does not begin with the widgets of
        // this one.
        widgets.clear();
    }
}

} // namespace
} // namespace bramblet::test
