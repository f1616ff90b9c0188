#include "agents/SessionStore.h"

#include "config/ConfigurationManager.h"
#include "config/ManualClock.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QThread>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;

namespace {

// Keeps a copy of the session as it was passed in, so a test can see which fields were already set
// when the terminal was asked for.
struct RecordingTerminals : AgentTerminalLifecycle {
    QList<AgentSession> created;
    QList<QUuid> destroyed;
    void createTerminal(const AgentSession &session) override { created.append(session); }
    void destroyTerminal(const QUuid &id) override { destroyed.append(id); }
};

struct Event {
    QString name;
    QMap<QString, QString> payload;
};

// A store on a real configuration manager in a temporary profile, with shipped harnesses claude,
// codex and a plain shell, one user harness, and time moved by hand.
class SessionStoreTest : public testing::Test {
protected:
    SessionStoreTest()
    {
        dir.write(QStringLiteral("shipped/claude.json"), R"({"id":"claude","name":"Claude Code","binary":"claude"})");
        dir.write(QStringLiteral("shipped/codex.json"), R"({"id":"codex","name":"Codex","binary":"codex"})");
        dir.write(QStringLiteral("shipped/shell.json"), R"({"id":"shell","name":"Shell","binary":""})");
        dir.write(QStringLiteral("user/mine.json"), R"({"id":"mine","name":"Mine","binary":"mine"})");
        // Reads the harness files, so the four writes above have to come first.
        registry.load();
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        options.userDefaults = &defaults;
        // The same clock drives the manager's timers and the store's now(), so one advance moves
        // both.
        options.timers = clock;
        options.commitSink = [](const QString &) {};
        config = std::make_unique<ConfigurationManager>(options);
        SessionStore::Options storeOptions;
        storeOptions.config = config.get();
        storeOptions.terminals = &terminals;
        storeOptions.registry = &registry;
        storeOptions.now = [this] { return clock->now(); };
        storeOptions.track = [this](const QString &name, const QMap<QString, QString> &payload) {
            events.append({name, payload});
        };
        storeOptions.breadcrumb = [this](CrashBreadcrumbCategory category, const QString &message,
                                         const QMap<QString, QString> &) {
            breadcrumbs.append(enumText(category) + QStringLiteral(": ") + message);
        };
        store = std::make_unique<SessionStore>(storeOptions);
    }

    // Inserts with the second argument false, so the session is not saved at this point. A test
    // that needs it saved, or changes fields of the returned copy, inserts it again without that
    // argument.
    AgentSession add(const char *type, std::optional<QString> sessionId = std::nullopt)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(QString::fromLatin1(type));
        s.workingDirectory = QStringLiteral("/work/app");
        s.sessionId = std::move(sessionId);
        s.createdAt = clock->now();
        store->insertAgentSession(s, false);
        return s;
    }
    // An unknown id gives a default session, so a field that reads empty here does not prove that
    // the session was saved.
    AgentSession saved(const QUuid &id) const { return config->transientState().agentSessions.value(id); }

    // The order matters: registry and defaults take their paths from dir, and the store holds bare
    // pointers to the manager, the registry and the terminals. Being last, the store is destroyed
    // first.
    TempDir dir;
    HarnessRegistry registry{{dir.filePath(QStringLiteral("shipped")), dir.filePath(QStringLiteral("user"))}};
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::unique_ptr<ConfigurationManager> config;
    RecordingTerminals terminals;
    QList<Event> events;
    QStringList breadcrumbs;
    std::unique_ptr<SessionStore> store;
};

