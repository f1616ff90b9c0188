/*
 * Checks how crashes in a device's logcat become notices, at two levels. AndroidCrashStream runs
 * adb, gathers lines into batches, restarts after a growing pause and ends the logcat process on
 * the device when stopped. DeviceCrashWatcher holds one stream per watched Android device, counts
 * the panes that use it and limits repeated notices. Both take their pauses from CrashStreamClock,
 * so a test sets off flushes and restarts itself, while waitUntil covers the fake adb, whose
 * results arrive through the event loop.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidCrashStream.h"
#include "devices/DeviceCrashWatcher.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// The adb calls that end a logcat on the device ("kill" is the device shell's own word).
QStringList deviceKills(const test::FakeAndroidSdk &sdk)
{
    QStringList kills;
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb"))) {
        // Only a two-part shell call counts, so the calls that start logcat or ask for packages
        // are not mistaken for kills.
        if (call.args.size() == 2 && call.args.at(0) == u"shell" && call.args.at(1).startsWith(u"kill "))
            kills << call.args.at(1);
    }
    return kills;
}

// The streams' pauses on a clock the test turns.
struct CrashStreamClock {
    // Queues the work instead of starting a timer. The returned function points at this clock, so
    // the clock has to outlive the streams that use it.
    AndroidCrashStream::Later later()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            pending.append({delay, std::move(work)});
        };
    }
    // Runs the due work, oldest first, and says which delays it had.
    QList<qint64> fireAll()
    {
        QList<qint64> delays;
        // The queue is emptied before any work runs, because the work may queue a new pause. That
        // one then waits for the next round, and the loop does not walk a list that is being
        // changed.
        const auto due = std::exchange(pending, {});
        for (const auto &[delay, work] : due) {
            delays << qint64(delay.count());
            work();
        }
        return delays;
    }
    // Kept in the order of scheduling, not sorted by delay; tests rely on this when they take the
    // flush before the restart.
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
};

TEST(AndroidCrashStreamTest, ThePauseGrowsFromFiveToSixtySeconds)
{
    QList<qint64> pauses;
    for (int failures = 0; failures <= 7; ++failures)
        pauses << std::chrono::duration_cast<std::chrono::seconds>(AndroidCrashStream::restartPause(failures)).count();
    // No failure and one failure both give 5 seconds, then the pause doubles: 10, 20, 40. The
    // fifth failure would give 80 and is held at 60, as are later ones.
    EXPECT_EQ(pauses, (QList<qint64>{5, 5, 10, 20, 40, 60, 60, 60}));
}

TEST(AndroidCrashStreamTest, TheDeviceSideKillTakesDigitsOnly)
{
    EXPECT_EQ(AndroidCrashStream::killCommand(QStringLiteral("4242")), QStringLiteral("kill 4242"));
    // The pid becomes part of a shell command on the device, so other characters would change what
    // runs: this text would add a second command. Text with anything but digits, or none at all,
    // gives no command.
    EXPECT_EQ(AndroidCrashStream::killCommand(QStringLiteral("42; reboot")), std::nullopt);
    EXPECT_EQ(AndroidCrashStream::killCommand(QString()), std::nullopt);
    EXPECT_TRUE(test::shellAccepts(AndroidCrashStream::followScript()));
}

// One crash as logcat prints it, with the time in seconds since 1970, then process and thread id,
// level and tag. The second line names the process and the third holds the reason that the tests
// expect.
const QByteArray kStreamCrash = "1765878067.120   812   812 E AndroidRuntime: FATAL EXCEPTION: main\n"
                                "1765878067.121   812   812 E AndroidRuntime: Process: com.example.app, PID: 812\n"
                                "1765878067.122   812   812 E AndroidRuntime: java.lang.RuntimeException: boom\n";

class AndroidCrashStreamFollowTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.addDevice(serial);
        // The package is the one that crashes in kStreamCrash, and the test below expects that
        // crash to be marked as an app's.
        sdk.setAnswer(serial, QStringLiteral("pm"), "package:com.example.app\n");
    }
    const QString serial = QStringLiteral("emulator-5554");
    test::FakeAndroidSdk sdk;
    CrashStreamClock clock;
    QList<QList<DeviceCrash>> batches;
};

TEST_F(AndroidCrashStreamFollowTest, LinesBecomeABatchAndAnEndedAdbStartsAgain)
{
    sdk.setAnswer(serial, QStringLiteral("logcat-crash"), kStreamCrash);
    AndroidCrashStream stream(
        serial, [&](const QList<DeviceCrash> &batch) { batches << batch; }, clock.later());
    stream.start();
    // logcat of the fake ends after its lines: the pid came first, so one failure is counted.
    ASSERT_TRUE(test::waitUntil([&] { return !stream.isRunning(); }));
    EXPECT_EQ(stream.failures(), 1);
    ASSERT_EQ(clock.pending.size(), 2); // the flush, then the restart
    // The lines came first, so the 1.5 second flush that gathers them into a batch is queued ahead
    // of the restart, which waits 5 seconds after one failure.
    EXPECT_EQ(clock.pending.at(0).first, std::chrono::milliseconds(1500));
    EXPECT_EQ(clock.pending.at(1).first, std::chrono::seconds(5));
    // Runs the flush alone and leaves the restart queued, so the batch is checked before a second
    // adb can add lines.
    clock.pending.takeFirst().second();
    ASSERT_TRUE(test::waitUntil([&] { return !batches.isEmpty(); }));
    ASSERT_EQ(batches.first().size(), 1);
    EXPECT_EQ(batches.first().first().reason, QStringLiteral("java.lang.RuntimeException: boom"));
    EXPECT_TRUE(batches.first().first().isApp);
    const QStringList followed = sdk.calls(QStringLiteral("logcat")).first().args;
    // With -T logcat starts from a given point and keeps following, where -t would print and exit.
    EXPECT_TRUE(followed.contains(QStringLiteral("-T")));

    clock.fireAll();
    EXPECT_TRUE(stream.isRunning());
    stream.stop();
}

TEST_F(AndroidCrashStreamFollowTest, AGoneDeviceIsTriedWithGrowingPauses)
{
    // This serial was never added to the fake SDK, so each adb run ends by itself.
    AndroidCrashStream stream(
        QStringLiteral("gone"), [&](const QList<DeviceCrash> &batch) { batches << batch; }, clock.later());
    stream.start();
    QList<qint64> pauses;
    for (int round = 0; round < 6; ++round) {
        // Both conditions are needed: adb must have ended and its restart must be queued, or
        // fireAll would find nothing to run. Six rounds are failures one to six, giving 5, 10, 20,
        // 40, 60 and 60 seconds.
        ASSERT_TRUE(test::waitUntil([&] { return !stream.isRunning() && !clock.pending.isEmpty(); }));
        pauses << clock.fireAll();
    }
    EXPECT_EQ(pauses, (QList<qint64>{5000, 10000, 20000, 40000, 60000, 60000}));
    stream.stop();
    EXPECT_TRUE(batches.isEmpty());
}

TEST_F(AndroidCrashStreamFollowTest, StoppingEndsTheLogcatOnTheDevice)
{
    // Keeps the fake logcat running, where it would otherwise end after its lines, so there is
    // still a process to kill.
    sdk.setAnswer(serial, QStringLiteral("logcat-crash.hold"), "1");
    AndroidCrashStream stream(
        serial, [&](const QList<DeviceCrash> &batch) { batches << batch; }, clock.later());
    stream.start();
    // The kill command needs the pid, so the test must not stop the stream before the device has
    // reported it.
    ASSERT_TRUE(test::waitUntil([&] { return stream.remotePid().has_value(); }));
    const QString pid = *stream.remotePid();
    stream.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !deviceKills(sdk).isEmpty(); }));
    EXPECT_EQ(deviceKills(sdk), QStringList{QStringLiteral("kill ") + pid});
    stream.stop(); // twice is harmless
    // Gives a second kill, if one had been queued, the chance to be recorded before the calls are
    // counted.
    test::runPostedEvents();
    EXPECT_EQ(deviceKills(sdk).size(), 1);
}

class DeviceCrashWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Notices are gathered as "title|body" and not shown. Notifier, clock and pauses are
        // replaced before a test starts watching, so no stream begins with the real ones.
        watcher.setNotifier([this](const QString &title, const QString &body) { notices << title + u'|' + body; });
        watcher.setClock([this] { return now; });
        watcher.setStreamLater(clock.later());
    }
    // Streams have to end here, not in the watcher's destructor: now and notices are declared
    // after the watcher, so they are destroyed before it, and its callbacks use both.
    void TearDown() override { watcher.stopAll(); }

    static DeviceCrash appCrash(const QString &process, bool isApp = true)
    {
        DeviceCrash crash;
        crash.process = process;
        crash.isApp = isApp;
        crash.reason = QStringLiteral("boom");
        return crash;
    }

    test::FakeAndroidSdk sdk;
    CrashStreamClock clock;
    DeviceCrashWatcher watcher;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    QStringList notices;
    const DeviceCrashWatcher::Device pixel{DevicePlatform::android, QStringLiteral("emulator-5554"),
                                           QStringLiteral("Pixel 8")};
    const DeviceCrashWatcher::Device phone{DevicePlatform::android, QStringLiteral("R58M12ABC"),
                                           QStringLiteral("Phone")};
};

// Watches are counted by device, and a different name does not make a new one. The same stream
// object must survive the first stop; only the second, which brings the count to 0, ends it. A
// further stop leaves the count at 0.
TEST_F(DeviceCrashWatcherTest, PanesOfOneDeviceShareItsStream)
{
    watcher.startWatching(pixel);
    DeviceCrashWatcher::Device renamed = pixel;
    renamed.name = QStringLiteral("Other name");
    watcher.startWatching(renamed);
    EXPECT_EQ(watcher.watchCount(pixel), 2);
    AndroidCrashStream *stream = watcher.stream(pixel.id);
    ASSERT_NE(stream, nullptr);
    watcher.stopWatching(pixel);
    EXPECT_EQ(watcher.stream(pixel.id), stream);
    watcher.stopWatching(pixel);
    EXPECT_EQ(watcher.stream(pixel.id), nullptr);
    watcher.stopWatching(pixel); // not watched: nothing changes
    EXPECT_EQ(watcher.watchCount(pixel), 0);

    // No simulators here: an iOS device is counted and gets no stream.
    const DeviceCrashWatcher::Device simulator{DevicePlatform::ios, QStringLiteral("A-UDID"), QStringLiteral("iPhone")};
    watcher.startWatching(simulator);
    EXPECT_EQ(watcher.watchCount(simulator), 1);
    EXPECT_EQ(watcher.stream(simulator.id), nullptr);
}

// At 10 seconds ":remote" counts as the same app and is held back, the phone has its own limit,
// and system_server is no app. At 31 seconds the app is reported again: the time runs from the
// last notice, not from the crash held back at 10, which was only 21 seconds earlier.
TEST_F(DeviceCrashWatcherTest, OneNoticePerAppAndDeviceEveryThirtySeconds)
{
    watcher.notifyCrashes({appCrash(QStringLiteral("com.example.app"))}, pixel);
    now = now.addSecs(10);
    watcher.notifyCrashes({appCrash(QStringLiteral("com.example.app:remote"))}, pixel);
    watcher.notifyCrashes({appCrash(QStringLiteral("com.example.app"))}, phone);
    watcher.notifyCrashes({appCrash(QStringLiteral("system_server"), false)}, pixel);
    now = now.addSecs(21);
    watcher.notifyCrashes({appCrash(QStringLiteral("com.example.app"))}, pixel);
    EXPECT_EQ(notices,
              (QStringList{QStringLiteral("❌ App Crashed: com.example.app|Pixel 8: boom"),
                           QStringLiteral("❌ App Crashed: com.example.app|Phone: boom"),
                           QStringLiteral("❌ App Crashed: com.example.app|Pixel 8: boom")}));
}

TEST_F(DeviceCrashWatcherTest, AStreamedCrashIsNotifiedWithTheFirstPanesName)
{
    sdk.addDevice(pixel.id);
    sdk.setAnswer(pixel.id, QStringLiteral("pm"), "package:com.example.app\n");
    sdk.setAnswer(pixel.id, QStringLiteral("logcat-crash"), kStreamCrash);
    // Holding logcat open means that no restart gets queued and that the pid is still known when
    // the test stops everything.
    sdk.setAnswer(pixel.id, QStringLiteral("logcat-crash.hold"), "1");
    watcher.startWatching(pixel);
    ASSERT_TRUE(test::waitUntil([&] { return !clock.pending.isEmpty(); }));
    clock.fireAll();
    ASSERT_TRUE(test::waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("❌ App Crashed: com.example.app|Pixel 8: java.lang.RuntimeException: boom")});
    // Quit: the logcat on the device is ended before stopAll returns.
    const QString pid = *watcher.stream(pixel.id)->remotePid();
    watcher.stopAll();
    // Checked without waitUntil, unlike after a single stream's stop, because at quit no event
    // loop may be left to finish the kill.
    EXPECT_EQ(deviceKills(sdk), QStringList{QStringLiteral("kill ") + pid});
}

} // namespace
} // namespace bramblet
