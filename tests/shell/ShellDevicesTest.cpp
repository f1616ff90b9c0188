// The program's lifetime of the devices it started: the list an earlier instance left is taken
// over with this program as its owner, a device another program handed over joins it, a real
// watchdog (bash, in a session of its own) runs while the list holds devices and stops once the
// user keeps the last one running.

#include "shell/ShellDevices.h"
#include "ShellStateFixture.h"

#include "devices/DeviceLifetime.h"
#include "devices/StartedDevices.h"
#include "model/AddressText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
        ASSERT_NE(devices.lifetime(), nullptr);
        EXPECT_EQ(DeviceLifetime::shared(), devices.lifetime());
        EXPECT_EQ(devices.lifetime()->started(), (QList<Device>{pixel, tablet}));
        EXPECT_TRUE(devices.lifetime()->isChecking());
        // This program owns the list now, and the hand-off file was taken.
        EXPECT_EQ(listedText(list), StartedDevices::listText(QCoreApplication::applicationPid(), {pixel, tablet}));
        EXPECT_FALSE(QFile::exists(handOff));
        watchdog = devices.watchdogPid();
        ASSERT_TRUE(watchdog.has_value());
        EXPECT_TRUE(StartedDevices::isRunning(*watchdog));

        // "Keep Running" for both: the list empties and the watchdog is told to stop.
        devices.lifetime()->keep(pixel.platform, pixel.id);
        EXPECT_EQ(devices.watchdogPid(), watchdog);
        devices.lifetime()->keep(tablet.platform, tablet.id);
        EXPECT_EQ(devices.watchdogPid(), std::nullopt);
        EXPECT_EQ(listedText(list), StartedDevices::listText(QCoreApplication::applicationPid(), {}));
        devices.detach();
    }
    EXPECT_EQ(DeviceLifetime::shared(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !StartedDevices::isRunning(*watchdog); }, kProgramDeadlineMs));
    QFile::remove(list);
}

} // namespace
} // namespace bramblet::test
