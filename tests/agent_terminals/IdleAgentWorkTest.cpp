// The idle-work checks on real transcript files in a temporary projects folder, the process-tree
// checks on tables of rows, and the path helpers of the agent terminal.

#include "agent_terminals/IdleAgentWork.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

namespace bramblet {
namespace {

// Checks transcript lookup, process-tree questions and terminal path helpers. The transcript tests
// write JSON lines under one fixed conversation id, backdate the file, and then ask findTranscript
// for the activity, so the answer shows whether it came from a timestamp in the text or from a
// date on disk. The process-tree tests pass an agent row together with a table holding it and its
// neighbours, so parent ids and ages alone set the scene. The path tests compare strings and also
// use a real shell, a pseudo-terminal and a URL handler that is installed only for one test.
const QString kId = QStringLiteral("0b6f1c2e-7d3a-4e59-8c11-5a9f0e2d4b7c");
// Earlier than the timestamps written into the transcripts below, so a result equal to it can only
// be the fallback to the file date.
const QDateTime kOld = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);

// `extra` lands between two fields, so it has to bring its own leading comma, as in
// `,"pad":"..."`.
QByteArray line(const QString &timestamp, const QByteArray &extra = {})
{
    return "{\"type\":\"assistant\"" + extra + ",\"timestamp\":\"" + timestamp.toUtf8() + "\"}\n";
}

// Files and folders alike.
void setModified(const QString &path, const QDateTime &date)
{
    // Access and modification time are both set, in whole seconds; milliseconds in `date` would be
    // lost.
    const utimbuf times{date.toSecsSinceEpoch(), date.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

class TranscriptTest : public ::testing::Test {
protected:
    // The file is named after the conversation id and sits directly in the project's folder. Its
    // date is set after the contents are written, because writing would move it to the present.
    QString writeTranscript(const QString &project, const QByteArray &contents)
    {
        const QString path = dir.write(project + u'/' + kId + QStringLiteral(".jsonl"), contents);
        setModified(path, kOld);
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so the tests can share one
    // conversation id without finding each other's files.
    test::TempDir dir;
};

// The closing summary line has no timestamp and is passed over, so the answer is 06:00:00.500 from
// the line before it, not 05:06:07.089 from the first.
TEST_F(TranscriptTest, TheLastLineWithATimestampGivesTheActivity)
{
    writeTranscript(QStringLiteral("-work-app"),
                    line(QStringLiteral("2026-03-04T05:06:07.089Z")) +
                        line(QStringLiteral("2026-03-04T06:00:00.500Z")) + "{\"type\":\"summary\"}\n");
    const auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->lastActivity, QDateTime(QDate(2026, 3, 4), QTime(6, 0, 0, 500), Qt::UTC));
    EXPECT_FALSE(transcript->schedulesWork);
}

// Three ways to be unusable: a value that is no date, a line that is not JSON, and a time without
// milliseconds. The last would give 4 March if it were accepted, so kOld proves it is not.
TEST_F(TranscriptTest, WithoutAUsableTimestampTheFileDateCounts)
{
    writeTranscript(QStringLiteral("p"),
                    "{\"timestamp\":\"yesterday\"}\nnot json \"timestamp\"\n"
                    "{\"timestamp\":\"2026-03-04T05:06:07Z\"}\n");
    const auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->lastActivity, kOld);
}

TEST_F(TranscriptTest, NewerFilesBelowTheConversationFolderMoveTheActivity)
{
    writeTranscript(QStringLiteral("p"), line(QStringLiteral("2026-01-02T00:00:00.000Z")));
    const QString older = dir.write(QStringLiteral("p/") + kId + QStringLiteral("/tool-results/a.txt"), "x");
    setModified(older, kOld);
    // Creating a file also updates its folder's date. The folders are set back too, or they could
    // pass for activity at the time of the run.
    setModified(dir.filePath(QStringLiteral("p/") + kId + QStringLiteral("/tool-results")), kOld);
    setModified(dir.filePath(QStringLiteral("p/") + kId), kOld);
    auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->lastActivity, QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC));
    const QString newer = dir.write(QStringLiteral("p/") + kId + QStringLiteral("/subagents/deep/b.jsonl"), "y");
    const QDateTime later(QDate(2026, 2, 1), QTime(12, 0), Qt::UTC);
    // The new write touched these folders again; the empty string stands for the conversation
    // folder itself. With all three back at kOld, only b.jsonl can account for the later date.
    for (const QString &folder : {QStringLiteral("/subagents/deep"), QStringLiteral("/subagents"), QString()})
        setModified(dir.filePath(QStringLiteral("p/") + kId + folder), kOld);
    setModified(newer, later);
    transcript = IdleAgentWork::findTranscript(kId, dir.path());
    EXPECT_EQ(transcript->lastActivity, later);
}

