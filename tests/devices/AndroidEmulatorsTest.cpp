/*
 * Checks how an emulator is started and watched: the arguments chosen from two GPU modes, the
 * reason drawn from a log, the folder an AVD's settings come from, and whole launches against a
 * fake emulator program. FAKE_EMULATOR_MODE set to "fail" makes that program end with an error, so
 * it is set before launchEmulator. The launch recorder and the remembered failures stay in
 * AndroidDevices after a call, so a test that installs a recorder also removes it.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

#include <sys/stat.h>

namespace bramblet {
namespace {

struct EmulatorArgumentsCase {
    const char *name;
    // The GPU mode from the AVD's own settings, followed by the one its snapshot was saved with;
    // nullopt means that no mode was found.
    std::optional<QString> configured;
    std::optional<QString> snapshot;
    QStringList tail; // after "-avd", name, "-no-window", "-no-boot-anim"
};

class EmulatorArgumentsTest : public testing::TestWithParam<EmulatorArgumentsCase> {};

TEST_P(EmulatorArgumentsTest, KeepsTheAvdsGpuUnlessTheHostsWouldNeedAWindow)
{
    QStringList expected{QStringLiteral("-avd"), QStringLiteral("Pixel_8"), QStringLiteral("-no-window"),
                         QStringLiteral("-no-boot-anim")};
    expected << GetParam().tail;
    EXPECT_EQ(AndroidDevices::emulatorArguments(QStringLiteral("Pixel_8"), GetParam().configured, GetParam().snapshot),
              expected);
}

const QStringList kHeadlessGpu{QStringLiteral("-gpu"), QStringLiteral("auto-no-window")};

// No mode, "host" and "auto" lead to the headless mode. A snapshot saved with another mode, such
// as swiftshader_indirect under "auto", must not be loaded either, hence the extra argument. With
// swiftshader_indirect configured the tail is empty, even though the snapshot says "host": the
// emulator then uses the AVD's own setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatorArgumentsTest,
    testing::Values(
        EmulatorArgumentsCase{"nothingConfigured", std::nullopt, std::nullopt, kHeadlessGpu},
        EmulatorArgumentsCase{"hostWithHostSnapshot", QStringLiteral("host"), QStringLiteral("host"), kHeadlessGpu},
        EmulatorArgumentsCase{"autoWithOtherSnapshot", QStringLiteral("auto"), QStringLiteral("swiftshader_indirect"),
                              kHeadlessGpu + QStringList{QStringLiteral("-no-snapshot-load")}},
        EmulatorArgumentsCase{"ownModeWins", QStringLiteral("swiftshader_indirect"), QStringLiteral("host"), {}}),
    test::caseName);

struct FailureDetailCase {
    const char *name;
    const char *log;
    std::optional<QString> detail;
};

class LaunchFailureDetailTest : public testing::TestWithParam<FailureDetailCase> {};

TEST_P(LaunchFailureDetailTest, TakesTheReasonFromTheLog)
{
    EXPECT_EQ(AndroidDevices::launchFailureDetail(QString::fromUtf8(GetParam().log)), GetParam().detail);
}

// The last FATAL line wins over earlier ones and over an ERROR; without a FATAL the first ERROR
// counts. Otherwise the last three lines are trimmed, stripped of their level and joined: of a, b,
// c and d, "b c d" remains. "FATAL: broken" has no bar, so it is taken whole as such a last line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailureDetailTest,
    testing::Values(FailureDetailCase{"fatalAfterError", "ERROR | first\nINFO | x\nFATAL | the cause\n",
                                      QStringLiteral("the cause")},
                    FailureDetailCase{"laterFatal", "FATAL | one\nFATAL | two\n", QStringLiteral("two")},
                    FailureDetailCase{"firstError", "ERROR   | one\nERROR | two\n", QStringLiteral("one")},
                    FailureDetailCase{"lastThreeLines", "a\nINFO | b\n  c  \nWARNING | d\n", QStringLiteral("b c d")},
                    FailureDetailCase{"fatalWithoutBar", "FATAL: broken\n", QStringLiteral("FATAL: broken")},
                    FailureDetailCase{"empty", "", std::nullopt}),
    test::caseName);

// The AVD folder, its settings and its display name come from one place: ANDROID_AVD_HOME when set.
TEST(AndroidEmulatorTest, AvdHomeFromTheEnvironmentServesTheLaunchToo)
{
    test::TempDir avds;
    test::EnvironmentGuard avdHome("ANDROID_AVD_HOME", QFile::encodeName(avds.path()));
    // An .ini file beside the folders can send an AVD elsewhere through its path line. Other has
    // no such file and falls back to "Other.avd" in the home folder.
    avds.write(QStringLiteral("Pixel_8.ini"),
               "avd.ini.encoding=UTF-8\npath=" + QFile::encodeName(avds.filePath(QStringLiteral("elsewhere/p8.avd"))) +
                   "\n");
    avds.write(QStringLiteral("elsewhere/p8.avd/config.ini"), "hw.gpu.mode = auto\n");
    // The snapshot's swiftshader differs from the configured auto, which adds -no-snapshot-load.
    // That argument in the recorded call shows that the launch followed the path line to both
    // files.
    avds.write(QStringLiteral("elsewhere/p8.avd/snapshots/default_boot/hardware.ini"), "hw.gpu.mode=swiftshader\n");
    EXPECT_EQ(AndroidDevices::avdHome(), avds.path());
    EXPECT_EQ(AndroidDevices::avdFolder(QStringLiteral("Pixel_8")), avds.filePath(QStringLiteral("elsewhere/p8.avd")));
    EXPECT_EQ(AndroidDevices::avdFolder(QStringLiteral("Other")), avds.filePath(QStringLiteral("Other.avd")));

    test::FakeAndroidSdk sdk;
    test::EnvironmentGuard mode("FAKE_EMULATOR_MODE", "fail");
    test::finish(AndroidDevices::launchEmulator(QStringLiteral("Pixel_8")));
    const QList<test::FakeAdbCall> launches = sdk.calls(QStringLiteral("emulator"));
    ASSERT_EQ(launches.size(), 1);
    EXPECT_TRUE(launches.first().args.contains(QStringLiteral("-no-snapshot-load")));
}

TEST(AndroidEmulatorTest, GpuModeLinesNeedAKeyAndAValue)
{
    test::TempDir folder;
    // "=x" lacks a key and the first hw.gpu.mode a value, so the search goes on past them. The
    // last line gives "host" once the spaces are trimmed.
    folder.write(QStringLiteral("a.ini"), "=x\nhw.gpu.mode=\nhw.gpu.enabled=yes\n hw.gpu.mode = host \n");
    EXPECT_EQ(AndroidDevices::gpuMode(folder.filePath(QStringLiteral("a.ini"))), QStringLiteral("host"));
    EXPECT_EQ(AndroidDevices::gpuMode(folder.filePath(QStringLiteral("missing.ini"))), std::nullopt);
}

TEST(AndroidEmulatorTest, RefusesNamesThatAreNoAvd)
{
    test::FakeAndroidSdk sdk;
    EXPECT_EQ(test::finish(AndroidDevices::launchEmulator(QString())), QStringLiteral("Not an AVD name."));
    // A name becomes part of a folder path, so one that would lead out of the AVD home is refused.
    EXPECT_EQ(test::finish(AndroidDevices::launchEmulator(QStringLiteral("../x"))), QStringLiteral("Not an AVD name."));
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{sdk.sdkPath(), sdk.adbPath(), std::nullopt});
    // The name passes this time, so the check for the emulator program is reached.
    EXPECT_EQ(test::finish(AndroidDevices::launchEmulator(QStringLiteral("Pixel_8"))),
              QStringLiteral("The Android emulator isn't installed."));
}

TEST(AndroidEmulatorTest, AFailedStartIsExplainedFromItsLog)
{
    test::FakeAndroidSdk sdk;
    test::EnvironmentGuard mode("FAKE_EMULATOR_MODE", "fail");
    QStringList recorded;
    // The recorder refers to the local list and would outlive it, so it has to be removed before
    // the test returns.
    AndroidDevices::setLaunchRecorder([&](const QString &avd) { recorded << avd; });
    EXPECT_EQ(test::finish(AndroidDevices::launchEmulator(QStringLiteral("Broken_AVD"))),
              QStringLiteral("The emulator couldn't start Broken_AVD: Missing system image for the AVD"));
    // The failure is kept after the launch has returned it and can be asked for again by AVD name.
    EXPECT_EQ(AndroidDevices::emulatorLaunchFailure(QStringLiteral("Broken_AVD")),
              QStringLiteral("The emulator couldn't start Broken_AVD: Missing system image for the AVD"));
    EXPECT_TRUE(recorded.isEmpty());
    // The wait gives up at once on a launch that failed.
    EXPECT_EQ(test::finish(AndroidDevices::waitUntilRunning(QStringLiteral("Broken_AVD"), 60)), std::nullopt);
    AndroidDevices::setLaunchRecorder({});
}

// The old log name in the shared temporary folder was predictable: a link planted there made the
// launch empty whatever file it pointed at. The log now lives in a folder only the user can enter,
// and a link at its name is not followed.
TEST(AndroidEmulatorTest, TheLogIsPrivateAndPlantedLinksAreLeftAlone)
{
    test::FakeAndroidSdk sdk;
    test::TempDir victims;
    const QString precious = victims.write(QStringLiteral("precious.txt"), "keep me");
    const QString oldName = QDir::tempPath() + QStringLiteral("/bramblet-emulator-Linked_AVD.log");
    QFile::remove(oldName);
    ASSERT_TRUE(QFile::link(precious, oldName));

    const std::optional<QString> folder = AndroidDevices::emulatorLogFolder();
    ASSERT_TRUE(folder);
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(QFile::encodeName(*folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QString logPath = AndroidDevices::emulatorLogPath(*folder, QStringLiteral("Linked_AVD"));
    // QFile::link doesn't replace an existing file, so a log from an earlier run has to go first.
    QFile::remove(logPath);
    const QString second = victims.write(QStringLiteral("second.txt"), "keep me too");
    ASSERT_TRUE(QFile::link(second, logPath));

    test::EnvironmentGuard mode("FAKE_EMULATOR_MODE", "fail");
    const std::optional<QString> failure = test::finish(AndroidDevices::launchEmulator(QStringLiteral("Linked_AVD")));
    EXPECT_EQ(victims.read(QStringLiteral("precious.txt")), QByteArray("keep me"));
    EXPECT_EQ(victims.read(QStringLiteral("second.txt")), QByteArray("keep me too"));
    // With no log to write, the failure still names the status.
    EXPECT_EQ(failure, QStringLiteral("The emulator couldn't start Linked_AVD: exit 1"));
    QFile::remove(oldName);
    QFile::remove(logPath);
}

TEST(AndroidEmulatorTest, ARunningEmulatorIsRecordedAndKeepsRunningInASessionOfItsOwn)
{
    test::FakeAndroidSdk sdk;
    QStringList recorded;
    AndroidDevices::setLaunchRecorder([&](const QString &avd) { recorded << avd; });
    EXPECT_EQ(test::finish(AndroidDevices::launchEmulator(QStringLiteral("Pixel_8"))), std::nullopt);
    EXPECT_EQ(recorded, QStringList{QStringLiteral("Pixel_8")});
    EXPECT_EQ(AndroidDevices::emulatorLaunchFailure(QStringLiteral("Pixel_8")), std::nullopt);
    const QString pidFile = sdk.answersPath() + QStringLiteral("/emulator.pid");
    // The launch returns while the emulator runs on as a separate process, so its pid file may
    // appear later.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(pidFile); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().toInt();
    // toInt gives 0 for text that is no number. With 0, getsid would look at the test itself and
    // kill would signal the test's own process group.
    ASSERT_GT(pid, 0);
    // A session whose id equals the pid is led by that process, so the emulator doesn't belong to
    // the session of the program that started it.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getpgid(pid), ::getpgid(0));
    ::kill(pid, SIGTERM);
    // Ended by a signal: the next look says so.
    ASSERT_TRUE(
        test::waitUntil([&] { return AndroidDevices::emulatorLaunchFailure(QStringLiteral("Pixel_8")).has_value(); }));
    AndroidDevices::setLaunchRecorder({});
}

TEST(AndroidEmulatorTest, WaitingWithNoTimeLeftReturnsAtOnce)
{
    test::FakeAndroidSdk sdk;
    EXPECT_EQ(test::finish(AndroidDevices::waitUntilRunning(QStringLiteral("Pixel_8"), 0)), std::nullopt);
    // With no time left, not even one look at adb's device list is made.
    EXPECT_TRUE(sdk.calls(QStringLiteral("adb")).isEmpty());
}

TEST(AndroidEmulatorTest, WaitingEndsWhenTheDeviceRuns)
{
    test::FakeAndroidSdk sdk;
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n");
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", "sdk", "Pixel_8");
    // The wait goes by AVD name, and the answer brings the serial under which adb knows the
    // emulator.
    const std::optional<AndroidDevice> running =
        test::finish(AndroidDevices::waitUntilRunning(QStringLiteral("Pixel_8"), 60));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->serial, QStringLiteral("emulator-5554"));
}

} // namespace
} // namespace bramblet
