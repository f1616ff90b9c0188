/*
 * Checks how a Claude session watcher finds the project folder of a working directory and picks
 * the transcript whose name becomes the session's id. The folder tests call findProjectFolder
 * directly on a temporary home. The watcher tests write .jsonl files into such a home and read the
 * outcome back from the session store, which the watcher and the test share. Results arrive
 * through the event loop, so they are polled with waitUntil, while timers move when the test
 * advances its clock. Whether a file counts depends on its modification time against the watcher's
 * start, so tests shift one or the other.
 */
#include "agents/ClaudeSessionWatcher.h"
#include "support/EventLoop.h"

#include "config/ManualClock.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Returns void because ASSERT_TRUE leaves the function it stands in with a plain return, so a
// failure ends this helper and not the calling test. ReadWrite gives setFileTime the open file it
// needs and keeps the contents, where WriteOnly alone would empty the file.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

struct FolderCase {
    const char *name;
    const char *workingDirectory; // below the temporary home
    const char *existing;         // folder made under the projects folder, or "" for none
    const char *indexedPath;      // a sessions-index.json in `existing` lists this, or nullptr
    bool exists;
    const char *chosen; // expected folder name
};

class ProjectFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ProjectFolderTest, FindsTheProgramsFolderForAWorkingDirectory)
{
    TempDir home;
    const QString projects = home.filePath(QStringLiteral(".claude/projects"));
    const QString wd = home.path() + QString::fromUtf8(GetParam().workingDirectory);
    QDir().mkpath(wd);
    QDir().mkpath(projects);
    QString existing = QString::fromUtf8(GetParam().existing);
    // HOME in the table stands for the temporary home with its slashes turned to dashes, since
    // that path is not known until run time. With a home of /tmp/x, HOME-my-app becomes
    // -tmp-x-my-app.
    existing.replace(QStringLiteral("HOME"), QString(home.path()).replace(u'/', u'-'));
    if (!existing.isEmpty())
        QDir().mkpath(projects + u'/' + existing);
    if (GetParam().indexedPath) {
        // The matching entry comes second, so a lookup that stops at the first entry fails.
        home.write(QStringLiteral(".claude/projects/") + existing + QStringLiteral("/sessions-index.json"),
                   QStringLiteral(R"({"entries":[{"projectPath":"/elsewhere"},{"projectPath":"%1"}]})")
                       .arg(home.path() + QString::fromUtf8(GetParam().indexedPath))
                       .toUtf8());
    }
    const auto found = ClaudeSessionWatcher::findProjectFolder(wd, projects);
    EXPECT_EQ(found.exists, GetParam().exists);
    QString chosen = QString::fromUtf8(GetParam().chosen);
    chosen.replace(QStringLiteral("HOME"), QString(home.path()).replace(u'/', u'-'));
    // Without a match the path still names the plain form: /work/app gives HOME-work-app with
    // exists false.
    EXPECT_EQ(found.path, projects + u'/' + chosen);
    // The first candidate changes slashes alone and keeps dots, capitals and underscores,
    // whichever folder is chosen in the end.
    EXPECT_EQ(found.candidates.first(), projects + u'/' + QString(wd).replace(u'/', u'-'));
}

// In slugMustMatchWholly the folder merely begins with the slug my-app, which must not be enough.
// The two index cases use a folder name unrelated to the path, so the index alone can lead there,
// and its trailing slash or /./ must not spoil the comparison with /work/app.
const FolderCase kFolderCases[] = {
    {"exactName", "/my.app", "HOME-my.app", nullptr, true, "HOME-my.app"},
    {"dotsBecomeDashes", "/my.app", "HOME-my-app", nullptr, true, "HOME-my-app"},
    {"slugMustMatchWholly", "/My_App", "HOME-my-app-x", nullptr, false, "HOME-My_App"},
    {"sessionsIndexNamesTheFolder", "/work/app", "renamed-folder", "/work/app/", true, "renamed-folder"},
    {"sessionsIndexPathIsStandardised", "/work/app", "renamed-folder", "/work/./app", true, "renamed-folder"},
    {"nothing", "/work/app", "", nullptr, false, "HOME-work-app"},
};

INSTANTIATE_TEST_SUITE_P(Folders, ProjectFolderTest, testing::ValuesIn(kFolderCases), bramblet::test::caseName);

TEST(ProjectFolderSlug, LowerCasedFolderIsFoundBySlug)
{
    TempDir home;
    const QString projects = home.filePath(QStringLiteral(".claude/projects"));
    // Lower-casing covers the home part of the path as well as My.App, because the slug is made
    // from the whole working directory.
    const QString slugged = (home.path() + QStringLiteral("/My.App")).toLower().replace(u'/', u'-').replace(u'.', u'-');
    QDir().mkpath(projects + u'/' + slugged);
    const auto found = ClaudeSessionWatcher::findProjectFolder(home.path() + QStringLiteral("/My.App"), projects);
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.path, projects + u'/' + slugged);
    EXPECT_EQ(found.candidates.size(), 3);
}

