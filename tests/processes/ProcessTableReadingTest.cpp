// The process table read from /proc, checked against ps over real children (blanks and a byte
// that is not UTF-8 in the arguments, a zombie, a kernel thread), the CPU share of a busy child
// between two readings, the shared readings, and ps's text read by the codecs.

#include "processes/PortChecker.h"
#include "processes/PortConflict.h"
#include "processes/ProcessTable.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts real children with posix_spawn and fork, reads them through a ProcessTable and through
// the ps program, and compares the rows found for the same pid. A table remembers its last reading
// for the CPU share, while readProcTable works on a ProcReadingState the caller supplies, so a
// test can probe /proc without moving the table's baseline. The parameterized suites need no
// process: they hand fixed lines to ProcessTableRow::parse, parseElapsed and
// PortConflict::fromPsLine. The last test joins the two sides by comparing PortChecker's answer
// for this process with the parsed ps line.
extern char **environ;

namespace bramblet {
namespace {

// A table with the base class's /proc reading and nothing else.
class ProcOnlyTable final : public ProcessTable {
public:
    // These three overrides give empty answers because tests holding this table call only the base
    // class's readRows, rows, rowsBlocking and readingsStarted.
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    int sendSignal(std::int32_t, int) override { return 0; }
};

// A child started with raw argument bytes, ended and reaped at the end of the test.
class RawChild {
public:
    // The strings come by value because posix_spawn wants writable pointers: argv points into this
    // copy, which outlives the spawn. The list must not be empty, and its first entry must be a
    // path, since posix_spawn does not search PATH. std::string carries a raw 0xff that a QString
    // could not hold unchanged.
    explicit RawChild(std::vector<std::string> arguments)
    {
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // A group of its own, so the end takes what the shell started too: an orphaned `sleep 60`
        // would hold the test's output open for a minute.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which is what lets the
        // destructor address the group as -m_pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        // Failure is reported through the return value and leaves the pid unspecified, so -1 is
        // put back and the destructor has nothing to end.
        if (posix_spawn(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
    }
    // A negative pid signals the whole group: for child 500 the call is kill(-500, SIGKILL).
    // waitpid then reaps the direct child alone. A test must not reap this child itself, because
    // the unreaped entry is what keeps the pid from being given to another process before the
    // kill.
    ~RawChild()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Returns a pointer into the list, or null when the pid is absent. It is valid only while that
// list lives unchanged; a temporary list lasts to the end of the full expression, so
// findRow(table.readRows().rows, pid)->cpuPercent is fine but keeping the pointer is not.
const ProcessTableRow *findRow(const QList<ProcessTableRow> &rows, std::int32_t pid)
{
    for (const ProcessTableRow &row : rows)
        if (row.pid == pid)
            return &row;
    return nullptr;
}

// The "=" after each column name gives it an empty title, so ps prints no header line for parseAll
// to meet. The columns stand in the order the row parser reads them, with the command last because
// it may hold blanks.
QList<ProcessTableRow> psRows()
{
    const test::ProgramResult ps = test::runProgram(
        QStringLiteral("ps"), {QStringLiteral("-axo"), QStringLiteral("pid=,ppid=,%cpu=,rss=,etime=,command=")});
    EXPECT_EQ(ps.exitCode, 0);
    return ProcessTableRow::parseAll(QString::fromUtf8(ps.out));
}

TEST(ProcessTableReadingTest, AgreesWithPsOverRealChildren)
{
    // The words after the script become $0 and the positional parameters: the script ignores them,
    // but they stay in the command line. The ":" after sleep keeps the shell from replacing itself
    // with its last command, which would change the text under this pid. The last literal is split
    // because "\xffbyte" would take the "b" as another hex digit.
    RawChild shell({"/bin/sh", "-c", "sleep 60; :", "name", "two words",
                    "bad\xff"
                    "byte"});
    // A child that exits at once and is not reaped until the end: a zombie.
    const pid_t zombie = fork();
    // _exit skips the exit handlers and stdio buffers copied from the test program, which exit
    // would run and flush a second time.
    if (zombie == 0)
        _exit(0);
    ASSERT_GT(zombie, 0);
    ProcOnlyTable table;
    ProcessTable::Reading reading;
    // fork returns before the child has necessarily ended, so the table is read again until the
    // row is marked defunct. The last reading is kept for the comparisons below.
    ASSERT_TRUE(test::waitUntil([&] {
        reading = table.readRows();
        const ProcessTableRow *z = findRow(reading.rows, zombie);
        return z != nullptr && z->isDefunct;
    }));
    const QList<ProcessTableRow> ps = psRows();
    ASSERT_TRUE(reading.isValid());

    // On a Linux host pid 2 is the kernel's thread parent, which has no arguments and is shown by
    // its name in brackets. Inside a separate pid namespace that number may belong to something
    // else or to nothing.
    for (const std::int32_t pid : {std::int32_t(shell.pid()), std::int32_t(zombie), std::int32_t(::getpid()), 2}) {
        SCOPED_TRACE(pid);
        const ProcessTableRow *ours = findRow(reading.rows, pid);
        const ProcessTableRow *theirs = findRow(ps, pid);
        // ASSERT leaves the test on a null pointer; EXPECT would go on to dereference it.
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(ours->ppid, theirs->ppid);
        EXPECT_EQ(ours->isDefunct, theirs->isDefunct);
        // Both values are whole seconds taken at different moments, so equality cannot be asked
        // for.
        EXPECT_NEAR(double(ours->elapsedSeconds), double(theirs->elapsedSeconds), 2.0);
        // ps shows a byte that is not UTF-8 as "?", we as the replacement character.
        EXPECT_EQ(QString(ours->command).replace(QChar(0xFFFD), u'?'), theirs->command);
        if (pid != std::int32_t(::getpid())) { // our own memory moves between the two readings
            EXPECT_NEAR(double(ours->rssKB), double(theirs->rssKB), 256.0);
        }
    }
    EXPECT_EQ(findRow(reading.rows, shell.pid())->command,
              QStringLiteral("/bin/sh -c sleep 60; : name two words bad\uFFFDbyte"));
    EXPECT_EQ(findRow(reading.rows, zombie)->command.endsWith(u" <defunct>"), true);
    EXPECT_TRUE(findRow(reading.rows, 2)->command.startsWith(u'['));
    EXPECT_GT(findRow(reading.rows, ::getpid())->startTicks, 0u);
    ::waitpid(zombie, nullptr, 0);
}

// The rows are empty in this case too, so isValid is what tells a failed reading from a table
// without processes.
TEST(ProcessTableReadingTest, AFailedReadingIsNotAnEmptyTable)
{
    ProcReadingState state;
    const ProcessTable::Reading reading = readProcTable("/nonexistent-proc", state);
    EXPECT_FALSE(reading.isValid());
    EXPECT_TRUE(reading.rows.isEmpty());
}

TEST(ProcessTableReadingTest, ControlCharactersInArgumentsAreShownAsQuestionMarks)
{
    // The length is given because the text holds null bytes, at which a plain C string would end.
    // The null between arguments becomes a blank, the final one is dropped, and the tab and the
    // escape byte each become "?".
    EXPECT_EQ(decodeCommandLine(QByteArray("echo\0a\tb\x1b[31m\0", 14)), QStringLiteral("echo a?b?[31m"));
    // The pair c3 a9 is a complete "é", while the lone c3 at the end becomes one replacement
    // character. The last argument has no closing null here and is still read.
    EXPECT_EQ(decodeCommandLine(QByteArray("caf\xc3\xa9\0\xc3", 7)), QStringLiteral("café \uFFFD"));
}

// A child that spins, then sleeps under the same pid: between two readings while it spins its
// share is above zero; once asleep it is zero, though its lifetime average is not.
TEST(ProcessTableReadingTest, CpuIsMeasuredBetweenTwoReadings)
{
    // exec puts sleep under the shell's pid and keeps the CPU time already counted, so the busy
    // and the idle phase belong to one row.
    RawChild child({"/bin/sh", "-c", "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done; exec sleep 60"});
    ProcOnlyTable table;
    ProcessTable::Reading first;
    ASSERT_TRUE(test::waitUntil([&] {
        first = table.readRows();
        return findRow(first.rows, child.pid()) != nullptr;
    }));
    // Each probe uses a fresh state, so polling leaves the table's own baseline where it was. The
    // row is copied into the optional because the probe's list ends with the call.
    const auto scratchRow = [&] {
        ProcReadingState scratch;
        const ProcessTable::Reading probe = readProcTable("/proc", scratch);
        const ProcessTableRow *row = findRow(probe.rows, child.pid());
        return row != nullptr ? std::optional(*row) : std::nullopt;
    };
    const std::uint64_t ticksBefore = findRow(first.rows, child.pid())->cpuTicks;
    // Five ticks are 50 ms of CPU time at the usual 100 ticks a second, enough for the table's
    // next reading to show a share above zero.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto row = scratchRow();
        return row && row->cpuTicks >= ticksBefore + 5;
    }));
    EXPECT_GT(findRow(table.readRows().rows, child.pid())->cpuPercent, 0.0);

