/*
 * Runs real programs, mostly short /bin/sh scripts, through the blocking and coroutine forms of
 * DeviceCommand and checks the status, both output streams, the time-out flag and the failure
 * text. Most cases go through runSh, which supplies the shell and lets the caller choose input,
 * time-out, environment and timing. The time-out cases pass shortened timings so that the step
 * from SIGTERM to SIGKILL comes quickly. Whether a killed grandchild has really ended is read from
 * /proc, polled until it is so.
 */
#include "processes/DeviceCommand.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace bramblet {
namespace {

using DeviceCommand::Result;

// Short steps so the time-out cases finish quickly; the order of the steps is what matters.
const DeviceCommand::Timing fastTiming{0.6, 1.2, 0.4};

// The script is a single argument after -c, so only the shell interprets its quoting. Empty timing
// braces keep the defaults of DeviceCommand::Timing.
Result runSh(const QString &script, double timeout = 10, const std::optional<QByteArray> &input = std::nullopt,
             const std::optional<DeviceCommand::Environment> &environment = std::nullopt,
             const DeviceCommand::Timing &timing = {})
{
    return DeviceCommand::runBlocking(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, input, timeout,
                                      environment, timing);
}

// Gone or dead: a killed process may linger as a zombie until its new parent reaps it.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or ")", so the search
    // runs from the end. In "12 (a) b) Z 1" the last ")" is followed by a space and then the state
    // letter, hence close + 2.
    const qsizetype close = text.lastIndexOf(')');
    // An empty read gives close == -1 and counts as still running, so a polling caller asks again.
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

TEST(DeviceCommandTest, CollectsOutputErrorAndStatus)
{
    struct Case {
        const char *script;
        int status;
        QByteArray output;
        QString error;
    };
    // A program ended by a signal reports the bare signal number, 15 for SIGTERM, not the 143 a
    // shell would show. Error text is decoded, so the invalid byte 0377 becomes U+FFFD, while
    // output stays raw bytes.
    const Case cases[] = {
        {"printf ok", 0, "ok", ""},
        {"printf out; printf err >&2; exit 3", 3, "out", "err"},
        {"printf '\\377x' >&2", 0, "", QString(QChar(0xFFFD)) + u'x'},
        {"kill -TERM $$", 15, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const Result result = runSh(QString::fromUtf8(c.script));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.error, c.error);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(DeviceCommandTest, CollectsLargeOutputInFull)
{
    // Far more than a pipe holds, on both streams at once.
    const Result result = runSh(QStringLiteral("head -c 3000000 /dev/zero; head -c 500000 /dev/zero >&2"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 3000000);
    // Each NUL byte decodes to one QString character, so the length in characters equals the byte
    // count.
    EXPECT_EQ(result.error.size(), 500000);
}

TEST(DeviceCommandTest, MissingProgramGivesStatusMinusOne)
{
    const Result result = DeviceCommand::runBlocking(QStringLiteral("/nonexistent/tool"), {});
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_TRUE(result.error.contains(QStringLiteral("/nonexistent/tool")));
    EXPECT_TRUE(result.error.contains(QStringLiteral("No such file or directory")));
    EXPECT_EQ(result.failureMessage(QStringLiteral("fallback")), result.error.trimmed());
}

// A bare "sh" fails even though a PATH search would normally find it, so callers have to pass the
// path of the program.
TEST(DeviceCommandTest, ProgramPathIsNotSearchedAlongPath)
{
    const Result result =
        DeviceCommand::runBlocking(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")});
    EXPECT_EQ(result.status, -1);
}

TEST(DeviceCommandTest, StandardInput)
{
    EXPECT_EQ(runSh(QStringLiteral("cat"), 10, QByteArray("line one\nline two")).output,
              QByteArray("line one\nline two"));
    // Without input the program reads end of file at once.
    EXPECT_EQ(runSh(QStringLiteral("cat; echo done")).output, QByteArray("done\n"));
    // A program that never reads its input does not hold the run up.
    const QByteArray big(2 * 1024 * 1024, 'x');
    // 2 MiB is more than a pipe holds by default, so the write can't complete before the program
    // exits. The run has to cope with the reading end closing under it.
    const Result ignored = runSh(QStringLiteral("exit 0"), 10, big);
    EXPECT_EQ(ignored.status, 0);
    EXPECT_FALSE(ignored.timedOut);
}

TEST(DeviceCommandTest, EnvironmentReplacesTheWholeEnvironment)
{
    const Result result = DeviceCommand::runBlocking(
        QStringLiteral("/usr/bin/env"), {}, std::nullopt, 10,
        DeviceCommand::Environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
    // An exact match: a single inherited variable would add another line.
    EXPECT_EQ(result.outputText(), QStringLiteral("PATH=/usr/bin:/bin\n"));

    qputenv("BRAMBLET_DEVICE_COMMAND_PROBE", "inherited");
    const Result inherited = runSh(QStringLiteral("printf %s \"$BRAMBLET_DEVICE_COMMAND_PROBE\""));
    // Unset right after the run, so later tests don't inherit it whatever the check below finds.
    qunsetenv("BRAMBLET_DEVICE_COMMAND_PROBE");
    EXPECT_EQ(inherited.output, QByteArray("inherited"));
}

// $$ is the shell's own pid, and a group id equal to it makes the shell the group leader. A signal
// to that group then reaches the program's children without hitting the test process.
TEST(DeviceCommandTest, RunsInItsOwnProcessGroup)
{
    const Result result = runSh(QStringLiteral("ps -o pgid= -p $$; echo $$"));
    const QStringList lines = result.outputText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].trimmed(), lines[1].trimmed());
}

// Output written before the time-out is kept, and the status is the number of the signal that
// ended the program.
TEST(DeviceCommandTest, TimeOutEndsAProgramWithSigterm)
{
    const Result result = runSh(QStringLiteral("echo started; sleep 30"), 0.3, std::nullopt, std::nullopt, fastTiming);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 15);
    EXPECT_EQ(result.output, QByteArray("started\n"));
    EXPECT_EQ(result.failureMessage(QStringLiteral("git failed")), QStringLiteral("git failed (timed out)"));
}

TEST(DeviceCommandTest, TimeOutKillsTheWholeGroup)
{
    // The program ignores SIGTERM (and so does everything it starts); a grandchild in the
    // background holds standard output open. Only SIGKILL to the group ends both.
    const QString script = QStringLiteral("trap '' TERM; sleep 60 & echo $!; while :; do sleep 0.05; done");
    QElapsedTimer clock;
    clock.start();
    const Result result = runSh(script, 0.3, std::nullopt, std::nullopt, fastTiming);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 9);
    // SIGKILL only after the time-out and the kill delay: a lower bound, which a busy machine
    // only makes longer.
    EXPECT_GE(elapsed, 850);
    // The script printed the background pid before the time-out. After SIGKILL that process is
    // reaped by a new parent at some later moment, so its end is awaited rather than checked once.
    bool ok = false;
    const qint64 grandchild = result.outputText().trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << result.outputText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return processGone(grandchild); }));
}