TEST_F(SessionStoreTest, RunStateFollowsTheLifecycle)
{
    const auto claude = add("claude", QStringLiteral("c1"));
    EXPECT_EQ(store->runState(claude.id), AgentRunState::paused); // restored, not launched
    store->startAgentSessionTerminal(claude.id, AgentStartOrigin::restore);
    ASSERT_EQ(terminals.created.size(), 1);
    // The flag is set before the terminal is created, not after it has come up.
    EXPECT_TRUE(terminals.created[0].wasRunning);
    EXPECT_TRUE(saved(claude.id).wasRunning);
    store->markAgentRunning(claude.id);
    EXPECT_EQ(store->runState(claude.id), AgentRunState::resumed);
    store->markAgentIdle(claude.id);
    EXPECT_EQ(store->runState(claude.id), AgentRunState::waiting);
    // Suspending takes the terminal away but leaves wasRunning set, so the session reads as
    // paused. Stopping clears the flag, which is the difference between the two in the saved
    // state.
    store->suspendIdleAgentSession(claude.id);
    EXPECT_EQ(store->runState(claude.id), AgentRunState::paused);
    EXPECT_TRUE(saved(claude.id).wasRunning);
    store->stopAgentSession(claude.id);
    EXPECT_EQ(store->runState(claude.id), AgentRunState::stopped);
    EXPECT_FALSE(saved(claude.id).wasRunning);
    EXPECT_FALSE(store->agentIdleSessionIds().contains(claude.id));
    // The id is there twice, once from suspending and once from stopping; stopping does not check
    // whether the terminal is already gone.
    EXPECT_EQ(terminals.destroyed, (QList<QUuid>{claude.id, claude.id}));
    store->suspendIdleAgentSession(claude.id); // exited: nothing
    EXPECT_EQ(terminals.destroyed.size(), 2);
    EXPECT_EQ(breadcrumbs,
              (QStringList{QStringLiteral("agent: Started agent session"),
                           QStringLiteral("agent: Suspended idle agent session"),
                           QStringLiteral("agent: Stopped agent session")}));
    // Start and stop send an event each; suspending leaves only a breadcrumb.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].payload.value(QStringLiteral("origin")), QStringLiteral("restore"));
    EXPECT_EQ(events[0].payload.value(QStringLiteral("harness_kind")), QStringLiteral("claude"));
}

struct BucketCase {
    const char *name;
    qint64 ms;
    const char *bucket;
};

class RunDurationBucketTest : public SessionStoreTest, public testing::WithParamInterface<BucketCase> {};

TEST_P(RunDurationBucketTest, StopReportsTheBucketOnce)
{
    const auto codex = add("codex");
    // Starts the run whose length is measured. The first stop uses that start up, so the second
    // still sends its event but without a duration.
    store->markAgentRunning(codex.id);
    clock->advance(std::chrono::milliseconds(GetParam().ms));
    store->stopAgentSession(codex.id);
    store->stopAgentSession(codex.id);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("agent_session_stopped"));
    EXPECT_EQ(events[0].payload.value(QStringLiteral("run_duration_bucket")), QLatin1String(GetParam().bucket));
    EXPECT_FALSE(events[1].payload.contains(QStringLiteral("run_duration_bucket")));
}

// Each bucket includes its lower edge: 59,900 ms is under a minute, while exactly 60,000 ms is
// already "1_5m" and 300,000 ms is "5_15m".
const BucketCase kBuckets[] = {
    {"justUnderAMinute", 59900, "under_1m"}, {"oneMinute", 60000, "1_5m"},     {"fiveMinutes", 300000, "5_15m"},
    {"fifteenMinutes", 900000, "15_60m"},    {"oneHour", 3600000, "over_60m"},
};

INSTANTIATE_TEST_SUITE_P(Durations, RunDurationBucketTest, testing::ValuesIn(kBuckets), bramblet::test::caseName);

TEST_F(SessionStoreTest, StopOfUnknownSessionSaysNothingButCloseRunsInFull)
{
    const QUuid unknown = QUuid::createUuid();
    store->stopAgentSession(unknown);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(breadcrumbs.isEmpty());
    // Closing does not need to know the session: the terminal is still told to go and an event is
    // sent, with the kind "custom" because there is no harness to look up.
    store->closeAgentSession(unknown);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, QStringLiteral("agent_session_closed"));
    EXPECT_EQ(events[0].payload.value(QStringLiteral("harness_kind")), QStringLiteral("custom"));
    EXPECT_EQ(terminals.destroyed, QList<QUuid>{unknown});
}