    // The new command text proves that the exec has happened and the loop is over.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto row = scratchRow();
        return row && row->command == u"sleep 60";
    }));
    // The first field is the seconds since boot, with hundredths. If the file cannot be opened the
    // result stays 0.0, so the waits below run out and fail instead of passing at once.
    const auto uptime = [] {
        QFile file(QStringLiteral("/proc/uptime"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ')[0].toDouble() : 0.0;
    };
    // The busy loop's last clock tick may be booked a moment after the exec: let it land before
    // the reading the next one is measured from.
    const double execSeen = uptime();
    ASSERT_TRUE(test::waitUntil([&] { return uptime() >= execSeen + 0.2; }));
    // The result is dropped on purpose: the call moves the table's baseline into the idle phase.
    // Without it the next share would also cover the rest of the busy loop.
    table.readRows();
    const double then = uptime();
    // Let the clock move on before the next reading.
    ASSERT_TRUE(test::waitUntil([&] { return uptime() >= then + 0.1; }));
    // Copied, because the temporary list is gone after this statement.
    const ProcessTableRow later = *findRow(table.readRows().rows, child.pid());
    EXPECT_LT(later.cpuPercent, 1.0);
    const ProcessTableRow lifetime = *scratchRow(); // a reading with nothing before it
    EXPECT_GT(lifetime.cpuPercent, later.cpuPercent);
}

// The first call starts a reading, and the next call and rowsBlocking are served from it while it
// is young enough. A maximum age of 0 accepts no earlier reading, so the count goes to 2.
TEST(ProcessTableReadingTest, CallersShareAReadingWithinTheirMaximumAge)
{
    ProcOnlyTable table;
    const ProcessTable::Reading a = QCoro::waitFor(table.rows(5));
    const ProcessTable::Reading b = QCoro::waitFor(table.rows(5));
    EXPECT_EQ(table.readingsStarted(), 1);
    EXPECT_EQ(a.rows.size(), b.rows.size());
    table.rowsBlocking(5);
    EXPECT_EQ(table.readingsStarted(), 1);
    QCoro::waitFor(table.rows(0));
    EXPECT_EQ(table.readingsStarted(), 2);
}

struct RowCase {
    const char *name;
    const char *line;
    std::optional<ProcessTableRow> expected;
};

// The elapsed time is passed both as text and as seconds, so the expected number does not come
// from the parser under test. Fields without a ps column, such as cpuTicks, keep their defaults.
ProcessTableRow psRow(std::int32_t pid, std::int32_t ppid, double cpu, std::int64_t rss, const char *elapsed,
                      std::int64_t seconds, const char *command, bool defunct = false)
{
    ProcessTableRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.cpuPercent = cpu;
    row.rssKB = rss;
    row.elapsed = QString::fromUtf8(elapsed);
    row.elapsedSeconds = seconds;
    row.command = QString::fromUtf8(command);
    row.isDefunct = defunct;
    return row;
}

class PsRowCodecTest : public testing::TestWithParam<RowCase> {};

TEST_P(PsRowCodecTest, ReadsOneLine)
{
    EXPECT_EQ(ProcessTableRow::parse(QString::fromUtf8(GetParam().line)), GetParam().expected);
}

// "2-03:04:05" is 2*86400 + 3*3600 + 4*60 + 5 = 183845 seconds. The CPU share may use a decimal
// comma, and the defunct mark is found in either case and stays in the command. A missing command,
// or a pid or share that is no number, refuses the whole line instead of yielding zeros.
INSTANTIATE_TEST_SUITE_P(
    Lines, PsRowCodecTest,
    testing::Values(RowCase{"plain", "  42     1  0.5  1024       01:02 /usr/bin/node server.js --port 3000",
                            psRow(42, 1, 0.5, 1024, "01:02", 62, "/usr/bin/node server.js --port 3000")},
                    RowCase{"decimalComma", "42 1 0,5 10 01:02:03 x", psRow(42, 1, 0.5, 10, "01:02:03", 3723, "x")},
                    RowCase{"days", "7 1 0 0 2-03:04:05 [kthreadd]",
                            psRow(7, 1, 0, 0, "2-03:04:05", 183845, "[kthreadd]")},
                    RowCase{"defuntInCapitals", "7 1 0 0 00:01 [sh] <DEFUNCT>",
                            psRow(7, 1, 0, 0, "00:01", 1, "[sh] <DEFUNCT>", true)},
                    RowCase{"fiveFields", "42 1 0.5 1024 01:02", std::nullopt},
                    RowCase{"pidNotANumber", "x 1 0.5 1024 01:02 a", std::nullopt},
                    RowCase{"cpuNotANumber", "42 1 - 1024 01:02 a", std::nullopt}),
    test::caseName);

struct ElapsedCase {
    const char *name;
    const char *text;
    std::int64_t seconds;
};

class PsElapsedTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(PsElapsedTest, ReadsAndWritesTheForm)
{
    const ElapsedCase &c = GetParam();
    EXPECT_EQ(ProcessTableRow::parseElapsed(QString::fromUtf8(c.text)), c.seconds);
}

// parseElapsed has no failure value: an unreadable day count adds nothing, so "x-00:01" gives 1,
// and a text without a colon gives 0, the same as a true zero.
INSTANTIATE_TEST_SUITE_P(Texts, PsElapsedTest,
                         testing::Values(ElapsedCase{"minutes", "01:02", 62}, ElapsedCase{"hours", "01:02:03", 3723},
                                         ElapsedCase{"days", "2-03:04:05", 183845},
                                         ElapsedCase{"daysNotANumber", "x-00:01", 1}, ElapsedCase{"noColon", "45", 0}),
                         test::caseName);

TEST(PsElapsedTest, FormatsAsPsDoes)
{
    // The last value is 400 days, a three-digit day count. A round trip alone would also pass if
    // both directions shared a mistake, so the two fixed texts below pin the written form.
    for (const std::int64_t seconds : {0LL, 62LL, 3723LL, 183845LL, 86400LL * 400})
        EXPECT_EQ(ProcessTableRow::parseElapsed(ProcessTableRow::formatElapsed(seconds)), seconds);
    EXPECT_EQ(ProcessTableRow::formatElapsed(62), QStringLiteral("01:02"));
    EXPECT_EQ(ProcessTableRow::formatElapsed(183845), QStringLiteral("2-03:04:05"));
}

struct StartCase {
    const char *name;
    const char *line;
    std::optional<QDateTime> startedAt;
    const char *command;
    const char *processName;
};

class PsStartLineTest : public testing::TestWithParam<StartCase> {};

TEST_P(PsStartLineTest, ReadsTheStartTimeAndCommand)
{
    const StartCase &c = GetParam();
    const auto conflict = PortConflict::fromPsLine(QString::fromUtf8(c.line), 3000);
    // Even a line without a readable date or command must give a conflict; only its start time is
    // then empty. The port is passed in, as the line does not hold it.
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->pid, 4242);
    EXPECT_EQ(conflict->parentPid, 1);
    EXPECT_EQ(conflict->user, QStringLiteral("alice"));
    EXPECT_EQ(conflict->startedAt, c.startedAt);
    EXPECT_EQ(conflict->fullCommand, QString::fromUtf8(c.command));
    EXPECT_EQ(conflict->processName, QString::fromUtf8(c.processName));
}

