// Conversation-id capture across output batches, typed resume commands, the newest output lines,
// and the exit report of an agent process.

#include "agent_terminals/AgentSessionIdCapture.h"
#include "agent_terminals/AgentProcessExit.h"
#include "model/Json.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace bramblet {
namespace {

// Checks how an agent's terminal traffic is read: ids picked from its output, typed input
// assembled into lines and tested for resume commands, and the report made when its process ends.
// Capture and input tracking hold state per session id, so the order of calls within a test
// matters: a pattern is set before output is fed in, and each batch is judged together with what
// the last one left behind. Escape stripping, resume recognition and snippets depend on their
// argument alone. The exit tests pass in a fixed time and raw wait statuses, so no process is
// started and no clock is read.
class SessionIdCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(capture.setPattern(session, QStringLiteral("session:([A-Za-z0-9]+)"))); }
    AgentSessionIdCapture capture;
    QUuid session = QUuid::createUuid();
};

TEST_F(SessionIdCaptureTest, AnIdSplitBetweenBatchesIsFoundAgain)
{
    LogCapture log;
    // The id is reported as soon as it matches, although the batch ends inside it and nothing yet
    // shows that more will follow.
    EXPECT_EQ(capture.capture(session, QStringLiteral("starting... session:abc"), std::nullopt), QStringLiteral("abc"));
    // This batch has no "session:" of its own. Only joined to the kept tail does it read
    // "session:abc123 ready", which gives the longer id.
    EXPECT_EQ(capture.capture(session, QStringLiteral("123 ready"), std::nullopt), QStringLiteral("abc123"));
    // Each reported id logs one line, so the partial "abc" is at index 0 and the corrected id at
    // index 1.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[1],
              QStringLiteral("[SessionID] Captured sessionId=abc123 from terminal output for agent=") +
                  json::uuidText(session));
}

TEST_F(SessionIdCaptureTest, AnIdOnlyInThePreviousBatchIsNotReportedAgain)
{
    EXPECT_EQ(capture.capture(session, QStringLiteral("session:one and more"), std::nullopt), QStringLiteral("one"));
    // The joined text still contains "session:one", but that match lies wholly in the old batch. A
    // match has to reach into the new text to count.
    EXPECT_FALSE(capture.capture(session, QStringLiteral(" plain text"), std::nullopt));
    EXPECT_EQ(capture.capture(session, QStringLiteral(" session:two"), std::nullopt), QStringLiteral("two"));
}

TEST_F(SessionIdCaptureTest, TheLastOfSeveralNewMatchesWins)
{
    // Both ids arrive in the same batch, and the later one is taken as current.
    EXPECT_EQ(capture.capture(session, QStringLiteral("session:a1 session:b2 x"), std::nullopt), QStringLiteral("b2"));
}

