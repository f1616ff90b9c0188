// The manager with its output aggregation, id capture, render profiles and input tracking, driven
// by fake agents on real pseudo-terminals: what the session store and the view see.

#include "AgentTerminalTestSupport.h"
#include "model/Json.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class AgentTerminalJoin : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        // Prints a burst of filler around its conversation id, then echoes what it is given.
        installProgram(QStringLiteral("burst-agent"), R"SH(#!/bin/sh
i=0
while [ $i -lt 400 ]; do printf '\033[32mworking\033[0m line %s of the warm-up output\n' $i; i=$((i+1)); done
printf 'Conversation: 7f1c2d3e-aaaa-4bbb-8ccc-0123456789ab\n'
i=0
while [ $i -lt 400 ]; do printf 'more output %s\n' $i; i=$((i+1)); done
echo ready
while read line; do echo "got:$line"; done
)SH");
        writeHarness(QStringLiteral("burst"),
                     QStringLiteral(R"J({"id":"burst","name":"Burst","binary":"burst-agent",)J"
                                    R"J("session":{"capture":{"output":"Conversation: ([0-9a-f-]{36})"}}})J"));
    }

    // Launches a burst agent and waits for its whole first burst to reach the manager.
    QUuid launchBurst()
    {
        auto s = session(QStringLiteral("burst"));
        launch(s);
        EXPECT_TRUE(waitUntil([&] { return manager->recentOutput(s.id).contains("ready"); }, kProgramDeadlineMs));
        return s.id;
    }
};

TEST_F(AgentTerminalJoin, AnIdPrintedInABurstReachesTheStore)
{
    start();
    const QUuid id = launchBurst();
    ASSERT_TRUE(waitUntil([&] { return store->session(id)->sessionId.has_value(); }, kProgramDeadlineMs));
    EXPECT_EQ(*store->session(id)->sessionId, QStringLiteral("7f1c2d3e-aaaa-4bbb-8ccc-0123456789ab"));
    // Every byte was counted, though the newest output kept is bounded.
    EXPECT_GT(manager->outputBytes(id), 16384);
    EXPECT_LE(manager->recentOutput(id).size(), 16384);
    // A parked session's output never counts as streaming: no idle timer runs for it.
    EXPECT_EQ(manager->outputState(id), TerminalOutputActivityState::idle);
}

TEST_F(AgentTerminalJoin, VisibleOutputStreamsThenTurnsIdleAfterTheGracePeriod)
{
    start();
    QElapsedTimer clock;
    clock.start();
    QList<std::pair<QString, qint64>> reasons;
    manager->traceSink = [&](const QString &line) {
        if (line.startsWith(QLatin1String("renderProfileChanged")))
            reasons.append({line.section(QStringLiteral("reason="), 1).section(u' ', 0, 0), clock.elapsed()});
    };
    const QUuid id = launchBurst();
    QWidget *pane = shownContainer();
    manager->attachTerminal(id, pane, 0);
    ManagedTerminalView *view = manager->terminalView(id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return manager->outputState(id) == TerminalOutputActivityState::idle; }, kProgramDeadlineMs));
    EXPECT_EQ(view->displayRefreshInterval, AgentTerminalRenderProfile::interactiveDisplayRefreshInterval);

    reasons.clear();
    const qint64 before = manager->outputBytes(id);
    manager->sendText(id, QStringLiteral("hello\r"));
    ASSERT_TRUE(waitUntil([&] { return manager->outputState(id) == TerminalOutputActivityState::streaming; },
                          kProgramDeadlineMs));
    EXPECT_GT(manager->outputBytes(id), before);
    // A streaming pane repaints at the slower rate.
    EXPECT_EQ(view->displayRefreshInterval, AgentTerminalRenderProfile::defaultDisplayRefreshInterval);

    ASSERT_TRUE(
        waitUntil([&] { return manager->outputState(id) == TerminalOutputActivityState::idle; }, kProgramDeadlineMs));
    EXPECT_EQ(view->displayRefreshInterval, AgentTerminalRenderProfile::interactiveDisplayRefreshInterval);
    qint64 activeAt = -1;
    qint64 idleAt = -1;
    for (const auto &[reason, at] : reasons) {
        if (reason == QLatin1String("outputActive") && activeAt < 0)
            activeAt = at;
        if (reason == QLatin1String("outputIdle"))
            idleAt = at;
    }
    ASSERT_GE(activeAt, 0);
    ASSERT_GE(idleAt, 0);
    // The echo is one batch: idle comes 0.45 s after it (a coarse timer may be a little early).
    EXPECT_GE(idleAt - activeAt, 420);
}

struct TypedLine {
    const char *name;
    const char *typed;
    bool intent;
};

class TypedResume : public AgentTerminalJoin, public ::testing::WithParamInterface<TypedLine> {};