// The shell exits at once, but its background sleep keeps standard output open for 30 seconds. The
// limit of 20 seconds is shorter on purpose: a run that waited for end of file would show up as
// timed out. The test kills the sleep itself at the end.
TEST(DeviceCommandTest, GrandchildHoldingThePipeDoesNotHoldTheResult)
{
    const QString script = QStringLiteral("sleep 30 & echo $!; echo bye");
    const Result result = runSh(script, 20, std::nullopt, std::nullopt, fastTiming);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    const QStringList lines = result.outputText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("bye"));
    ::kill(static_cast<pid_t>(lines[0].toLongLong()), SIGKILL);
}

TEST(DeviceCommandTest, FailureMessageChoosesTheText)
{
    struct Case {
        Result result;
        QString expected;
    };
    // In order of precedence: a time-out gives the fallback with a suffix even if there is error
    // text, then comes the trimmed error, then the trimmed output, then the plain fallback. Blank
    // text counts as none, so " \n\t" moves on to the output.
    const Case cases[] = {
        {Result{1, "out", "  err \n", true}, QStringLiteral("fb (timed out)")},
        {Result{1, "out", " \n error text\n", false}, QStringLiteral("error text")},
        {Result{1, "one line\n", " \n\t", false}, QStringLiteral("one line")},
        {Result{1, " \n", "", false}, QStringLiteral("fb")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result.failureMessage(QStringLiteral("fb")), c.expected);
    }
}

TEST(DeviceCommandTest, CoroutineResumesOnTheCallingThread)
{
    QThread *const caller = QThread::currentThread();
    QThread *resumedOn = nullptr;
    std::optional<Result> received;
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 0.1; printf ok")};
    // The argument list is taken by value, so the coroutine frame owns a copy that lasts across
    // the co_await. The results go out through pointers to locals of the test.
    auto task = [](QStringList arguments, std::optional<Result> *received, QThread **resumedOn) -> QCoro::Task<void> {
        *received = co_await DeviceCommand::run(QStringLiteral("/bin/sh"), arguments);
        *resumedOn = QThread::currentThread();
    };
    auto running = task(arguments, &received, &resumedOn);
    // The GUI thread is free while the program runs.
    EXPECT_FALSE(received.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return received.has_value(); }));
    EXPECT_EQ(resumedOn, caller);
    EXPECT_EQ(received->outputText(), QStringLiteral("ok"));
    EXPECT_EQ(received->status, 0);
}

} // namespace
} // namespace bramblet
