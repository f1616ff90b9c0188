/*
 * Checks how running emulators are found in rows of the process table, how it is decided that
 * something uses them, and how they are shut down. RunningDevice::find reads the command lines and
 * adds details from the emulator's pid files. The pids and identifiers it collects are what
 * isInUse works with: the pids leave out the device's own processes, and mentions looks for the
 * identifiers in the others. The shutdown test uses a fake adb and a process table that only
 * records signals, so no real process is touched.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/RunningDevice.h"
#include "processes/ProcessTable.h"

#include <gtest/gtest.h>

#include <csignal>

namespace bramblet {
namespace {

ProcessTableRow row(std::int32_t pid, std::int32_t ppid, const char *command, bool defunct = false)
{
    ProcessTableRow r;
    r.pid = pid;
    r.ppid = ppid;
    r.command = QString::fromUtf8(command);
    r.isDefunct = defunct;
    return r;
}

class RunningDeviceTest : public testing::Test {
protected:
    test::TempDir running;
};

TEST_F(RunningDeviceTest, EmulatorsAreFoundFromTheirQemuProcess)
{
    // The file name carries the pid of row 100. The content tests the reader: a line without an
    // equals sign is skipped, a repeated key takes its last value, and the carriage return is
    // dropped.
    running.write(QStringLiteral("pid_100.ini"),
                  "avd.name=Old Name\nport.serial=5554\nno equals here\n"
                  "avd.name=Pixel 8\r\n");
    // Only 100 and 200 are devices. The others are helpers, an -avd without a value, the joined
    // form -avd=Named, a defunct process, and a Python process that has the qemu name merely as an
    // argument.
    const QList<ProcessTableRow> rows{
        row(100, 50, "/opt/sdk/emulator/qemu/linux-x86_64/qemu-system-x86_64 -netdelay none -avd Pixel_8 -port 5554"),
        row(101, 100, "/opt/sdk/emulator/crashpad_handler"),
        row(102, 101, "helper"),
        row(200, 50, "qemu-system-x86_64-headless -avd Tablet"),
        row(300, 50, "qemu-system-aarch64 -avd"),
        row(301, 50, "qemu-system-x86_64 -avd=Named"),
        row(302, 50, "qemu-system-x86_64 -avd Gone", true),
        row(303, 50, "/usr/bin/python3 qemu-system-x86_64 -avd Fake"),
    };
    const QList<RunningDevice> devices = RunningDevice::find(rows, running.path());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].id, QStringLiteral("Pixel_8"));
    EXPECT_EQ(devices[0].name, QStringLiteral("Pixel 8")) << "the later line wins";
    EXPECT_EQ(devices[0].serial, QStringLiteral("emulator-5554"));
    // Descendants count at any depth: 102 belongs because its parent 101 is a child of 100.
    EXPECT_EQ(devices[0].pids, (QSet<std::int32_t>{100, 101, 102}));
    EXPECT_TRUE(devices[0].hasWindow);
    // The display name is left out, as commands refer to a device by its identifier or serial.
    EXPECT_EQ(devices[0].identifiers(), (QStringList{"Pixel_8", "emulator-5554"}));
    EXPECT_EQ(devices[1].id, QStringLiteral("Tablet"));
    // Without a pid file the name falls back to the identifier, and the serial stays unknown.
    EXPECT_EQ(devices[1].name, QStringLiteral("Tablet"));
    EXPECT_EQ(devices[1].serial, std::nullopt);
    // The -headless suffix of the program name is what tells that there is no window.
    EXPECT_FALSE(devices[1].hasWindow);
}

TEST_F(RunningDeviceTest, MentionsCountOnlyWholeWords)
{
    struct Case {
        const char *command;
        bool mentions;
    };
    // Letters, digits and the signs _ - . / next to the serial make it part of a longer word, and
    // é counts as a letter too. In "emulator-55545 emulator-5554" the first hit fails, so the
    // search must go on to the second.
    for (const Case &c : {
             Case{"adb -s emulator-5554 logcat", true},
             Case{"flutter run -d emulator-5554", true},
             Case{"adb -s emulator-55541 shell", false},
             Case{"x emulator-5554a", false},
             Case{"x emulator-5554_", false},
             Case{"x emulator-5554-", false},
             Case{"x emulator-5554.", false},
             Case{"x /dev/emulator-5554", false},
             Case{"x aemulator-5554", false},
             Case{"x 1emulator-5554", false},
             Case{"x emulator-55545 emulator-5554", true},
             Case{"xéemulator-5554", false},
             Case{"x\temulator-5554", true},
         }) {
        EXPECT_EQ(RunningDevice::mentions(QStringLiteral("emulator-5554"), QString::fromUtf8(c.command)), c.mentions)
            << c.command;
    }
}

TEST_F(RunningDeviceTest, UseComesFromWindowsAndProcessesOutsideTheDevice)
{
    RunningDevice device;
    device.id = QStringLiteral("Pixel_8");
    device.serial = QStringLiteral("emulator-5554");
    device.rootPid = 100;
    device.pids = {100, 101};
    // None of these rows counts as use: 100 and 101 are the device itself, 7 and 901 hang below
    // pid 1 or the user's systemd as orphans do, 902 is the bramblet helper, and 903 is defunct.
    const QList<ProcessTableRow> quiet{
        row(100, 1, "qemu-system-x86_64-headless -avd Pixel_8"),
        row(101, 100, "helper -avd Pixel_8"),
        row(7, 1, "adb -s emulator-5554 logcat"),
        row(900, 1, "/usr/lib/systemd/systemd --user"),
        row(901, 900, "adb -s emulator-5554 logcat"),
        row(902, 40, "bramblet-duo-helper emulator-5554"),
        row(903, 40, "flutter run -d emulator-5554", true),
    };
    EXPECT_FALSE(device.isInUse(quiet));
    QList<ProcessTableRow> used = quiet;
    // A live process with an ordinary parent counts, here through the identifier rather than the
    // serial.
    used << row(904, 40, "flutter run -d Pixel_8");
    EXPECT_TRUE(device.isInUse(used));
    // A window is enough by itself: the same rows gave false before.
    device.hasWindow = true;
    EXPECT_TRUE(device.isInUse(quiet));
}

// A table that always shows the emulator still there, and records signals.
class StubbornTable : public ProcessTable {
public:
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    // Reports success without sending anything, so pid 4242 of the real system is never signalled.
    int sendSignal(std::int32_t pid, int signal) override
    {
        sent << std::pair{pid, signal};
        return 0;
    }
    // The row is the same on each read, so waiting for the emulator to leave can't succeed.
    Reading readRows() override { return Reading{std::nullopt, {row(4242, 1, "qemu-system-x86_64 -avd Pixel_8")}}; }
    QList<std::pair<std::int32_t, int>> sent;
};

TEST(RunningDeviceShutDownTest, AnEmulatorThatIgnoresTheConsoleIsKilled)
{
    test::FakeAndroidSdk sdk;
    sdk.setDeviceList("List of devices attached\n\n");
    auto table = std::make_shared<StubbornTable>();
    // shutDown returns an error text, or none on success. With no serial given and an empty adb
    // list, it has nothing to address.
    EXPECT_EQ(test::finish(RunningDevice::shutDown(QStringLiteral("Pixel_8"), std::nullopt, table)),
              QStringLiteral("adb doesn't list Pixel_8."));
    // Failing to find the device must not send a console command to some other emulator. value(0)
    // gives an empty string for a call without arguments.
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb")))
        EXPECT_NE(call.args.value(0), QStringLiteral("emu"));

    sdk.addDevice(QStringLiteral("emulator-5554"));
    EXPECT_EQ(
        test::finish(RunningDevice::shutDown(QStringLiteral("Pixel_8"), QStringLiteral("emulator-5554"), table, 2)),
        std::nullopt);
    // The list has collected signals since the start of the test, so the failed first attempt sent
    // none and the second exactly one.
    EXPECT_EQ(table->sent, (QList<std::pair<std::int32_t, int>>{{4242, SIGKILL}}));
    EXPECT_EQ(sdk.calls(QStringLiteral("adb")).last().args, (QStringList{"emu", "kill"}));

    sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("emu.exit"), "1");
    // Empty paths take adb away. This comes last because the steps above need the fake one.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    EXPECT_EQ(test::finish(RunningDevice::shutDown(QStringLiteral("Pixel_8"), QStringLiteral("emulator-5554"), table)),
              QStringLiteral("adb isn't installed."));
}

} // namespace
} // namespace bramblet
