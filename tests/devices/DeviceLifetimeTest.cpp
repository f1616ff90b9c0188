/*
 * Checks when a device the program started is shut down for lack of use. DeviceLifetime reaches
 * the outside through an Environment of callbacks, and the fixture answers these from its own
 * members, so a test changes a member, moves the clock and runs a check. A device becomes tracked
 * by being recorded, handed over or found to be booted by a descendant of the program. From then
 * on a check either moves its last use forward, shuts it down, forgets it or leaves it alone.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceLifetime.h"

#include <gtest/gtest.h>

#include <utility>

namespace bramblet {
namespace {

// The default age of ten seconds makes a process count as freshly started; the takeover test
// raises it to show that an older emulator is left alone.
ProcessTableRow processRow(std::int32_t pid, std::int32_t ppid, const char *command, qint64 elapsed = 10)
{
    ProcessTableRow r;
    r.pid = pid;
    r.ppid = ppid;
    r.command = QString::fromUtf8(command);
    r.elapsedSeconds = elapsed;
    return r;
}

// A program of pid 500 with an emulator Pixel_8 (pid 100, headless, serial emulator-5554).
class DeviceLifetimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        emulator.id = QStringLiteral("Pixel_8");
        emulator.name = QStringLiteral("Pixel 8");
        emulator.rootPid = 100;
        emulator.pids = {100};
        emulator.serial = QStringLiteral("emulator-5554");
        rows = {processRow(100, 1, "qemu-system-x86_64-headless -avd Pixel_8"), processRow(500, 1, "bramblet")};
        DeviceLifetime::Environment env;
        // The callbacks read the fixture's members at the time of the call, so a change made after
        // SetUp takes effect at the next check.
        env.now = [this] { return now; };
        // A copy made here: g++ 12 moves from a member named in co_return when it converts it.
        env.rows = [this](double) -> QCoro::Task<std::optional<QList<ProcessTableRow>>> {
            std::optional<QList<ProcessTableRow>> reading(rows);
            co_return reading;
        };
        // Depends on the running flag alone: with it off the emulator is not found, even though
        // its row stays in the process table.
        env.findDevices = [this](const QList<ProcessTableRow> &) {
            return running ? QList<RunningDevice>{emulator} : QList<RunningDevice>{};
        };
        env.runCommands = [this] { return commands; };
        env.settings = [this] { return settings; };
        // An empty result means the device went down; a text is the reason why it did not. The id
        // is recorded in both cases, so failed attempts can be counted as well.
        env.shutDown = [this](RunningDevice device) -> QCoro::Task<std::optional<QString>> {
            shutDowns << device.id;
            co_return shutDownFailure;
        };
        env.notify = [this](const QString &title, const QString &body) { notices << title + u'|' + body; };
        env.persist = [this](const QList<DeviceLifetime::Device> &list) { persisted = list; };
        // Taking empties the member, so one hand-off is delivered only once, however many checks
        // and snapshots follow.
        env.takeHandOff = [this] { return std::exchange(handedOver, {}); };
        env.ownPid = 500;
        lifetime = std::make_unique<DeviceLifetime>(env);
    }
    void minutesPass(int minutes) { now = now.addSecs(minutes * 60); }
    // Waits for the check to finish, including a shutdown it begins, so results can be read on the
    // next line.
    void check() { test::finish(lifetime->check()); }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    RunningDevice emulator;
    bool running = true;
    QList<ProcessTableRow> rows;
    QList<MobileRunCommand> commands;
    UnusedDeviceStopSettings settings;
    QStringList shutDowns;
    std::optional<QString> shutDownFailure;
    QStringList notices;
    QList<DeviceLifetime::Device> persisted;
    QList<DeviceLifetime::Device> handedOver; // what the hand-off file holds until it is taken
    // Declared after the members its callbacks read and so destroyed before them. It is a pointer
    // so that a test can end the lifetime early.
    std::unique_ptr<DeviceLifetime> lifetime;
    const QString key = QStringLiteral("android:Pixel_8");
};

TEST_F(DeviceLifetimeTest, AnUnusedStartedEmulatorIsShutDownAfterTheSetTime)
{
    lifetime->recordStarted(DevicePlatform::android, QStringLiteral("Pixel_8"));
    EXPECT_EQ(persisted, (QList<DeviceLifetime::Device>{{DevicePlatform::android, QStringLiteral("Pixel_8")}}));
    // The planned time is the last use plus the set 30 minutes. The limit is inclusive: at 29
    // minutes the check does nothing, at exactly 30 it shuts the device down, sends one notice and
    // drops it from the stored list.
    EXPECT_EQ(lifetime->snapshot().value(key), now.addSecs(30 * 60));
    minutesPass(29);
    check();
    EXPECT_TRUE(shutDowns.isEmpty());
    minutesPass(1);
    check();
    EXPECT_EQ(shutDowns, QStringList{QStringLiteral("Pixel_8")});
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("Pixel 8 shut down|Bramblet started it and nothing used it for 30 "
                                         "minutes.")});
    EXPECT_TRUE(lifetime->started().isEmpty());
    EXPECT_TRUE(persisted.isEmpty());
}

TEST_F(DeviceLifetimeTest, TurnedOffNothingIsShutDownAndAFailureKeepsTracking)
{
    settings.enabled = false;
    lifetime->recordStarted(DevicePlatform::android, QStringLiteral("Pixel_8"));
    minutesPass(120);
    check();
    EXPECT_TRUE(shutDowns.isEmpty());
    // With the setting off there is no planned time; value gives an empty optional whether the key
    // is missing or has no time.
    EXPECT_EQ(lifetime->snapshot().value(key), std::nullopt);

    settings.enabled = true;
    shutDownFailure = QStringLiteral("adb couldn't shut the emulator down.");
    // The device was idle for 120 minutes by now, so the first check after turning the setting on
    // tries at once. The attempt fails, so there is no notice and the device stays tracked.
    check();
    EXPECT_EQ(shutDowns.size(), 1);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(lifetime->started().size(), 1);
}

TEST_F(DeviceLifetimeTest, PanesServicesProcessesAndAgentsCountAsUse)
{
    lifetime->recordStarted(DevicePlatform::android, QStringLiteral("Pixel_8"));
    lifetime->paneOpened(DevicePlatform::android, QStringLiteral("Pixel_8"));
    minutesPass(60);
    check();
    EXPECT_TRUE(shutDowns.isEmpty());
    lifetime->paneClosed(DevicePlatform::android, QStringLiteral("Pixel_8"));
    EXPECT_EQ(lifetime->lastUsed(key), now) << "idle time starts when the last pane goes";

    // A run command with a platform but no device counts as use of a running device of that
    // platform. With a device text, the start of the name is enough and case does not matter:
    // "pixel" fits Pixel 8. With neither it counts for nothing.
    MobileRunCommand anyAndroid;
    anyAndroid.platform = DevicePlatform::android;
    anyAndroid.runsApp = true;
    MobileRunCommand byPrefix;
    byPrefix.device = QStringLiteral("pixel");
    byPrefix.runsApp = true;
    MobileRunCommand neither;
    neither.runsApp = true;
    for (const MobileRunCommand &command : {anyAndroid, byPrefix}) {
        commands = {command};
        // Each step of 45 minutes is longer than the limit, so the device survives only if this
        // check finds the command and moves the last use forward.
        minutesPass(45);
        check();
        EXPECT_TRUE(shutDowns.isEmpty());
    }
    commands = {neither};
    // The command left in place names no device or platform, so this process alone keeps the
    // emulator in use. Its parent is not the program, which does not matter for use.
    rows << processRow(700, 600, "adb -s emulator-5554 logcat");
    minutesPass(45);
    check();
    EXPECT_TRUE(shutDowns.isEmpty()) << "another process names the device";
    rows.removeLast();

    // An agent's call ten minutes ago is the last use: about twenty minutes later it goes.
    minutesPass(45);
    lifetime->agentUsed(QStringLiteral("emulator-5554"));
    const QDateTime agentAt = now;
    minutesPass(10);
    check();
    EXPECT_TRUE(shutDowns.isEmpty());
    // The check itself must not count as use: the time stays at the agent's call, so 10 and then
    // 20 minutes add up to the limit.
    EXPECT_EQ(lifetime->lastUsed(key), agentAt);
    minutesPass(20);
    check();
    EXPECT_EQ(shutDowns, QStringList{QStringLiteral("Pixel_8")});
}

TEST_F(DeviceLifetimeTest, DevicesThatStoppedAreForgottenAfterThirtySeconds)
{
    // A device just recorded may not be listed yet, so it is not dropped at once: after 20 seconds
    // it stays, after 31 it is forgotten.
    running = false;
    lifetime->recordStarted(DevicePlatform::android, QStringLiteral("Pixel_8"));
    now = now.addSecs(20);
    check();
    EXPECT_EQ(lifetime->started().size(), 1);
    now = now.addSecs(11);
    check();
    EXPECT_TRUE(lifetime->started().isEmpty());
}

TEST_F(DeviceLifetimeTest, EmulatorsTheProgramsChildrenBootedAreTakenOver)
{
    // A direct child of the program naming the serial: not taken over.
    rows << processRow(600, 500, "flutter run -d emulator-5554");
    check();
    EXPECT_TRUE(lifetime->started().isEmpty());
    // Its child (a grandchild of the program) names it: taken over.
    rows << processRow(601, 600, "adb -s emulator-5554 install app.apk");
    check();
    EXPECT_EQ(lifetime->started().size(), 1);

    // Kept running: forgotten, and not taken over again while it runs.
    lifetime->keep(DevicePlatform::android, QStringLiteral("Pixel_8"));
    // The grandchild still names the serial, so this check would track the emulator again if the
    // keep were not remembered.
    check();
    EXPECT_TRUE(lifetime->started().isEmpty());
    EXPECT_TRUE(lifetime->isKept(key));
    // Once it stopped, the keep is gone and a later boot through the program tracks it again.
    running = false;
    check();
    EXPECT_FALSE(lifetime->isKept(key));

    // An emulator whose process is three minutes old is left alone.
    running = true;
    // The first row is the emulator's own process. The grandchild's row is unchanged and the keep
    // is gone, so the age of 180 seconds is what prevents the takeover.
    rows.first().elapsedSeconds = 180;
    check();
    EXPECT_TRUE(lifetime->started().isEmpty());
}

TEST_F(DeviceLifetimeTest, AListTakenOverAtLaunchStartsItsClockThen)
{
    // The list holds only platform and id, with no time of last use, so idle time is counted from
    // now and the device gets a full period.
    lifetime->takeOver({{DevicePlatform::android, QStringLiteral("Pixel_8")}});
    EXPECT_EQ(persisted.size(), 1);
    EXPECT_EQ(lifetime->lastUsed(key), now);
}

TEST_F(DeviceLifetimeTest, TheHandOffIsTakenAtLaunchAtEachCheckAndForEachSnapshot)
{
    const DeviceLifetime::Device pixel{DevicePlatform::android, QStringLiteral("Pixel_8")};
    const DeviceLifetime::Device tablet{DevicePlatform::android, QStringLiteral("Tablet")};
    const DeviceLifetime::Device phone{DevicePlatform::android, QStringLiteral("Phone")};
    handedOver = {tablet};
    lifetime->start({pixel});
    // The list passed to start comes first and the hand-off is added after it; the joined list is
    // also stored.
    EXPECT_EQ(lifetime->started(), (QList<DeviceLifetime::Device>{pixel, tablet}));
    EXPECT_EQ(persisted, lifetime->started());
    EXPECT_TRUE(lifetime->isChecking());

    handedOver = {phone};
    // Asking for the snapshot takes the hand-off by itself, with no check in between. The plan for
    // Pixel_8 does not move when Phone joins.
    const auto planned = lifetime->snapshot();
    EXPECT_TRUE(planned.contains(QStringLiteral("android:Phone")));
    EXPECT_EQ(planned.value(key), now.addSecs(30 * 60));

    // At a check a device handed over now is tracked even though nothing else changed; the two
    // that are not running were recorded just now and stay.
    const DeviceLifetime::Device watch{DevicePlatform::android, QStringLiteral("Watch")};
    handedOver = {watch};
    check();
    EXPECT_TRUE(lifetime->started().contains(watch));
    EXPECT_EQ(lifetime->started().size(), 4);
}

TEST_F(DeviceLifetimeTest, TheProgramsLifetimeIsReachedWhileItLives)
{
    EXPECT_EQ(DeviceLifetime::shared(), nullptr);
    DeviceLifetime::setShared(lifetime.get());
    EXPECT_EQ(DeviceLifetime::shared(), lifetime.get());
    // The destructor has to clear the shared pointer, so code that asks after the program's
    // lifetime has ended gets null and not a destroyed object.
    lifetime.reset();
    EXPECT_EQ(DeviceLifetime::shared(), nullptr);
}

} // namespace
} // namespace bramblet
