/*
 * Checks how a Codex session watcher reads the first line of a session file, decides whether the
 * session belongs to its working directory and puts the id in the store. The parameterised tests
 * feed single files to readSessionMeta. The fixture tests lay out dated folders below a temporary
 * home, start a watcher and poll the store for the id. The last test looks up a file by id without
 * a watcher. Unlike a Claude transcript, a session file gets its id from its contents, so most
 * cases turn on what the first line says and whether it is complete.
 */
#include "agents/CodexSessionWatcher.h"

#include "config/ManualClock.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Builds a session_meta line ending in a line feed. An empty cwd or a null source leaves its key
// out altogether, so firstLine("a1", "/w") gives a payload of {"id":"a1","cwd":"/w"}. Values go in
// without JSON escaping and must not contain quotes or backslashes.
QByteArray firstLine(const QString &id, const QString &cwd, const char *source = nullptr)
{
    QString payload = QStringLiteral(R"("id":"%1")").arg(id);
    if (!cwd.isEmpty())
        payload += QStringLiteral(R"(,"cwd":"%1")").arg(cwd);
    if (source)
        payload += QStringLiteral(R"(,"source":"%1")").arg(QLatin1String(source));
    return QStringLiteral(R"({"type":"session_meta","payload":{%1}})").arg(payload).toUtf8() + '\n';
}

struct MetaCase {
    const char *name;
    QByteArray contents;
    // The id, the working directory if the line names one, and whether the source is "exec". An
    // empty optional means the file yields no session.
    std::optional<CodexSessionWatcher::SessionMeta> meta;
};

class SessionMetaTest : public testing::TestWithParam<MetaCase> {};

TEST_P(SessionMetaTest, ReadsOnlyAWholeFirstLine)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("s.jsonl"), GetParam().contents);
    EXPECT_EQ(CodexSessionWatcher::readSessionMeta(path), GetParam().meta);
}

// In noLineFeedYet, chopped(1) takes off just the line feed. The JSON is whole, yet it is refused,
// because without the line feed the reader cannot tell that the writer has finished. In withCwd a
// second line follows and must not affect the result. An id that is empty or a number counts as no
// id.
const MetaCase kMetaCases[] = {
    {"withCwd", firstLine(QStringLiteral("a1"), QStringLiteral("/w")) + "{\"more\":1}\n",
     CodexSessionWatcher::SessionMeta{QStringLiteral("a1"), QStringLiteral("/w"), false}},
    {"execRun", firstLine(QStringLiteral("a1"), QString(), "exec"),
     CodexSessionWatcher::SessionMeta{QStringLiteral("a1"), std::nullopt, true}},
    {"cliSource", firstLine(QStringLiteral("a1"), QString(), "cli"),
     CodexSessionWatcher::SessionMeta{QStringLiteral("a1"), std::nullopt, false}},
    {"noLineFeedYet", firstLine(QStringLiteral("a1"), QStringLiteral("/w")).chopped(1), std::nullopt},
    {"notJson", "hello\n", std::nullopt},
    {"noPayload", "{\"id\":\"a1\"}\n", std::nullopt},
    {"emptyId", "{\"payload\":{\"id\":\"\"}}\n", std::nullopt},
    {"numericId", "{\"payload\":{\"id\":5}}\n", std::nullopt},
    {"empty", "", std::nullopt},
    {"overlongFirstLine", QByteArray(4 * 1024 * 1024, ' ') + "{}\n", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Lines, SessionMetaTest, testing::ValuesIn(kMetaCases), bramblet::test::caseName);

class CodexWatcherTest : public testing::Test {
protected:
    // The id in mine comes from its member initialiser, which runs before this body, so it can be
    // used here. The working directory is really created, as one test makes a symbolic link to it.
    CodexWatcherTest()
    {
        QDir().mkpath(workingDirectory());
        QDir().mkpath(home.filePath(QStringLiteral(".codex/sessions/2026/12/17")));
        AgentSession s;
        s.id = mine;
        s.agentType = AgentType::codex();
        s.workingDirectory = workingDirectory();
        store.insertAgentSession(s, false);
    }
    QString workingDirectory() const { return home.filePath(QStringLiteral("project")); }
    QString session(const QString &name, const QByteArray &contents) const
    {
        return home.write(QStringLiteral(".codex/sessions/2026/12/17/") + name, contents);
    }
    // Returns a watcher that is already started. The wait also accepts a known session id, because
    // a watcher that finds its session at once may let go of the folder before the poll sees it
    // subscribed. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    std::shared_ptr<CodexSessionWatcher> watcher(std::optional<QString> preferred = std::nullopt,
                                                 qint64 startOffsetMs = 0)
    {
        auto context = SessionWatcherContext::forStore(store);
        context.files = &files;
        context.queue = &queue;
        context.timers = clock;
        context.home = home.path();
        context.now = [startOffsetMs] { return QDateTime::currentDateTimeUtc().addMSecs(startOffsetMs); };
        auto w = std::make_shared<CodexSessionWatcher>(workingDirectory(), mine, preferred, std::nullopt, context);
        w->start();
        EXPECT_TRUE(waitUntil([&] { return w->isSubscribed() || w->lastSessionId(); }));
        files.flush();
        return w;
    }
    std::optional<QString> id() const { return store.session(mine)->sessionId; }

    TempDir home;
    SessionStore store{SessionStore::Options{}};
    SessionFileWatcher files{30};
    QObject queue;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QUuid mine = QUuid::createUuid();
};