TEST_F(SessionStoreTest, CloseRemovesTheSessionFromTheSavedStateAtOnce)
{
    const auto codex = add("codex");
    store->insertAgentSession(codex); // saved
    // A changed copy has to be handed back with setTransientState(). It is read after the saving
    // insert, so that writing it back does not lose the session.
    TransientState state = config->transientState();
    state.panelZoomLevels.insert(codex.id, 1.5);
    config->setTransientState(state);
    store->setUnreadAgentSessionIds({codex.id});
    store->setAgentLastWorkedAt({{codex.id, clock->now()}});
    // Makes sure the entries are there first; without this the checks after closing could pass on
    // data that was never saved.
    ASSERT_TRUE(config->transientState().unreadAgentSessionIds.contains(codex.id));
    ASSERT_TRUE(config->transientState().agentSessions.contains(codex.id));

    store->closeAgentSession(codex.id);
    EXPECT_FALSE(store->agentSessions().contains(codex.id));
    // Read without advancing the clock, so the removal must not wait for a timer.
    const TransientState after = config->transientState();
    EXPECT_FALSE(after.agentSessions.contains(codex.id));
    EXPECT_FALSE(after.panelZoomLevels.contains(codex.id));
    EXPECT_FALSE(after.unreadAgentSessionIds.contains(codex.id));
    EXPECT_FALSE(after.agentLastWorkedAt.contains(codex.id));
}

TEST_F(SessionStoreTest, RenameStoresNamesUntrimmedAndEmptyAsNone)
{
    const auto s = add("codex");
    // Starts after the insert, so only lines from the rename are captured.
    LogCapture capture;
    store->renameAgentSession(s.id, QString());
    EXPECT_FALSE(saved(s.id).name);
    // value(0) gives an empty string when no line matches, so a missing log line fails the check
    // instead of reading past the end of the list.
    EXPECT_TRUE(capture.lines()
                    .filter(QStringLiteral("renameAgentSession save:"))
                    .value(0)
                    .endsWith(QStringLiteral(" name=nil")));
    // A lone space is a name of its own; only the empty string clears it.
    store->renameAgentSession(s.id, QStringLiteral(" "));
    EXPECT_EQ(saved(s.id).name, QStringLiteral(" "));
}

TEST_F(SessionStoreTest, IdleMarksOnlyClaudeAndCallsBackOnceAfterActivity)
{
    const auto codex = add("codex");
    const auto claude = add("claude");
    const auto quiet = add("claude");
    QList<QUuid> called;
    store->onAgentBecameIdle = [&](const QUuid &id) { called.append(id); };
    store->markAgentIdle(codex.id);
    EXPECT_TRUE(store->agentIdleSessionIds().isEmpty());
    // Arms the callback. The first idle mark uses that up and the second stays silent; the quiet
    // session had no activity, so it is marked idle and unseen without a callback.
    store->noteActivity(claude.id);
    store->markAgentIdle(claude.id);
    store->markAgentIdle(claude.id);
    store->markAgentIdle(quiet.id);
    EXPECT_EQ(called, QList<QUuid>{claude.id});
    EXPECT_TRUE(store->agentIdleUnseenSessionIds().contains(quiet.id));
    EXPECT_EQ(store->agentIdleSince().value(claude.id), clock->now());
}

// Output reaches the store in batches, a fifth of a second late: what was printed before the
// newest idle report leaves the agent waiting, what was printed after it ends the wait.
TEST_F(SessionStoreTest, OutputPrintedBeforeTheIdleReportLeavesTheAgentWaiting)
{
    const auto claude = add("claude");
    store->noteActivity(claude.id);
    // Output is stamped with the real steady clock, which the manual clock does not move. That is
    // why this test sleeps: the pauses keep two stamps from falling on the same millisecond.
    const qint64 printedBefore = SessionStore::steadyClockMs();
    QThread::msleep(5);
    store->markAgentIdle(claude.id);
    store->clearAgentIdle(claude.id, printedBefore);
    EXPECT_TRUE(store->agentIdleSessionIds().contains(claude.id)) << "output from before the report";
    QThread::msleep(5);
    const qint64 printedBetween = SessionStore::steadyClockMs();
    QThread::msleep(5);
    store->markAgentIdle(claude.id); // reported again while still waiting: the newer report counts
    // This stamp is later than the first report and earlier than the second. Had the store kept
    // the first report's time, the wait would end here.
    store->clearAgentIdle(claude.id, printedBetween);
    EXPECT_TRUE(store->agentIdleSessionIds().contains(claude.id)) << "output from before the second report";
    QThread::msleep(5);
    store->clearAgentIdle(claude.id, SessionStore::steadyClockMs());
    EXPECT_FALSE(store->agentIdleSessionIds().contains(claude.id)) << "output after the report";
    store->markAgentIdle(claude.id);
    store->clearAgentIdle(claude.id); // no time given: the wait ends
    EXPECT_FALSE(store->agentIdleSessionIds().contains(claude.id));
}

