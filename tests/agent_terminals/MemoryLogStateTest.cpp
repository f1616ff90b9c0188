// The memory log run by the application state over real agent terminals: a fake agent runs
// through the launcher and login shell, each sample lands in metrics/memory.jsonl of the profile,
// and the growth of the agent's program (its size scaled by the test in the process table the log
// reads) reaches the banner state and the notification once per crossing. Also the relaunch that
// the banner starts, ended when the quit is refused.

#include "AgentTerminalTestSupport.h"
#include "LiveAgentState.h"
#include "agent_terminals/LiveAgentTerminals.h"
#include "agents/MemorySampler.h"
#include "config/ManualClock.h"
#include "model/Json.h"
#include "state/LiveSessionStore.h"
#include "state/MemoryNoticeStore.h"
#include "state/StateHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <atomic>
#include <limits>

#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

constexpr const char *kMemoryAgent = R"SH(#!/bin/sh
d="$ATERM1_FAKE_DIR"
echo $$ > "$d/memory-agent.tmp"
mv "$d/memory-agent.tmp" "$d/memory-agent"
while read line; do :; done
)SH";

class MemoryLogStateTest : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        installProgram(QStringLiteral("memory-agent"), kMemoryAgent);
        writeHarness(QStringLiteral("memory"),
                     QStringLiteral(R"({"id":"memory","name":"Memory Agent","binary":"memory-agent"})"));
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), dir.filePath("harnesses")});
        registry->load();

        LiveAgentTerminals::Options agents;
        agents.registry = registry.get();
        agents.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        wiring = std::make_unique<LiveAgentTerminals>(agents);
        LiveSessionStore::Options storeOptions = quietStoreOptions(registry.get());
        live = std::make_shared<LiveSessionStore>(storeOptions);

        h = std::make_unique<StateHarness>();
        ASSERT_TRUE(startStateWithLiveAgents(*h, *wiring, live, state));

        MemoryLog::Options logOptions;
        // The real process table, with the agent program's size set by the test.
        logOptions.readTable = [this] {
            QList<MemoryLog::ProcessRow> rows = MemoryLog::readProcessTable(0);
            for (MemoryLog::ProcessRow &row : rows) {
                if (row.command.contains(QLatin1String("/bin/memory-agent")))
                    row.rssKB = agentMB.load() * 1024;
            }
            return rows;
        };
        logOptions.readSystem = [] { return MemoryLog::SystemState{}; };
        logOptions.now = [this] { return clock->now(); };
        logOptions.ownPid = std::numeric_limits<qint32>::max(); // the test program's own size stays out
        log = std::make_unique<MemoryLog>(logOptions);
        QObject::connect(&state->memoryNoticeStore(), &MemoryNoticeStore::memoryGrowthNotified, state,
                         [this](const MemoryGrowth &notice) { notified.append(notice.toMB); });
        QObject::connect(&state->memoryNoticeStore(), &MemoryNoticeStore::memoryGrowthChanged, state,
                         [this] { ++growthChanges; });
    }

    void TearDown() override
    {
        wiring.reset();
        h.reset();
        AgentTerminalFixture::TearDown();
    }

    QUuid startAgent()
    {
        const auto session = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("memory")),
                                                      dir.filePath(QStringLiteral("work dir")));
        EXPECT_TRUE(session);
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("runs/memory-agent"))); },
                              kProgramDeadlineMs))
            << "the agent never ran";
        // The program can run before the start is answered on a busy machine; the sampler only
        // sees agents whose process it knows.
        EXPECT_TRUE(waitUntil([&] { return session && wiring->manager()->processId(session->id).has_value(); }));
        return session ? session->id : QUuid();
    }

    void startLog()
    {
        MemoryNoticeStore::MemoryLogOptions options;
        options.log = log.get();
        options.timers = clock;
        options.now = [this] { return clock->now(); };
        options.pressure = [] { return std::unique_ptr<MemoryPressureSource>(); };
        state->memoryNoticeStore().startMemoryLog(std::move(options));
        QObject::connect(state->memoryNoticeStore().memorySampler(), &MemorySampler::sampleRecorded, state,
                         [this](const QString &) { ++samplesFinished; });
    }

    QString logPath() const { return MemorySampler::logFilePath(state->configFolderPath()); }

    QList<QJsonObject> records() const { return MemoryLog::readRecords(logPath()); }

    // The next five-minute sample, with the agent's program at that size.
    void sampleAt(qint64 mb)
    {
        agentMB = mb;
        const qsizetype before = records().size();
        const int finished = samplesFinished;
        clock->advance(MemorySampler::kInterval);
        ASSERT_TRUE(waitUntil([&] { return samplesFinished == finished + 1; }));
        ASSERT_EQ(records().size(), before + 1);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
    std::atomic<qint64> agentMB{1500};
    std::unique_ptr<MemoryLog> log;
    std::unique_ptr<LiveAgentTerminals> wiring;
    std::shared_ptr<LiveSessionStore> live;
    std::unique_ptr<StateHarness> h;
    AppState *state = nullptr;
    QList<qint64> notified;
    int growthChanges = 0;
    int samplesFinished = 0;
};

