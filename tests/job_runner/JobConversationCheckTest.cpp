// Whether a run's conversation can still be continued, read from the agents' own files in a home
// folder of the test's own: a Claude Code conversation file under any project folder, a Codex
// session file found by its first line, other agents taken at their word, and ids that are no
// file name refused. The answers menus ask come from a worker thread: asking never waits on the
// disk, an answer arrives later, and asking again doesn't read the files again.

#include "job_runner/JobConversationCheck.h"
#include "job_runner/JobConversationAnswers.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace bramblet;
using namespace bramblet::test;

TEST(JobConversationCheck, FollowsTheAgentsOwnFiles)
{
    TempDir home;
    home.write(QStringLiteral(".claude/projects/-srv-shop/3f1c9a2e-claude.jsonl"), "{}\n");
    home.write(QStringLiteral(".claude/projects/-srv-shop/elsewhere/deeper.jsonl"), "{}\n");
    home.write(QStringLiteral(".claude/stray.jsonl"), "{}\n");
    home.write(QStringLiteral(".codex/sessions/2026/12/19/rollout-2026-12-19-7a7a.jsonl"),
               R"({"type":"session_meta","payload":{"id":"7a7a"}})"
               "\n");
    home.write(QStringLiteral(".codex/sessions/2026/12/19/rollout-renamed.jsonl"),
               R"({"type":"session_meta","payload":{"id":"b0b0"}})"
               "\n");
    struct Case {
        const char *name;
        const char *harness;
        const char *session;
        bool exists;
    };
    const Case cases[] = {
        {"a Claude conversation kept", "claude", "3f1c9a2e-claude", true},
        {"a Claude run whose agent never started", "claude", "0000-never", false},
        {"only directly under a project folder", "claude", "deeper", false},
        {"not beside the project folders", "claude", "stray", false},
        {"a Codex session named after it", "codex", "7a7a", true},
        {"a Codex session found by its first line", "codex", "b0b0", true},
        {"a Codex run without a session file", "codex", "c1c1", false},
        {"another agent", "gemini", "anything", true},
        {"an id that climbs out", "claude", "../../.claude/projects/-srv-shop/3f1c9a2e-claude", false},
        {"an id with a folder", "claude", "-srv-shop/3f1c9a2e-claude", false},
        {"no id", "gemini", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jobConversationExists(QString::fromLatin1(c.harness), QString::fromLatin1(c.session), home.path()),
                  c.exists)
            << c.name;
}

TEST(JobConversationAnswers, ArriveLaterFromTheAgentsFilesWithoutWaitingOnThem)
{
    // A home folder of many Codex sessions: finding a missing one reads every file's first line.
    TempDir home;
    const QByteArray instructions(2000, 'x');
    for (int i = 0; i < 600; ++i) {
        const QByteArray id = QStringLiteral("019a0000-0000-7000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toUtf8();
        home.write(QStringLiteral(".codex/sessions/2026/12/19/rollout-2026-12-19T09-00-00-%1.jsonl")
                       .arg(QString::fromUtf8(id)),
                   R"({"type":"session_meta","payload":{"id":")" + id + R"(","instructions":")" + instructions +
                       "\"}}\n");
    }
    const QString homePath = home.path();
    std::atomic<int> lookups = 0;
    JobConversationAnswers answers([&lookups, homePath](const QString &harnessId, const QString &sessionId) {
        ++lookups;
        return jobConversationExists(harnessId, sessionId, homePath);
    });
    QSignalSpy arrived(&answers, &JobConversationAnswers::answerArrived);
    const QString kept = QStringLiteral("019a0000-0000-7000-8000-000000000300");
    const QString missing = QStringLiteral("019a0000-0000-7000-8000-999999999999");
    const QString codex = QStringLiteral("codex");

    // Not known yet counts as not available, however often a redraw asks.
    for (int round = 0; round < 20; ++round) {
        EXPECT_FALSE(answers.isAvailable(codex, kept)) << "round " << round;
        EXPECT_FALSE(answers.isAvailable(codex, missing)) << "round " << round;
    }
    ASSERT_TRUE(test::waitUntil([&] { return arrived.count() == 2; }));
    EXPECT_EQ(lookups.load(), 2);
    EXPECT_TRUE(answers.isAvailable(codex, kept));
    EXPECT_FALSE(answers.isAvailable(codex, missing));
    // A fresh answer is kept: asking again reads nothing.
    for (int round = 0; round < 20; ++round)
        EXPECT_TRUE(answers.isAvailable(codex, kept));
    EXPECT_EQ(lookups.load(), 2);
    EXPECT_EQ(arrived.count(), 2);
    for (const QList<QVariant> &signal : arrived)
        EXPECT_EQ(signal.at(2).toBool(), signal.at(1).toString() == kept) << signal.at(1).toString().toStdString();

    // An action that must know waits for its own fresh look-up, off this thread.
    bool answer = false;
    bool done = false;
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await answers.lookUp(codex, QStringLiteral("019a0000-0000-7000-8000-000000000599"));
        done = true;
    };
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(answer);
    EXPECT_EQ(lookups.load(), 3);
}