// A store with the watched session (and a rival), a watcher on the test's thread with its timers
// on a hand-moved clock, and a temporary home with the program's folders.
class ClaudeWatcherTest : public testing::Test {
protected:
    // Both sessions start without an id and share one working directory, so either could claim a
    // transcript found there. The tests that need the rival give it an id themselves.
    ClaudeWatcherTest()
    {
        QDir().mkpath(projectFolder());
        mine = add();
        rival = add();
    }

    QUuid add(std::optional<QString> sessionId = std::nullopt)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType::claude();
        s.workingDirectory = workingDirectory();
        s.sessionId = std::move(sessionId);
        store.insertAgentSession(s, false);
        return s.id;
    }
    QString workingDirectory() const { return home.path() + QStringLiteral("/app"); }
    // Uses the plain form of the name: a home of /tmp/x gives /tmp/x/.claude/projects/-tmp-x-app.
    QString projectFolder() const
    {
        return home.path() + QStringLiteral("/.claude/projects/") + QString(workingDirectory()).replace(u'/', u'-');
    }
    // Append creates the file when it is missing. The file is closed before its time is set, as a
    // later flush of buffered data would move the modification time again. An invalid date, the
    // default, leaves the real time of writing.
    QString transcript(const QString &id, const QDateTime &modified = {}) const
    {
        const QString path = projectFolder() + u'/' + id + QStringLiteral(".jsonl");
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("{\"type\":\"user\"}\n");
        file.close();
        if (modified.isValid())
            setModified(path, modified);
        return path;
    }
    // A positive startOffsetMs moves the watcher's idea of now ahead, so files just written look
    // that much older than its start. The caller starts the watcher itself, which lets a test stop
    // it first or prepare files in between. The context points at the fixture's files and queue,
    // so the watcher must not be used after the fixture is gone.
    std::shared_ptr<ClaudeSessionWatcher> watcher(std::optional<QString> preferred = std::nullopt,
                                                  std::optional<QString> exclude = std::nullopt,
                                                  qint64 startOffsetMs = 0)
    {
        auto context = SessionWatcherContext::forStore(store);
        context.files = &files;
        context.queue = &queue;
        context.timers = clock;
        context.home = home.path();
        context.now = [startOffsetMs] { return QDateTime::currentDateTimeUtc().addMSecs(startOffsetMs); };
        return std::make_shared<ClaudeSessionWatcher>(workingDirectory(), mine, preferred, exclude, context);
    }
    std::optional<QString> idOf(const QUuid &id) const { return store.session(id)->sessionId; }

    TempDir home;
    SessionStore store{SessionStore::Options{}};
    SessionFileWatcher files{30};
    QObject queue;
    // Drives the timers alone. The now function in the context still follows the wall clock, so
    // advancing this one does not age any file.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QUuid mine;
    QUuid rival;
};

TEST_F(ClaudeWatcherTest, ReportsTheNewestTranscriptNobodyElseHolds)
{
    auto w = watcher();
    w->start();
    ASSERT_TRUE(waitUntil([&] { return w->isSubscribed(); }));
    files.flush();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The times are set 5 and 10 seconds ahead, which makes the order of the two files certain
    // even if both are written within the same clock tick.
    transcript(QStringLiteral("older"), now.addSecs(5));
    // The rival already holds the newest one.
    store.updateAgentSessionId(rival, QStringLiteral("newest"), SessionIdSource::hookReport);
    transcript(QStringLiteral("newest"), now.addSecs(10));
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("older"); }));
    EXPECT_EQ(w->lastSessionId(), QStringLiteral("older"));
    // Settled: the store holds an id and no switch is pending, so the folder is let go.
    EXPECT_TRUE(waitUntil([&] { return !w->isSubscribed(); }));
}

TEST_F(ClaudeWatcherTest, PreferredTranscriptWinsWhenNothingNewerStarted)
{
    // A day old and therefore far outside the start window, so it can be chosen just because it is
    // the preferred id.
    transcript(QStringLiteral("preferred"), QDateTime::currentDateTimeUtc().addDays(-1));
    transcript(QStringLiteral("excluded"));
    LogCapture capture;
    // The old files were made a minute before the watcher's start.
    auto w = watcher(QStringLiteral("preferred"), QStringLiteral("excluded"), 60000);
    w->start();
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("preferred"); }));
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("Detected sessionId=preferred")).size() == 1);
}