TEST_F(SessionIdCaptureTest, TheStoredIdIsNotReportedNorLogged)
{
    LogCapture log;
    // The third argument is the id already on record. A match equal to it yields nothing, so
    // unchanged output causes neither an update nor a log line.
    EXPECT_FALSE(capture.capture(session, QStringLiteral("session:known"), QStringLiteral("known")));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(SessionIdCaptureTest, TailIsBoundedAndResetByALaunch)
{
    // The pattern needs at least one character after the colon, so nothing is captured yet. The
    // text ends in "session:" so that a surviving tail would turn the next batch, "abc", into a
    // match.
    capture.capture(session, QString(1000, u'x') + QStringLiteral("session:"), std::nullopt);
    capture.resetTail(session);
    EXPECT_FALSE(capture.capture(session, QStringLiteral("abc"), std::nullopt)) << "no tail after a new launch";
}

TEST(SessionIdCapturePatternTest, PatternsThatDoNotCompileOrLackTheGroupCaptureNothing)
{
    AgentSessionIdCapture capture;
    const QUuid session = QUuid::createUuid();
    // The open parenthesis is never closed, so the expression does not compile. It is refused, and
    // the session is left without a pattern.
    EXPECT_FALSE(capture.setPattern(session, QStringLiteral("session:(")));
    EXPECT_FALSE(capture.hasPattern(session));
    EXPECT_FALSE(capture.capture(session, QStringLiteral("session:abc"), std::nullopt));
    // This pattern is valid, yet its left branch matches without group 1 and its right branch lets
    // the group match zero digits. Both outcomes must count as no id.
    ASSERT_TRUE(capture.setPattern(session, QStringLiteral("session:[a-z]+|id=(\\d*)")));
    EXPECT_FALSE(capture.capture(session, QStringLiteral("session:abc"), std::nullopt)) << "group 1 took no part";
    EXPECT_FALSE(capture.capture(session, QStringLiteral(" id= "), std::nullopt)) << "empty group";
}

struct StripCase {
    const char *name;
    const char *in;
    const char *out;
};

class StripControlSequencesTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripControlSequencesTest, Removes)
{
    EXPECT_EQ(stripTerminalControlSequences(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

// A title or hyperlink sequence ends at either the bell byte or ESC backslash. For the hyperlink,
// the opening and closing sequences both go and the text between them stays. The charset sequence
// is three bytes long and the keypad one two, so neither may leave its last character in front of
// "ok".
INSTANTIATE_TEST_SUITE_P(
    Cases, StripControlSequencesTest,
    ::testing::Values(StripCase{"plain", "hello", "hello"}, StripCase{"colour", "\x1b[1;31mred\x1b[0m", "red"},
                      StripCase{"titleEndedByBell", "\x1b]0;title\x07text", "text"},
                      StripCase{"hyperlinkEndedByST", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
                      StripCase{"privateMode", "\x1b[?2004hready", "ready"},
                      StripCase{"charsetAndKeypad", "\x1b(B\x1b=ok", "ok"}),
    test::caseName);

struct ResumeCase {
    const char *name;
    const char *line;
    bool resume;
};

class ResumeCommandTest : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeCommandTest, Recognised)
{
    EXPECT_EQ(isResumeCommand(QString::fromUtf8(GetParam().line)), GetParam().resume);
}

// The slash command may be shortened to "/res" but no further, and letter case is ignored.
// Whatever follows the word must be set off by a space, so "/resumed" fails while "/resume abc"
// passes. The word must also open the line, as "please resume" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeCommandTest,
    ::testing::Values(ResumeCase{"slashResume", "/resume", true},
                      ResumeCase{"slashResumeWithArgument", "/resume abc", true},
                      ResumeCase{"upperCaseWithArgument", "/RESUME 42", true}, ResumeCase{"prefixRes", "/res", true},
                      ResumeCase{"prefixResum", "/resum", true}, ResumeCase{"prefixTooShort", "/re", false},
                      ResumeCase{"resumed", "/resumed", false}, ResumeCase{"chatResume", "/chat resume", true},
                      ResumeCase{"chatResumeWithArgument", "/chat resume x", true},
                      ResumeCase{"bareWord", "resume", true}, ResumeCase{"bareWordWithArgument", "resume last", true},
                      ResumeCase{"resumeInASentence", "please resume", false}, ResumeCase{"empty", "", false}),
    test::caseName);

TEST(OutboundInputTest, TypedLinesWithEditingAndEscapes)
{
    AgentOutboundInput input;
    const QUuid session = QUuid::createUuid();
    EXPECT_TRUE(input.track(session, "\x7f").isEmpty()) << "backspace on an empty buffer";
    // The 0x08 byte removes the "x" before "s" is added, leaving "/res". No line has ended, so
    // nothing is returned and the text waits in the buffer.
    EXPECT_EQ(input.track(session, "/rex\x08s"), QList<QString>{});
    EXPECT_EQ(input.buffer(session), QStringLiteral("/res"));
    EXPECT_EQ(input.track(session, "\x1b[A\r\n"), (QList<QString>{QStringLiteral("/res[A"), QString()}))
        << "the escape byte is dropped, its printable bytes stay; CR LF ends two lines";
    // The line ends above emptied the buffer, so this starts from nothing. Of the 600 letters the
    // first 512 are kept, and the overflow neither ends the line nor pushes out earlier text.
    EXPECT_EQ(input.track(session, QByteArray(600, 'a') + "\xc3\xa9"), QList<QString>{});
    EXPECT_EQ(input.buffer(session), QString(512, u'a'));
}

TEST(OutboundInputTest, ResumeIntentIsLoggedAsTyped)
{
    LogCapture log;
    const QUuid session = QUuid::createUuid();
    // Surrounding whitespace is trimmed before the check, while the typed capital stays in the
    // logged command.
    EXPECT_TRUE(AgentOutboundInput::detectResumeIntent(QStringLiteral("  /Resume abc \n"), session));
    EXPECT_FALSE(AgentOutboundInput::detectResumeIntent(QStringLiteral("/re"), session));
    EXPECT_FALSE(AgentOutboundInput::detectResumeIntent(QString(), session));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
              QStringLiteral("[SessionID] resume_intent detected: agent=") + json::uuidText(session) +
                  QStringLiteral(" command=/Resume abc"));
}

TEST(OutputSnippetTest, LastEightNonEmptyLinesWithoutEscapes)
{
    EXPECT_EQ(outputSnippet("a\r\n\r\nb\n"), QStringLiteral("a\nb"));
    QByteArray many;
    for (int i = 1; i <= 12; ++i)
        many += "\x1b[32mline " + QByteArray::number(i) + "\x1b[0m\r\n";
    EXPECT_EQ(outputSnippet(many), QStringLiteral("line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12"));
    EXPECT_EQ(outputSnippet({}), QString());
}

TEST(OutputSnippetTest, TheReasonStaysAheadOfALongTrace)
{
    // As the pinned Codex fails: a warning, the reason, then a back-trace longer than the snippet.
    QByteArray output = "WARNING: proceeding anyway\r\nError: unknown configuration field `x` for -c/--config.\r\n"
                        "\r\nStack backtrace:\r\n";
    for (int i = 0; i <= 8; ++i)
        output += "   " + QByteArray::number(i) + ": <unknown>\r\n";
    // The output has twelve non-empty lines, and the last eight would be frames 1 to 8. The error
    // line takes one of those eight places, so frame 1 gives way and frames 2 to 8 remain. The
    // frames keep their indentation.
    EXPECT_EQ(
        outputSnippet(output),
        QStringLiteral("Error: unknown configuration field `x` for -c/--config.\n   2: <unknown>\n   3: <unknown>\n"
                       "   4: <unknown>\n   5: <unknown>\n   6: <unknown>\n   7: <unknown>\n   8: <unknown>"));
    // A reason among the last lines needs no room of its own.
    EXPECT_EQ(outputSnippet("error: early\nerror: late\n"), QStringLiteral("error: early\nerror: late"));
}

// One fixed instant serves as the present, so ages such as exactly eight seconds can be tested
// without timing jitter.
const QDateTime kNow = QDateTime(QDate(2026, 3, 4), QTime(5, 0), Qt::UTC);

struct ExitCase {
    const char *name;
    bool hasAttempt;
    bool resume;
    // Age of the attempt at the moment of exit; its start time is set to kNow minus this.
    int secondsAfterStart;
    // Encoded as wait() delivers it: an exit code sits in the high byte, so 1 << 8 is exit code 1,
    // while a bare signal number means death by that signal. An empty value means the status is
    // unknown.
    std::optional<int> status; // raw wait status
    AgentLaunchPhase phase;
    bool diagnostic;
};

class ProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExitTest, PhaseAndDiagnostic)
{
    const ExitCase &c = GetParam();
    std::optional<AgentExitAttempt> attempt;
    if (c.hasAttempt)
        attempt = AgentExitAttempt{AgentType::claude(), QStringLiteral("claude --resume x"), QStringLiteral("/work"),
                                   kNow.addSecs(-c.secondsAfterStart), c.resume};
    const QUuid session = QUuid::createUuid();
    // No fallback is passed here, so even an early failed resume ends in a diagnostic. The byte
    // count of 1234 is unrelated to the short output, which shows that it is carried through and
    // not measured.
    const auto exit =
        AgentProcessExit::handle(session, c.status, attempt, 1234, "\x1b[31mError: no conversation\x1b[0m\r\n", kNow);
    EXPECT_FALSE(exit.handledByFallback);
    // The phase follows from the attempt and its age alone; the exit status plays no part in it.
    EXPECT_EQ(AgentProcessExit::phase(attempt, kNow), c.phase);
    ASSERT_EQ(exit.diagnostic.has_value(), c.diagnostic);
    if (!exit.diagnostic)
        return;
    const AgentLaunchDiagnostic &d = *exit.diagnostic;
    EXPECT_EQ(d.phase, c.phase);
    EXPECT_EQ(d.sessionId, session);
    EXPECT_EQ(d.termination, ProcessTermination::fromWaitStatus(c.status));
    EXPECT_EQ(d.outputBytes, 1234);
    EXPECT_EQ(d.recentOutputSnippet, QStringLiteral("Error: no conversation"));
    EXPECT_TRUE(d.hadOutput);
    EXPECT_FALSE(d.fallbackApplied);
    EXPECT_EQ(d.timestamp, kNow);
    if (c.hasAttempt) {
        EXPECT_EQ(d.commandAttempted, QStringLiteral("claude --resume x"));
        EXPECT_EQ(d.isResumeAttempt, c.resume);
    } else {
        EXPECT_EQ(d.agentType, AgentType(QStringLiteral("shell")));
        EXPECT_EQ(d.commandAttempted, QStringLiteral("unknown"));
        EXPECT_EQ(d.workingDirectory, QStringLiteral("~"));
    }
}