// Built in local time because ps prints lstart without a zone.
QDateTime local(int day, int month = 3)
{
    return QDateTime(QDate(2026, month, day), QTime(9, 15, 2));
}

// Days 1 to 9 are padded to two columns, so "Mar  1" holds two blanks where "Mar 17" holds one.
// When the five words after the user are no date, they stay in the command, and its first word
// names the process. A path is cut to its last part, "/usr/local/bin/node" to "node", and an empty
// command gives "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Lines, PsStartLineTest,
    testing::Values(StartCase{"twoDigitDay",
                              "  4242 1 alice Tue Mar 17 09:15:02 2026 /usr/local/bin/node server.js --port 3000",
                              local(17), "/usr/local/bin/node server.js --port 3000", "node"},
                    StartCase{"day1", "4242 1 alice Sun Mar  1 09:15:02 2026 python3 app.py", local(1),
                              "python3 app.py", "python3"},
                    StartCase{"day2", "4242 1 alice Mon Mar  2 09:15:02 2026 python3 app.py", local(2),
                              "python3 app.py", "python3"},
                    StartCase{"day3", "4242 1 alice Tue Mar  3 09:15:02 2026 python3 app.py", local(3),
                              "python3 app.py", "python3"},
                    StartCase{"day4", "4242 1 alice Wed Mar  4 09:15:02 2026 python3 app.py", local(4),
                              "python3 app.py", "python3"},
                    StartCase{"day5", "4242 1 alice Thu Mar  5 09:15:02 2026 python3 app.py", local(5),
                              "python3 app.py", "python3"},
                    StartCase{"day6", "4242 1 alice Fri Mar  6 09:15:02 2026 python3 app.py", local(6),
                              "python3 app.py", "python3"},
                    StartCase{"day7", "4242 1 alice Sat Mar  7 09:15:02 2026 python3 app.py", local(7),
                              "python3 app.py", "python3"},
                    StartCase{"day8", "4242 1 alice Sun Mar  8 09:15:02 2026 python3 app.py", local(8),
                              "python3 app.py", "python3"},
                    StartCase{"day9", "4242 1 alice Mon Mar  9 09:15:02 2026 python3 app.py", local(9),
                              "python3 app.py", "python3"},
                    StartCase{"notADate", "4242 1 alice yesterday at nine o'clock sharp x", std::nullopt,
                              "yesterday at nine o'clock sharp x", "yesterday"},
                    StartCase{"emptyCommand", "4242 1 alice", std::nullopt, "", "Unknown"}),
    test::caseName);