TEST_F(TranscriptTest, ScheduledWorkCountsOnlyWithinTheTail)
{
    const QByteArray wakeUp = "{\"type\":\"tool_use\",\"id\":\"toolu_01\",\"name\":\"ScheduleWakeup\",\"input\":{}}\n";
    // One filler line is 269 bytes. A tail of 512 KiB, 524288 bytes, holds 1949 of them and 7
    // bytes more, so it starts inside a line and the cut piece has to be skipped.
    const QByteArray filler =
        line(QStringLiteral("2026-03-04T05:06:07.089Z"), ",\"pad\":\"" + QByteArray(200, 'p') + "\"");
    QByteArray far = wakeUp;
    // The extra 4096 bytes keep the wake-up call at the start of the file clearly outside the
    // tail.
    while (far.size() < IdleAgentWork::transcriptTailBytes + 4096)
        far += filler;
    writeTranscript(QStringLiteral("far"), far);
    auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_FALSE(transcript->schedulesWork) << "more than 512 KiB before the end";
    EXPECT_EQ(transcript->lastActivity, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC))
        << "the first line of the tail is cut and skipped";

    // Both projects hold the same conversation id and the first in listing order wins, so "far"
    // would hide "near" if it stayed.
    QDir(dir.filePath(QStringLiteral("far"))).removeRecursively();
    QByteArray near = filler + filler;
    // Inserted between the two filler lines, so the call is found although it is not the last
    // line.
    near.insert(filler.size(), "{\"type\":\"tool_use\",\"id\":\"t2\",\"name\":\"CronCreate\"}\n");
    writeTranscript(QStringLiteral("near"), near);
    transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcript->schedulesWork);
}

// The second project has both a later timestamp and a scheduled wake-up. Neither may show up in
// the result: the search takes the first match, not the newest one, and does not merge them.
TEST_F(TranscriptTest, OnlyTheFirstProjectInListingOrderCounts)
{
    writeTranscript(QStringLiteral("a-project"), line(QStringLiteral("2026-03-01T00:00:00.000Z")));
    writeTranscript(QStringLiteral("b-project"),
                    line(QStringLiteral("2026-03-09T00:00:00.000Z")) +
                        "{\"type\":\"tool_use\",\"id\":\"x\",\"name\":\"ScheduleWakeup\"}\n");
    const auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->lastActivity.date(), QDate(2026, 3, 1));
    EXPECT_FALSE(transcript->schedulesWork);
}

TEST_F(TranscriptTest, MissingFolderOrConversationGivesNone)
{
    EXPECT_FALSE(IdleAgentWork::findTranscript(kId, dir.filePath(QStringLiteral("nope"))));
    dir.write(QStringLiteral("p/other.jsonl"), "{}");
    EXPECT_FALSE(IdleAgentWork::findTranscript(kId, dir.path()));
}

TEST_F(TranscriptTest, AnUnreadableTranscriptStillCountsByItsDate)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString path = writeTranscript(QStringLiteral("p"), line(QStringLiteral("2026-03-04T05:06:07.089Z")));
    // Taking away read permission leaves the modification date alone, so kOld is still there to
    // fall back on while the March timestamp cannot be read.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    const auto transcript = IdleAgentWork::findTranscript(kId, dir.path());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->lastActivity, kOld);
    EXPECT_FALSE(transcript->schedulesWork);
}

// The default age of 100 seconds equals the agent's in these tests, so a row without its own age
// counts as started together with the agent.
ProcessTableRow row(qint32 pid, qint32 ppid, const QString &command, qint64 elapsed = 100, qint64 rss = 0,
                    bool defunct = false)
{
    ProcessTableRow r;
    r.pid = pid;
    r.ppid = ppid;
    r.command = command;
    r.elapsedSeconds = elapsed;
    r.rssKB = rss;
    r.isDefunct = defunct;
    return r;
}

struct ChildWorkCase {
    const char *name;
    QList<ProcessTableRow> children; // below the agent (pid 10, 100 s old)
    // The answer expected from agentHasRunningChildWork.
    bool work;
};