// The early window includes its eighth second: a resume exiting at 8 s is in phase resume, at 9 s
// in phase ended. An early exit is reported even when clean, whereas a late one is reported only
// if it was unclean. A signal or an unknown status counts as unclean.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessExitTest,
    ::testing::Values(ExitCase{"noAttemptIsRuntimeEvenWhenClean", false, false, 0, 0, AgentLaunchPhase::runtime, true},
                      ExitCase{"earlyResumeExit", true, true, 3, 1 << 8, AgentLaunchPhase::resume, true},
                      ExitCase{"exactlyEightSecondsStillEarly", true, true, 8, 0, AgentLaunchPhase::resume, true},
                      ExitCase{"earlyFreshExitIsRuntime", true, false, 3, 0, AgentLaunchPhase::runtime, true},
                      ExitCase{"lateCleanExitPassesNoDiagnostic", true, true, 9, 0, AgentLaunchPhase::ended, false},
                      ExitCase{"lateFailureIsEnded", true, false, 60, 2 << 8, AgentLaunchPhase::ended, true},
                      ExitCase{"lateSignalIsNotClean", true, false, 60, SIGKILL, AgentLaunchPhase::ended, true},
                      ExitCase{"unknownStatusIsNotClean", true, false, 60, std::nullopt, AgentLaunchPhase::ended,
                               true}),
    test::caseName);

