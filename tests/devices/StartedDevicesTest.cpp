/*
 * Covers the record of devices that were started and the bash watchdog that shuts them down after
 * their owner has died. The list file ties the two together: its first line names the owning
 * process, and saving the list under another pid hands it over. The first tests check the format
 * and the one-time hand-off file. The fixture then starts the real script against a fake adb and
 * judges it by the calls adb received, by whether the process ended, and by whether the list is
 * still there.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/StartedDevices.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sys/wait.h>

namespace bramblet {
namespace {

using StartedDevices::Device;

TEST(StartedDevicesTest, TheListIsOwnedAndReadBack)
{
    test::TempDir folder;
    const QString list = StartedDevices::listPath(folder.path());
    EXPECT_TRUE(list.endsWith(u"/started-devices-dev.bramblet.app.tsv"));
    const QList<Device> devices{{DevicePlatform::ios, QStringLiteral("UDID-1")},
                                {DevicePlatform::android, QStringLiteral("Pixel_8")}};
    ASSERT_TRUE(StartedDevices::save(list, 4242, devices));
    EXPECT_EQ(folder.read(QFileInfo(list).fileName()), "owner\t4242\nios\tUDID-1\nandroid\tPixel_8\n");
    EXPECT_EQ(StartedDevices::readList(list), devices);

    // One oddity per line: a CR line ending, a doubled tab, a third field, a capitalised platform,
    // a blank line and no final newline. Empty fields are skipped, so UDID-2 is read; A and C are
    // dropped, since a line needs exactly two fields and a lower-case platform; D counts without
    // its newline.
    folder.write(QStringLiteral("odd.tsv"), "owner\t1\r\nios\t\tUDID-2\nandroid\tA\tB\nAndroid\tC\n\nandroid\tD");
    EXPECT_EQ(StartedDevices::readList(folder.filePath(QStringLiteral("odd.tsv"))),
              (QList<Device>{{DevicePlatform::ios, QStringLiteral("UDID-2")},
                             {DevicePlatform::android, QStringLiteral("D")}}));
    EXPECT_TRUE(StartedDevices::readList(folder.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(StartedDevicesTest, AHandOffIsTakenOnce)
{
    test::TempDir home;
    const QString handOff = StartedDevices::handOffPath(home.path());
    home.write(QStringLiteral(".bramblet/started-devices"), "android\tPixel_8\nios\tU\n");
    QList<Device> recorded;
    const auto record = [&](const Device &device) { recorded << device; };
    StartedDevices::takeHandOff(handOff, record);
    // The first call used the file up, so this one records nothing and the two devices appear
    // once.
    StartedDevices::takeHandOff(handOff, record);
    EXPECT_EQ(recorded,
              (QList<Device>{{DevicePlatform::android, QStringLiteral("Pixel_8")},
                             {DevicePlatform::ios, QStringLiteral("U")}}));
    EXPECT_FALSE(QFileInfo::exists(handOff));
    // The name used while the file is being taken must not stay behind either.
    EXPECT_FALSE(QFileInfo::exists(handOff + QStringLiteral(".taken")));
}

// The watchdog under real bash, with the fake adb, a grace of a few seconds and one-second steps.
class WatchdogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::shellAccepts(StartedDevices::scriptText()));
        // Three devices are attached but only Pixel_8 will be on the list. The serial doesn't
        // reveal the AVD name, so the script has to ask each emulator; the answers end in CR LF
        // and an OK line, which must not spoil the comparison.
        sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\nemulator-5556\tdevice\nR58\tdevice\n\n");
        sdk.addDevice(QStringLiteral("emulator-5554"));
        sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("avdname"), "Pixel_8\r\nOK\r\n");
        sdk.addDevice(QStringLiteral("emulator-5556"));
        sdk.setAnswer(QStringLiteral("emulator-5556"), QStringLiteral("avdname"), "Tablet\r\nOK\r\n");
    }
    void TearDown() override
    {
        // A test that fails early may leave the script waiting, and it would outlive the test
        // program.
        if (watchdog && StartedDevices::isRunning(*watchdog))
            ::kill(pid_t(*watchdog), SIGKILL);
    }
    // A pid that no process has any more.
    static qint64 goneOwner()
    {
        QProcess done;
        done.start(QStringLiteral("/bin/true"));
        done.waitForFinished();
        return done.processId() > 0 ? done.processId() : 999999;
    }
    QStringList killed() const
    {
        QStringList serials;
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb"))) {
            // Only a full `emu kill` counts, so the calls that list devices or ask for names don't
            // show up. Serials come in call order, and a repeated kill would appear twice.
            if (call.args == QStringList{QStringLiteral("emu"), QStringLiteral("kill")})
                serials << call.serial;
        }
        return serials;
    }
    void start(qint64 owner, int grace)
    {
        // The list must be on disk with the same owner before the script starts, because a
        // different owner there means that someone else took over.
        ASSERT_TRUE(StartedDevices::save(list, owner, {{DevicePlatform::android, QStringLiteral("Pixel_8")}}));
        watchdog = StartedDevices::startWatchdog(StartedDevices::scriptPath(folder.path()), list, owner, grace,
                                                 sdk.adbPath(), 1);
        ASSERT_TRUE(watchdog.has_value());
    }
    bool ended() const
    {
        return test::waitUntil([&] { return !StartedDevices::isRunning(*watchdog); });
    }

    test::FakeAndroidSdk sdk;
    test::TempDir folder;
    // Initialised from `folder`, which must therefore be declared first.
    const QString list = StartedDevices::listPath(folder.path());
    std::optional<qint64> watchdog;
};

TEST_F(WatchdogTest, ShutsTheListedEmulatorsDownOnceTheOwnerIsGone)
{
    start(goneOwner(), 2);
    ASSERT_TRUE(ended());
    // The Tablet emulator and the phone are attached too but not listed, so they keep running.
    EXPECT_EQ(killed(), QStringList{QStringLiteral("emulator-5554")});
    EXPECT_FALSE(QFileInfo::exists(list));
}

TEST_F(WatchdogTest, AListTakenOverDuringTheGraceIsLeftAlone)
{
    // The long grace leaves time to save the list again before anything is shut down.
    start(goneOwner(), 30);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(StartedDevices::scriptPath(folder.path())); }));
    // The new owner is this test process. The list now names another pid than the one the script
    // was given, so the script gives up its claim and leaves the file to the new owner.
    ASSERT_TRUE(StartedDevices::save(list, qint64(QCoreApplication::applicationPid()),
                                     {{DevicePlatform::android, QStringLiteral("Pixel_8")}}));
    ASSERT_TRUE(ended());
    EXPECT_TRUE(killed().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(list));
}

TEST_F(WatchdogTest, WaitsWhileTheOwnerLivesAndStopsWhenTheListChangesHands)
{
    QProcess owner;
    owner.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(owner.waitForStarted());
    // A grace of 1 would soon be over, so a script that ignored the living owner would be caught
    // by the wait below.
    start(owner.processId(), 1);
    // Living owner: the watchdog keeps waiting and shuts nothing down.
    EXPECT_FALSE(test::waitUntil([&] { return !StartedDevices::isRunning(*watchdog); }, 2500));
    EXPECT_TRUE(killed().isEmpty());
    // The sleeping process is still alive, so only the changed owner line can end the script.
    ASSERT_TRUE(StartedDevices::save(list, 1, {{DevicePlatform::android, QStringLiteral("Pixel_8")}}));
    ASSERT_TRUE(ended());
    EXPECT_TRUE(killed().isEmpty());
    owner.kill();
    owner.waitForFinished();
}

} // namespace
} // namespace bramblet
