// The memory banner of an agent pane fed by the application state's memory log: a sample that
// finds the agent's program grown shows the banner in the pane, and its "Restart" and dismiss
// buttons clear it the way the user expects.

#include "AgentPaneTestSupport.h"

#include "agent_panes/AgentBannerTextButton.h"
#include "agent_panes/AgentPaneBanners.h"
#include "agents/MemoryLog.h"
#include "agents/MemorySampler.h"
#include "config/ManualClock.h"
#include "state/MemoryNoticeStore.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QFile>

#include <atomic>
#include <limits>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// An agent program that says it runs and then waits for input.
constexpr const char *kMemoryAgent = R"SH(#!/bin/sh
d="$ATERM1_FAKE_DIR"
echo $$ > "$d/memory-agent.tmp"
mv "$d/memory-agent.tmp" "$d/memory-agent"
while read line; do :; done
)SH";

// Which of the banner's buttons the user presses, and what must follow.
struct MemoryBannerCase {
    const char *name;
    bool restart;
};

void PrintTo(const MemoryBannerCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentPaneMemoryBannerTest : public AgentPaneFixture, public ::testing::WithParamInterface<MemoryBannerCase> {
protected:
    void SetUp() override
    {
        installProgram(QStringLiteral("memory-agent"), kMemoryAgent);
        writeHarness(QStringLiteral("memory"),
                     QStringLiteral(R"({"id":"memory","name":"Memory Agent","binary":"memory-agent"})"));
        AgentPaneFixture::SetUp();
        services->memory = stateMemoryNotices(*state);
        MemoryLog::Options logOptions;
        // The real process table, with the agent's program at the size the test sets.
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
        logOptions.ownPid = std::numeric_limits<qint32>::max();
        log = std::make_unique<MemoryLog>(logOptions);
    }

    void TearDown() override
    {
        AgentPaneFixture::TearDown();
        log.reset();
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

    // The next five-minute sample, with the agent's program at that size.
    void sampleAt(qint64 mb)
    {
        agentMB = mb;
        const int finished = samplesFinished;
        clock->advance(MemorySampler::kInterval);
        ASSERT_TRUE(waitUntil([&] { return samplesFinished == finished + 1; }));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
    std::atomic<qint64> agentMB{1500};
    std::unique_ptr<MemoryLog> log;
    int samplesFinished = 0;
};

TEST_P(AgentPaneMemoryBannerTest, AGrownAgentShowsTheBannerAndItsButtonClearsIt)
{
    const MemoryBannerCase &c = GetParam();
    const AgentSession session = startAgent(QStringLiteral("memory"));
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_TRUE(waitForAttached(panelId));
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("runs/memory-agent"))); }, kProgramDeadlineMs))
        << "the agent never ran";
    // The program can run before the start is answered on a busy machine; the sampler only sees
    // agents whose process it knows.
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }));
    const std::optional<qint32> pid = terminals().processId(session.id);
    startLog();
    ASSERT_TRUE(waitUntil([&] { return samplesFinished == 1; }));
    AgentPaneView *p = pane(panelId);
    EXPECT_EQ(p->bannerWidget(AgentPaneBanner::memoryGrowth), nullptr);

    sampleAt(3100); // twice the first size and past the floor
    ASSERT_TRUE(waitUntil([&] { return p->bannerWidget(AgentPaneBanner::memoryGrowth) != nullptr; }))
        << "the sample's notice reaches the pane without anything else changing";
    auto *banner = qobject_cast<MemoryGrowthBanner *>(p->bannerWidget(AgentPaneBanner::memoryGrowth));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    const MemoryGrowth::Subject subject{MemoryGrowth::Subject::Kind::agent, session.id};
    ASSERT_TRUE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
    EXPECT_EQ(state->memoryNoticeStore().memoryGrowthNotice(subject)->toMB, 3100);
    EXPECT_EQ(banner->summaryLabel()->text(),
              MemoryGrowthBanner::summaryText(*state->memoryNoticeStore().memoryGrowthNotice(subject)));

    if (c.restart) {
        banner->actionButton()->click();
        EXPECT_FALSE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
        // The agent starts again in a fresh process, in a pane of its own.
        EXPECT_TRUE(waitUntil([&] {
            AgentPaneView *now = pane(panelId);
            return now != nullptr && now->sessionId() != session.id &&
                now->bannerWidget(AgentPaneBanner::memoryGrowth) == nullptr;
        }));
        EXPECT_FALSE(sessions().session(session.id).has_value());
    } else {
        banner->dismissButton()->click();
        EXPECT_TRUE(waitUntil([&] { return p->bannerWidget(AgentPaneBanner::memoryGrowth) == nullptr; }));
        EXPECT_FALSE(state->memoryNoticeStore().memoryGrowthNotice(subject).has_value());
        sampleAt(3200); // not grown by half since: the banner stays away
        StateHarness::settle();
        EXPECT_EQ(p->bannerWidget(AgentPaneBanner::memoryGrowth), nullptr);
        EXPECT_EQ(terminals().processId(session.id), pid) << "dismissing leaves the agent running";
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, AgentPaneMemoryBannerTest,
                         ::testing::Values(MemoryBannerCase{"restart", true}, MemoryBannerCase{"dismiss", false}),
                         [](const ::testing::TestParamInfo<MemoryBannerCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace bramblet::test