class ChildWorkTest : public ::testing::TestWithParam<ChildWorkCase> {};

TEST_P(ChildWorkTest, Detected)
{
    const ProcessTableRow agent = row(10, 1, QStringLiteral("/usr/bin/node /usr/bin/claude"), 100);
    QList<ProcessTableRow> rows{agent};
    rows += GetParam().children;
    EXPECT_EQ(agentHasRunningChildWork(agent, rows), GetParam().work);
}

// Ages count back from now: beside an agent aged 100, a child aged 95 started 5 seconds later and
// is taken for part of the startup, while one aged 40 started 60 seconds later and counts as work.
// The snapshot shell and caffeinate rows are as old as the agent, so there the command decides. In
// the last case 11 and 12 name each other as parent and never lead to 10, so the walk must end by
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildWorkTest,
    ::testing::Values(
        ChildWorkCase{"none", {}, false},
        ChildWorkCase{"childFiveSecondsLater", {row(11, 10, QStringLiteral("mcp-server"), 95)}, false},
        ChildWorkCase{"childSixtySecondsLater", {row(11, 10, QStringLiteral("npm test"), 40)}, true},
        ChildWorkCase{"defunctLateChild", {row(11, 10, QStringLiteral("npm test"), 40, 0, true)}, false},
        ChildWorkCase{"shellSnapshotGrandchild",
                      {row(11, 10, QStringLiteral("mcp"), 100),
                       row(12, 11, QStringLiteral("/bin/zsh -c source /home/u/.claude/shell-snapshots/s.sh"), 100)},
                      true},
        ChildWorkCase{"caffeinateDeepBelow",
                      {row(11, 10, QStringLiteral("sh"), 100), row(12, 11, QStringLiteral("sh"), 100),
                       row(13, 12, QStringLiteral("/usr/bin/caffeinate -i"), 100)},
                      true},
        ChildWorkCase{"unrelatedCaffeinate", {row(20, 1, QStringLiteral("caffeinate"), 100)}, false},
        ChildWorkCase{
            "parentCycleEnds", {row(11, 12, QStringLiteral("a"), 100), row(12, 11, QStringLiteral("b"), 100)}, false}),
    test::caseName);

// 1000 + 200 + 30 = 1230. The agent is passed in and also stands in the table, yet counts once;
// the defunct child 13 and the unrelated 14 add nothing.
TEST(ProcessTreeTest, MemoryOfTheWholeTreeOnce)
{
    const ProcessTableRow agent = row(10, 1, QStringLiteral("claude"), 100, 1000);
    const QList<ProcessTableRow> rows{
        agent, row(11, 10, QStringLiteral("a"), 100, 200), row(12, 11, QStringLiteral("b"), 100, 30),
        row(13, 10, QStringLiteral("z"), 100, 5000, true), row(14, 1, QStringLiteral("other"), 100, 7000)};
    EXPECT_EQ(agentProcessTreeMemoryKB(agent, rows), 1230);
}

TEST(ProcessTreeTest, ExecutableNamesAndTheAgentBehindAWrapper)
{
    EXPECT_EQ(commandExecutableName(row(1, 0, QStringLiteral("  /usr/local/bin/claude --resume x"))),
              QStringLiteral("claude"));
    EXPECT_EQ(commandExecutableName(row(1, 0, QStringLiteral("   "))), QString());
    // Process 10 is the login shell the terminal started; its child 11 runs the agent's binary, so
    // the search has to go past the pid it was given.
    const QList<ProcessTableRow> rows{row(10, 1, QStringLiteral("/bin/zsh -l -c exec claude")),
                                      row(11, 10, QStringLiteral("/home/u/.local/bin/claude --settings s.json"))};
    const auto found = MemoryLog::findAgentProcessRow(10, QStringLiteral("/home/u/.local/bin/claude"), rows);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 11);
}

TEST(ProcessHelpersTest, ParentAndNameOfRealProcesses)
{
    const auto own = processParentAndName(qint32(::getpid()));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->first, qint32(::getppid()));
    // Linux keeps only the first 15 characters of a process name, here "test_agent_term". The
    // check depends on the test program keeping its name.
    EXPECT_EQ(own->second, QStringLiteral("test_agent_terminals").left(15));
    EXPECT_FALSE(processParentAndName(0));
    EXPECT_FALSE(processParentAndName(std::numeric_limits<qint32>::max()));
}

