/*
 * Follows a session watcher as it finds the conversation id that a harness program writes into
 * files under a home folder. The fixture makes two sessions in one project folder, and its helpers
 * write chat files with chosen times and start a watcher on them. A detected id travels from the
 * file through the watcher into the session store, where most tests wait for it. File events and
 * timestamps are real while the timers run on a manual clock, so tests wait for a condition
 * instead of a fixed time.
 */
#include "agents/HarnessSessionWatcher.h"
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

// Gives one complete line such as {"session":{"id":"x"}} with its newline. An empty cwd leaves the
// key out altogether, which is how a conversation without a known folder is written.
QByteArray record(const QString &id, const QString &cwd = QString())
{
    QString text = QStringLiteral(R"({"session":{"id":"%1")").arg(id);
    if (!cwd.isEmpty())
        text += QStringLiteral(R"(,"cwd":"%1")").arg(cwd);
    return (text + QStringLiteral("}}\n")).toUtf8();
}

// A harness whose program keeps "<anything>.chat" files under ~/.toy/chats with the id and the
// working folder in the first line.
class HarnessWatcherTest : public testing::Test {
protected:
    HarnessWatcherTest()
    {
        // Both folders exist before any watcher starts, so the tests do not cover a chat folder
        // that appears later.
        QDir().mkpath(workingDirectory());
        QDir().mkpath(home.filePath(QStringLiteral(".toy/chats")));
        mine = add();
        rival = add();
    }
    // Sessions made here share the agent type and the working folder, so neither can tell a
    // watcher whose conversation it found.
    QUuid add(std::optional<QString> sessionId = std::nullopt)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(QStringLiteral("toy"));
        s.workingDirectory = workingDirectory();
        s.sessionId = std::move(sessionId);
        store.insertAgentSession(s, false);
        return s.id;
    }
    QString workingDirectory() const { return home.filePath(QStringLiteral("project")); }
    QString chat(const QString &name, const QByteArray &contents, const QDateTime &modified = {}) const
    {
        const QString path = home.write(QStringLiteral(".toy/chats/") + name, contents);
        // The time is set after the content, as writing would replace it with the current time.
        // ReadWrite is needed because opening for writing alone would empty the file.
        if (modified.isValid()) {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(modified, QFileDevice::FileModificationTime);
        }
        return path;
    }
    // Builds the watcher for the first session and, unless begin is false, returns once it has
    // subscribed or already found an id. Tests can therefore write files straight afterwards. A
    // positive startOffsetMs moves the watcher's idea of now ahead, which makes existing files
    // look older than its start.
    std::shared_ptr<HarnessSessionWatcher> watcher(std::optional<QString> preferred = std::nullopt,
                                                   std::optional<QString> exclude = std::nullopt,
                                                   const char *wdLocation = "firstLine:session.cwd",
                                                   qint64 startOffsetMs = 0, bool begin = true)
    {
        auto context = SessionWatcherContext::forStore(store);
        // These are plain pointers into the fixture, whose members outlast the watcher variables
        // local to a test.
        context.files = &files;
        context.queue = &queue;
        context.timers = clock;
        context.home = home.path();
        // The start time comes from the real clock, since it is compared with the modification
        // times of real files; the manual clock drives only the timers.
        context.now = [startOffsetMs] { return QDateTime::currentDateTimeUtc().addMSecs(startOffsetMs); };
        HarnessDefinition::Session::Files spec{
            QStringLiteral("~/.toy/chats"), QStringLiteral("Chat"), QStringLiteral("firstLine:session.id"),
            wdLocation ? std::optional(QString::fromLatin1(wdLocation)) : std::nullopt};
        auto w = HarnessSessionWatcher::make(mine, workingDirectory(), preferred, exclude, QStringLiteral("Toy"), spec,
                                             context);
        if (w && begin) {
            w->startWatching();
            EXPECT_TRUE(waitUntil([&] { return w->isSubscribed() || w->lastSessionId(); }));
            // Flushing here keeps events from files written before the start from arriving in the
            // middle of the test.
            files.flush();
        }
        return w;
    }
    // The session must still be in the store, because the lookup is dereferenced without a check.
    std::optional<QString> id(const QUuid &session) const { return store.session(session)->sessionId; }

    TempDir home;
    SessionStore store{SessionStore::Options{}};
    SessionFileWatcher files{30};
    QObject queue;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QUuid mine;
    QUuid rival;
};

TEST_F(HarnessWatcherTest, UnparsableIdLocationMakesNoWatcher)
{
    HarnessDefinition::Session::Files spec{QStringLiteral("~/.toy"), QStringLiteral("chat"),
                                           QStringLiteral("nonsense:"), std::nullopt};
    // A location that cannot be parsed yields a null pointer, so callers have to test the result
    // before using it.
    EXPECT_EQ(
        HarnessSessionWatcher::make(mine, workingDirectory(), std::nullopt, std::nullopt, QStringLiteral("Toy"), spec),
        nullptr);
}