TEST_F(SessionStoreTest, WorkIsNotedAtMostEveryThirtySecondsAndNotRightAfterLaunch)
{
    const auto codex = add("codex");
    const auto claude = add("claude");
    clock->advance(10s);
    // Ten seconds after the session was added is too soon, so nothing is noted.
    store->noteAgentWorked(codex.id);
    EXPECT_TRUE(store->agentLastWorkedAt().isEmpty());
    clock->advance(10s); // 20 s after launch
    store->noteAgentWorked(codex.id);
    // Ignored, though the same time has passed as for codex: the map checked below holds codex
    // alone.
    store->noteAgentWorked(claude.id);
    const QDateTime first = clock->now();
    EXPECT_EQ(store->agentLastWorkedAt(), (QMap<QUuid, QDateTime>{{codex.id, first}}));
    EXPECT_EQ(config->transientState().agentLastWorkedAt.value(codex.id), first);
    clock->advance(20s);
    store->noteAgentWorked(codex.id);
    // Twenty seconds after the noted time the old value stays; ten seconds later the gap is thirty
    // and the time moves on.
    EXPECT_EQ(store->agentLastWorkedAt().value(codex.id), first);
    clock->advance(10s);
    store->noteAgentWorked(codex.id);
    EXPECT_EQ(store->agentLastWorkedAt().value(codex.id), clock->now());
}

TEST_F(SessionStoreTest, StartFreshKeepsAnEarlierPromptAndForgetsTheConversation)
{
    auto s = add("claude", QStringLiteral("c1"));
    s.initialPrompt = QStringLiteral("fix it");
    s.hasStarted = true;
    store->insertAgentSession(s);
    // No new prompt is passed, so the earlier one is kept for the new conversation, while the
    // conversation id and the started flag are cleared.
    store->startFreshAgentSession(s.id, std::nullopt, AgentStartOrigin::user);
    EXPECT_EQ(saved(s.id).initialPrompt, QStringLiteral("fix it"));
    EXPECT_FALSE(saved(s.id).sessionId);
    EXPECT_FALSE(saved(s.id).hasStarted);
    store->markHasStarted(s.id);
    // Once the start is confirmed the prompt is dropped, so it lasts only until the fresh
    // conversation has begun.
    EXPECT_FALSE(saved(s.id).initialPrompt);
    EXPECT_TRUE(saved(s.id).hasStarted);
}

TEST_F(SessionStoreTest, CLITitleOnlyForTheCurrentConversation)
{
    auto s = add("claude", QStringLiteral("c1"));
    s.name = QStringLiteral("Mine");
    store->insertAgentSession(s);
    // The session holds "c1", so a title for "c2" belongs to another conversation and is ignored.
    store->updateAgentCLITitle(s.id, QStringLiteral("c2"), QStringLiteral("Other"), false);
    EXPECT_FALSE(store->session(s.id)->cliTitle);
    store->updateAgentCLITitle(s.id, QStringLiteral("c1"), QStringLiteral("Title"), false);
    EXPECT_EQ(saved(s.id).cliTitle, (AgentSession::CLITitle{QStringLiteral("c1"), QStringLiteral("Title")}));
    EXPECT_EQ(saved(s.id).name, QStringLiteral("Mine"));
    // The last argument decides about a name the user gave: false keeps it beside the title, true
    // clears it, even though the title itself is unchanged.
    store->updateAgentCLITitle(s.id, QStringLiteral("c1"), QStringLiteral("Title"), true);
    EXPECT_FALSE(saved(s.id).name);
}

TEST_F(SessionStoreTest, ShellDirectoryIsKeptWithTheHomeAbbreviated)
{
    const auto s = add("shell");
    store->updateShellDirectory(s.id, QDir::homePath() + QStringLiteral("/src"));
    EXPECT_EQ(saved(s.id).shellDirectory, QStringLiteral("~/src"));
}