TEST(PsStartLineTest, AgreesWithTheProcReadingForARealListener)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto fromProc = PortChecker::processInfo(::getpid(), server.serverPort(), *ProcessTable::system());
    ASSERT_TRUE(fromProc);
    const test::ProgramResult ps =
        test::runProgram(QStringLiteral("ps"),
                         {QStringLiteral("-p"), QString::number(::getpid()), QStringLiteral("-o"),
                          QStringLiteral("pid=,ppid=,user=,lstart=,command=")});
    // trimmed removes the line break ps adds, which would otherwise follow the command.
    const auto fromPs = PortConflict::fromPsLine(QString::fromUtf8(ps.out).trimmed(), server.serverPort());
    ASSERT_TRUE(fromPs);
    EXPECT_EQ(fromPs->pid, fromProc->pid);
    EXPECT_EQ(fromPs->parentPid, fromProc->parentPid);
    EXPECT_EQ(fromPs->user, fromProc->user);
    EXPECT_EQ(fromPs->fullCommand, fromProc->fullCommand);
    EXPECT_EQ(fromPs->processName, fromProc->processName);
    ASSERT_TRUE(fromPs->startedAt && fromProc->startedAt);
    // lstart has whole seconds, so a start near a second's edge may come out one apart. secsTo is
    // signed, hence the abs.
    EXPECT_LE(std::abs(fromPs->startedAt->secsTo(*fromProc->startedAt)), 1);
}

} // namespace
} // namespace bramblet
