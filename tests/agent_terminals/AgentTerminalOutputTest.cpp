// Output aggregation: real bursts merged off the GUI thread into batches, what a batch does on the
// GUI thread (counters, newest bytes, activity, streaming and idle), and a real fake agent on a
// pseudo-terminal whose printed conversation id is captured from its output.

#include "agent_terminals/AgentTerminalOutput.h"
#include "agent_terminals/AgentSessionIdCapture.h"
#include "processes/QtTerminalScheduler.h"
#include "support/TestSupport.h"
#include "terminal/process/LocalProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace bramblet {
namespace {

// Collects the batches the aggregator hands to the GUI thread.
struct BatchSink {
    QObject receiver;
    std::vector<OutputBatch> batches;
    std::vector<Qt::HANDLE> threads;
    AgentOutputAggregator aggregator{&receiver, [this](OutputBatch batch) {
                                         threads.push_back(QThread::currentThreadId());
                                         batches.push_back(std::move(batch));
                                     }};
};

TEST(OutputAggregatorTest, ChunksOfThreeSessionsFromThreeThreadsLeaveAsOneBatch)
{
    BatchSink sink;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    std::vector<std::thread> writers;
    for (const QUuid &session : {a, b, c})
        writers.emplace_back([&sink, session] {
            for (int i = 0; i < 50; ++i)
                sink.aggregator.enqueueOutput(session, QByteArray(100, 'x'), false);
        });
    for (auto &writer : writers)
        writer.join();
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    ASSERT_EQ(sink.batches.size(), 1u);
    const OutputBatch &batch = sink.batches[0];
    ASSERT_EQ(batch.size(), 3);
    for (const QUuid &session : {a, b, c}) {
        EXPECT_TRUE(batch[session].hadOutput);
        EXPECT_EQ(batch[session].bytes, 5000);
        EXPECT_EQ(batch[session].recentBytes.size(), 5000);
        EXPECT_FALSE(batch[session].capturableText);
    }
    EXPECT_EQ(sink.threads[0], QThread::currentThreadId()) << "batches arrive on the receiver's thread";
}

TEST(OutputAggregatorTest, ALargeChunkKeepsItsNewestBytes)
{
    BatchSink sink;
    const QUuid session = QUuid::createUuid();
    QByteArray chunk(20000, 'a');
    chunk.replace(20000 - 16384, 16384, QByteArray(16384, 'b'));
    sink.aggregator.enqueueOutput(session, chunk, false);
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    const PendingOutput &entry = sink.batches[0][session];
    EXPECT_EQ(entry.bytes, 20000);
    EXPECT_EQ(entry.recentBytes, QByteArray(16384, 'b'));
}

TEST(OutputAggregatorTest, AnEmptyChunkIsOutputWithoutBytes)
{
    BatchSink sink;
    const QUuid session = QUuid::createUuid();
    sink.aggregator.enqueueOutput(session, {}, true);
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    const PendingOutput &entry = sink.batches[0][session];
    EXPECT_TRUE(entry.hadOutput);
    EXPECT_EQ(entry.bytes, 0);
    EXPECT_FALSE(entry.capturableText) << "nothing to decode";
}

TEST(OutputAggregatorTest, CapturingSessionsGetStrippedTextAndSplitCharactersAreRepaired)
{
    BatchSink sink;
    const QUuid session = QUuid::createUuid();
    const QByteArray euro = "\xe2\x82\xac";
    sink.aggregator.enqueueOutput(session, "\x1b[1mid:\x1b[0m " + euro.left(2), true);
    ASSERT_TRUE(test::waitUntil([&] { return sink.batches.size() == 1; }));
    sink.aggregator.enqueueOutput(session, euro.mid(2) + "ok", true);
    ASSERT_TRUE(test::waitUntil([&] { return sink.batches.size() == 2; }));
    const QString first = sink.batches[0][session].capturableText.value_or(QString());
    const QString second = sink.batches[1][session].capturableText.value_or(QString());
    EXPECT_TRUE(first.startsWith(QStringLiteral("id: \uFFFD"))) << first.toStdString();
    EXPECT_EQ(second, QStringLiteral("\uFFFDok"));
}

TEST(OutputAggregatorTest, DiscardedSessionsLeaveNothing)
{
    BatchSink sink;
    const QUuid kept = QUuid::createUuid(), dropped = QUuid::createUuid();
    sink.aggregator.enqueueOutput(kept, "a", false);
    sink.aggregator.enqueueOutput(dropped, "b", false);
    sink.aggregator.discardPendingOutput(dropped);
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    EXPECT_TRUE(sink.batches[0].contains(kept));
    EXPECT_FALSE(sink.batches[0].contains(dropped));

    sink.aggregator.enqueueOutput(kept, "c", false);
    sink.aggregator.discardAll();
    sink.aggregator.enqueueOutput(kept, "d", false);
    ASSERT_TRUE(test::waitUntil([&] { return sink.batches.size() == 2; }));
    EXPECT_EQ(sink.batches[1][kept].recentBytes, QByteArray("d"));
}

// Lets the flush that chunks enqueued so far scheduled run on the worker while this thread, which
// receives the batches, handles no events: the batch is then on its way but not delivered. Taking
// another session's entry waits for the chunks; their flush is due one interval after that at the
// latest, and once that time has passed the worker runs it before any job submitted later.
void letTheFlushRunUnseen(AgentOutputAggregator &aggregator)
{
    ASSERT_FALSE(aggregator.takePendingOutput(QUuid::createUuid()));
    const auto flushDue = std::chrono::steady_clock::now() + AgentOutputAggregator::flushInterval;
    while (std::chrono::steady_clock::now() <= flushDue)
        std::this_thread::sleep_until(flushDue + std::chrono::milliseconds(1));
    ASSERT_FALSE(aggregator.takePendingOutput(QUuid::createUuid()));
}

// A process's end reads its last words with takePendingOutput. When the worker has just flushed
// them into a batch that the GUI thread has not yet received, they must still be there, and must
// not be counted a second time when that batch arrives.
TEST(OutputAggregatorTest, TheLastWordsAreTakenEvenWhenTheirBatchIsOnItsWay)
{
    BatchSink sink;
    const QUuid ended = QUuid::createUuid(), other = QUuid::createUuid();
    sink.aggregator.enqueueOutput(ended, "starting\r\n", false);
    sink.aggregator.enqueueOutput(other, "still here", false);
    sink.aggregator.enqueueOutput(ended, "Error: refused\r\n", false);
    letTheFlushRunUnseen(sink.aggregator);

    const auto taken = sink.aggregator.takePendingOutput(ended);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->hadOutput);
    EXPECT_EQ(taken->bytes, 26);
    EXPECT_EQ(taken->recentBytes, QByteArray("starting\r\nError: refused\r\n"));
    EXPECT_FALSE(sink.aggregator.takePendingOutput(ended)) << "taken once";

