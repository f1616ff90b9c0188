// A service's output on its way to the log: every line of a fast child arrives whole and in order
// however the reads cut it, prompts wrapped in colour codes are still recognised, and lines handed
// to the manager a read at a time are throttled exactly as lines that come one by one.

#include "model/Log.h"
#include "processes/ProcessExecutor.h"
#include "processes/ProcessManager.h"

#include "support/TestSupport.h"

#include <QMutex>
#include <QSet>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace bramblet;

namespace {

// Keeps the waits of a stop down to fractions of a second, so that ending a child such as cat or
// sleep 30 at the close of a test costs little time.
ProcessExecutorTiming quickOutputTiming()
{
    ProcessExecutorTiming t;
    t.interruptWaitSeconds = 0.3;
    t.terminateWaitSeconds = 0.3;
    t.sweepIntervalSeconds = 0.05;
    return t;
}

// Covers the three states that end a run. Tests wait for one of them rather than for the expected
// one, so a wrong verdict shows up as a failed comparison and not as a timeout.
bool isFinal(ProcessState s)
{
    return s == ProcessState::stopped || s == ProcessState::failed || s == ProcessState::crashed;
}

// 20000 coloured lines with characters of every UTF-8 length, every seventh an error line, written
// as fast as the terminal takes them, then a last piece without a line break.
constexpr int floodLines = 20000;
// The shell execs perl, so perl itself is the process being run. With -CS its output is UTF-8:
// \x{e9} leaves as two bytes, \x{65e5} as three and \x{1F389} as four, so a read can end inside a
// character. The 20000 is written out here and has to match floodLines.
const char *floodCommand = "exec perl -CS -e 'for my $n (1..20000) { print \"\\e[32mline $n\\e[0m caf\\x{e9} "
                           "\\x{65e5}\\x{672c} \\x{1F389} \", ($n % 7 == 0 ? \"ERROR: boom\" : \"ok\"), \"\\r\\n\" } "
                           "print \"tail \\x{2713}\"'";

QString floodLine(int n)
{
    return QStringLiteral("\x1b[32mline %1\x1b[0m caf\u00e9 \u65e5\u672c \U0001F389 %2")
        .arg(n)
        .arg(n % 7 == 0 ? QStringLiteral("ERROR: boom") : QStringLiteral("ok"));
}

struct FloodCase {
    const char *name;
    bool batched; // the owner takes a read's entries at once, as the manager does
};

class ExecutorFloodTest : public ::testing::TestWithParam<FloodCase> {};

// Runs the flood once for each way of taking output and compares what arrived with floodLine,
// entry by entry.
TEST_P(ExecutorFloodTest, EveryLineArrivesWholeInOrderWithItsKindAndAnIdOfItsOwn)
{
    test::TempDir folder;
    QObject context;
    auto executor = std::make_shared<ProcessExecutor>(QUuid::createUuid(), &context, quickOutputTiming());
    // Output arrives on the process's thread, the final state on this one.
    QMutex lock;
    QList<LogEntry> lines;
    QList<ProcessState> states;
    ProcessExecutor::Callbacks callbacks;
    callbacks.onStateChange = [&](ProcessState s) { states.append(s); };
    ProcessExecutor::OutputBatchCallback batch;
    // Each case sets one of the two output callbacks and leaves the other empty, so a line that
    // went missing or came twice on that path changes the count checked below.
    if (GetParam().batched) {
        batch = [&](QList<LogEntry> &entries) {
            QMutexLocker guard(&lock);
            lines.append(entries);
        };
    } else {
        callbacks.onOutput = [&](const LogEntry &entry) {
            QMutexLocker guard(&lock);
            lines.append(entry);
        };
    }
    executor->setCallbacks(callbacks, batch);
    ASSERT_GT(
        QCoro::waitFor(executor->start(QString::fromUtf8(floodCommand), folder.path(), {}, QStringLiteral("/bin/sh"))),
        0);
    // The lines are checked right after this wait, so the test also demands that the output is
    // delivered before the final state is reported.
    ASSERT_TRUE(test::waitUntil([&] { return !states.isEmpty() && isFinal(states.last()); }, test::kProgramDeadlineMs));

    // Taken only now, because holding the lock during the wait would block the callback that
    // delivers the output.
    QMutexLocker guard(&lock);
    // The one entry beyond floodLines is the tail, which ends without a line break and must still
    // be delivered.
    ASSERT_EQ(lines.size(), floodLines + 1);
    QSet<QUuid> ids;
    for (int n = 1; n <= floodLines; ++n) {
        // Line n sits at index n - 1, so a lost or swapped line fails at the first wrong position.
        // The assertions stop there instead of reporting thousands of shifted lines.
        const LogEntry &entry = lines[n - 1];
        ASSERT_EQ(entry.content, floodLine(n)) << "line " << n;
        ASSERT_EQ(entry.stream, n % 7 == 0 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput)
            << "line " << n;
        ASSERT_EQ(entry.projectId, executor->projectId());
        // However the ids are made, they must carry the version and variant bits of a random UUID.
        ASSERT_EQ(entry.id.version(), QUuid::Random);
        ASSERT_EQ(entry.id.variant(), QUuid::DCE);
        ids.insert(entry.id);
    }
    // A set drops duplicates, so it reaches 20000 only when no two lines share an id. The tail is
    // not among them, as the loop ends before it.
    EXPECT_EQ(ids.size(), floodLines);
    EXPECT_EQ(lines.last().content, QStringLiteral("tail \u2713"));
    // Error lines were printed and the run was short: it failed although it exited with 0.
    EXPECT_EQ(states.last(), ProcessState::failed);
}

INSTANTIATE_TEST_SUITE_P(Owners, ExecutorFloodTest,
                         ::testing::Values(FloodCase{"a_read_at_a_time", true}, FloodCase{"line_by_line", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A run through a manager whose flush windows the test closes itself.
class OutputManagerFixture {
public:
    OutputManagerFixture()
    {
        ProcessManager::Options options;
        options.executorTiming = quickOutputTiming();
        // Stores the flush instead of running it after a delay. A window then stays open until the
        // test calls the stored function, and a slow machine cannot split a burst in two.
        options.scheduleFlush = [this](int, std::function<void()> flush) { windows.append(std::move(flush)); };
        manager = std::make_unique<ProcessManager>(options);
        service.id = QUuid::createUuid();
        service.name = QStringLiteral("web");
        service.workingDirectory = folder.path();
    }
    // Stops the run while the lists that the callbacks append to still exist: they are declared
    // after the manager and so are destroyed before it.
    ~OutputManagerFixture() { manager->stopAll(); }
    void start(const QString &command)
    {
        service.command = command;
        QCoro::waitFor(manager->startProcess(
            service, QStringLiteral("/bin/sh"), [this](const LogEntry &e) { delivered.append(e); },
            [this](const QString &p) { prompts.append(p); }, [this](ProcessState s) { states.append(s); }));
    }

    test::TempDir folder;
    Service service;
    std::unique_ptr<ProcessManager> manager;
    QList<std::function<void()>> windows;
    QList<LogEntry> delivered;
    QStringList prompts;
    QList<ProcessState> states;
};

struct BatchCase {
    const char *name;
    int lines;
    int perRead; // lines handed over together
};

class ManagerBatchTest : public ::testing::TestWithParam<BatchCase> {};

// The cat behind the run gets no input and prints nothing, so what is delivered comes from the
// batches handed over here.
TEST_P(ManagerBatchTest, ReadsAreThrottledLikeLinesThatComeOneByOne)
{
    const BatchCase &c = GetParam();
    OutputManagerFixture run;
    run.start(QStringLiteral("cat"));
    const std::uint64_t generation = *run.manager->generation(run.service.id);
    // Cuts the lines into reads of perRead, the last one possibly shorter: 221 lines in reads of 7
    // make 31 full reads and one of 4.
    for (int first = 1; first <= c.lines; first += c.perRead) {
        QList<LogEntry> read;
        for (int n = first; n < first + c.perRead && n <= c.lines; ++n) {
            LogEntry entry;
            entry.content = QStringLiteral("line %1").arg(n);
            entry.projectId = run.service.id;
            read.append(entry);
        }
        run.manager->handleOutputBatch(read, run.service.id, generation);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !run.windows.isEmpty(); }));
    // The window leaves the list before its flush runs, so a second window opened by the burst or
    // by the flush itself would be seen by the next check.
    run.windows.takeFirst()();
    EXPECT_TRUE(run.windows.isEmpty()) << "one window per burst";

    const int kept = std::min(c.lines, 220);
    const int left = c.lines - kept;
    ASSERT_EQ(run.delivered.size(), kept + (left > 0 ? 1 : 0));
    for (int n = 1; n <= kept; ++n) {
        ASSERT_EQ(run.delivered[n - 1].content, QStringLiteral("line %1").arg(n));
    }
    if (left > 0) {
        EXPECT_EQ(run.delivered.last().content, QStringLiteral("[output throttled: %1 lines omitted]").arg(left));
        EXPECT_EQ(run.delivered.last().stream, LogEntry::StreamType::standardError);
    }

    // A read of a run that has been replaced is dropped with one line per entry.
    LogCapture capture;
    QList<LogEntry> stale{LogEntry{}, LogEntry{}};
    // Any generation other than the current one counts as stale, so one above it serves as well as
    // an older one.
    run.manager->handleOutputBatch(stale, run.service.id, generation + 1);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("Ignoring stale output")).size(), 2);
    EXPECT_TRUE(run.windows.isEmpty());
}

