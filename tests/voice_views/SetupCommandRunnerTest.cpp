// The speech model download against a host on 127.0.0.1: what a finished download publishes for
// each kind of answer, that only a whole file replaces the model on disk, that a cancelled or
// abandoned download publishes nothing, and the time-left texts.

#include "voice_views/SetupCommandRunner.h"

#include "ModelHost.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using RunKind = SetupCommandRunner::RunState::Kind;

// Differs from every body the host serves, so a test can tell an untouched model from a replaced
// one.
const QByteArray kOldModel = "the old model, still usable";

// Repeats the alphabet, so the same size always gives the same bytes and a test can rebuild the
// expected file instead of keeping a copy. Byte 25 is 'z' and byte 26 is 'a' again.
QByteArray modelBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Used as a wait condition. Idle does not count as ended, so waiting on a cancelled runner would
// run into the timeout.
bool downloadEnded(const SetupCommandRunner &runner)
{
    return runner.state().kind == RunKind::success || runner.state().kind == RunKind::failed;
}

// One row of the outcome table: what the host answers, the size limit given to the runner, and the
// state, message and advice expected afterwards.
struct DownloadOutcomeCase {
    const char *name;
    ModelHost::Answer answer;
    // Smallest size in bytes that is accepted as a model; with 0 even a four-byte body passes.
    qint64 minimum;
    RunKind kind;
    // Start of the failure message; empty for a success.
    QString message;
    // Compared in full, unlike the message, and looked at only for a failure.
    QString advice;
};

class RunnerOutcome : public testing::TestWithParam<DownloadOutcomeCase> {};

// An old model is put in place first, so each case shows both what the runner reports and what
// became of the file. A success must leave exactly the served bytes, and a failure must leave the
// old ones.
TEST_P(RunnerOutcome, PublishesTheOutcomeAndReplacesTheModelOnlyWithAWholeFile)
{
    const DownloadOutcomeCase &c = GetParam();
    TempDir dir;
    const QString destination = dir.write(QStringLiteral("whisper/model.bin"), kOldModel);
    ModelHost host;
    host.add(QStringLiteral("/model.bin"), c.answer);
    SetupCommandRunner runner;
    runner.download(host.url(QStringLiteral("/model.bin")), destination, c.minimum);
    // Checked before the event loop has turned: download() itself must set the running state and a
    // progress of zero, without waiting for the host.
    EXPECT_EQ(runner.state().kind, RunKind::running);
    EXPECT_EQ(runner.progress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, c.kind) << runner.state().message.toStdString();
    // Time left belongs to a running transfer and is gone after either outcome.
    EXPECT_FALSE(runner.secondsLeft().has_value());
    if (c.kind == RunKind::success) {
        EXPECT_EQ(runner.progress(), 1.0);
        EXPECT_FALSE(runner.failureAdvice().has_value());
        EXPECT_EQ(dir.read(QStringLiteral("whisper/model.bin")), c.answer.body);
    } else {
        // Only the start is compared, so a message may go on with further details.
        EXPECT_TRUE(runner.state().message.startsWith(c.message)) << runner.state().message.toStdString();
        EXPECT_EQ(runner.failureAdvice(), c.advice);
        EXPECT_FALSE(runner.progress().has_value());
        EXPECT_EQ(dir.read(QStringLiteral("whisper/model.bin")), kOldModel);
    }
    // No temporary file is left beside the model.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("whisper"))).entryList(QDir::Files),
              QStringList{QStringLiteral("model.bin")});
}

// Advice for failures where neither the connection nor the host's status is to blame.
const QString kAgain = QStringLiteral("Click Try Again.");

// The minimum is inclusive: 200000 bytes pass a limit of 200000. Status 206 fails even though its
// body arrives complete and no minimum is set. The size in the message counts a million bytes as
// one MB, so 12345678 bytes read as 12 MB. The cut-off body also has no minimum, so its failure
// has to come from the broken transfer and not from the size check.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerOutcome,
    testing::Values(
        DownloadOutcomeCase{
            "wholeFile", {ModelHost::Kind::whole, modelBytes(300000)}, 200000, RunKind::success, {}, {}},
        DownloadOutcomeCase{
            "exactlyTheMinimum", {ModelHost::Kind::whole, modelBytes(200000)}, 200000, RunKind::success, {}, {}},
        DownloadOutcomeCase{"noMinimum", {ModelHost::Kind::whole, "tiny"}, 0, RunKind::success, {}, {}},
        DownloadOutcomeCase{"notFound",
                            {ModelHost::Kind::status, "gone", 404},
                            0,
                            RunKind::failed,
                            QStringLiteral("127.0.0.1 answered with status 404."),
                            QStringLiteral("Click Try Again in a few minutes.")},
        DownloadOutcomeCase{"partialContentIsNoSuccess",
                            {ModelHost::Kind::status, modelBytes(300000), 206},
                            0,
                            RunKind::failed,
                            QStringLiteral("127.0.0.1 answered with status 206."),
                            QStringLiteral("Click Try Again in a few minutes.")},
        DownloadOutcomeCase{"smallerThanTheModel",
                            {ModelHost::Kind::whole, modelBytes(12345678)},
                            50000000,
                            RunKind::failed,
                            QStringLiteral("The downloaded file is 12 MB, smaller than the speech model."),
                            kAgain},
        DownloadOutcomeCase{"cutOffBody",
                            {ModelHost::Kind::cutOff, modelBytes(300000)},
                            0,
                            RunKind::failed,
                            QString(),
                            QStringLiteral("Check the internet connection, then click Try Again.")}),
    caseName);