TEST_F(SessionStoreTest, AgentFolderIsRecordedOnlyInAnotherCheckout)
{
    const QString repo = QDir::homePath() + QStringLiteral("/folder-repo");
    // Clears what a broken-off run may have left behind, since git will not add a worktree in a
    // folder that has files in it. Both folders are in the home folder, as the tilde forms below
    // need.
    QDir(repo).removeRecursively();
    QDir(repo + QStringLiteral("-wt")).removeRecursively();
    QDir().mkpath(repo + QStringLiteral("/sub"));
    const auto git = [&](const QStringList &args) {
        return test::runProgram(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repo} + args).exitCode;
    };
    ASSERT_EQ(git({QStringLiteral("init"), QStringLiteral("-q")}), 0);
    // The worktree needs a commit to check out. The identity is given on the command line because
    // the machine running the test may have none set, and git would then refuse to commit.
    ASSERT_EQ(git({QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                   QStringLiteral("user.email=t@t"), QStringLiteral("commit"), QStringLiteral("-q"),
                   QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("x")}),
              0);
    ASSERT_EQ(
        git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), repo + QStringLiteral("-wt")}),
        0);

    AgentSession s = add("claude");
    s.workingDirectory = repo;
    store->insertAgentSession(s);
    // A subfolder of the same checkout does not count as a move, and neither does the checkout
    // itself when written with the tilde.
    store->updateAgentFolder(s.id, repo + QStringLiteral("/sub"));
    EXPECT_FALSE(saved(s.id).movedDirectory);
    store->updateAgentFolder(s.id, QStringLiteral("~/folder-repo"));
    EXPECT_FALSE(saved(s.id).movedDirectory);
    store->updateAgentFolder(s.id, repo + QStringLiteral("-wt"));
    // The worktree shares the repository but is a checkout of its own, so it is recorded, with the
    // home folder shortened.
    EXPECT_EQ(saved(s.id).movedDirectory, QStringLiteral("~/folder-repo-wt"));
    // Coming back to the session's own checkout clears the record.
    store->updateAgentFolder(s.id, repo);
    EXPECT_FALSE(saved(s.id).movedDirectory);
    QDir(repo).removeRecursively();
    QDir(repo + QStringLiteral("-wt")).removeRecursively();
}

TEST_F(SessionStoreTest, DetachLeavesOtherServicesAlone)
{
    const QUuid service = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    auto a = add("codex");
    auto b = add("codex");
    a.projectId = service;
    b.projectId = other;
    store->insertAgentSession(a);
    store->insertAgentSession(b);
    store->detachAgentSessions(service);
    EXPECT_FALSE(saved(a.id).projectId);
    EXPECT_EQ(saved(b.id).projectId, other);
}

TEST_F(SessionStoreTest, RunningCountLeavesOutShellsButCountsUnknownPrograms)
{
    const auto claude = add("claude");
    const auto shell = add("shell");
    const auto unknown = add("someday");
    const auto mine = add("mine");
    const auto stopped = add("codex");
    for (const auto &s : {claude, shell, unknown, mine, stopped})
        store->markAgentRunning(s.id);
    store->stopAgentSession(stopped.id);
    // Claude, the unknown program and the user's own harness make three; the shell is left out and
    // codex was stopped. The last two of the three share the kind "custom", so the set below has
    // two entries.
    EXPECT_EQ(store->runningAgentCount(), 3);
    EXPECT_EQ(store->runningAgentKinds(), (QSet<QString>{QStringLiteral("claude"), QStringLiteral("custom")}));
}

// Conversation ids

struct SessionIdCase {
    const char *name;
    bool holdsOther;  // the session already has "c-old"
    bool ownedByPeer; // another session holds "c-new"
    bool intent;
    SessionIdSource source;
    bool accepted;
    const char *logged; // the deciding log line contains this
};

class SessionIdDecisionTest : public SessionStoreTest, public testing::WithParamInterface<SessionIdCase> {};

