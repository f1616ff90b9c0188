/*
 * Checks how titles that a CLI tool keeps on disk reach the sessions in a store, and when such a
 * title clears the name a user gave. A test writes the harness and title files, adds sessions,
 * starts the monitor and steps it with readNow(). The first read is the baseline, so whether a
 * title file is written before or after it decides what the test shows. A separate parameterised
 * test covers the matching of changed paths without building a monitor.
 */
#include "agents/AgentSessionTitleMonitor.h"

#include "config/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// A harness "toy" whose titles are JSON files "<dir>/titles/<conversation>.json", with the rename
// mode each test asks for, a store, and a monitor whose one-second read delay moves by hand.
class TitleMonitorTest : public testing::Test {
protected:
    // Call this before add() or readNow(), since store and monitor are null until then. A null
    // rename leaves the key out of the JSON, while "later" puts ,"rename":"later" behind the
    // fields array. A failed ASSERT returns from this helper only, not from the calling test.
    void make(const char *rename)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("titles")));
        const QString renameKey = rename ? QStringLiteral(R"(,"rename":"%1")").arg(QLatin1String(rename)) : QString();
        dir.write(
            QStringLiteral("harnesses/toy.json"),
            QStringLiteral(
                R"({"id":"toy","name":"Toy","binary":"toy","session":{"title":[)"
                R"({"file":"%1/titles/{sessionId}.json","format":"json","fields":[{"key":"title"}]%2},)"
                R"({"file":"%1/db/{sessionId}.db","format":"sqlite","query":"SELECT title FROM t WHERE id = ?"}]}})")
                .arg(dir.path(), renameKey)
                .toUtf8());
        // The registry got its folder path before toy.json existed, so loading has to follow the
        // write and come before the store uses the registry.
        registry.load();
        ASSERT_TRUE(registry.errors().isEmpty()) << registry.errors().first().reason.toStdString();
        SessionStore::Options options;
        options.registry = &registry;
        store = std::make_unique<SessionStore>(options);
        makeMonitor();
    }
    void makeMonitor()
    {
        AgentSessionTitleMonitor::Options options;
        options.files = &files;
        options.timers = clock;
        monitor = std::make_unique<AgentSessionTitleMonitor>(*store, options);
    }
    QUuid add(const QString &conversation, std::optional<QString> name = std::nullopt)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(QStringLiteral("toy"));
        s.workingDirectory = dir.path();
        s.sessionId = conversation;
        s.name = std::move(name);
        store->insertAgentSession(s, false);
        return s.id;
    }
    // The title goes into the JSON unescaped, so it must hold no quotes or backslashes. The file
    // is closed on return, which puts the buffered text on disk before the test waits for the
    // monitor.
    void writeTitle(const QString &conversation, const QString &title) const
    {
        QFile file(dir.filePath(QStringLiteral("titles/") + conversation + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(R"({"title":"%1"})").arg(title).toUtf8());
    }
    // Runs the pending read once it is scheduled and waits for its results.
    void readNow()
    {
        // The schedule must be awaited before the clock moves: a read scheduled after the advance
        // would still have its whole delay ahead of it.
        ASSERT_TRUE(waitUntil([&] { return monitor->isReadScheduled(); }));
        clock->advance(AgentSessionTitleMonitor::kReadDelay);
        ASSERT_TRUE(waitUntil([&] { return !monitor->isReading(); }));
    }
    // Returns a copy, so each call shows the store's state at that moment. The id must belong to a
    // session in the store, because the result is dereferenced unchecked.
    AgentSession session(const QUuid &id) const { return *store->session(id); }

    // Members are initialised in this order and destroyed in reverse. dir must precede registry,
    // which takes its path, and monitor must go before the store, clock and watcher it was given.
    TempDir dir;
    HarnessRegistry registry{{QString(), dir.filePath(QStringLiteral("harnesses"))}};
    SessionFileWatcher files{30};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<AgentSessionTitleMonitor> monitor;
};

// A title that arrives after an empty baseline ("First") is stored but leaves the user's name
// alone. The change from "First" to "Second" then clears it.
TEST_F(TitleMonitorTest, LaterModeKeepsTheNameUntilTheTitleChanges)
{
    make("later");
    const QUuid id = add(QStringLiteral("c1"), QStringLiteral("My name"));
    monitor->start();
    readNow(); // baseline: no title yet
    EXPECT_FALSE(session(id).cliTitle);
    files.flush();
    writeTitle(QStringLiteral("c1"), QStringLiteral("First"));
    readNow();
    EXPECT_EQ(session(id).cliTitle, (AgentSession::CLITitle{QStringLiteral("c1"), QStringLiteral("First")}));
    EXPECT_EQ(session(id).name, QStringLiteral("My name"));
    writeTitle(QStringLiteral("c1"), QStringLiteral("Second"));
    readNow();
    EXPECT_EQ(session(id).cliTitle->title, QStringLiteral("Second"));
    EXPECT_FALSE(session(id).name);
}