    // The batch still arrives for the other session, without the ended one.
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    ASSERT_EQ(sink.batches.size(), 1u);
    EXPECT_FALSE(sink.batches[0].contains(ended));
    EXPECT_EQ(sink.batches[0][other].recentBytes, QByteArray("still here"));
}

// Newer output after a flush joins the older part in order, with the byte counts of both.
TEST(OutputAggregatorTest, TakenOutputJoinsTheBatchOnItsWayAndWhatCameAfter)
{
    BatchSink sink;
    const QUuid session = QUuid::createUuid();
    sink.aggregator.enqueueOutput(session, QByteArray(10000, 'a'), true);
    letTheFlushRunUnseen(sink.aggregator);
    sink.aggregator.enqueueOutput(session, QByteArray(10000, 'b'), true);

    const auto taken = sink.aggregator.takePendingOutput(session);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bytes, 20000);
    ASSERT_EQ(taken->recentBytes.size(), recentOutputByteLimit);
    EXPECT_EQ(taken->recentBytes, QByteArray(recentOutputByteLimit - 10000, 'a') + QByteArray(10000, 'b'));
    ASSERT_TRUE(taken->capturableText);
    EXPECT_EQ(taken->capturableText->size(), recentOutputByteLimit);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.batches.empty()) << "nothing else was in the batch";
}

// A session whose terminal went gets nothing more, even from a batch already on its way.
TEST(OutputAggregatorTest, ADiscardedSessionIsDroppedFromABatchOnItsWay)
{
    BatchSink sink;
    const QUuid gone = QUuid::createUuid(), kept = QUuid::createUuid();
    sink.aggregator.enqueueOutput(gone, "late", false);
    sink.aggregator.enqueueOutput(kept, "kept", false);
    letTheFlushRunUnseen(sink.aggregator);
    sink.aggregator.discardPendingOutput(gone);
    ASSERT_TRUE(test::waitUntil([&] { return !sink.batches.empty(); }));
    EXPECT_FALSE(sink.batches[0].contains(gone));
    EXPECT_EQ(sink.batches[0][kept].recentBytes, QByteArray("kept"));
}

