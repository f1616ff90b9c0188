// The program's lifetime of the devices it started: the list an earlier instance left is taken
// over with this program as its owner, a device another program handed over joins it, a real
// watchdog (bash, in a session of its own) runs while the list holds devices and stops once the
// user keeps the last one running; the Process Manager lists a started emulator as the program's
// until the user keeps it running.

#include "shell/ShellDevices.h"
#include "ShellStateFixture.h"

#include "devices/DeviceLifetime.h"
#include "devices/RunningDevice.h"
#include "devices/StartedDevices.h"
#include "model/AddressText.h"
#include "processes/ProcessInspector.h"
#include "processes/ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

namespace bramblet::test {
namespace {

QByteArray listedText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ShellDevicesLifetime, TakesOverTheListAndTheHandOffAndRunsTheWatchdogWhileDevicesAreListed)
{
    LoadedState s;
    const QString list = StartedDevices::listPath(applicationSupportFolder());
    const QString handOff = StartedDevices::handOffPath(QDir::homePath());
    using Device = StartedDevices::Device;
    const Device pixel{DevicePlatform::android, QStringLiteral("Pixel_8")};
    const Device tablet{DevicePlatform::android, QStringLiteral("Tablet")};
    ASSERT_TRUE(StartedDevices::save(list, 999'999, {pixel})); // left by an instance that is gone
    ASSERT_TRUE(StartedDevices::save(handOff, 0, {tablet}));

    std::optional<qint64> watchdog;
    {
        ShellDevices devices;
        devices.attach(*s.state);
        DeviceLifetime *lifetime = DeviceLifetime::shared();
        ASSERT_NE(lifetime, nullptr);
        EXPECT_EQ(lifetime->started(), (QList<Device>{pixel, tablet}));
        EXPECT_TRUE(lifetime->isChecking());
        // This program owns the list now, and the hand-off file was taken.
        EXPECT_EQ(listedText(list), StartedDevices::listText(QCoreApplication::applicationPid(), {pixel, tablet}));
        EXPECT_FALSE(QFile::exists(handOff));
        watchdog = devices.watchdogPid();
        ASSERT_TRUE(watchdog.has_value());
        EXPECT_TRUE(StartedDevices::isRunning(*watchdog));

        // "Keep Running" for both: the list empties and the watchdog is told to stop.
        ShellDevices::keepRunning(pixel.platform, pixel.id);
        EXPECT_EQ(devices.watchdogPid(), watchdog);
        ShellDevices::keepRunning(tablet.platform, tablet.id);
        EXPECT_EQ(devices.watchdogPid(), std::nullopt);
        EXPECT_EQ(listedText(list), StartedDevices::listText(QCoreApplication::applicationPid(), {}));
        devices.detach();
    }
    EXPECT_EQ(DeviceLifetime::shared(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !StartedDevices::isRunning(*watchdog); }, kProgramDeadlineMs));
    QFile::remove(list);
}

// The machine's table as the test writes it: the program and one emulator with a helper.
class EmulatorTable final : public ProcessTable {
public:
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    int sendSignal(std::int32_t, int) override { return 0; }
    Reading readRows() override
    {
        std::lock_guard guard(lock);
        return reading;
    }
    std::mutex lock;
    Reading reading;
};

ProcessTableRow emulatorTableRow(std::int32_t pid, std::int32_t ppid, const QString &command)
{
    ProcessTableRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.command = command;
    row.startTicks = 7000 + std::uint64_t(pid);
    return row;
}

TEST(ShellDevicesLifetime, TheProcessManagerListsAStartedEmulatorAsOursUntilItIsKeptRunning)
{
    LoadedState s;
    const QString list = StartedDevices::listPath(applicationSupportFolder());
    const StartedDevices::Device pixel{DevicePlatform::android, QStringLiteral("Pixel_8")};
    ASSERT_TRUE(StartedDevices::save(list, 999'999, {pixel}));
    const QString running = RunningDevice::runningFolder();
    ASSERT_TRUE(QDir().mkpath(running));
    const QString runningFile = running + QStringLiteral("/pid_4190700.ini");
    {
        QFile file(runningFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("avd.name=Pixel 8\nport.serial=5554\n");
    }
    const qint32 app = qint32(QCoreApplication::applicationPid());
    auto table = std::make_shared<EmulatorTable>();
    table->reading.rows = {
        emulatorTableRow(app, 1, QStringLiteral("/opt/bramblet/bin/bramblet")),
        emulatorTableRow(4190700, 1,
                         QStringLiteral("/sdk/emulator/qemu/linux-x86_64/qemu-system-x86_64 -avd Pixel_8 -port 5554")),
        emulatorTableRow(4190701, 4190700, QStringLiteral("/sdk/emulator/crashpad_handler")),
    };
    {
        ShellDevices devices;
        devices.attach(*s.state);
        ProcessInspector::Options options;
        options.table = table;
        options.appPid = app;
        ProcessInspector inspector(options);
        ProcessInspector::Environment environment;
        ShellDevices::addInspectorHooks(environment);
        inspector.setEnvironment(environment);
        const auto deviceEntryIn = [&inspector]() -> std::optional<ProcessInspectorEntry> {
            for (const ProcessInspectorEntry &entry : inspector.entries()) {
                if (entry.device)
                    return entry;
            }
            return std::nullopt;
        };

        QCoro::waitFor(inspector.refresh());
        std::optional<ProcessInspectorEntry> entry = deviceEntryIn();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->pid, 4190700);
        EXPECT_EQ(entry->command, QStringLiteral("Pixel 8 (Pixel_8)"));
        EXPECT_EQ(entry->ownership, ProcessOwnership::started);
        EXPECT_EQ(entry->device->serial, QStringLiteral("emulator-5554"));
        EXPECT_EQ(entry->device->processCount, 2);
        EXPECT_EQ(inspector.entries().size(), 2) << "the helper is listed only inside the device";

        ShellDevices::keepRunning(DevicePlatform::android, QStringLiteral("Pixel_8"));
        QCoro::waitFor(inspector.refresh());
        entry = deviceEntryIn();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->ownership, ProcessOwnership::external);
        EXPECT_EQ(entry->device->shutsDownAt, std::nullopt);
        EXPECT_TRUE(
            DeviceLifetime::shared()->isKept(DeviceLifetime::key(DevicePlatform::android, QStringLiteral("Pixel_8"))));
        devices.detach();
    }
    QFile::remove(runningFile);
    QFile::remove(list);
}

} // namespace
} // namespace bramblet::test