// Here a title arriving after an empty baseline is enough to clear the name, unlike in "later"
// mode. A title already present at the first read is stored without touching the name.
TEST_F(TitleMonitorTest, AllModeClearsTheNameOnTheFirstNewTitleButNotOnTheBaseline)
{
    make("all");
    writeTitle(QStringLiteral("had"), QStringLiteral("Existing"));
    const QUuid baseline = add(QStringLiteral("had"), QStringLiteral("Kept"));
    const QUuid fresh = add(QStringLiteral("new"), QStringLiteral("Goes"));
    monitor->start();
    readNow();
    EXPECT_EQ(session(baseline).cliTitle->title, QStringLiteral("Existing"));
    EXPECT_EQ(session(baseline).name, QStringLiteral("Kept"));
    EXPECT_FALSE(session(fresh).cliTitle);
    files.flush();
    writeTitle(QStringLiteral("new"), QStringLiteral("Arrived"));
    readNow();
    EXPECT_EQ(session(fresh).cliTitle->title, QStringLiteral("Arrived"));
    EXPECT_FALSE(session(fresh).name);
    // The second read must not treat the unchanged "Existing" as a new title.
    EXPECT_EQ(session(baseline).name, QStringLiteral("Kept"));
}

// The title still moves from "One" to "Two", which would clear the name in "later" mode; without
// the key only the stored title changes.
TEST_F(TitleMonitorTest, WithoutRenameModeNamesAreNeverCleared)
{
    make(nullptr);
    writeTitle(QStringLiteral("c"), QStringLiteral("One"));
    const QUuid id = add(QStringLiteral("c"), QStringLiteral("Name"));
    monitor->start();
    readNow();
    files.flush();
    writeTitle(QStringLiteral("c"), QStringLiteral("Two"));
    readNow();
    EXPECT_EQ(session(id).cliTitle->title, QStringLiteral("Two"));
    EXPECT_EQ(session(id).name, QStringLiteral("Name"));
}

TEST_F(TitleMonitorTest, FoldersAreWatchedWhileSomeSessionNeedsThem)
{
    make("later");
    const QUuid a = add(QStringLiteral("a"));
    const QUuid b = add(QStringLiteral("b"));
    monitor->start();
    // The lists are compared in order, and "db" comes before "titles" although the harness names
    // the titles file first.
    const QStringList folders{dir.filePath(QStringLiteral("db")), dir.filePath(QStringLiteral("titles"))};
    EXPECT_EQ(monitor->watchedFolders(), folders);
    // Uses up the read scheduled at the start, so that the isReadScheduled() check below can only
    // see one caused by the rename.
    readNow();
    // A new user-given name changes no target: nothing is read, nothing rewatched.
    store->renameAgentSession(a, QStringLiteral("renamed"));
    EXPECT_FALSE(monitor->isReadScheduled());
    store->closeAgentSession(a);
    // Both sessions need the same two folders, so closing the first must leave the list as it was.
    EXPECT_EQ(monitor->watchedFolders(), folders);
    store->closeAgentSession(b);
    EXPECT_TRUE(monitor->watchedFolders().isEmpty());
    EXPECT_TRUE(monitor->targets().isEmpty());
}

TEST_F(TitleMonitorTest, ResultOfAConversationThatChangedDuringTheReadIsDropped)
{
    make("later");
    writeTitle(QStringLiteral("old"), QStringLiteral("Old title"));
    writeTitle(QStringLiteral("next"), QStringLiteral("Next title"));
    const QUuid id = add(QStringLiteral("old"));
    monitor->start();
    // These are the steps of readNow() without the final wait, which leaves a gap between the
    // start of the read and the arrival of its results.
    ASSERT_TRUE(waitUntil([&] { return monitor->isReadScheduled(); }));
    clock->advance(AgentSessionTitleMonitor::kReadDelay);
    ASSERT_TRUE(monitor->isReading());
    // Before the results come back, the session moves to another conversation.
    store->updateAgentSessionId(id, QStringLiteral("next"), SessionIdSource::hookReport);
    ASSERT_TRUE(waitUntil([&] { return !monitor->isReading(); }));
    EXPECT_FALSE(session(id).cliTitle);
    // The change of conversation has scheduled a read of its own, and this one delivers the title
    // of "next".
    readNow();
    EXPECT_EQ(session(id).cliTitle, (AgentSession::CLITitle{QStringLiteral("next"), QStringLiteral("Next title")}));
}

struct PathCase {
    const char *name;
    const char *format;
    const char *pattern;
    const char *changed;
    bool matches;
};

class TitlePathMatchTest : public testing::TestWithParam<PathCase> {};

TEST_P(TitlePathMatchTest, MatchesChangedPaths)
{
    AgentSessionTitleMonitor::Target target;
    target.specs.append(HarnessDefinition::Session::Title::fromJson(
        QJsonDocument::fromJson(
            QStringLiteral(R"({"file":"x","format":"%1"})").arg(QLatin1String(GetParam().format)).toUtf8())
            .object()));
    // The pattern to match is taken from paths; the "x" in the spec is just filler, and the spec's
    // part here is to supply the format.
    target.paths.append(QString::fromUtf8(GetParam().pattern));
    EXPECT_EQ(AgentSessionTitleMonitor::pathMatches(QString::fromUtf8(GetParam().changed), target), GetParam().matches);
}

const PathCase kPathCases[] = {
    {"samePath", "json", "/t/a.json", "/t/a.json", true},
    {"globInOneFolder", "json", "/t/*/a.json", "/t/x/a.json", true},
    {"globOneFolderTooDeep", "json", "/t/*/a.json", "/t/x/y/a.json", false},
    {"sqliteWriteAheadLog", "sqlite", "/t/s.db", "/t/s.db-wal", true},
    {"jsonlWriteAheadSuffix", "jsonl", "/t/s.db", "/t/s.db-wal", false},
    {"otherFile", "json", "/t/a.json", "/t/b.json", false},
};

INSTANTIATE_TEST_SUITE_P(Paths, TitlePathMatchTest, testing::ValuesIn(kPathCases), bramblet::test::caseName);

} // namespace