TEST(OutputAggregatorTest, AGoneReceiverGetsNoBatch)
{
    std::atomic<int> delivered = 0;
    auto receiver = std::make_unique<QObject>();
    AgentOutputAggregator aggregator(receiver.get(), [&](OutputBatch) { ++delivered; });
    aggregator.enqueueOutput(QUuid::createUuid(), "x", false);
    receiver.reset();
    QObject probe;
    AgentOutputAggregator later(&probe, [&](OutputBatch) { delivered += 100; });
    later.enqueueOutput(QUuid::createUuid(), "y", false);
    ASSERT_TRUE(test::waitUntil([&] { return delivered >= 100; }));
    EXPECT_EQ(delivered.load(), 100);
}

// The manager stand-in of the GUI-thread side.
class OutputTestHost : public AgentTerminalOutputHost {
public:
    QSet<QUuid> terminals, visible;
    std::vector<QUuid> noted;
    std::vector<qint64> notedPrintedAt;
    std::vector<std::pair<QUuid, QString>> profileUpdates;
    std::map<QUuid, qint64> recordedBytes;
    std::vector<QString> captureTexts;

    bool hasTerminal(const QUuid &s) const override { return terminals.contains(s); }
    bool isSessionVisible(const QUuid &s) const override { return visible.contains(s); }
    void noteSessionOutput(const QUuid &s, qint64 printedAt) override
    {
        noted.push_back(s);
        notedPrintedAt.push_back(printedAt);
    }
    void updateRenderProfile(const QUuid &s, const QString &reason) override { profileUpdates.push_back({s, reason}); }
    void recordOutputBytes(const QUuid &s, qint64 bytes) override { recordedBytes[s] += bytes; }
    void captureSessionId(const QUuid &, const QString &text) override { captureTexts.push_back(text); }
    int updatesFor(const QUuid &s, const QString &reason) const
    {
        return int(std::count(profileUpdates.begin(), profileUpdates.end(), std::make_pair(s, reason)));
    }
};

class OutputPipelineTest : public ::testing::Test {
protected:
    OutputPipelineTest()
    {
        host.terminals = {shown, hidden};
        host.visible = {shown};
    }
    OutputTestHost host;
    AgentTerminalOutput output{host};
    AgentOutputAggregator aggregator{&output, [this](OutputBatch batch) {
                                         ++batches;
                                         output.applyFlushedOutput(batch);
                                     }};
    int batches = 0;
    QUuid shown = QUuid::createUuid();
    QUuid hidden = QUuid::createUuid();
};

TEST_F(OutputPipelineTest, ABurstStreamsOnceAndGoesIdleOnceAfterTheGracePeriod)
{
    // About a second of output from another thread, in small chunks.
    std::thread writer([this] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            aggregator.enqueueOutput(shown, QByteArray(512, 'o'), false);
            aggregator.enqueueOutput(hidden, QByteArray(256, 'h'), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return output.outputState(shown) == TerminalOutputActivityState::streaming; }));
    writer.join();
    ASSERT_TRUE(test::waitUntil([&] { return output.outputState(shown) == TerminalOutputActivityState::idle; }));
    EXPECT_EQ(host.updatesFor(shown, QStringLiteral("outputActive")), 1);
    EXPECT_EQ(host.updatesFor(shown, QStringLiteral("outputIdle")), 1);
    EXPECT_FALSE(output.hasIdleTimer(shown));
    EXPECT_GE(batches, 2);
    EXPECT_LE(batches, 12) << "at most five batches a second";
    // The hidden session is counted but gets no timer and no state.
    EXPECT_EQ(host.updatesFor(hidden, QStringLiteral("outputActive")), 0);
    EXPECT_FALSE(output.hasIdleTimer(hidden));
    EXPECT_EQ(output.outputBytes(hidden), host.recordedBytes[hidden]);
    EXPECT_EQ(output.outputBytes(shown) % 512, 0);
    EXPECT_EQ(output.recentOutput(shown).size(), recentOutputByteLimit);
    EXPECT_GE(std::count(host.noted.begin(), host.noted.end(), hidden), 1);
}

// Each batch says when its newest chunk came, not when the batch was delivered: a report that
// came between the two is ordered after the output.
TEST_F(OutputPipelineTest, ABatchCarriesTheTimeOfItsNewestChunk)
{
    const qint64 before = outputClockMs();
    aggregator.enqueueOutput(hidden, "one", false);
    QThread::msleep(20);
    aggregator.enqueueOutput(hidden, "two", false);
    const qint64 afterLastChunk = outputClockMs();
    ASSERT_TRUE(test::waitUntil([&] { return !host.noted.empty(); }));
    const qint64 delivered = outputClockMs();
    ASSERT_EQ(host.notedPrintedAt.size(), 1u);
    EXPECT_GE(host.notedPrintedAt[0], before + 20);
    EXPECT_LE(host.notedPrintedAt[0], afterLastChunk);
    EXPECT_LT(host.notedPrintedAt[0], delivered) << "delivered after the flush interval";
}