TEST_F(HarnessWatcherTest, NewestOwnConversationWinsOverOthersAndClaimedOnes)
{
    LogCapture capture;
    auto w = watcher();
    EXPECT_EQ(capture.lines().value(0),
              QStringLiteral("[SessionID][Toy] Watching ") + home.filePath(QStringLiteral(".toy/chats")) +
                  QStringLiteral(" for *.chat"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The rival claims this id before its file appears, so the watcher must pass over it even
    // though the folder matches.
    store.updateAgentSessionId(rival, QStringLiteral("taken"), SessionIdSource::hookReport);
    // The tilde is replaced to give the same absolute path as workingDirectory(). This file is the
    // oldest of the five, and each newer one is ruled out for a different reason: claimed id,
    // other folder, no folder, hidden name. Choosing by time alone would pick the wrong one. The
    // upper-case extension must match as well.
    chat(QStringLiteral("a.CHAT"),
         record(QStringLiteral("mine-old"), QStringLiteral("~/project").replace(u'~', home.path())), now.addSecs(5));
    chat(QStringLiteral("b.chat"), record(QStringLiteral("taken"), workingDirectory()), now.addSecs(20));
    chat(QStringLiteral("c.chat"), record(QStringLiteral("other-folder"), home.path()), now.addSecs(30));
    chat(QStringLiteral("d.chat"), record(QStringLiteral("no-folder")), now.addSecs(40));
    chat(QStringLiteral(".hidden.chat"), record(QStringLiteral("hidden"), workingDirectory()), now.addSecs(50));
    EXPECT_TRUE(waitUntil([&] { return id(mine) == QStringLiteral("mine-old"); }));
    EXPECT_TRUE(capture.lines()
                    .filter(QStringLiteral("Detected sessionId=mine-old"))
                    .value(0)
                    .endsWith(QStringLiteral("source=watcher_detected")));
}

TEST_F(HarnessWatcherTest, PreferredConversationUnlessANewerOneStarted)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    chat(QStringLiteral("p.chat"), record(QStringLiteral("pref"), workingDirectory()), now.addSecs(-1));
    {
        // Last written a minute before the start: the preferred rule does not look at it.
        auto w = watcher(QStringLiteral("pref"), std::nullopt, nullptr, 60000);
        EXPECT_FALSE(w->lastSessionId());
    }
    EXPECT_FALSE(id(mine));

    // Made before the start, written within the two seconds before it, nothing newer began.
    auto w = watcher(QStringLiteral("pref"));
    EXPECT_TRUE(waitUntil([&] { return id(mine) == QStringLiteral("pref"); }));

    // Another session's watcher with the same preference sees a newer conversation begin. Its
    // start lies a second back: file times come from a coarse clock and may trail the wall clock.
    const QUuid other = add();
    // The context is put together by hand because the helper always watches for the first session.
    auto context = SessionWatcherContext::forStore(store);
    context.files = &files;
    context.queue = &queue;
    context.timers = clock;
    context.home = home.path();
    context.now = [] { return QDateTime::currentDateTimeUtc().addMSecs(-1000); };
    auto second = HarnessSessionWatcher::make(
        other, workingDirectory(), QStringLiteral("pref"), std::nullopt, QStringLiteral("Toy"),
        {QStringLiteral("~/.toy/chats"), QStringLiteral("chat"), QStringLiteral("firstLine:session.id"), std::nullopt},
        context);
    // The file carries a time a minute ahead, clearly after the start, so it counts as begun later
    // than the preferred conversation. No folder location is configured, so its missing cwd does
    // not rule it out.
    chat(QStringLiteral("q.chat"), record(QStringLiteral("newer")), QDateTime::currentDateTimeUtc().addSecs(60));
    second->startWatching();
    EXPECT_TRUE(waitUntil([&] { return id(other) == QStringLiteral("newer"); }));
}

TEST_F(HarnessWatcherTest, StopBeforeStartSubscribesNothing)
{
    auto w = watcher(std::nullopt, std::nullopt, nullptr, 0, false);
    // Stopping first must win over the later start. The file, the three seconds of timer time, the
    // flush and the posted events then give delayed work its chance to run before the absence of a
    // subscription is checked.
    w->stop();
    w->startWatching();
    ASSERT_TRUE(waitUntil([&] { return w->isStopped(); }));
    chat(QStringLiteral("x.chat"), record(QStringLiteral("x")));
    clock->advance(3s);
    files.flush();
    test::runPostedEvents();
    EXPECT_FALSE(w->isSubscribed());
    EXPECT_FALSE(id(mine));
}

TEST_F(HarnessWatcherTest, RejectedReportStillSettlesWhenTheSessionHasAnId)
{
    store.updateAgentSessionId(mine, QStringLiteral("held"), SessionIdSource::hookReport);
    auto w = watcher(std::nullopt, std::nullopt, nullptr);
    chat(QStringLiteral("n.chat"), record(QStringLiteral("unsolicited")));
    // The watcher finds the new id, but the store keeps the one it already had. Seeing the session
    // hold an id is enough to end the subscription, while lastSessionId stays empty because the
    // report was not taken.
    EXPECT_TRUE(waitUntil([&] { return !w->isSubscribed(); }));
    EXPECT_EQ(id(mine), QStringLiteral("held"));
    EXPECT_FALSE(w->lastSessionId());
}

TEST_F(HarnessWatcherTest, IdWrittenLaterIsReadThen)
{
    auto w = watcher(std::nullopt, std::nullopt, nullptr);
    // The file starts out empty, so its first look yields no id. The watcher must not give up on
    // it but read it again once it grows.
    const QString path = chat(QStringLiteral("late.chat"), "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(record(QStringLiteral("late")));
    // Closing writes out what QFile has buffered; until then the line may not be on disk.
    file.close();
    EXPECT_TRUE(waitUntil([&] { return id(mine) == QStringLiteral("late"); }));
}

} // namespace
