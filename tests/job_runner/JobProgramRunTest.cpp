// Children of job code, with real processes under bash and dash: the login environment, one
// program run with its files and time limit, and the job's shell commands.

#include "job_runner/JobChildProcess.h"
#include "job_runner/JobCommandRunner.h"
#include "job_runner/JobLoginEnvironment.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace bramblet;
using bramblet::test::TempDir;

namespace {

// Puts an environment variable back when the test ends.
class EnvironmentGuard {
public:
    // The old state is read in the initializers, before the body overwrites the variable; the
    // other way round the guard would save its own value.
    EnvironmentGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so m_had
        // decides between removing it and setting it back to empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A process that ended but wasn't reaped yet (a zombie) counts as gone.
bool processExists(pid_t pid)
{
    // Reads Linux's /proc, where the folder of a process disappears once it has been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may hold spaces
    // or a ')' itself. Searching from the end finds the right one: in "42 (a) b) S 1" the last ')'
    // is followed by a space and then S, at end + 2.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// Turns the exception into a value that a test can compare; nullopt means the program did start.
// The run is taken by reference and must live until the task is done.
QCoro::Task<std::optional<QString>> spawnFailureOf(const ProgramRun &run)
{
    try {
        co_await runJobProgram(run);
    } catch (const JobSpawnError &error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

// Puts a zero byte between the pieces, not after the last one. A closing "" therefore gives the
// trailing zero: {"A=1", ""} becomes A=1 followed by one zero byte.
QByteArray zeroJoined(std::initializer_list<const char *> pieces)
{
    QList<QByteArray> list;
    for (const char *piece : pieces)
        list << QByteArray(piece);
    return list.join('\0');
}

struct ParseCase {
    const char *name;
    QByteArray bytes;
    std::optional<JobEnvironment> expected;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginEnvironmentParsingTest : public testing::TestWithParam<ParseCase> {};

TEST_P(LoginEnvironmentParsingTest, EntriesAfterTheMarker)
{
    EXPECT_EQ(JobLoginEnvironment::parseLoginEnvironment(GetParam().bytes), GetParam().expected);
}

// The marker may follow other text within its piece, as after "Welcome!". An entry is split at its
// first '=', so X=a=b keeps "a=b". Entries without a name or without '=' are dropped, an empty
// value is kept, and of two entries for A the later wins. A marker with nothing after it counts as
// a failed read, not as an empty environment.
INSTANTIATE_TEST_SUITE_P(
    Outputs, LoginEnvironmentParsingTest,
    testing::Values(ParseCase{"greetingFirst", zeroJoined({"Welcome!\n__BRAMBLET_LOGIN_ENV__", "A=1", ""}),
                              JobEnvironment{{"A", "1"}}},
                    ParseCase{
                        "valuesKeepEqualsAndLines",
                        zeroJoined({"__BRAMBLET_LOGIN_ENV__", "X=a=b\nc", "=skip", "noequals", "X2=", "A=1", "A=2"}),
                        JobEnvironment{{"X", "a=b\nc"}, {"X2", ""}, {"A", "2"}}},
                    ParseCase{"noMarker", zeroJoined({"A=1", "B=2"}), std::nullopt},
                    ParseCase{"onlyMarker", zeroJoined({"__BRAMBLET_LOGIN_ENV__", ""}), std::nullopt}),
    bramblet::test::caseName);

// Stores the result through a reference, so two loads can be under way together while the test
// watches both optionals. Both references must outlive the task.
QCoro::Task<> loadLoginEnvironmentInto(JobLoginEnvironment &environment, std::optional<JobEnvironment> &into)
{
    into = co_await environment.load();
}

TEST(JobLoginEnvironmentTest, CallersShareOneReadAndAFailureIsTriedAgain)
{
    int reads = 0;
    bool answer = false;
    // Stands in for the real shell: it counts its calls, and answers with a failure until the test
    // sets answer.
    JobLoginEnvironment environment([&]() -> QCoro::Task<std::optional<JobEnvironment>> {
        ++reads;
        QTimer timer;
        timer.setSingleShot(true);
        // The 50 ms hold the read open, so that the second caller arrives while the first is still
        // waiting.
        timer.start(50);
        co_await qCoro(&timer, &QTimer::timeout);
        co_return answer ? std::optional(JobEnvironment{{"PATH", "/x"}}) : std::nullopt;
    });
    // A failed read isn't kept, so the next load calls the reader again and brings the count to 2.
    EXPECT_EQ(QCoro::waitFor(environment.load()), std::nullopt);
    EXPECT_EQ(reads, 1);
    answer = true;
    std::optional<JobEnvironment> first;
    std::optional<JobEnvironment> second;
    // A QCoro task runs as soon as it is called, so both loads have begun before the wait below.
    // One read has to serve both.
    auto a = loadLoginEnvironmentInto(environment, first);
    auto b = loadLoginEnvironmentInto(environment, second);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(first, second);
    // After a success the kept result is handed out, and the count stays at 2.
    EXPECT_EQ(QCoro::waitFor(environment.load()), first);
    EXPECT_EQ(reads, 2);
}

class LoginShellTest : public testing::TestWithParam<const char *> {};

// The real login shell: its start-up file greets and exports; the greeting is dropped.
TEST_P(LoginShellTest, StartUpFilesReachTheEnvironment)
{
    const QString shell = QString::fromLatin1(GetParam());
    if (!QFile::exists(shell))
        GTEST_SKIP() << shell.toStdString() << " is not installed";
    TempDir home;
    // As a login shell bash prefers .bash_profile while dash reads .profile, so the same text goes
    // into both.
    for (const char *file : {".profile", ".bash_profile"})
        home.write(QString::fromLatin1(file), "echo 'Hello there'\nexport JOB_TEST_VALUE='a=b'\n");
    // The read takes nothing but a time limit, so shell and home reach it through the process's
    // own variables. The guards are declared after the folder and thus end first, putting the
    // variables back before it is deleted.
    EnvironmentGuard shellVariable("SHELL", shell.toUtf8());
    EnvironmentGuard homeVariable("HOME", home.path().toUtf8());
    // A temporary folder of the test's own: other programs on the machine read their login
    // environments in the shared one at the same time.
    TempDir temporary;
    EnvironmentGuard temporaryVariable("TMPDIR", temporary.path().toUtf8());
    const std::optional<JobEnvironment> environment =
        QCoro::waitFor(JobLoginEnvironment::readLoginEnvironment(std::chrono::seconds(15)));
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->value(QStringLiteral("JOB_TEST_VALUE")), QStringLiteral("a=b"));
    EXPECT_EQ(environment->value(QStringLiteral("SHELL")), shell);
    EXPECT_FALSE(environment->contains(QStringLiteral("BRAMBLET_TEST_RUN"))); // not the program's own
    EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "the read leaves nothing behind";
}

// GoogleTest allows no slashes in test names; substr(5) cuts "/bin/", so "/bin/bash" becomes
// "bash".
INSTANTIATE_TEST_SUITE_P(Shells, LoginShellTest, testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto &info) { return std::string(info.param).substr(5); });

TEST(JobLoginEnvironmentTest, AShellThatNeverEndsIsKilled)
{
    TempDir dir;
    // The script writes down its own process id, and exec lets sleep take over that same id. The
    // id in the file is therefore the one of the process that hangs.
    const QString shell =
        dir.write(QStringLiteral("hang.sh"), "#!/bin/sh\necho $$ > \"$TMPDIR/hang.pid\"\nexec sleep 100\n");
    ::chmod(QFile::encodeName(shell).constData(), 0700);
    EnvironmentGuard shellVariable("SHELL", shell.toUtf8());
    EnvironmentGuard tmp("TMPDIR", dir.path().toUtf8());
    EXPECT_EQ(QCoro::waitFor(JobLoginEnvironment::readLoginEnvironment(std::chrono::milliseconds(300))), std::nullopt);
    const pid_t pid = dir.read(QStringLiteral("hang.pid")).trimmed().toInt();
    // toInt gives 0 for a missing or unreadable number, and the check below would then pass
    // without having looked at a real process.
    ASSERT_GT(pid, 1);
    EXPECT_FALSE(processExists(pid));
}

TEST(JobLoginEnvironmentTest, CallEnvironmentIsTheBaseTheLoginPathAndTheNamedVariables)
{
    // PATH and TOKEN are set but empty, and OTHER is not asked for in the first call.
    const JobEnvironment login{{"PATH", ""}, {"TOKEN", ""}, {"HOME", "/elsewhere"}, {"OTHER", "x"}};
    const JobEnvironment own{{"USER", "me"}, {"LANG", ""}, {"SECRET", "no"}};
    const auto made = JobLoginEnvironment::callEnvironment({"TOKEN", "HOME"}, login, "/bin/zsh", own);
    ASSERT_TRUE(std::holds_alternative<JobEnvironment>(made));
    const JobEnvironment environment = std::get<JobEnvironment>(made);
    // OTHER from the login environment and SECRET from the program's own are both left out, as
    // nobody named them.
    EXPECT_EQ(environment.keys(), (QStringList{"HOME", "LANG", "LOGNAME", "PATH", "SHELL", "TMPDIR", "TOKEN", "USER"}));
    // An empty PATH from the login shell is treated like none, and the default takes its place.
    EXPECT_EQ(environment.value("PATH"), kDefaultJobPath);
    // A named variable that is set to nothing still counts as set: it is passed on empty instead
    // of being reported.
    EXPECT_EQ(environment.value("TOKEN"), QString());
    // A named variable wins over the base, here with the login environment's HOME.
    EXPECT_EQ(environment.value("HOME"), QStringLiteral("/elsewhere"));
    EXPECT_EQ(environment.value("LOGNAME"), QStringLiteral("me"));
    EXPECT_EQ(environment.value("LANG"), QStringLiteral("en_US.UTF-8"));
    // OTHER is found, so the error goes to the first missing name in the order asked for: NOPE,
    // although GONE would come first in the alphabet.
    EXPECT_EQ(std::get<QString>(JobLoginEnvironment::callEnvironment({"OTHER", "NOPE", "GONE"}, login, "/bin/sh", own)),
              QStringLiteral("NOPE is not set in your login environment."));
}

// One script under one shell, with the exit code and time-out flag expected of it.
struct ExitCase {
    const char *name;
    const char *shell;
    const char *script;
    int timeoutMs;
    std::optional<int> exitCode;
    bool timedOut;
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobProgramExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(JobProgramExitTest, ExitCodesAndTimeLimits)
{
    const ExitCase &c = GetParam();
    TempDir dir;
    // Stays -1 unless onStart is called, which the check for an id above 1 would catch.
    pid_t started = -1;
    ProgramRun run;
    run.program = QString::fromLatin1(c.shell);
    run.arguments = {QStringLiteral("-c"), QString::fromLatin1(c.script)};
    // Scripts that start a child write its process id to OUT; the others leave no such file, and
    // the check on the child is skipped for them.
    run.environment = {{"PATH", kDefaultJobPath}, {"OUT", dir.filePath("child.pid")}};
    run.workingDirectory = dir.path();
    run.folder = dir.filePath(QStringLiteral("call"));
    run.timeout = std::chrono::milliseconds(c.timeoutMs);
    run.onStart = [&](pid_t pid) { started = pid; };
    const ProgramRunResult result = QCoro::waitFor(runJobProgram(run));
    EXPECT_GT(started, 1);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.timedOut, c.timedOut);
    // No waiting here: by the time the result arrives, the program itself must be gone already.
    EXPECT_FALSE(processExists(started));
    if (QFile::exists(dir.filePath("child.pid"))) { // a child of its group died with it
        const pid_t child = dir.read("child.pid").trimmed().toInt();
        // The child belonged to the shell that died, so some other process has to reap it. That
        // can take a moment, hence the wait.
        EXPECT_TRUE(test::waitUntil([&] { return !processExists(child); }));
    }
    struct stat info;
    // ASSERT stops the test here, since info holds nothing usable when stat fails.
    ASSERT_EQ(::stat(QFile::encodeName(run.folder + QStringLiteral("/stdout")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Death by a signal is reported as 128 plus its number, as shells do: 128 + 9 gives 137 for KILL,
// and 128 + 15 gives 143 for TERM. A program past its limit also ends with 137, so only timedOut
// tells it from one that was killed by KILL otherwise.
INSTANTIATE_TEST_SUITE_P(
    Shells, JobProgramExitTest,
    testing::Values(ExitCase{"bashExit3", "/bin/bash", "exit 3", 10000, 3, false},
                    ExitCase{"dashExit0", "/bin/dash", "true", 10000, 0, false},
                    ExitCase{"bashKilled", "/bin/bash", "kill -KILL $$", 10000, 137, false},
                    ExitCase{"dashTerminated", "/bin/dash", "kill -TERM $$", 10000, 143, false},
                    ExitCase{"bashPastItsLimit", "/bin/bash", "sleep 100 & echo $! > \"$OUT\"; wait", 300, 137, true},
                    ExitCase{"dashPastItsLimit", "/bin/dash", "sleep 100 & echo $! > \"$OUT\"; wait", 300, 137, true}),
    bramblet::test::caseName);

TEST(JobProgramRunTest, OutputIsCutAndInputFed)
{
    TempDir dir;
    ProgramRun run;
    run.program = QStringLiteral("/bin/sh");
    // Writes 102400 letters to standard output, more than the 65536 that are kept, and then copies
    // its input to standard error. The exit code is that of cat, the last command.
    run.arguments = {QStringLiteral("-c"), QStringLiteral("head -c 102400 /dev/zero | tr '\\0' x; cat >&2")};
    run.environment = {{"PATH", kDefaultJobPath}};
    run.workingDirectory = dir.path();
    run.input = QStringLiteral("from stdin");
    run.folder = dir.filePath(QStringLiteral("call"));
    const ProgramRunResult result = QCoro::waitFor(runJobProgram(run));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), 65536);
    // The limit holds for the file on disk as well as for the text in the result.
    EXPECT_EQ(QFileInfo(run.folder + QStringLiteral("/stdout")).size(), 65536);
    EXPECT_EQ(result.errorOutput, QStringLiteral("from stdin"));
    // The input passes through a file in the call's folder, which must be gone after the run.
    EXPECT_FALSE(QFile::exists(run.folder + QStringLiteral("/stdin")));

    // A program that can't be started has no exit code to report; it throws instead, with the
    // system's own error text.
    run.program = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(QCoro::waitFor(spawnFailureOf(run)), QStringLiteral("No such file or directory"));
}

JobShellCommand shellCommand(const QString &text, qint64 minutes = 1)
{
    JobShellCommand command;
    command.command = text;
    command.timeoutMinutes = minutes;
    return command;
}

class JobCommandRunnerTest : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        m_shell = QString::fromLatin1(GetParam());
        // Skipping in SetUp also keeps the test body from running, so a machine without this shell
        // reports no failure.
        if (!QFile::exists(m_shell))
            GTEST_SKIP() << GetParam() << " is not installed";
        // Both login files greet, so every command's raw output begins with text that must not
        // reach its stdout file.
        m_home.write(QStringLiteral(".profile"), "echo 'Welcome to the login shell'\n");
        m_home.write(QStringLiteral(".bash_profile"), "echo 'Welcome to the login shell'\n");
        m_output = m_home.filePath(QStringLiteral("commands"));
        QDir().mkpath(m_output);
    }
    JobCommandResult runCommand(JobCommandRunner &runner, const JobShellCommand &command, int index = 0)
    {
        const QMap<QString, QString> environment{
            {"HOME", m_home.path()}, {"PATH", kDefaultJobPath}, {"SHELL", m_shell}, {"LANG", "C.UTF-8"}};
        return QCoro::waitFor(runner.run(command, index, m_home.path(), m_output, m_shell, environment));
    }
    // Indexes count from 0 and file names from 1, so index 0 is read from commands/1.stdout.txt.
    QByteArray stdoutOf(int index) const
    {
        return m_home.read(QStringLiteral("commands/%1.stdout.txt").arg(index + 1));
    }

    QString m_shell;
    TempDir m_home;
    QString m_output;
};

TEST_P(JobCommandRunnerTest, OutputStartsAfterTheMarker)
{
    JobCommandRunner runner;
    // The command prints the marker's own text. Only the first marker, the one after the greeting,
    // may be cut away; this later one is output and has to stay.
    JobShellCommand command = shellCommand(QStringLiteral("pwd\necho __BRAMBLET_COMMAND_START__\necho err >&2"));
    // A label of nothing but spaces counts as missing, and the first line of the command, "pwd",
    // takes its place.
    command.label = QStringLiteral("  ");
    const JobCommandResult result = runCommand(runner, command);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.label, QStringLiteral("pwd"));
    EXPECT_EQ(stdoutOf(0), m_home.path().toUtf8() + "\n__BRAMBLET_COMMAND_START__\n");
    EXPECT_EQ(result.stdoutBytes, stdoutOf(0).size());
    EXPECT_TRUE(result.printedOutput);
    // An interactive shell without a terminal may complain first: the file keeps all it wrote.
    EXPECT_TRUE(m_home.read(QStringLiteral("commands/1.stderr.txt")).endsWith("err\n"));
    EXPECT_EQ(result.stderrBytes, m_home.read(QStringLiteral("commands/1.stderr.txt")).size());
    // The trimmed copy is a passing step and must not be left beside the final file.
    EXPECT_FALSE(QFile::exists(m_output + QStringLiteral("/1.stdout.txt.trimmed")));
}

TEST_P(JobCommandRunnerTest, QuietCommandsPrintNothing)
{
    JobCommandRunner runner;
    EXPECT_EQ(runCommand(runner, shellCommand(QStringLiteral("true")), 0).stdoutBytes, 0);
    // Output of only spaces, tabs and line ends doesn't count as printed, though the file still
    // keeps it byte for byte.
    EXPECT_FALSE(runCommand(runner, shellCommand(QStringLiteral("printf ' \\n\\t\\n'")), 1).printedOutput);
    EXPECT_EQ(stdoutOf(1), QByteArray(" \n\t\n"));
    JobShellCommand elsewhere = shellCommand(QStringLiteral("true"));
    elsewhere.workingDirectory = QStringLiteral("missing-folder");
    // A folder that doesn't exist shows up as an ordinary exit code of 1, not as an exception.
    EXPECT_EQ(runCommand(runner, elsewhere, 2).exitCode, 1);
}

// The script is the command as written, so a command may end the shell itself; what the shell
// then writes (bash's "logout" as a login shell leaves) stays in the file with the rest.
TEST_P(JobCommandRunnerTest, ACommandThatExitsKeepsAllTheShellWrote)
{
    JobCommandRunner runner;
    const JobCommandResult result =
        runCommand(runner, shellCommand(QStringLiteral("echo out\necho err >&2\nexit 3\necho after")));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(stdoutOf(0), QByteArray("out\n"));
    const QByteArray errors = m_home.read(QStringLiteral("commands/1.stderr.txt"));
    const bool bash = m_shell.endsWith(QLatin1String("/bash"));
    EXPECT_TRUE(errors.endsWith(bash ? QByteArray("err\nlogout\n") : QByteArray("err\n"))) << errors.toStdString();
    EXPECT_EQ(result.stderrBytes, errors.size());
}

TEST_P(JobCommandRunnerTest, AStopEndsThisCommandAndTheNext)
{
    JobCommandRunner runner;
    // The timer fires once runCommand below is turning the event loop. Waiting for a process id
    // makes sure that the stop meets a running command and not one still to be started.
    QTimer::singleShot(0, &runner, [&] {
        test::waitUntil([&] { return runner.runningPid().has_value(); }, test::kProgramDeadlineMs);
        runner.stop();
    });
    const JobCommandResult stopped = runCommand(runner, shellCommand(QStringLiteral("sleep 100")));
    EXPECT_EQ(stopped.stopped, true);
    // A stopped command has no exit code, so a caller can't mistake the signal that ended it for a
    // result of its own.
    EXPECT_EQ(stopped.exitCode, std::nullopt);
    EXPECT_FALSE(stopped.timedOut);
    // The stop stays in force: the same runner ends the next command as well, with no second call
    // to stop.
    const JobCommandResult next = runCommand(runner, shellCommand(QStringLiteral("sleep 100")), 1);
    EXPECT_EQ(next.stopped, true);
}

INSTANTIATE_TEST_SUITE_P(Shells, JobCommandRunnerTest, testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto &info) { return std::string(info.param).substr(5); });

TEST(JobCommandRunnerStopTest, ACommandIgnoringTheStopIsKilled)
{
    TempDir dir;
    JobCommandRunner runner;
    QTimer::singleShot(0, &runner, [&] {
        // The file appears only after the trap is set. Stopping earlier would let TERM end the
        // shell, and the test would no longer show that a stubborn command is killed.
        test::waitUntil([&] { return QFile::exists(dir.filePath("trapped")); }, test::kProgramDeadlineMs);
        runner.stop();
    });
    const QMap<QString, QString> environment{{"HOME", dir.path()}, {"PATH", kDefaultJobPath}};
    // An empty trap makes the shell ignore TERM, and each sleep it starts inherits that. The loop
    // would go on forever, so run returns only if something stronger than TERM follows.
    const JobCommandResult result = QCoro::waitFor(
        runner.run(shellCommand(QStringLiteral("trap '' TERM; touch trapped; while :; do sleep 1; done")), 0,
                   dir.path(), dir.path(), QStringLiteral("/bin/sh"), environment));
    EXPECT_EQ(result.stopped, true);
    EXPECT_EQ(result.exitCode, std::nullopt);
}

TEST(JobCommandRunnerStopTest, AShellThatCantStartExits127)
{
    TempDir dir;
    JobCommandRunner runner;
    // Here a failed start becomes a result with exit code 127, the one shells use for a command
    // not found, and the reason goes to the stderr file.
    const JobCommandResult result = QCoro::waitFor(
        runner.run(shellCommand(QStringLiteral("true")), 0, dir.path(), dir.path(), dir.filePath("no-shell"), {}));
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_TRUE(dir.read(QStringLiteral("1.stderr.txt"))
                    .startsWith("Bramblet couldn't start " + dir.filePath("no-shell").toUtf8() + ": "));
    EXPECT_EQ(result.stderrBytes, dir.read(QStringLiteral("1.stderr.txt")).size());
}

TEST(JobCommandRunnerStopTest, PromptSharesAreSplitAmongCommands)
{
    TempDir dir;
    QList<JobCommandResult> results;
    // Each file holds 200000 bytes, more than any share below, so the sizes measured are the
    // shares themselves. Only the first command succeeds.
    for (int i = 0; i < 5; ++i) {
        dir.write(QStringLiteral("%1.stdout.txt").arg(i + 1), QByteArray(200000, 'o'));
        dir.write(QStringLiteral("%1.stderr.txt").arg(i + 1), QByteArray(200000, 'e'));
        JobCommandResult result;
        result.exitCode = i == 0 ? 0 : 1;
        results << result;
    }
    const auto three = JobCommandRunner::commandOutputs(results.mid(0, 3), dir.path());
    // An even split among five gives 81920 and 20480, totals of 409600 and 102400. Split among
    // three, those totals would give about 136533 and 34133, but the shares stop at 102400 and
    // 25600.
    EXPECT_EQ(three[0].stdoutText.size(), 102400);
    EXPECT_EQ(three[0].stderrText, QString()); // it succeeded
    EXPECT_EQ(three[0].stdoutFile, dir.filePath(QStringLiteral("1.stdout.txt")));
    EXPECT_EQ(three[1].stderrText.size(), 25600);
    const auto five = JobCommandRunner::commandOutputs(results, dir.path());
    EXPECT_EQ(five[4].stdoutText.size(), 81920);
    EXPECT_EQ(five[4].stderrText.size(), 20480);

    dir.write(QStringLiteral("exact"), QByteArray(10, 'x'));
    // A file exactly as long as the limit is complete: 10 bytes read with a limit of 10 is not
    // cut, with a limit of 9 it is.
    EXPECT_FALSE(readFileHead(dir.filePath(QStringLiteral("exact")), 10).truncated);
    EXPECT_TRUE(readFileHead(dir.filePath(QStringLiteral("exact")), 9).truncated);
}

} // namespace