struct QuoteCase {
    const char *name;
    QStringList paths;
    const char *quoted;
};

class ShellQuotedPathsTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuotedPathsTest, Quoted)
{
    EXPECT_EQ(shellQuotedPathList(GetParam().paths), QString::fromUtf8(GetParam().quoted));
}

// Empty paths and repeats are dropped, and the first occurrence sets the order. A single quote
// cannot be escaped inside single quotes, so it closes them, adds an escaped quote and opens them
// again: /it's becomes '/it'\''s'.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellQuotedPathsTest,
    ::testing::Values(QuoteCase{"none", {}, ""}, QuoteCase{"duplicateAndEmpty", {"/a b", "", "/a b"}, "'/a b'"},
                      QuoteCase{"singleQuoteInside", {"/it's"}, "'/it'\\''s'"},
                      QuoteCase{"orderKept", {"/z", "/a", "/z"}, "'/z' '/a'"},
                      QuoteCase{"shellCharactersStayInert", {"$(rm -rf ~);`x`"}, "'$(rm -rf ~);`x`'"}),
    test::caseName);

TEST(ShellQuotedPathsTest, AShellGivesBackTheSamePaths)
{
    const QStringList paths{QStringLiteral("/tmp/it's here"), QStringLiteral("/tmp/$HOME and \"quotes\"")};
    // printf repeats its format for each argument, so each path comes back on its own line; a path
    // split at a space or an expanded $HOME would change the output.
    const auto result =
        test::runProgram(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + shellQuotedPathList(paths)});
    EXPECT_EQ(QString::fromUtf8(result.out), paths.join(u'\n') + u'\n');
}

TEST(TerminalPathTest, Resolution)
{
    test::TempDir dir;
    dir.write(QStringLiteral("src/main.cpp"), "int main() {}");
    EXPECT_EQ(resolveTerminalPath(QStringLiteral("src/./main.cpp"), dir.path()),
              dir.filePath(QStringLiteral("src/main.cpp")));
    EXPECT_EQ(resolveTerminalPath(QStringLiteral("src/../src"), dir.path()), dir.filePath(QStringLiteral("src")));
    EXPECT_FALSE(resolveTerminalPath(QStringLiteral("missing.txt"), dir.path()));
    // The parent of the root is the root again, and the root itself is refused, as the next check
    // shows.
    EXPECT_FALSE(resolveTerminalPath(QStringLiteral(".."), QStringLiteral("/")));
    EXPECT_FALSE(resolveTerminalPath(QStringLiteral("/"), dir.path()));
    EXPECT_EQ(resolveTerminalPath(dir.filePath(QStringLiteral("src")), QStringLiteral("/nowhere")),
              dir.filePath(QStringLiteral("src")));
    EXPECT_EQ(resolveTerminalPath(QStringLiteral("~"), QStringLiteral("/nowhere")), QDir::homePath())
        << "a tilde path ignores the base";
}

TEST(TerminalPathTest, ForegroundFolderOfARealTerminal)
{
    test::TempDir dir;
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Without a foreground group the shell's own folder answers.
    const auto folder = foregroundWorkingDirectory(master, qint32(::getpid()));
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, QDir::currentPath());
    // A bad descriptor gives no folder, even though the process id is valid.
    EXPECT_FALSE(foregroundWorkingDirectory(-1, qint32(::getpid())));
    ::close(master);
}

// Takes the folders the system would open, instead of a file browser.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by its name, "open", so it has to be a slot known to Qt's
    // meta-object system.
    void open(const QUrl &url) { urls.append(url); }
};

TEST(TerminalPathTest, OpeningFilesAndFolders)
{
    test::TempDir dir;
    const QString file = dir.write(QStringLiteral("notes.md"), "# notes");
    OpenedFolders folders;
    // The handler applies to the whole process and holds a pointer to a local object, so it is
    // removed again before `folders` goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
    QStringList openedFiles;
    const auto openFile = [&](const QString &path) { openedFiles.append(path); };
    openTerminalPath(file, openFile);
    openTerminalPath(dir.path(), openFile);
    // A path that does not exist must reach neither the callback nor the URL handler; both lists
    // below hold exactly one entry.
    openTerminalPath(dir.filePath(QStringLiteral("gone.md")), openFile);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(openedFiles, QStringList{file});
    EXPECT_EQ(folders.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

} // namespace
} // namespace bramblet

#include "IdleAgentWorkTest.moc"
