// Agent launches for real: a fake agent started through bramblet-pty-launcher under a bash login
// shell reports the argument vector, environment and folder it got; early exits trigger the
// fallback only when they are unclean; a missing launcher becomes an exit with a diagnostic.

#include "AgentTerminalTestSupport.h"

#include "agent_terminals/AgentLaunchCommand.h"
#include "model/Json.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Launches agent sessions through the manager and compares what the started program reports about
// itself with what the manager and the store recorded. A typical test writes a harness definition,
// calls start(), adjusts a session and launches it; the program runs in another process, so the
// test waits for a run or a diagnostic before it reads one. Runs are numbered from 0, and a run 1
// for the same session means that the manager started the agent again by itself. The tests at the
// end start no process and check the command builders of AgentLaunchCommand directly.
class AgentLaunch : public AgentTerminalFixture {
protected:
    // The session argument must be a complete JSON object, since it goes into the definition
    // without quotes. Placeholders such as {sessionId} inside it pass through unchanged, because
    // arg() replaces only percent markers.
    void writeFakeHarness(const QString &id, const QString &session)
    {
        // One arg() call fills in all three values, so a percent marker inside one of them is not
        // taken for a place to insert the next.
        writeHarness(
            id,
            QStringLiteral(R"({"id":"%1","name":"Fake %1","binary":"%2","session":%3})").arg(id, fakeAgent, session));
    }
};

TEST_F(AgentLaunch, AgentSeesItsArgumentsEnvironmentAndFolder)
{
    writeFakeHarness(QStringLiteral("fake"),
                     QStringLiteral(R"({"assign":["--session-id","{sessionId}"],"prompt":["{prompt}"]})"));
    start();
    auto s = session(QStringLiteral("fake"));
    // A prompt that a shell would expand, split and glob if it ever parsed it.
    const QString prompt = QStringLiteral("fix it; echo $HOME 'quoted' \"*\" `id` ~");
    s.initialPrompt = prompt;
    launch(s);

    // The program reports from its own process, so nothing about the run can be read before this
    // wait succeeds.
    ASSERT_TRUE(waitForRun(0));
    const auto r = run(0);
    const auto planned = manager->plannedSessionId(s.id);
    ASSERT_TRUE(planned.has_value());
    EXPECT_EQ(*planned, planned->toLower());
    // List equality checks the number, order and text of the arguments at once. A shell that split
    // the prompt at its spaces would give more than these three entries, and one that expanded
    // $HOME would change the last.
    EXPECT_EQ(r.args, (QStringList{QStringLiteral("--session-id"), *planned, prompt}));
    // This is the id of the session in the store, while --session-id carries the planned
    // conversation id. The two are separate values and must not be swapped.
    EXPECT_EQ(r.env.value("BRAMBLET_AGENT_SESSION_ID"), json::uuidText(s.id));
    EXPECT_EQ(r.env.value("BRAMBLET_API_TOKEN_FILE"), dir.filePath("api-token"));
    EXPECT_EQ(r.env.value("BRAMBLET_API_PORT"), QStringLiteral("45678"));
    EXPECT_EQ(r.env.value("TERM"), QStringLiteral("xterm-256color"));
    EXPECT_EQ(r.env.value("COLORTERM"), QStringLiteral("truecolor"));
    // The folder name holds a space, so it arrives whole only if the shell command quotes it or
    // passes it as its own argument.
    EXPECT_EQ(r.cwd, dir.filePath("work dir"));

    const auto attempt = manager->launchAttempt(s.id);
    ASSERT_TRUE(attempt.has_value());
    EXPECT_EQ(attempt->firstPrompt, prompt);
    EXPECT_EQ(attempt->plannedNewSessionId, planned);
    EXPECT_FALSE(attempt->isResumeAttempt);
    // The recorded command line shows a placeholder where the prompt stood, so the user's text
    // stays out of it; the prompt itself is kept apart in firstPrompt.
    EXPECT_TRUE(attempt->commandAttempted.endsWith(QLatin1String(" '<item>'")))
        << attempt->commandAttempted.toStdString();
    EXPECT_FALSE(attempt->commandAttempted.contains(QLatin1String("fix it")));
    // The local s still holds the values from before the launch, so these checks read the store's
    // copy: launching marks the session as started and uses up its pending prompt.
    EXPECT_TRUE(store->session(s.id)->hasStarted);
    EXPECT_FALSE(store->session(s.id)->initialPrompt.has_value());
    EXPECT_TRUE(waitUntil([&] { return !manager->panelState(s.id).isStarting(); }));
}

