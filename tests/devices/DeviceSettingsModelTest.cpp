/*
 * Drives DeviceSettingsModel against two fake emulators whose app lists differ, so a test can tell
 * whose answers the model holds. Setting a target starts a read that finishes on the event loop,
 * which is why the tests wait for the refresh before they look at any value. Confirmed actions and
 * changes run in the same way, and their outcome counts only while the device they began on is
 * still the target. The recorded adb calls show which device a command really reached.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceSettingsModel.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

namespace bramblet {
namespace {

// Holds a change until the test opens it, so the test decides what happens meanwhile.
class Gate : public QObject {
    Q_OBJECT
public:
    // The signal wakes only a coroutine that is already waiting for it. An open() that comes
    // before the change has reached its co_await is lost, so perform has to be called first.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

class DeviceSettingsModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both devices answer alike here: "Night mode: no" is read as light and a scale of 1.15 as
        // large. Only the pm answers below differ, with one app on deviceA and two on deviceB.
        for (const QString &serial : {deviceA, deviceB}) {
            sdk.addDevice(serial);
            sdk.setAnswer(serial, QStringLiteral("cmd"), "Night mode: no\n");
            sdk.setAnswer(serial, QStringLiteral("settings"), "1.15\n");
        }
        // One file answers each pm call of a device, so it holds the package listing and also the
        // "Success" line that an uninstall or a clear looks for.
        sdk.setAnswer(deviceA, QStringLiteral("pm"), "package:com.example.notes\nSuccess\n");
        sdk.setAnswer(deviceB, QStringLiteral("pm"), "package:com.example.notes\npackage:com.example.b\nSuccess\n");
    }
    QStringList pmCalls(const QString &serial) const
    {
        QStringList lines;
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("pm"))) {
            if (call.serial == serial)
                lines << call.args.join(u' ');
        }
        return lines;
    }
    bool refreshed(const DeviceSettingsModel &model) const
    {
        return test::waitUntil([&] { return !model.isRefreshing(); });
    }

    const QString deviceA = QStringLiteral("emulator-5554");
    const QString deviceB = QStringLiteral("emulator-5556");
    const DeviceApp notes{QStringLiteral("com.example.notes"), QStringLiteral("com.example.notes")};
    test::FakeAndroidSdk sdk;
};

TEST_F(DeviceSettingsModelTest, ATargetIsReadOnceAndAgainOnlyWhenItChanges)
{
    DeviceSettingsModel model;
    model.setTarget(AndroidDeviceTarget(deviceA));
    ASSERT_TRUE(refreshed(model));
    EXPECT_EQ(model.appearance(), DeviceAppearance::light);
    EXPECT_EQ(model.textSize(), DeviceTextSize::large);
    EXPECT_EQ(model.apps(), QList<DeviceApp>{notes});
    // The number of calls so far is the baseline: a second read of the same device would raise it.
    const qsizetype reads = sdk.calls(QStringLiteral("adb")).size();

    model.setTarget(AndroidDeviceTarget(deviceA));
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(sdk.calls(QStringLiteral("adb")).size(), reads) << "the same device is not read again";

    // A second refresh while one runs leaves the first one's start time.
    model.setTarget(AndroidDeviceTarget(deviceB));
    const auto started = model.refreshedAt();
    model.refresh();
    EXPECT_EQ(model.refreshedAt(), started);
    ASSERT_TRUE(refreshed(model));
    EXPECT_EQ(model.apps().size(), 2);

    // Without a target the values are emptied, so nothing of the last device stays on show.
    model.setTarget(std::nullopt);
    EXPECT_TRUE(model.apps().isEmpty());
    EXPECT_EQ(model.appearance(), std::nullopt);
}

TEST_F(DeviceSettingsModelTest, AnUninstallAskedOnOneDeviceNeverReachesTheNext)
{
    DeviceSettingsModel model;
    model.setTarget(AndroidDeviceTarget(deviceA));
    ASSERT_TRUE(refreshed(model));
    model.requestAppAction(DeviceAppAction::uninstall, notes);
    ASSERT_TRUE(model.pendingAction().has_value());
    // This has to be a copy, because the model drops its own when the target changes. It stands
    // for a confirmation that arrives late.
    const DeviceSettingsModel::PendingAction asked = *model.pendingAction();
    EXPECT_EQ(asked.id(), QStringLiteral("uninstallcom.example.notes"));

    // The pane switches while the panel is open: the question is withdrawn with its device.
    model.setTarget(AndroidDeviceTarget(deviceB));
    EXPECT_FALSE(model.pendingAction().has_value());
    ASSERT_TRUE(refreshed(model));
    model.confirmPendingAction(asked);
    // Gives work queued by the confirmation a chance to run, so that a wrongly started uninstall
    // could show up in the calls.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pmCalls(deviceB).contains(QStringLiteral("uninstall com.example.notes")));
    EXPECT_FALSE(pmCalls(deviceA).contains(QStringLiteral("uninstall com.example.notes")));
    EXPECT_EQ(model.apps().size(), 2);

    // Confirmed on the device it was asked for, it runs there and the app leaves the list.
    model.requestAppAction(DeviceAppAction::clearData, notes);
    model.confirmPendingAction(*model.pendingAction());
    EXPECT_FALSE(model.pendingAction().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return pmCalls(deviceB).contains(QStringLiteral("clear com.example.notes")); }));
    model.requestAppAction(DeviceAppAction::uninstall, notes);
    model.confirmPendingAction(*model.pendingAction());
    // The pm answer of deviceB still lists both apps, so the count can reach 1 only if the model
    // itself takes the app out after the uninstall succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return model.apps().size() == 1; }));
    EXPECT_EQ(model.apps().first().id, QStringLiteral("com.example.b"));
}

TEST_F(DeviceSettingsModelTest, ChangesThatFinishAfterASwitchAreDropped)
{
    DeviceSettingsModel model;
    model.setTarget(AndroidDeviceTarget(deviceA));
    ASSERT_TRUE(refreshed(model));
    Gate gate;
    bool succeeded = false;
    // A change returns its error text, or nullopt when it worked. This one waits at the gate and
    // then fails, and it serves both halves of the test.
    const auto heldFailure = [&gate](AndroidDeviceTarget) -> QCoro::Task<std::optional<QString>> {
        co_await qCoro(&gate, &Gate::opened);
        co_return QStringLiteral("adb couldn't stop it.");
    };
    // The change starts on deviceA and fails only after deviceB has become the target, so its
    // message must not appear there.
    model.perform(heldFailure, [&] { succeeded = true; });
    model.setTarget(AndroidDeviceTarget(deviceB));
    gate.open();
    ASSERT_TRUE(refreshed(model));
    EXPECT_EQ(model.failure(), std::nullopt);

    // On the same device the failure shows and stays until dismissed.
    model.perform(heldFailure, [&] { succeeded = true; });
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return model.failure().has_value(); }));
    EXPECT_EQ(model.failure(), QStringLiteral("adb couldn't stop it."));
    EXPECT_FALSE(succeeded);
    model.dismissFailure();
    EXPECT_EQ(model.failure(), std::nullopt);

    // A failed appearance change leaves the check mark where it was.
    sdk.setAnswer(deviceB, QStringLiteral("cmd"), "");
    model.setAppearance(DeviceAppearance::dark);
    ASSERT_TRUE(test::waitUntil([&] { return model.failure().has_value(); }));
    EXPECT_EQ(model.appearance(), DeviceAppearance::light);
    sdk.setAnswer(deviceB, QStringLiteral("cmd"), "Night mode: yes\n");
    model.setAppearance(DeviceAppearance::dark);
    ASSERT_TRUE(test::waitUntil([&] { return model.appearance() == DeviceAppearance::dark; }));
}

} // namespace
} // namespace bramblet

#include "DeviceSettingsModelTest.moc"