TEST_P(SessionIdDecisionTest, DecidesByTrustOwnerAndIntent)
{
    const auto &c = GetParam();
    const auto s = add("claude", c.holdsOther ? std::optional(QStringLiteral("c-old")) : std::nullopt);
    // The peer runs another kind of agent, so an id has one owner across the whole store and not
    // per harness.
    const auto peer = add("codex", c.ownedByPeer ? std::optional(QStringLiteral("c-new")) : std::nullopt);
    if (c.intent)
        store->markAgentSessionSwitchIntent(s.id);
    // Capturing starts once the sessions are set up, so the text looked for comes from the
    // decision itself.
    LogCapture capture;
    EXPECT_EQ(store->updateAgentSessionId(s.id, QStringLiteral("c-new"), c.source), c.accepted);
    EXPECT_TRUE(capture.lines().join(u'\n').contains(QLatin1String(c.logged)))
        << capture.lines().join(u'\n').toStdString();
    const std::optional<QString> expected = c.accepted ? std::optional(QStringLiteral("c-new"))
        : c.holdsOther                                 ? std::optional(QStringLiteral("c-old"))
                                                       : std::nullopt;
    EXPECT_EQ(store->session(s.id)->sessionId, expected);
    // On a refusal the saved copy is not compared, as add() did not save the session.
    if (c.accepted) {
        EXPECT_EQ(saved(s.id).sessionId, expected);
    }
    // A trusted source takes the id from its old owner; an untrusted one leaves it there.
    if (c.ownedByPeer) {
        EXPECT_EQ(store->session(peer.id)->sessionId.has_value(), !c.accepted);
    }
}

// The first report to a session without an id is accepted if no one owns that id. Hook reports and
// terminal output may also replace an id already held, and a hook report takes one from its owner.
// Detected and HTTP reports replace an id only after a switch intent, and watcherPreferred not
// even then. Ownership outweighs intent: in the last row both are set and the untrusted report is
// rejected.
const SessionIdCase kSessionIdCases[] = {
    {"firstFromWatcher", false, false, false, SessionIdSource::watcherPreferred, true,
     "reason=first_capture_watcher_preferred"},
    {"firstFromHookEvictsOwner", false, true, false, SessionIdSource::hookReport, true,
     "reason=first_capture_hook_report"},
    {"firstFromWatcherOwnedIsRejected", false, true, false, SessionIdSource::watcherDetected, false, "REJECTED"},
    {"trustedRemap", true, false, false, SessionIdSource::terminalOutput, true, "reason=trusted_remap_terminal_output"},
    {"trustedRemapEvicts", true, true, false, SessionIdSource::hookReport, true, "EVICTED stale owner"},
    {"preferredIgnoredEvenWithIntent", true, false, true, SessionIdSource::watcherPreferred, false,
     "reason=unsolicited"},
    {"detectedWithIntent", true, false, true, SessionIdSource::watcherDetected, true, "reason=intent_allowed"},
    {"httpWithIntent", true, false, true, SessionIdSource::httpApi, true, "reason=intent_allowed"},
    {"detectedWithoutIntent", true, false, false, SessionIdSource::watcherDetected, false, "reason=unsolicited"},
    {"untrustedOwnedWithIntent", true, true, true, SessionIdSource::mcpReport, false, "REJECTED"},
};

INSTANTIATE_TEST_SUITE_P(Sources, SessionIdDecisionTest, testing::ValuesIn(kSessionIdCases), bramblet::test::caseName);

TEST_F(SessionStoreTest, SwitchIntentAllowsOneChangeForTenSeconds)
{
    const auto s = add("claude", QStringLiteral("c1"));
    EXPECT_FALSE(store->isAwaitingSessionId(s.id));
    store->markAgentSessionSwitchIntent(s.id);
    EXPECT_TRUE(store->isAwaitingSessionId(s.id));
    // Reporting the id it holds uses nothing.
    EXPECT_TRUE(store->updateAgentSessionId(s.id, QStringLiteral("c1"), SessionIdSource::watcherDetected));
    // This change uses the intent up, so "c3" is refused although no time has passed.
    EXPECT_TRUE(store->updateAgentSessionId(s.id, QStringLiteral("c2"), SessionIdSource::watcherDetected));
    EXPECT_FALSE(store->updateAgentSessionId(s.id, QStringLiteral("c3"), SessionIdSource::watcherDetected));

    store->markAgentSessionSwitchIntent(s.id);
    // Half a second beyond the ten seconds an intent lasts.
    clock->advance(10500ms);
    EXPECT_FALSE(store->updateAgentSessionId(s.id, QStringLiteral("c4"), SessionIdSource::watcherDetected));
    // Asks about a moment half a second after the intent was marked, when it was still valid by
    // time. The answer can be false only because the refused report above removed it.
    EXPECT_FALSE(store->isSwitchIntentActive(s.id, clock->now() - 10s)); // the expired intent is gone
    EXPECT_FALSE(store->isAwaitingSessionId(s.id));
}