// Typing a resume command tells the store the conversation is about to change; other lines only
// end the session's resumed mark.
TEST_P(TypedResume, MarksTheSwitchIntentOnlyForAResumeCommand)
{
    const auto &c = GetParam();
    start();
    const QUuid id = launchBurst();
    ASSERT_TRUE(waitUntil([&] { return store->session(id)->sessionId.has_value(); }, kProgramDeadlineMs));
    manager->attachTerminal(id, shownContainer(), 0);
    ManagedTerminalView *view = manager->terminalView(id);
    ASSERT_NE(view, nullptr);
    QTest::keyClicks(view, QString::fromUtf8(c.typed));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return manager->recentOutput(id).contains(QByteArray("got:") + c.typed); },
                          kProgramDeadlineMs));
    EXPECT_EQ(store->isSwitchIntentActive(id, QDateTime::currentDateTimeUtc()), c.intent);
}

INSTANTIATE_TEST_SUITE_P(Lines, TypedResume,
                         ::testing::Values(TypedLine{"resume", "/resume", true},
                                           TypedLine{"resume_with_id", "/resume abc", true},
                                           TypedLine{"resumed_word", "/resumed", false},
                                           TypedLine{"plain_text", "fix the tests", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// With tracing on, the manager's placement and profile events land in the trace file, each with
// the session's state; a session not named by the trace leaves nothing.
TEST_F(AgentTerminalJoin, TraceFileFollowsTheTracedSessionOnly)
{
    const QString file = dir.filePath(QStringLiteral("trace/agent.log"));
    const QUuid traced = QUuid::createUuid();
    start([&](AgentTerminalManager::Options &options) {
        AgentTerminalTraceConfiguration trace;
        trace.isEnabled = true;
        trace.explicitSessionId = traced;
        trace.filePath = file;
        options.trace = trace;
    });
    auto s = session(QStringLiteral("shell"));
    s.id = traced;
    launch(s);
    const auto other = session(QStringLiteral("shell"));
    launch(other);
    QWidget *pane = shownContainer();
    manager->attachTerminal(traced, pane, 0);
    ASSERT_NE(manager->traceWriter(), nullptr);
    manager->traceWriter()->flush();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QString sid = QStringLiteral("sid=") + json::uuidText(traced).left(8);
    EXPECT_TRUE(text.contains(QRegularExpression(QRegularExpression::escape(sid) +
                                                 QStringLiteral(" visible=true .* event=attachCompleted container="))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("event=renderProfileChanged"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("sid=") + json::uuidText(other.id).left(8)));
}

} // namespace

namespace {

// An agent that prints why it fails and ends at once: the exit's diagnostic carries those words,
// though they left the terminal less than a flush interval before the end.
TEST_F(AgentTerminalJoin, TheLastWordsBeforeAnExitReachItsDiagnostic)
{
    installProgram(QStringLiteral("failing-agent"),
                   "#!/bin/sh\nprintf '\\033[31mfatal:\\033[0m model quota exhausted\\n'\nexit 4\n");
    writeHarness(QStringLiteral("failing"),
                 QStringLiteral(R"({"id":"failing","name":"Failing","binary":"failing-agent"})"));
    start();
    const auto s = session(QStringLiteral("failing"));
    launch(s);
    ASSERT_TRUE(waitUntil([&] { return store->exitedAgentSessions().contains(s.id); }, kProgramDeadlineMs));
    const auto diagnostic = store->latestAgentLaunchDiagnostics().value(s.id);
    EXPECT_EQ(diagnostic.recentOutputSnippet.value_or(QString()), QStringLiteral("fatal: model quota exhausted"));
    EXPECT_TRUE(diagnostic.hadOutput);
    EXPECT_GT(diagnostic.outputBytes, 0);
    EXPECT_FALSE(diagnostic.fallbackApplied);
}

} // namespace

namespace {

// "Keep running" on the performance banner reaches the pane: its snapshot carries the snooze.
TEST_F(AgentTerminalJoin, ASnoozedWarningIsPublishedToThePane)
{
    start();
    const auto s = session(QStringLiteral("shell"));
    launch(s);
    int changes = 0;
    QObject::connect(&manager->panelState(s.id), &SessionPanelState::changed, [&] { changes++; });
    const QDateTime before = QDateTime::currentDateTimeUtc();
    manager->snoozeHealthWarning(s.id, AgentTerminalRenderProfile::keepRunningWarningSnoozeInterval);
    const auto until = manager->panelState(s.id).healthSnapshot().warningSuppressedUntil;
    ASSERT_TRUE(until.has_value());
    EXPECT_GE(before.secsTo(*until), 299);
    EXPECT_EQ(manager->panelState(s.id).healthSnapshot().indicatorKind, AgentSessionHealthIndicatorKind::none);
    EXPECT_EQ(changes, 1);
    // A session without terminal has nothing to snooze.
    const QUuid unknown = QUuid::createUuid();
    manager->snoozeHealthWarning(unknown, 300);
    EXPECT_FALSE(manager->panelState(unknown).healthSnapshot().warningSuppressedUntil.has_value());
}

} // namespace