TEST_F(AgentLaunch, AStartedSessionResumesItsConversation)
{
    writeFakeHarness(
        QStringLiteral("fake"),
        QStringLiteral(R"({"assign":["--session-id","{sessionId}"],"resume":["--resume","{sessionId}"]})"));
    start();
    auto s = session(QStringLiteral("fake"));
    // Both the stored id and hasStarted are set, which is the state of a session that has run
    // before. The harness offers assign and resume, so the arguments show which of the two the
    // manager picked.
    s.sessionId = QStringLiteral("conversation-7");
    s.hasStarted = true;
    launch(s);

    ASSERT_TRUE(waitForRun(0));
    EXPECT_EQ(run(0).args, (QStringList{QStringLiteral("--resume"), QStringLiteral("conversation-7")}));
    const auto attempt = manager->launchAttempt(s.id);
    ASSERT_TRUE(attempt.has_value());
    EXPECT_TRUE(attempt->isResumeAttempt);
    EXPECT_EQ(attempt->resumeSessionId, QStringLiteral("conversation-7"));
    // An id is planned only for a new conversation; a resumed one goes on under its stored id.
    EXPECT_FALSE(manager->plannedSessionId(s.id).has_value());
}

// A new conversation with a first prompt still gets the launch's safety settings: the deny rules
// reach the agent through the generated settings file.
TEST_F(AgentLaunch, APendingPromptKeepsTheLaunchSettings)
{
    writeHarness(
        QStringLiteral("claude"),
        QStringLiteral(R"({"id":"claude","name":"Claude Code","binary":"%1","session":{"prompt":["{prompt}"]}})")
            .arg(fakeAgent));
    const QStringList deny{QStringLiteral("Bash(rm:*)"), QStringLiteral("Read(./.env)")};
    start([&](AgentTerminalManager::Options &options) {
        // The inner function is called after the outer one has returned, so it holds its own copy
        // of deny instead of a reference.
        options.host.serviceLaunchOverrides = [deny](const AgentSession &) {
            AgentLaunchSettings settings;
            settings.claude.values.insert(QStringLiteral("permissionDeny"), AgentSettingValue(deny));
            return std::optional(settings);
        };
    });
    auto s = session(QStringLiteral("claude"));
    s.initialPrompt = QStringLiteral("hello");
    launch(s);

    ASSERT_TRUE(waitForRun(0));
    const auto args = run(0).args;
    // indexOf() gives -1 when the option is missing. The two assertions below stop the test then,
    // or when no value follows the option, before at() is called with an index outside the list.
    const qsizetype at = args.indexOf(QStringLiteral("--settings"));
    ASSERT_GE(at, 0) << args.join(u' ').toStdString();
    ASSERT_LT(at + 1, args.size());
    EXPECT_EQ(args.last(), QStringLiteral("hello"));
    QFile file(args.at(at + 1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << args.at(at + 1).toStdString();
    const auto settings = QJsonDocument::fromJson(file.readAll()).object();
    QStringList written;
    for (const auto &rule : settings.value("permissions").toObject().value("deny").toArray())
        written << rule.toString();
    // The rules must come back unchanged and in the same order, including their parentheses, colon
    // and asterisk.
    EXPECT_EQ(written, deny);
}

// The flag decides both whether the test writes a transcript file and which outcome it expects.
struct ClaudeResumeCase {
    const char *name;
    bool transcriptExists;
};

class ClaudeResume : public AgentLaunch, public ::testing::WithParamInterface<ClaudeResumeCase> {};

// A conversation whose transcript is gone is never handed to the agent: the stored id is dropped.
TEST_P(ClaudeResume, ResumesOnlyAConversationWithATranscript)
{
    writeHarness(
        QStringLiteral("claude"),
        QStringLiteral(
            R"({"id":"claude","name":"Claude Code","binary":"%1","session":{"resume":["--resume","{sessionId}"]}})")
            .arg(fakeAgent));
    // The file name is the conversation id with .jsonl added. It is written before the launch, so
    // it is in place when the manager decides whether to resume.
    if (GetParam().transcriptExists)
        dir.write(QStringLiteral("claude-projects/-work-project/conversation-5.jsonl"), "{}\n");
    start();
    auto s = session(QStringLiteral("claude"));
    s.sessionId = QStringLiteral("conversation-5");
    s.hasStarted = true;
    launch(s);
    ASSERT_TRUE(waitForRun(0));
    const QStringList args = run(0).args;
    if (GetParam().transcriptExists) {
        // Only the last two arguments are compared, which leaves room for others in front of them.
        EXPECT_EQ(args.mid(args.size() - 2),
                  (QStringList{QStringLiteral("--resume"), QStringLiteral("conversation-5")}));
        EXPECT_EQ(store->session(s.id)->sessionId, QStringLiteral("conversation-5"));
    } else {
        EXPECT_FALSE(args.contains(QStringLiteral("--resume"))) << args.join(u' ').toStdString();
        // It is not enough to leave out --resume for this launch: the id must also be gone from
        // the store, or the next launch would find it again.
        EXPECT_FALSE(store->session(s.id)->sessionId.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Launches, ClaudeResume,
                         ::testing::Values(ClaudeResumeCase{"transcript_present", true},
                                           ClaudeResumeCase{"transcript_gone", false}),
                         caseName);

// The resume flag chooses between a stored conversation and a new one with a prompt, firstExit is
// the mode given to run 0, and fallsBack says whether a run 1 is expected.
struct FallbackCase {
    const char *name;
    bool resume;
    const char *firstExit;
    bool fallsBack;
};

class EarlyExit : public AgentLaunch, public ::testing::WithParamInterface<FallbackCase> {};

// A resumed or assigned-id launch that fails at once starts over as a fresh conversation; one that
// ends cleanly was ended on purpose and keeps its conversation.
TEST_P(EarlyExit, FallsBackOnlyAfterAnUncleanExit)
{
    const auto &c = GetParam();
    // The harness offers all three templates, so the same definition serves both kinds of launch
    // and the state of the session alone decides between them.
    writeFakeHarness(QStringLiteral("fake"),
                     QStringLiteral(R"({"assign":["--session-id","{sessionId}"],)"
                                    R"("resume":["--resume","{sessionId}"],"prompt":["{prompt}"]})"));
    start();
    auto s = session(QStringLiteral("fake"));
    if (c.resume) {
        s.sessionId = QStringLiteral("conversation-9");
        s.hasStarted = true;
    } else {
        s.initialPrompt = QStringLiteral("first task");
    }
    // The mode must be set before the launch, because the agent may exit as soon as it starts. It
    // applies to run 0 alone, so a fallback run does not get the same exit from it.
    setRunMode(0, c.firstExit);
    launch(s);
    ASSERT_TRUE(waitForRun(0));

    if (c.fallsBack) {
        // The test calls launch() once; this second run comes from the manager.
        ASSERT_TRUE(waitForRun(1));
        const auto again = run(1).args;
        EXPECT_FALSE(again.contains(QStringLiteral("--resume"))) << again.join(u' ').toStdString();
        if (c.resume) {
            // The old conversation is gone; the fresh one carries a newly planned id.
            EXPECT_EQ(store->session(s.id)->sessionId, manager->plannedSessionId(s.id));
            EXPECT_NE(store->session(s.id)->sessionId, QStringLiteral("conversation-9"));
        } else {
            // After an assigned id failed, the retry goes without one: run 0 got --session-id, the
            // id and the prompt, run 1 gets just the prompt. The prompt is sent again although
            // launching clears it from the store.
            EXPECT_TRUE(manager->isLaunchAssignedIdDisabled(s.id));
            EXPECT_FALSE(manager->plannedSessionId(s.id).has_value());
            EXPECT_EQ(again, QStringList{QStringLiteral("first task")});
        }
        const auto diagnostic = store->latestAgentLaunchDiagnostics().value(s.id);
        EXPECT_TRUE(diagnostic.fallbackApplied);
        // The phase describes the attempt that failed, not the fresh start that followed, so a
        // failed resume is still reported as resume.
        EXPECT_EQ(diagnostic.phase, c.resume ? AgentLaunchPhase::resume : AgentLaunchPhase::runtime);
        EXPECT_EQ(created, 2);
    } else {
        // Waiting for the recorded exit comes first. A missing run 1 proves nothing while the
        // manager may still be dealing with the end of run 0.
        ASSERT_TRUE(waitUntil([&] { return store->exitedAgentSessions().contains(s.id); }));
        EXPECT_EQ(created, 1);
        EXPECT_FALSE(QFile::exists(runFile(1)));
        if (c.resume) {
            EXPECT_EQ(store->session(s.id)->sessionId, QStringLiteral("conversation-9"));
        }
        EXPECT_FALSE(manager->launchAttempt(s.id)->fallbackAttempted);
        EXPECT_TRUE(manager->hasTerminal(s.id)) << "an exited agent keeps its terminal";
    }
}

// Each kind of launch is paired with a clean and an unclean exit. With exit 1, the resumed session
// gets a run 1 without --resume; with exit 0 it stops after run 0 and keeps conversation-9.
INSTANTIATE_TEST_SUITE_P(Launches, EarlyExit,
                         ::testing::Values(FallbackCase{"resume_exit_1", true, "exit 1", true},
                                           FallbackCase{"resume_exit_0", true, "exit 0", false},
                                           FallbackCase{"assigned_exit_3", false, "exit 3", true},
                                           FallbackCase{"assigned_exit_0", false, "exit 0", false}),
                         caseName);

// An agent that refuses to start prints why and exits at once. Its output is merged off the GUI
// thread and handed over in batches; whenever the exit arrives, also just after a batch left the
// worker and before the GUI thread received it, the reason must reach the diagnostic. Several
// agents start together, each waiting a different part of the batch interval before its last
// line, so some exits fall right behind a flush; a busy GUI thread (every turn of its loop takes
// a few milliseconds, as under load) widens that moment, and the rounds repeat it many times.
TEST_F(AgentLaunch, TheReasonAnAgentPrintsAsItExitsAlwaysReachesItsDiagnostic)
{
    // The prompt says how long to wait before the last line, and the line's number.
    installProgram(QStringLiteral("refuser"), R"SH(#!/bin/sh
echo "refuser starting"
sleep "${1%%:*}"
echo "Error: refused setting number ${1#*:}"
exit 1
)SH");
    // With only a prompt template, the prompt is what the script reads as its first argument.
    writeHarness(QStringLiteral("refuser"),
                 QStringLiteral(R"({"id":"refuser","name":"Refuser","binary":"refuser",)"
                                R"("session":{"prompt":["{prompt}"]}})"));
    start();
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {
        QElapsedTimer spent;
        spent.start();
        // Spinning keeps the thread occupied, so no queued batch can be handled during these
        // milliseconds.
        while (spent.elapsed() < 4) {}
    });
    // A timer with interval 0 fires again on each pass of the event loop, so the slowdown lasts as
    // long as this test waits.
    busy.start(0);
    constexpr int rounds = 6;
    // The steps are finest around 0.2 seconds: 0.19, 0.2 and 0.21.
    const QStringList delays{QStringLiteral("0"),    QStringLiteral("0.05"), QStringLiteral("0.1"),
                             QStringLiteral("0.15"), QStringLiteral("0.19"), QStringLiteral("0.2"),
                             QStringLiteral("0.21"), QStringLiteral("0.25")};
    for (int round = 0; round < rounds; ++round) {
        // All eight sessions of a round are launched before the first wait, so they run side by
        // side; waiting inside the launch loop would run them one after another.
        std::vector<std::pair<QUuid, QString>> started;
        for (int i = 0; i < delays.size(); ++i) {
            AgentSession s = session(QStringLiteral("refuser"));
            // The script cuts this text at the colon: 0.15:3 makes it sleep 0.15 seconds and then
            // print the line that ends in number 3.
            s.initialPrompt = delays[i] + u':' + QString::number(i);
            launch(s);
            started.push_back({s.id, QString::number(i)});
        }
        for (const auto &[id, number] : started) {
            ASSERT_TRUE(waitUntil([&] { return store->latestAgentLaunchDiagnostics().contains(id); }));
            const auto diagnostic = store->latestAgentLaunchDiagnostics().value(id);
            // The number ties the line to its own session, so output that reached the wrong
            // diagnostic would fail here, as would picking the earlier starting line.
            EXPECT_EQ(diagnostic.failureLine(), QStringLiteral("Error: refused setting number ") + number)
                << "round " << round << ": " << diagnostic.reportText(*registry).toStdString();
            EXPECT_GT(diagnostic.outputBytes, 0);
        }
    }
}

TEST_F(AgentLaunch, AMissingLauncherIsAnExitWithTheReason)
{
    start([](AgentTerminalManager::Options &options) {
        // The return type must be written out, because a body that only throws would otherwise be
        // deduced to return void.
        options.host.launcherPath = []() -> QString { throw std::runtime_error("no launcher"); };
    });
    auto s = session(QStringLiteral("shell"));
    launch(s);
    ASSERT_TRUE(waitUntil([&] { return store->latestAgentLaunchDiagnostics().contains(s.id); }));
    const auto diagnostic = store->latestAgentLaunchDiagnostics().value(s.id);
    EXPECT_EQ(diagnostic.phase, AgentLaunchPhase::preflight);
    EXPECT_EQ(diagnostic.commandAttempted, QStringLiteral("interactive shell"));
    // The text of the exception does not appear; the diagnostic carries the manager's own wording.
    EXPECT_EQ(diagnostic.recentOutputSnippet, QStringLiteral("Launch error: PTY launcher not found in the app bundle"));
    // The failed launch must end like an exit, since a session left in the starting state would
    // wait for a process that never came to be.
    EXPECT_TRUE(store->exitedAgentSessions().contains(s.id));
    EXPECT_FALSE(manager->panelState(s.id).isStarting());
}

struct WrapperCase {
    const char *name;
    const char *shell;
    QStringList words;
    bool promptIsArgument;
    const char *executable;
    QStringList arguments;
};

class LoginShellWrapper : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(LoginShellWrapper, BuildsTheShellCommand)
{
    const auto &c = GetParam();
    // The folder holds an apostrophe in all cases, so each way of building the command must cope
    // with a quote in the path.
    const auto command = AgentLaunchCommand::loginShellCommand(QString::fromUtf8(c.shell), QStringLiteral("/w/it's"),
                                                               c.words, c.promptIsArgument);
    EXPECT_EQ(command.executable, QString::fromUtf8(c.executable));
    EXPECT_EQ(command.arguments, c.arguments);
}

// The shell sees the folder as $1, and shift removes it so that only the agent's words remain in
// $@. If cd fails, the && chain ends there and no agent starts in the wrong folder. exec replaces
// the shell with the agent.
const QString kScript = QStringLiteral("cd \"$1\" && shift && exec \"$@\"");

// Command text needs quoting: it's closes the quote, adds an escaped apostrophe and opens it
// again, and the empty word becomes '' so that it is not lost. In the positional form the words
// follow unquoted, with bramblet taking the place of $0. Fish has no $1 or $@, so /bin/sh runs the
// script there.
INSTANTIATE_TEST_SUITE_P(Launches, LoginShellWrapper,
                         ::testing::Values(WrapperCase{"quoted_command_text",
                                                       "/usr/bin/fish",
                                                       {"agent", "--flag=a b", ""},
                                                       false,
                                                       "/usr/bin/fish",
                                                       {"-ilc", "cd '/w/it'\\''s' && agent '--flag=a b' ''"}},
                                           WrapperCase{"prompt_as_positional_bash",
                                                       "/bin/bash",
                                                       {"agent", "do $this"},
                                                       true,
                                                       "/bin/bash",
                                                       {"-ilc", kScript, "bramblet", "/w/it's", "agent", "do $this"}},
                                           WrapperCase{"prompt_under_fish_uses_sh",
                                                       "/usr/bin/fish",
                                                       {"agent", "x"},
                                                       true,
                                                       "/bin/sh",
                                                       {"-ilc", kScript, "bramblet", "/w/it's", "agent", "x"}}),
                         caseName);

TEST(AgentLaunchText, DisplayLineAndShellStartFolder)
{
    // The word equal to the given prompt is replaced by the placeholder, and the other words stay
    // readable.
    EXPECT_EQ(AgentLaunchCommand::attemptedCommandLine({"claude", "--x", "hi there"}, QStringLiteral("hi there")),
              QStringLiteral("claude --x '<item>'"));
    EXPECT_EQ(AgentLaunchCommand::attemptedCommandLine({}, std::nullopt), QString());

    // The shell's own folder while it exists, then the working folder, then home: a shell always starts.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString working = root.filePath(QStringLiteral("it's work"));
    const QString shellFolder = root.filePath(QStringLiteral("sub"));
    // Both folders must really exist, because the choice depends on what is on disk.
    QDir().mkpath(working);
    QDir().mkpath(shellFolder);
    AgentSession s;
    s.workingDirectory = working;
    EXPECT_EQ(AgentLaunchCommand::shellStartDirectory(s), working);
    s.shellDirectory = shellFolder;
    EXPECT_EQ(AgentLaunchCommand::shellStartDirectory(s), shellFolder);
    // From here the choices are removed one by one: first the shell's folder is missing and the
    // working folder is used, then both are missing and home is left.
    s.shellDirectory = root.filePath(QStringLiteral("gone"));
    EXPECT_EQ(AgentLaunchCommand::shellStartDirectory(s), working);
    s.workingDirectory = root.filePath(QStringLiteral("also gone"));
    EXPECT_EQ(AgentLaunchCommand::shellStartDirectory(s), QDir::homePath());
    s.shellDirectory.reset();
    s.workingDirectory = QStringLiteral("~");
    EXPECT_EQ(AgentLaunchCommand::shellStartDirectory(s), QDir::homePath());
}

} // namespace