struct FallbackCase {
    const char *name;
    std::optional<int> status; // raw wait status
    // Whether the fallback callback is expected to run.
    bool asked;
};

class ProcessExitFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

// A resumed agent that the user quits cleanly within the early window keeps its conversation: the
// fallback to a fresh one is asked only after an unclean exit, and not when the agent's program
// could not be run at all.
TEST_P(ProcessExitFallbackTest, AskedOnlyAfterAnUncleanExit)
{
    const FallbackCase &c = GetParam();
    // A resume started three seconds ago lies inside the early window, so the wait status alone
    // decides each case.
    const AgentExitAttempt resume{AgentType::claude(), QStringLiteral("claude --resume x"), QStringLiteral("/w"),
                                  kNow.addSecs(-3), true};
    std::optional<ProcessTermination> seen;
    // Returning true tells the handler that the fallback took the exit over. Recording the
    // termination also reveals whether the callback ran at all.
    const auto exit = AgentProcessExit::handle(QUuid::createUuid(), c.status, resume, 0, {}, kNow,
                                               [&](const ProcessTermination &termination) {
                                                   seen = termination;
                                                   return true;
                                               });
    EXPECT_EQ(seen.has_value(), c.asked);
    EXPECT_EQ(exit.handledByFallback, c.asked);
    EXPECT_EQ(exit.diagnostic.has_value(), !c.asked) << "an exit the fallback took over is reported there";
    if (seen) {
        EXPECT_EQ(*seen, ProcessTermination::fromWaitStatus(c.status));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitFallbackTest,
                         ::testing::Values(FallbackCase{"cleanExitKeepsTheConversation", 0, false},
                                           FallbackCase{"exitOne", 1 << 8, true},
                                           FallbackCase{"killedBySignal", SIGTERM, true},
                                           FallbackCase{"unknownStatus", std::nullopt, true},
                                           // The shell found no program to run: the conversation
                                           // was never refused, so its id must stay for a retry.
                                           FallbackCase{"programNotFound", 127 << 8, false},
                                           FallbackCase{"programNotExecutable", 126 << 8, false}),
                         test::caseName);

TEST(ProcessExitFallbackTest, NoOutputMeansNoSnippet)
{
    // Once the escape sequence and blanks are removed nothing is left, so the snippet is absent
    // and not an empty string.
    const auto exit = AgentProcessExit::handle(QUuid::createUuid(), 1 << 8, std::nullopt, 0, "\x1b[0m  \r\n", kNow);
    ASSERT_TRUE(exit.diagnostic);
    EXPECT_FALSE(exit.diagnostic->recentOutputSnippet);
    EXPECT_FALSE(exit.diagnostic->hadOutput);
}

} // namespace
} // namespace bramblet