TEST_F(SessionStoreTest, ReportForUnknownSessionNamesTheCount)
{
    add("claude");
    // Only the one added session is in the store, hence count=1 in the log line.
    LogCapture capture;
    EXPECT_FALSE(store->updateAgentSessionId(QUuid::createUuid(), QStringLiteral("c"), SessionIdSource::hookReport));
    EXPECT_TRUE(capture.lines().last().endsWith(QStringLiteral("not found in agentSessions (count=1)")));
    EXPECT_FALSE(store->isAwaitingSessionId(QUuid::createUuid()));
}

// Exits and diagnostics

TEST_F(SessionStoreTest, ExitMarksStoppedAndForClaudeIdle)
{
    const auto claude = add("claude");
    const auto codex = add("codex");
    store->markAgentRunning(claude.id);
    store->markAgentRunning(codex.id);
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = codex.id;
    store->handleAgentExit(claude.id, ProcessTermination::fromWaitStatus(0), std::nullopt);
    // In a wait status the low bits hold the signal, so 9 means ended by signal 9, while 0 is a
    // normal exit with code 0.
    store->handleAgentExit(codex.id, ProcessTermination::fromWaitStatus(9), diagnostic);
    EXPECT_EQ(store->runState(claude.id), AgentRunState::stopped);
    EXPECT_TRUE(store->agentIdleSessionIds().contains(claude.id));
    EXPECT_TRUE(store->agentIdleUnseenSessionIds().contains(claude.id));
    EXPECT_FALSE(store->agentIdleSessionIds().contains(codex.id));
    EXPECT_EQ(store->latestAgentLaunchDiagnostics().value(codex.id), diagnostic);
    // An exit without a diagnostic removes the one kept from the previous exit, so an old failure
    // does not stay on show.
    store->handleAgentExit(codex.id, ProcessTermination::fromWaitStatus(0), std::nullopt);
    EXPECT_FALSE(store->latestAgentLaunchDiagnostics().contains(codex.id));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].payload.value(QStringLiteral("exit_code_kind")), QStringLiteral("zero"));
    EXPECT_EQ(events[1].payload.value(QStringLiteral("exit_code_kind")), QStringLiteral("signal"));
    EXPECT_TRUE(events[1].payload.contains(QStringLiteral("run_duration_bucket")));
    // The first exit ended the measured run, so this one has no length to report.
    EXPECT_FALSE(events[2].payload.contains(QStringLiteral("run_duration_bucket")));

    events.clear();
    // An exit for a session the store does not hold sends no event.
    store->handleAgentExit(QUuid::createUuid(), ProcessTermination::fromWaitStatus(0), std::nullopt);
    EXPECT_TRUE(events.isEmpty());
}

struct ExitKindCase {
    const char *name;
    ProcessTermination termination;
    const char *kind;
};

class ExitKindTest : public SessionStoreTest, public testing::WithParamInterface<ExitKindCase> {};

TEST_P(ExitKindTest, NamesHowTheProcessEnded)
{
    const auto s = add("codex");
    store->handleAgentExit(s.id, GetParam().termination, std::nullopt);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].payload.value(QStringLiteral("exit_code_kind")), QLatin1String(GetParam().kind));
}

// The values are the raw wait status, the exit code, the signal and how the process ended; 768 is
// 3 times 256, so code 3. How it ended outweighs the code: with code 0 and signal 15 the answer is
// "signal". A normal exit whose code is not known counts as "nonzero", not as success.
const ExitKindCase kExitKinds[] = {
    {"zero", {0, 0, std::nullopt, ProcessTerminationKind::exited}, "zero"},
    {"three", {768, 3, std::nullopt, ProcessTerminationKind::exited}, "nonzero"},
    {"exitedWithoutCode", {std::nullopt, std::nullopt, std::nullopt, ProcessTerminationKind::exited}, "nonzero"},
    {"signaledWithCode", {15, 0, 15, ProcessTerminationKind::signaled}, "signal"},
    {"unknown", {}, "unknown"},
};