TEST_F(CodexWatcherTest, ReportsOnlyASessionOfItsOwnFolder)
{
    QDir().mkpath(home.filePath(QStringLiteral("elsewhere")));
    // The matching session names its folder through this link, so the two paths differ as text and
    // agree only once the link is resolved.
    ASSERT_TRUE(QFile::link(workingDirectory(), home.filePath(QStringLiteral("linked"))));
    LogCapture capture;
    auto w = watcher();
    // The other project's and the one-off run's files are the newest, so they are looked at first.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(30);
    for (const auto &[name, line] :
         {std::pair{QStringLiteral("rollout-a-other.jsonl"),
                    firstLine(QStringLiteral("other"), home.filePath(QStringLiteral("elsewhere")))},
          std::pair{QStringLiteral("rollout-b-exec.jsonl"),
                    firstLine(QStringLiteral("exec"), workingDirectory(), "exec")}}) {
        QFile file(session(name, line));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(later, QFileDevice::FileModificationTime);
    }
    // Keeps its real time of writing, about 30 seconds older than the other two. The watcher has
    // to pass over both newer files and go on to this one instead of giving up at the first
    // mismatch.
    session(QStringLiteral("rollout-c-mine.jsonl"),
            firstLine(QStringLiteral("mine"), home.filePath(QStringLiteral("linked"))));
    EXPECT_TRUE(waitUntil([&] { return id() == QStringLiteral("mine"); }));
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("Detected sessionId=other")).isEmpty());
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("Detected sessionId=exec")).isEmpty());
}

TEST_F(CodexWatcherTest, FirstLineWrittenInPiecesIsReadOnceComplete)
{
    auto w = watcher();
    // Has no cwd, and such a session is still accepted.
    const QByteArray line = firstLine(QStringLiteral("pieces"), QString());
    const QString path = session(QStringLiteral("rollout-pieces.jsonl"), line.left(10));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The line is 50 bytes long: 10 are written above, then five pieces of 7 and a last one of 5,
    // which holds the line feed. Each flush lets the watcher see an incomplete line, and a failed
    // early read must not make it ignore the file for good.
    for (qsizetype at = 10; at < line.size(); at += 7) {
        file.write(line.mid(at, 7));
        file.flush();
    }
    file.close();
    EXPECT_TRUE(waitUntil([&] { return id() == QStringLiteral("pieces"); }));
}

TEST_F(CodexWatcherTest, PreferredSessionModifiedJustBeforeStartIsTaken)
{
    // Written before the watcher starts, so the file is there for its first look at the folder and
    // no later change is needed.
    const QString path =
        session(QStringLiteral("rollout-p.jsonl"), firstLine(QStringLiteral("pref"), workingDirectory()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-1), QFileDevice::FileModificationTime);
    file.close();
    auto w = watcher(QStringLiteral("pref"));
    EXPECT_TRUE(waitUntil([&] { return id() == QStringLiteral("pref"); }));
}

TEST_F(CodexWatcherTest, EmptyWindowCountsTheWholeTree)
{
    session(QStringLiteral("old-1.jsonl"), firstLine(QStringLiteral("o1"), workingDirectory()));
    // Lies in another year's folder, so a total of 2 proves that the count spans the dated
    // folders. This session also has no cwd, which does not keep it out of the count.
    home.write(QStringLiteral(".codex/sessions/2025/01/01/old-2.jsonl"), firstLine(QStringLiteral("o2"), QString()));
    LogCapture capture;
    auto w = watcher(std::nullopt, 60000); // the files are a minute older than the start
    EXPECT_TRUE(waitUntil([&] {
        return !capture.lines()
                    .filter(
                        QStringLiteral("[SessionID][Codex] checkForSessionId: no files in window (total=2, cutoff="))
                    .isEmpty();
    }));
    EXPECT_FALSE(id());
}

TEST_F(CodexWatcherTest, MissingSessionsFolderIsSaidAndLaterFilesAreFound)
{
    // Removes the dated folders made by the constructor. The helper still expects the watcher to
    // subscribe with nothing there, and the file below then brings the folders back.
    QDir(home.filePath(QStringLiteral(".codex"))).removeRecursively();
    LogCapture capture;
    auto w = watcher();
    EXPECT_FALSE(capture.lines().filter(QStringLiteral("sessions path does not exist at ")).isEmpty());
    home.write(QStringLiteral(".codex/sessions/2026/12/18/rollout-late.jsonl"),
               firstLine(QStringLiteral("late"), QString()));
    EXPECT_TRUE(waitUntil([&] { return id() == QStringLiteral("late"); }));
}

TEST(CodexSessionFile, FoundByFirstLineWhateverItsName)
{
    TempDir home;
    // Its name ends in abc while its first line says zzz, so a search for abc that trusts the name
    // would return the wrong file.
    home.write(QStringLiteral(".codex/sessions/2026/01/01/rollout-x-abc.jsonl"),
               firstLine(QStringLiteral("zzz"), QString()));
    const QString renamed = home.write(QStringLiteral(".codex/sessions/2026/01/02/renamed.jsonl"),
                                       firstLine(QStringLiteral("abc"), QString()));
    const QString named = home.write(QStringLiteral(".codex/sessions/2026/01/03/rollout-y-zzz.jsonl"),
                                     firstLine(QStringLiteral("zzz"), QString()));
    EXPECT_EQ(CodexSessionWatcher::findSessionFile(QStringLiteral("abc"), home.path()), renamed);
    // Two files open with the id zzz, and the one expected is the one whose name carries it too.
    EXPECT_EQ(CodexSessionWatcher::findSessionFile(QStringLiteral("zzz"), home.path()), named);
    EXPECT_FALSE(CodexSessionWatcher::findSessionFile(QStringLiteral("none"), home.path()));
    // A home that does not exist gives an empty result, the same as an unknown id.
    EXPECT_FALSE(CodexSessionWatcher::findSessionFile(QStringLiteral("abc"), home.filePath(QStringLiteral("nohome"))));
}

} // namespace