// Covers both ends of saving: folders that do not exist yet are made on the way, and a path that
// cannot exist gives a failure that names it.
TEST(SetupCommandRunner, CreatesTheModelsFolderAndReportsAnUnwritableOne)
{
    TempDir dir;
    ModelHost host;
    host.add(QStringLiteral("/m"), {ModelHost::Kind::whole, modelBytes(1000)});
    SetupCommandRunner runner;
    // Neither "a" nor "a/b" exists at this point. The minimum equals the body size, so the size
    // check passes and only the saving is in question.
    runner.download(host.url(QStringLiteral("/m")), dir.filePath(QStringLiteral("a/b/model.bin")), 1000);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, RunKind::success);
    EXPECT_EQ(dir.read(QStringLiteral("a/b/model.bin")), modelBytes(1000));

    // A destination under a plain file cannot be made.
    dir.write(QStringLiteral("file"), "x");
    const QString blocked = dir.filePath(QStringLiteral("file/model.bin"));
    runner.cancel();
    // The host would serve this path just as before, so the failure can only come from the
    // destination. The same runner is used again, which also shows that the earlier success does
    // not stick.
    runner.download(host.url(QStringLiteral("/m")), blocked, 1000);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, RunKind::failed);
    // The path must be in the message, but the reason after the colon is left open.
    EXPECT_TRUE(runner.state().message.startsWith(QStringLiteral("The speech model could not be saved to ") + blocked +
                                                  QStringLiteral(": ")))
        << runner.state().message.toStdString();
    EXPECT_EQ(runner.failureAdvice(), kAgain);
}

TEST(SetupCommandRunner, RefusedConnectionIsATransferFailure)
{
    TempDir dir;
    quint16 port = 0;
    {
        // Borrows a free port and gives it back at the end of the block, so nothing listens there
        // when the runner connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    SetupCommandRunner runner;
    runner.download(QUrl(QStringLiteral("http://127.0.0.1:%1/m").arg(port)), dir.filePath(QStringLiteral("m")), 1);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, RunKind::failed);
    EXPECT_FALSE(runner.state().message.isEmpty());
    // The same advice as for a cut-off body: to the user both are connection trouble.
    EXPECT_EQ(runner.failureAdvice(), QStringLiteral("Check the internet connection, then click Try Again."));
}

// Starts a transfer that cannot finish, tries to start another over it, cancels, and then uses the
// same runner for a real download.
TEST(SetupCommandRunner, ASecondDownloadWhileOneRunsIsIgnoredAndCancelForgetsTheFirst)
{
    TempDir dir;
    const QString destination = dir.write(QStringLiteral("model.bin"), kOldModel);
    ModelHost host;
    host.add(QStringLiteral("/stall"), {ModelHost::Kind::stall, modelBytes(5000)});
    host.add(QStringLiteral("/whole"), {ModelHost::Kind::whole, modelBytes(5000)});
    SetupCommandRunner runner;
    runner.download(host.url(QStringLiteral("/stall")), destination, 5000);
    // Waits for both sides: the host has counted the request, and the runner has seen enough of
    // the reply to show a size. The first download is then surely under way when the second is
    // tried.
    ASSERT_TRUE(waitUntil([&] { return host.requests == 1 && runner.progressText().has_value(); }));
    runner.download(host.url(QStringLiteral("/whole")), destination, 5000);
    // Gives a wrongly started second transfer a chance to show itself before the request count is
    // checked.
    runPostedEvents();
    EXPECT_EQ(host.requests, 1);
    EXPECT_EQ(runner.state().kind, RunKind::running);

    runner.cancel();
    // cancel() must take effect at once, since no events run between the call and these checks.
    EXPECT_EQ(runner.state().kind, RunKind::idle);
    EXPECT_FALSE(runner.progress().has_value());
    EXPECT_FALSE(runner.progressText().has_value());
    EXPECT_FALSE(runner.secondsLeft().has_value());
    EXPECT_FALSE(runner.failureAdvice().has_value());
    // The aborted transfer's cancellation error is not shown.
    runPostedEvents();
    EXPECT_EQ(runner.state().kind, RunKind::idle);
    EXPECT_EQ(dir.read(QStringLiteral("model.bin")), kOldModel);

    // The download that was ignored before is accepted now, so cancelling leaves the runner ready
    // for use.
    runner.download(host.url(QStringLiteral("/whole")), destination, 5000);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, RunKind::success);
    EXPECT_EQ(dir.read(QStringLiteral("model.bin")), modelBytes(5000));
}