TEST_F(MemoryLogStateTest, SamplesGoToTheProfilesLogWithTheRunningAgents)
{
    const QUuid agent = startAgent();
    startLog();
    ASSERT_TRUE(waitUntil([&] { return samplesFinished == 1; }));
    ASSERT_EQ(records().size(), 1) << logPath().toStdString();
    EXPECT_TRUE(logPath().startsWith(h->root())) << "the log lies in the profile's configuration folder";
    const QJsonObject launch = records().first();
    EXPECT_EQ(launch.value("reason").toString(), QStringLiteral("launch"));
    const QJsonArray agents = launch.value("agents").toArray();
    ASSERT_EQ(agents.size(), 1);
    EXPECT_EQ(agents.first()["id"].toString(), json::uuidText(agent));
    EXPECT_EQ(agents.first()["agentMB"].toInt(), 1500);

    sampleAt(1500);
    EXPECT_EQ(records().last().value("reason").toString(), QStringLiteral("interval"));
    EXPECT_TRUE(state->memoryNoticeStore().memoryGrowth().isEmpty());
}

// The browser tabs' render processes go into the samples, each named by the tab's title or, for a
// tab without one, its address; a process whose tab the session store no longer knows is left out.
TEST_F(MemoryLogStateTest, SamplesNameTheBrowserTabsRenderProcesses)
{
    BrowserSession titled = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/"));
    titled.title = QStringLiteral("Orchard shop");
    const BrowserSession untitled = BrowserSession::makeNew(QStringLiteral("http://localhost:8080/admin"));
    h->sessions->browserSessions.insert(titled.id, titled);
    h->sessions->browserSessions.insert(untitled.id, untitled);
    // This test program stands in for the render processes: the table holds it for real.
    const qint32 pid = qint32(::getpid());
    h->browsers->renderProcesses = {{titled.id, pid}, {untitled.id, pid}, {QUuid::createUuid(), pid}};
    startLog();
    ASSERT_TRUE(waitUntil([&] { return samplesFinished == 1; }));
    ASSERT_EQ(records().size(), 1);
    QMap<QString, QString> titles;
    for (const QJsonValue &tab : records().first().value("tabs").toArray()) {
        titles.insert(tab["id"].toString(), tab["title"].toString());
        EXPECT_EQ(tab["pid"].toInt(), pid);
    }
    EXPECT_EQ(titles,
              (QMap<QString, QString>{{json::uuidText(titled.id), QStringLiteral("Orchard shop")},
                                      {json::uuidText(untitled.id), untitled.url}}));
}

TEST_F(MemoryLogStateTest, GrowthReachesTheBannerAndTheNotificationOncePerCrossing)
{
    const QUuid agent = startAgent();
    startLog();
    ASSERT_TRUE(waitUntil([&] { return samplesFinished == 1; }));
    const MemoryGrowth::Subject subject{MemoryGrowth::Subject::Kind::agent, agent};

    sampleAt(3100); // twice the baseline and past the floor
    ASSERT_TRUE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
    EXPECT_EQ(state->memoryNoticeStore().memoryGrowthNotice(subject)->fromMB, 1500);
    EXPECT_EQ(notified, QList<qint64>{3100});
    EXPECT_GT(growthChanges, 0);

    sampleAt(4000); // still grown, but not by half since the notification
    EXPECT_TRUE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
    EXPECT_EQ(notified, QList<qint64>{3100});

    state->memoryNoticeStore().dismissMemoryGrowth(*state->memoryNoticeStore().memoryGrowthNotice(subject));
    EXPECT_FALSE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value())
        << "a dismissed banner hides at once";
    sampleAt(5999);
    EXPECT_FALSE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
    EXPECT_EQ(notified, (QList<qint64>{3100, 5999})) << "grown by half since it was notified";
    sampleAt(6000);
    EXPECT_TRUE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value())
        << "back at one and a half times the dismissed size";
    EXPECT_EQ(notified, (QList<qint64>{3100, 5999}));

    // Restart from the banner: the notice goes at once and the agent runs anew.
    state->memoryNoticeStore().restartForMemoryGrowth(agent);
    EXPECT_FALSE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
    EXPECT_FALSE(live->agentSessions.contains(agent)) << "the restarted session has a new id";
}

TEST_F(MemoryLogStateTest, ARefusedQuitEndsTheRelaunch)
{
    // Stands for the application: alive until the test ends it.
    QProcess application;
    application.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(application.waitForStarted());
    const QString reopened = dir.filePath(QStringLiteral("reopened"));
    ApplicationRelauncher::Options options;
    options.applicationPid = application.processId();
    options.reopenCommand = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("touch '%1'").arg(reopened)};
    options.pollInterval = std::chrono::milliseconds(20);
    state->memoryNoticeStore().setRelauncherOptions(options);
    int quitRequests = 0;
    QObject::connect(&state->memoryNoticeStore(), &MemoryNoticeStore::quitForRelaunchRequested, state,
                     [&] { ++quitRequests; });

    ASSERT_TRUE(state->memoryNoticeStore().relaunchApplication());
    EXPECT_EQ(quitRequests, 1);
    ASSERT_NE(state->memoryNoticeStore().pendingRelaunch(), nullptr);
    const qint64 shell = state->memoryNoticeStore().pendingRelaunch()->shellPid();
    EXPECT_TRUE(state->memoryNoticeStore().pendingRelaunch()->isRunning());

    state->memoryNoticeStore().relaunchRefused();
    EXPECT_EQ(state->memoryNoticeStore().pendingRelaunch(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(shell));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    })) << "the waiting shell ended with the refused quit";
    application.kill();
    application.waitForFinished();
    EXPECT_FALSE(QFile::exists(reopened)) << "a refused quit never reopens the program later";
}

} // namespace