TEST_F(OutputPipelineTest, BatchWithoutBytesStillCountsAsActivity)
{
    OutputBatch batch;
    batch[hidden].hadOutput = true;
    output.applyFlushedOutput(batch);
    EXPECT_EQ(host.noted, std::vector<QUuid>{hidden});
    EXPECT_TRUE(host.recordedBytes.empty());
    EXPECT_TRUE(output.recentOutput(hidden).isEmpty());
}

TEST_F(OutputPipelineTest, ParkingGoesIdleAndALaunchRestartsTheCounters)
{
    OutputBatch batch;
    batch[shown].hadOutput = true;
    batch[shown].bytes = 3;
    batch[shown].recentBytes = "abc";
    output.applyFlushedOutput(batch);
    ASSERT_TRUE(output.hasIdleTimer(shown));
    output.setIdle(shown);
    EXPECT_FALSE(output.hasIdleTimer(shown));
    EXPECT_EQ(output.outputState(shown), TerminalOutputActivityState::idle);
    output.resetForLaunch(shown);
    EXPECT_EQ(output.outputBytes(shown), 0);
    EXPECT_TRUE(output.recentOutput(shown).isEmpty());
    output.cancelOutputIdleTimer(hidden); // none: nothing happens
}

// Forwards a real child's output chunks into the aggregator, as the terminal view's hook does.
class FakeAgentDelegate : public Gossamvex::LocalProcessDelegate {
public:
    FakeAgentDelegate(AgentOutputAggregator &aggregator, QUuid session)
        : m_aggregator(aggregator)
        , m_session(session)
    {}
    void processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t> status) override { exit = status; }
    void dataReceived(std::span<const uint8_t> slice) override
    {
        m_aggregator.enqueueOutput(m_session, QByteArray(reinterpret_cast<const char *>(slice.data()), slice.size()),
                                   true);
    }
    winsize getWindowSize() override { return {24, 80, 0, 0}; }
    std::optional<std::optional<int32_t>> exit;

private:
    AgentOutputAggregator &m_aggregator;
    QUuid m_session;
};

// A GUI-thread host that captures the conversation id as the manager does.
class CaptureTestHost : public OutputTestHost {
public:
    AgentSessionIdCapture capture;
    std::vector<QString> reported;
    void captureSessionId(const QUuid &s, const QString &text) override
    {
        if (const auto id = capture.capture(s, text, std::nullopt))
            reported.push_back(*id);
    }
};

TEST(FakeAgentOutputTest, TheIdAFakeAgentPrintsAmidItsOutputIsCaptured)
{
    const auto launcher = Gossamvex::LocalProcess::launcherNextToProgram(BRAMBLET_BIN_DIR);
    ASSERT_TRUE(launcher);
    const QUuid session = QUuid::createUuid();
    CaptureTestHost host;
    host.terminals = {session};
    host.visible = {session};
    ASSERT_TRUE(host.capture.setPattern(session, QStringLiteral("Session ID: ([0-9a-f-]{36})")));
    AgentTerminalOutput output(host);
    AgentOutputAggregator aggregator(&output, [&](OutputBatch batch) { output.applyFlushedOutput(batch); });
    FakeAgentDelegate delegate(aggregator, session);
    QtTerminalScheduler scheduler(&output);
    Gossamvex::LocalProcess process(&delegate, &scheduler);
    // A flood of start-up output, then the coloured id line and a prompt.
    const std::string script =
        "i=0; while [ $i -lt 400 ]; do printf 'line %s "
        "............................................................\\n' $i; "
        "i=$((i+1)); done; "
        "printf '\\033]0;agent\\007Session ID: \\033[2m7b0c9e1a-0f3d-4c2e-9a51-2d6f8e4b1c70\\033[0m\\r\\n'; "
        "printf '\\033[1;36mready\\033[0m\\r\\n'; exit 3";
    process.startProcessWithSpawnTrampoline({.executable = "/bin/sh", .args = {"-c", script}}, {24, 80, 0, 0},
                                            *launcher);
    ASSERT_TRUE(test::waitUntil([&] { return delegate.exit.has_value(); }, test::kProgramDeadlineMs));
    ASSERT_TRUE(test::waitUntil([&] { return !host.reported.empty() && output.outputBytes(session) > 20000; }));
    EXPECT_EQ(host.reported, std::vector<QString>{QStringLiteral("7b0c9e1a-0f3d-4c2e-9a51-2d6f8e4b1c70")});
    EXPECT_EQ(output.recentOutput(session).size(), recentOutputByteLimit);
    EXPECT_TRUE(output.recentOutput(session).contains("ready"));
}

} // namespace
} // namespace bramblet