TEST(JobConversationAnswers, OneLookupAtATimeForEachConversation)
{
    std::atomic<bool> release = false;
    std::atomic<int> lookups = 0;
    JobConversationAnswers answers([&](const QString &, const QString &sessionId) {
        ++lookups;
        while (!release.load())
            std::this_thread::yield();
        return sessionId == u"here";
    });
    QSignalSpy arrived(&answers, &JobConversationAnswers::answerArrived);
    // Asks while the look-up is still reading, from a redraw and from an action at once.
    int waitingActions = 0;
    auto act = [&]() -> QCoro::Task<> {
        const bool found = co_await answers.lookUp(QStringLiteral("codex"), QStringLiteral("here"));
        EXPECT_TRUE(found);
        --waitingActions;
    };
    const auto askAround = [&] {
        for (int round = 0; round < 30; ++round) {
            EXPECT_FALSE(answers.isAvailable(QStringLiteral("codex"), QStringLiteral("here")));
            if (round % 10 == 0) {
                ++waitingActions;
                act();
            }
        }
    };
    askAround();
    ASSERT_TRUE(test::waitUntil([&] { return lookups.load() == 1; }));
    askAround();
    EXPECT_EQ(lookups.load(), 1);
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return waitingActions == 0 && arrived.count() == 1; }));
    EXPECT_TRUE(answers.isAvailable(QStringLiteral("codex"), QStringLiteral("here")));
    EXPECT_EQ(lookups.load(), 1);

    // Gone before the answer arrives: the answer goes nowhere.
    release = false;
    auto *early = new JobConversationAnswers([&](const QString &, const QString &) {
        while (!release.load())
            std::this_thread::yield();
        return true;
    });
    EXPECT_FALSE(early->isAvailable(QStringLiteral("codex"), QStringLiteral("other")));
    delete early;
    release = true;
    QThreadPool::globalInstance()->waitForDone();
}

// A look-up that ends at once still answers through the event loop, never from inside the question:
// a view that asks while it builds itself would otherwise be rebuilt in the middle of it.
TEST(JobConversationAnswers, AnAnswerNeverArrivesInsideTheQuestion)
{
    JobConversationAnswers answers([](const QString &, const QString &sessionId) { return !sessionId.isEmpty(); });
    bool asking = false;
    int arrivedWhileAsking = 0;
    int arrived = 0;
    QObject::connect(&answers, &JobConversationAnswers::answerArrived, [&] {
        ++arrived;
        arrivedWhileAsking += asking ? 1 : 0;
    });
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        asking = true;
        const bool available = answers.isAvailable(QStringLiteral("claude"), QString::number(round));
        asking = false;
        EXPECT_FALSE(available) << "round " << round << ": not known until its answer arrives";
        // The worker may well be done before the next question.
        if (round % 10 == 0)
            QThreadPool::globalInstance()->waitForDone();
    }
    ASSERT_TRUE(test::waitUntil([&] { return arrived == rounds; }));
    EXPECT_EQ(arrivedWhileAsking, 0);
    EXPECT_TRUE(answers.isAvailable(QStringLiteral("claude"), QStringLiteral("7")));
}

// An answer is kept for ten seconds by the answers' own clock; after that the last answer still
// stands while one new look-up reads the files again, and the new answer is announced.
TEST(JobConversationAnswers, AskAgainOnceAnAnswerIsTenSecondsOld)
{
    TempDir home;
    const QString homePath = home.path();
    std::atomic<int> lookups = 0;
    JobConversationAnswers answers([&lookups, homePath](const QString &harnessId, const QString &sessionId) {
        ++lookups;
        return jobConversationExists(harnessId, sessionId, homePath);
    });
    QDateTime clock(QDate(2026, 12, 20), QTime(9, 0), QTimeZone::utc());
    answers.setClock([&clock] { return clock; });
    QSignalSpy arrived(&answers, &JobConversationAnswers::answerArrived);
    const QString claude = QStringLiteral("claude");
    const QString session = QStringLiteral("5e551011-0000-4000-8000-000000000001");

    EXPECT_FALSE(answers.isAvailable(claude, session));
    ASSERT_TRUE(test::waitUntil([&] { return arrived.count() == 1; }));
    EXPECT_FALSE(arrived.last().at(2).toBool());
    // The agent writes the conversation after the first answer.
    home.write(QStringLiteral(".claude/projects/-srv-shop/") + session + QStringLiteral(".jsonl"), "{}\n");

    // Within ten seconds the kept answer stands and nothing is read.
    clock = clock.addMSecs(9999);
    EXPECT_FALSE(answers.isAvailable(claude, session));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(arrived.count(), 1);

    // At ten seconds the kept answer still stands while the files are read again.
    clock = clock.addMSecs(1);
    EXPECT_FALSE(answers.isAvailable(claude, session));
    ASSERT_TRUE(test::waitUntil([&] { return arrived.count() == 2; }));
    EXPECT_TRUE(arrived.last().at(2).toBool());
    EXPECT_TRUE(answers.isAvailable(claude, session));
    EXPECT_EQ(lookups.load(), 2);

    // An action's own look-up takes a fresh answer as it is, and reads again once it is old.
    bool answer = false;
    bool done = false;
    const auto ask = [&]() -> QCoro::Task<> {
        answer = co_await answers.lookUp(claude, session);
        done = true;
    };
    QFile::remove(homePath + QStringLiteral("/.claude/projects/-srv-shop/") + session + QStringLiteral(".jsonl"));
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(answer) << "fresh: the file is not read again";
    EXPECT_EQ(lookups.load(), 2);
    clock = clock.addSecs(10);
    done = false;
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(answer) << "old: the files are read again and the conversation is gone";
    EXPECT_EQ(lookups.load(), 3);
}
