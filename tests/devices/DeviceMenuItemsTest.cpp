/*
 * Checks the texts of the device menu, the service's device button and its field against a fixed
 * list of two Android devices. The choices object gets that list from a coroutine, so no adb is
 * involved, and it knows no devices until startRefresh has been called. A command line is parsed
 * into a slot, and the slot together with the current device's id decides which entries are
 * offered, checked or disabled. The fixture flattens the built menu to strings, so order, marks
 * and titles are compared at once.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceMenuItems.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace bramblet {
namespace {

AndroidDevice menuDevice(const char *id, const char *name, std::optional<QString> serial, AndroidDevice::State state)
{
    return AndroidDevice{QString::fromUtf8(id), QString::fromUtf8(name), std::move(serial), true, state, std::nullopt};
}

class DeviceMenuTest : public testing::Test {
protected:
    // The result is empty both when the command doesn't parse and when it parses without a device
    // slot, so tests assert it before use.
    std::optional<DeviceSlot> slotOf(const char *command)
    {
        const auto parsed = MobileRunCommand::parse(QString::fromUtf8(command), folder.path());
        return parsed ? parsed->slot : std::nullopt;
    }
    // The check mark and " (disabled)" are added here from the item's flags; "Boot it first" is
    // part of the title itself.
    QStringList titles(const DeviceMenuItems &menu)
    {
        QStringList lines;
        if (menu.status)
            lines << QStringLiteral("status ") + *menu.status;
        for (const DeviceMenuSection &section : menu.sections) {
            lines << QStringLiteral("[") + section.title + u']';
            for (const DeviceMenuItem &item : section.items)
                lines << (item.checked ? QStringLiteral("✓ ") : QString()) + item.title +
                        (item.enabled ? QString() : QStringLiteral(" (disabled)"));
        }
        return lines;
    }

    test::TempDir folder;
    // Declared before choices because the loader reads it through this: members are destroyed in
    // reverse order, so the list outlives its reader.
    QList<AndroidDevice> listed{
        menuDevice("Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), AndroidDevice::State::running),
        menuDevice("Tablet", "Tablet", std::nullopt, AndroidDevice::State::stopped)};
    DeviceChoices choices{nullptr, [this]() -> QCoro::Task<QList<AndroidDevice>> { co_return listed; }};
};

TEST_F(DeviceMenuTest, BeforeTheFirstLoadTheMenuSaysItIsLoading)
{
    EXPECT_EQ(titles(DeviceMenuItems::build(choices, std::nullopt, std::nullopt, false)),
              QStringList{QStringLiteral("status Loading devices…")});
}

TEST_F(DeviceMenuTest, DevicesTheCommandCannotNameYetAskToBeBootedFirst)
{
    // The loader never suspends, so the test can build the menu straight after this call without
    // waiting.
    choices.startRefresh();
    choices.rememberRecent(DevicePlatform::android, QStringLiteral("Pixel_8"));
    const auto flutter = slotOf("flutter run -d emulator-5554");
    ASSERT_TRUE(flutter.has_value());
    // The command holds the serial emulator-5554, while the current id is made of the platform and
    // the AVD id, which stays the same when the serial changes.
    const std::optional<QString> current =
        ServiceDeviceItems::current(choices, QStringLiteral("flutter run -d emulator-5554"), folder.path());
    EXPECT_EQ(current, QStringLiteral("android:Pixel_8"));
    EXPECT_EQ(titles(DeviceMenuItems::build(choices, current, flutter, false)),
              (QStringList{"[Recent]", "✓ Pixel 8 · Android · Running", "[Android]", "✓ Pixel 8 · Running",
                           "Tablet · Boot it first (disabled)"}));
    // With the last argument true, the checked Pixel 8 leaves both sections, and Recent, now
    // empty, loses its header too.
    EXPECT_EQ(titles(DeviceMenuItems::build(choices, current, flutter, true)),
              (QStringList{"[Android]", "Tablet · Boot it first (disabled)"}));

    // expo names a device by its AVD name, so a stopped emulator can be chosen.
    const auto expo = slotOf("npx expo run:android --device Pixel_8");
    ASSERT_TRUE(expo.has_value());
    const QStringList expoTitles = titles(DeviceMenuItems::build(choices, std::nullopt, expo, false));
    EXPECT_TRUE(expoTitles.contains(QStringLiteral("Tablet"))) << expoTitles.join(u'|').toStdString();
}

TEST_F(DeviceMenuTest, ACommandForAnotherPlatformHidesEverything)
{
    choices.startRefresh();
    const auto ios = slotOf("npx expo run:ios --device X");
    ASSERT_TRUE(ios.has_value());
    EXPECT_EQ(titles(DeviceMenuItems::build(choices, std::nullopt, ios, false)),
              QStringList{QStringLiteral("status No devices")});
}

TEST_F(DeviceMenuTest, HelpAndFieldTextsNameTheDevice)
{
    choices.startRefresh();
    EXPECT_EQ(ServiceDeviceButton::helpText(choices, QStringLiteral("flutter run -d emulator-5554"), folder.path()),
              QStringLiteral("Device: Pixel 8, Android"));
    // An unknown device and a command without one both fall back to the bare word.
    EXPECT_EQ(ServiceDeviceButton::helpText(choices, QStringLiteral("flutter run -d Nexus"), folder.path()),
              QStringLiteral("Device"));
    EXPECT_EQ(ServiceDeviceButton::helpText(choices, QStringLiteral("flutter run"), folder.path()),
              QStringLiteral("Device"));
    EXPECT_EQ(ServiceDeviceField::label(choices, std::nullopt), QStringLiteral("Not set"));
    // An id that matches no listed device is shown as it stands; a known one gets its platform
    // added.
    EXPECT_EQ(ServiceDeviceField::label(choices, QStringLiteral("Nexus")), QStringLiteral("Nexus"));
    EXPECT_EQ(ServiceDeviceField::label(choices, QStringLiteral("Tablet")), QStringLiteral("Tablet · Android"));
}

} // namespace
} // namespace bramblet