INSTANTIATE_TEST_SUITE_P(Terminations, ExitKindTest, testing::ValuesIn(kExitKinds), bramblet::test::caseName);

struct SummaryCase {
    const char *name;
    AgentLaunchPhase phase;
    bool fallback;
    ProcessTermination termination;
    const char *summary;
};

class DiagnosticSummaryTest : public SessionStoreTest, public testing::WithParamInterface<SummaryCase> {};

TEST_P(DiagnosticSummaryTest, BannerLine)
{
    AgentLaunchDiagnostic d;
    d.agentType = AgentType::codex();
    d.phase = GetParam().phase;
    d.fallbackApplied = GetParam().fallback;
    d.termination = GetParam().termination;
    EXPECT_EQ(d.summary(registry), QString::fromUtf8(GetParam().summary));
}

// The phase picks the sentence, and a fallback changes the one for resume. For an ended agent,
// signal 9 means killed, and so does exit code 137, which is 128 plus 9 as a shell reports it;
// 35072 is 137 times 256. Signal 15 with code 143 reads as an ordinary stop.
const SummaryCase kSummaries[] = {
    {"preflight", AgentLaunchPhase::preflight, false, {}, "Codex preflight failed"},
    {"resumeFallback", AgentLaunchPhase::resume, true, {}, "Codex resume failed, started fresh session"},
    {"resume", AgentLaunchPhase::resume, false, {}, "Codex resume failed"},
    {"runtime", AgentLaunchPhase::runtime, false, {}, "Codex failed to start"},
    {"terminated",
     AgentLaunchPhase::ended,
     false,
     {15, 143, 15, ProcessTerminationKind::signaled},
     "Codex stopped running"},
    {"killedBySignal",
     AgentLaunchPhase::ended,
     false,
     {9, std::nullopt, 9, ProcessTerminationKind::signaled},
     "Codex was killed"},
    {"killedByCode",
     AgentLaunchPhase::ended,
     false,
     {35072, 137, std::nullopt, ProcessTerminationKind::exited},
     "Codex was killed"},
};

INSTANTIATE_TEST_SUITE_P(Phases, DiagnosticSummaryTest, testing::ValuesIn(kSummaries), bramblet::test::caseName);

TEST_F(SessionStoreTest, TerminationSummaryAndReport)
{
    // Code and signal are both shown when both are known; a missing part is left out together with
    // the dot between them.
    EXPECT_EQ(terminationSummary({9, 137, 9, ProcessTerminationKind::signaled}),
              QStringLiteral("exit 137 \u00B7 signal 9"));
    EXPECT_EQ(terminationSummary({std::nullopt, std::nullopt, 15, ProcessTerminationKind::signaled}),
              QStringLiteral("signal 15"));
    EXPECT_EQ(terminationSummary({}), QStringLiteral("no exit code"));

    AgentLaunchDiagnostic d;
    d.agentType = AgentType::claude();
    d.phase = AgentLaunchPhase::ended;
    d.commandAttempted = QStringLiteral("claude --resume c1");
    d.workingDirectory = QStringLiteral("/work/app");
    // A wait status of 256 is a normal exit with code 1.
    d.termination = ProcessTermination::fromWaitStatus(256);
    d.outputBytes = 12;
    d.hadOutput = true;
    // Without a snippet the report has no output section, though hadOutput is set, so the
    // timestamp is the last of its eight lines.
    d.recentOutputSnippet = QString();
    d.timestamp = QDateTime(QDate(2025, 1, 31), QTime(9, 5), QTimeZone::utc());
    const QStringList lines = d.reportText(registry).split(u'\n');
    EXPECT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("Agent: Claude Code"));
    EXPECT_EQ(lines.last(), QStringLiteral("Timestamp: 2025-01-31T09:05:00Z"));
    d.recentOutputSnippet = QStringLiteral("boom\nbang");
    // The snippet goes at the very end with its line breaks kept, so anything that splits the
    // report into lines must expect more than eight.
    EXPECT_TRUE(d.reportText(registry).endsWith(QStringLiteral("\nRecent Output:\nboom\nbang")));
}

} // namespace