TEST(SetupCommandRunner, WithoutALengthNoSizeTextIsShown)
{
    TempDir dir;
    ModelHost host;
    host.add(QStringLiteral("/m"), {ModelHost::Kind::noLength, modelBytes(400000)});
    SetupCommandRunner runner;
    bool sawText = false;
    // A size text could appear during the transfer and be gone by the end, so it is looked for at
    // every change. Connected before the download starts, so that no early change is missed.
    QObject::connect(&runner, &SetupCommandRunner::changed, [&] { sawText = sawText || runner.progressText(); });
    runner.download(host.url(QStringLiteral("/m")), dir.filePath(QStringLiteral("m")), 400000);
    ASSERT_TRUE(waitUntil([&] { return downloadEnded(runner); }));
    EXPECT_EQ(runner.state().kind, RunKind::success);
    // Progress still ends at 1.0, although no share could be worked out from a length on the way.
    EXPECT_EQ(runner.progress(), 1.0);
    EXPECT_FALSE(runner.progressText().has_value());
    EXPECT_FALSE(sawText);
}

// Runs once below and once above the two-second limit, with a clock the test moves by hand, so no
// real time has to pass.
TEST(SetupCommandRunner, EstimatesTimeLeftOnlyAfterTwoSeconds)
{
    for (const double elapsed : {1.5, 10.0}) {
        TempDir dir;
        ModelHost host;
        host.add(QStringLiteral("/m"), {ModelHost::Kind::stall, modelBytes(2000000)});
        SetupCommandRunner runner;
        double now = 100.0;
        runner.setClock([&now] { return now; });
        runner.download(host.url(QStringLiteral("/m")), dir.filePath(QStringLiteral("m")), 1);
        // Moved before the event loop runs, so when the first bytes are reported the runner
        // already sees 1.5 or 10 seconds gone by.
        now += elapsed;
        ASSERT_TRUE(waitUntil([&] { return runner.progressText().has_value(); }));
        // Ten bytes round down to 0 MB, and 2,000,000 bytes make 2 MB.
        EXPECT_EQ(runner.progressText(), QStringLiteral("0 of 2 MB"));
        if (elapsed < 2.0) {
            EXPECT_FALSE(runner.secondsLeft().has_value());
        } else {
            // 10 bytes in 10 seconds, 1,999,990 to go.
            EXPECT_EQ(runner.secondsLeft(), 1999990);
        }
        // The stalled transfer never ends by itself, so it is stopped before the host goes out of
        // scope.
        runner.cancel();
    }
}

TEST(SetupCommandRunner, ARunnerThatGoesAwayStillInstallsTheModel)
{
    TempDir dir;
    const QString destination = dir.write(QStringLiteral("model.bin"), kOldModel);
    ModelHost host;
    host.add(QStringLiteral("/m"), {ModelHost::Kind::whole, modelBytes(300000)});
    auto runner = std::make_unique<SetupCommandRunner>();
    runner->download(host.url(QStringLiteral("/m")), destination, 300000);
    // Destroyed before the event loop has turned, so the whole transfer and the replacing of the
    // file happen without the runner.
    runner.reset();
    // There is no state left to ask, so the file itself is watched until the old content gives way
    // to the full new one.
    ASSERT_TRUE(waitUntil([&] { return dir.read(QStringLiteral("model.bin")) == modelBytes(300000); }));
}

// A number of seconds left and the exact text shown for it.
struct TimeLeftCase {
    const char *name;
    qint64 seconds;
    const char *text;
};

class RunnerTimeLeft : public testing::TestWithParam<TimeLeftCase> {};

// Below 60 the seconds are shown as they are, but 0 reads as 1 second. From 60 on, a started
// minute counts as a whole one: 61 seconds give 2 minutes, and so do 120. An hour stays in
// minutes.
TEST_P(RunnerTimeLeft, RoundsMinutesUpAndShowsAtLeastOneSecond)
{
    EXPECT_EQ(SetupCommandRunner::timeLeftText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerTimeLeft,
                         testing::Values(TimeLeftCase{"zero", 0, "about 1 second left"},
                                         TimeLeftCase{"one", 1, "about 1 second left"},
                                         TimeLeftCase{"seconds", 45, "about 45 seconds left"},
                                         TimeLeftCase{"oneMinute", 60, "about 1 minute left"},
                                         TimeLeftCase{"justOver", 61, "about 2 minutes left"},
                                         TimeLeftCase{"twoMinutes", 120, "about 2 minutes left"},
                                         TimeLeftCase{"anHour", 3600, "about 60 minutes left"}),
                         caseName);

} // namespace