// The three cases of 600 lines differ only in how the reads are cut and must give the same result.
// The 220 and 221 cases sit on either side of the limit.
INSTANTIATE_TEST_SUITE_P(Reads, ManagerBatchTest,
                         ::testing::Values(BatchCase{"one_read_of_220", 220, 220}, BatchCase{"reads_of_7", 221, 7},
                                           BatchCase{"one_read_past_both_caps", 600, 600},
                                           BatchCase{"reads_of_300", 600, 300}, BatchCase{"reads_of_1", 600, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ColouredPromptCase {
    const char *name;
    const char *command;
    const char *prompt; // nullptr: the output is no question
};

class ColouredPromptTest : public ::testing::TestWithParam<ColouredPromptCase> {};

TEST_P(ColouredPromptTest, ColourCodesAroundAQuestionDoNotHideIt)
{
    const ColouredPromptCase &c = GetParam();
    OutputManagerFixture run;
    run.start(QString::fromUtf8(c.command));
    // A question is awaited while its child sleeps on. That no question was seen can be checked
    // only once the run has ended, which is why the commands without one exit at once.
    if (c.prompt) {
        ASSERT_TRUE(test::waitUntil([&] { return !run.prompts.isEmpty(); }));
        // Comparing the whole list also catches a question reported twice. The expected text has
        // lost its escapes but keeps its trailing space.
        EXPECT_EQ(run.prompts, QStringList{QString::fromUtf8(c.prompt)});
    } else {
        ASSERT_TRUE(test::waitUntil([&] { return !run.states.isEmpty() && isFinal(run.states.last()); }));
        EXPECT_TRUE(run.prompts.isEmpty()) << run.prompts.join(u'|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ColouredPromptTest,
    ::testing::Values(
        ColouredPromptCase{"question",
                           "printf '\\033[36m?\\033[0m \\033[1mProject name\\033[0m \\033[2m(app)\\033[0m '; "
                           "sleep 30",
                           "? Project name (app) "},
        ColouredPromptCase{"label", "printf '\\033[1mPassword:\\033[0m '; sleep 30", "Password: "},
        ColouredPromptCase{"yes_or_no", "printf 'Overwrite config? \\033[33m(y/n)?\\033[0m\\033[K '; sleep 30",
                           "Overwrite config? (y/n)? "},
        ColouredPromptCase{"log_line_without_break",
                           "printf '\\033[2m12:00:01\\033[0m \\033[32mINFO\\033[0m waiting for changes\\033[0m'",
                           nullptr},
        ColouredPromptCase{"colour_codes_alone", "printf '\\033[0m\\033[?25h \\033[2K'", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