TEST_F(ClaudeWatcherTest, StartWindowAllowsTwoSecondsOfSlackAndNeverTheExcludedId)
{
    // The slack is two seconds. With an offset of 2500 ms the cutoff falls about 0.5 s after this
    // file was written, so it is too old. With 1500 ms the cutoff falls about 0.5 s before the
    // file "recent", which is then inside.
    transcript(QStringLiteral("excluded"));
    {
        // Made 2.5 s before the start: outside the window.
        LogCapture capture;
        auto w = watcher(std::nullopt, QStringLiteral("excluded"), 2500);
        w->start();
        EXPECT_TRUE(waitUntil([&] {
            return capture.lines().filter(QStringLiteral("no files in window (total=1, cutoff=")).size() == 1;
        }));
        EXPECT_FALSE(idOf(mine));
        // Both watchers serve the same session, so the first is stopped before a file appears that
        // it could report too.
        w->stop();
    }
    transcript(QStringLiteral("recent"));
    auto w = watcher(std::nullopt, QStringLiteral("excluded"), 1500); // 1.5 s before: inside
    w->start();
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("recent"); }));
}

TEST_F(ClaudeWatcherTest, MissingFolderIsReportedOnceAndFoundWhenItAppears)
{
    // Undoes the folder made by the fixture's constructor, so the watcher starts with nothing to
    // resolve.
    QDir(projectFolder()).removeRecursively();
    LogCapture capture;
    auto w = watcher();
    w->start();
    ASSERT_TRUE(waitUntil([&] { return w->isSubscribed(); }));
    files.flush();
    // Unrelated project folders come and go.
    QDir().mkpath(home.filePath(QStringLiteral(".claude/projects/-other")));
    QDir().mkpath(home.filePath(QStringLiteral(".claude/projects/-another")));
    home.write(QStringLiteral(".claude/projects/-other/x.jsonl"), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return capture.lines().filter(QStringLiteral("-another")).isEmpty(); }));
    QDir().mkpath(projectFolder());
    transcript(QStringLiteral("fresh"));
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("fresh"); }));
    // The count is exactly one although other project folders appeared in the meantime, so the
    // message must not be repeated for each change.
    EXPECT_EQ(capture.lines().filter(QStringLiteral("[ClaudeSessionWatcher] unresolved project path")).size(), 1);
    EXPECT_TRUE(w->isProjectPathResolved());
}

TEST_F(ClaudeWatcherTest, StoppedWatcherDoesNothingMore)
{
    auto w = watcher();
    // Stopping comes before starting on purpose: neither start nor rescan may bring a stopped
    // watcher back.
    w->stop();
    w->start();
    w->rescan();
    ASSERT_TRUE(waitUntil([&] { return w->isStopped(); }));
    transcript(QStringLiteral("late"));
    // Twelve seconds passes both the three-second recheck and the eleven-second settle delay, so a
    // timer left running would fire here. The posted events are then run so that its work would
    // show in the checks below.
    clock->advance(12s);
    test::runPostedEvents();
    EXPECT_FALSE(w->isSubscribed());
    EXPECT_FALSE(idOf(mine));
}

TEST_F(ClaudeWatcherTest, RescanWatchesAgainAndLetsGoElevenSecondsLater)
{
    auto w = watcher();
    w->start();
    transcript(QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("first") && !w->isSubscribed(); }));

    // The user switched conversations: a new transcript within the intent is taken.
    store.markAgentSessionSwitchIntent(mine);
    w->rescan();
    ASSERT_TRUE(waitUntil([&] { return w->isSubscribed(); }));
    files.flush();
    // Thirty seconds ahead makes this file clearly newer than "first".
    transcript(QStringLiteral("second"), QDateTime::currentDateTimeUtc().addSecs(30));
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("second"); }));
    EXPECT_TRUE(waitUntil([&] { return !w->isSubscribed(); }));

    // A rescan while the store still waits keeps watching past the settle delay.
    store.markAgentSessionSwitchIntent(mine);
    w->rescan();
    ASSERT_TRUE(waitUntil([&] { return w->isSubscribed(); }));
    clock->advance(11s); // the intent is wall-clock based and still active
    EXPECT_TRUE(w->isSubscribed());
}

TEST_F(ClaudeWatcherTest, RecheckAfterThreeSecondsReadsTheFolderAfresh)
{
    auto w = watcher();
    w->start();
    ASSERT_TRUE(waitUntil([&] { return w->isSubscribed(); }));
    // Written before the stream started, so no change names it.
    transcript(QStringLiteral("unseen"));
    // Fires the recheck without three seconds of real waiting. It has to list the folder itself,
    // as no change event led to the file.
    clock->advance(3s);
    EXPECT_TRUE(waitUntil([&] { return idOf(mine) == QStringLiteral("unseen"); }));
}

} // namespace
