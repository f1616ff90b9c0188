/*
 * Drives ServiceDeviceBinding against a fake host whose callbacks each append a line to `steps`,
 * so a test compares the exact order of what was asked, not just the end state. The host's
 * updateService writes into the same service that its lookup returns, so a command rewritten by
 * one call is what the next call reads. The binding's methods are coroutines, and test::finish
 * runs each to its end before the steps are read. The service, the running flag and the device
 * list carry over within a test, so a test clears `steps` before each further scenario.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/ServiceDeviceBinding.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

DeviceChoice choiceOf(const char *paneId, const char *name, std::optional<QString> serial)
{
    // Braces evaluate left to right, so the last field is read after the move. A moved-from
    // std::optional stays engaged, so it still tells whether a serial was passed.
    return DeviceChoice{
        DevicePlatform::android,   QString::fromUtf8(paneId), QString::fromUtf8(name), std::move(serial), true,
        QStringLiteral("Android"), QStringLiteral("Running"), serial.has_value()};
}

// A state of one service, recording what the binding asks of it.
class ServiceDeviceBindingTest : public testing::Test {
protected:
    void SetUp() override
    {
        service.id = QUuid::createUuid();
        service.workingDirectory = folder.path();
        service.command = QStringLiteral("flutter run -d emulator-5554");
        ServiceDeviceBinding::Host host;
        host.service = [this](const QUuid &id) {
            // Any id but the fixture's own is answered like a service that no longer exists.
            return id == service.id ? std::optional<Service>(service) : std::nullopt;
        };
        host.isStartingOrRunning = [this](const QUuid &) { return isRunning; };
        host.updateService = [this](const Service &updated) {
            service = updated;
            steps << QStringLiteral("update ") + updated.command;
        };
        host.restartService = [this](QUuid) -> QCoro::Task<> {
            steps << QStringLiteral("restart");
            co_return;
        };
        host.repointDevicePanes = [this](const QUuid &, DevicePlatform, const QString &id) {
            steps << QStringLiteral("repoint ") + id;
        };
        host.setPaneContent = [this](const QUuid &, const QUuid &, const DevicePane &pane) {
            stored = pane;
            steps << QStringLiteral("store ") + pane.deviceId;
        };
        // Ignores the platform and derives the id from the text: "emulator-5554" gives
        // "avd-of-emulator-5554". The made-up prefix lets a test see that a repoint used this
        // answer and not the pane's own device id.
        host.chooseRunDevice = [this](std::optional<DevicePlatform>,
                                      std::optional<QString> named) -> QCoro::Task<std::optional<QString>> {
            steps << QStringLiteral("choose ") + named.value_or(QString());
            co_return named ? std::optional<QString>(QStringLiteral("avd-of-") + *named) : std::nullopt;
        };
        binding = std::make_unique<ServiceDeviceBinding>(host, choices);
    }

    test::TempDir folder;
    Service service;
    bool isRunning = true;
    QStringList steps;
    std::optional<DevicePane> stored;
    QList<AndroidDevice> listed;
    // The list is read when the coroutine runs, so a test can fill `listed` after the fixture is
    // built.
    DeviceChoices choices{nullptr, [this]() -> QCoro::Task<QList<AndroidDevice>> { co_return listed; }};
    // Declared after `choices`, so it is destroyed first; the binding records recent devices in
    // that same object.
    std::unique_ptr<ServiceDeviceBinding> binding;
    const DeviceChoice tablet = choiceOf("Tablet", "Tablet", QStringLiteral("emulator-5556"));
    // Starts sideways and without a service, so a test can see both the reset to portrait and the
    // service id being set.
    const DevicePane pane{QUuid::createUuid(), DevicePlatform::android, QStringLiteral("Pixel_8"), std::nullopt,
                          SimulatorOrientation::topLeft};
};

TEST_F(ServiceDeviceBindingTest, PickingADeviceRewritesTheCommandAndRestartsOnce)
{
    // The panes are repointed by the device's id, while the command takes its serial: "Tablet"
    // against "emulator-5556". The command is saved before the restart, so the service comes back
    // on the new device.
    test::finish(binding->setServiceDevice(tablet, service.id));
    EXPECT_EQ(steps, (QStringList{"repoint Tablet", "update flutter run -d emulator-5556", "restart"}));
    EXPECT_EQ(choices.recentIds().first(), QStringLiteral("android:Tablet"));

    steps.clear();
    test::finish(binding->setServiceDevice(tablet, service.id));
    EXPECT_EQ(steps, QStringList{"repoint Tablet"}) << "the same device again: no update, no restart";

    // A device the command cannot name (no serial yet) changes nothing at all.
    steps.clear();
    test::finish(binding->setServiceDevice(choiceOf("Stopped", "Stopped", std::nullopt), service.id));
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(ServiceDeviceBindingTest, APaneWhoseServiceCannotNameDevicesChangesAlone)
{
    // This command has no device argument to rewrite, so although the pane is bound to the
    // service, only the pane is stored: no update, no restart, no repointing of other panes.
    service.command = QStringLiteral("npm run dev");
    DevicePane bound = pane;
    bound.serviceId = service.id;
    test::finish(binding->changePaneDevice(tablet, bound, QUuid::createUuid(), QUuid::createUuid()));
    EXPECT_EQ(steps, QStringList{"store Tablet"});
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->orientation, SimulatorOrientation::portrait);
    EXPECT_EQ(stored->serviceId, service.id);
    // The pane keeps its id and its binding; only the device and the orientation are replaced.
    EXPECT_EQ(stored->id, pane.id);
}

TEST_F(ServiceDeviceBindingTest, BindingFollowsWhetherTheServiceRuns)
{
    // Running: the command stays, the panes follow the device it targets.
    test::finish(binding->linkDevicePane(pane, QUuid::createUuid(), QUuid::createUuid(), service.id));
    // The pane is stored with its own device first. Then the text after `-d` is resolved, and the
    // answer repoints the service's panes, so the running app decides and not the pane.
    EXPECT_EQ(steps, (QStringList{"store Pixel_8", "choose emulator-5554", "repoint avd-of-emulator-5554"}));
    EXPECT_EQ(stored->serviceId, service.id);

    // Stopped: the command takes the pane's device, as the list knows it; the service stays stopped.
    isRunning = false;
    listed = {AndroidDevice{QStringLiteral("Pixel_8"), QStringLiteral("Pixel 8"), QStringLiteral("emulator-5558"), true,
                            AndroidDevice::State::running, std::nullopt}};
    steps.clear();
    test::finish(binding->linkDevicePane(pane, QUuid::createUuid(), QUuid::createUuid(), service.id));
    // Pixel_8 is found in the list with serial emulator-5558, and that serial replaces
    // emulator-5554 in the command. Without this entry the command would have no serial to take.
    EXPECT_EQ(steps, (QStringList{"store Pixel_8", "repoint Pixel_8", "update flutter run -d emulator-5558"}));

    steps.clear();
    // No service id means unlinking: the pane is stored without its service, and the service's
    // command is left as it is.
    test::finish(binding->linkDevicePane(pane, QUuid::createUuid(), QUuid::createUuid(), std::nullopt));
    EXPECT_EQ(steps, QStringList{"store Pixel_8"});
    EXPECT_EQ(stored->serviceId, std::nullopt);
}

TEST_F(ServiceDeviceBindingTest, AnEditedCommandRepointsPanesOnlyWhileStopped)
{
    isRunning = false;
    Service edited = service;
    edited.command = QStringLiteral("flutter run -d emulator-5560");
    // The host must already hold the edited command, because the binding compares it with the one
    // it is handed.
    service = edited;
    test::finish(binding->serviceCommandChanged(edited));
    EXPECT_EQ(steps, (QStringList{"choose emulator-5560", "repoint avd-of-emulator-5560"}));

    steps.clear();
    isRunning = true;
    test::finish(binding->serviceCommandChanged(edited));
    EXPECT_EQ(steps, QStringList{"choose emulator-5560"}) << "a running service gets its device at the next start";

    steps.clear();
    isRunning = false;
    Service older = edited;
    older.command = QStringLiteral("flutter run -d emulator-5562");
    // The host still holds emulator-5560 while this call carries emulator-5562. The device is
    // looked up, but the outdated answer repoints nothing.
    test::finish(binding->serviceCommandChanged(older));
    EXPECT_EQ(steps, QStringList{"choose emulator-5562"}) << "a later edit wins";
}

} // namespace
} // namespace bramblet
