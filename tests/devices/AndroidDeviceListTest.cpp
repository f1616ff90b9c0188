/*
 * Checks how adb's device list, the emulator program's AVD list and the AVD folders become one
 * list of devices, and how that list is named, versioned and sorted. Most tests first fill a fake
 * SDK or a temporary AVD home and then ask AndroidDevices, taking the answer through test::finish.
 * ANDROID_AVD_HOME belongs to the whole process, so where a test needs it, a guard sets it before
 * the first call that reads it.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidDevices.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using DeviceState = AndroidDevice::State;

TEST(AndroidDeviceListTest, ParsesAdbsListWithoutHeaderOrServerLines)
{
    const QString text = QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                                        "* daemon started successfully\n"
                                        "List of devices attached\n"
                                        "emulator-5554\tdevice product:sdk_gphone64 model:sdk transport_id:1\n"
                                        "R58M12ABC\tunauthorized\r\n"
                                        "0123456789ABCDEF\tno permissions (missing udev rules?)\n\n");
    const QList<AndroidDevices::ConnectedEntry> entries = AndroidDevices::parseDeviceList(text);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0),
              (AndroidDevices::ConnectedEntry{QStringLiteral("emulator-5554"), QStringLiteral("device")}));
    // This line ends in a carriage return and a newline; the state has to come out without the
    // carriage return to equal the plain word.
    EXPECT_EQ(entries.at(1),
              (AndroidDevices::ConnectedEntry{QStringLiteral("R58M12ABC"), QStringLiteral("unauthorized")}));
    // The state is the first word after the tab: "no permissions (missing udev rules?)" is cut to
    // "no", as "device product:..." above is cut to "device".
    EXPECT_EQ(entries.at(2).state, QStringLiteral("no"));
}

TEST(AndroidDeviceListTest, ListsEmulatorsPhonesAndStoppedAvdsInDisplayOrder)
{
    test::FakeAndroidSdk sdk;
    test::TempDir avds;
    test::EnvironmentGuard avdHome("ANDROID_AVD_HOME", QFile::encodeName(avds.path()));
    avds.write(QStringLiteral("Pixel_8_API_34.avd/config.ini"),
               "avd.ini.displayname = Pixel 8 API 34\nimage.sysdir.1=system-images/android-34/google_apis/x86_64/\n");
    // Without a display name the AVD's own name is shown with its underscores as spaces, "Tablet
    // 10". The image is named by a word, so no version can be given.
    avds.write(QStringLiteral("Tablet_10.avd/config.ini"), "image.sysdir.1=system-images/android-VanillaIceCream/\n");
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\nR58M12ABC\tunauthorized\n"
                      "ZX1\tdevice\nemulator-5556\toffline\n");
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", "sdk_gphone64_x86_64", "Pixel_8_API_34");
    sdk.addDevice(QStringLiteral("ZX1"), "1", "13", "Zed Phone");
    // The first line is a log message, not an AVD; taken as one, it would make the count below
    // six.
    sdk.setAvdList("INFO    | Storing crashdata in: /tmp/x\nPixel_8_API_34\nTablet_10\n");

    const QList<AndroidDevice> listed = test::finish(AndroidDevices::devices());
    // Four serials from adb and Tablet_10 make five. Pixel_8_API_34 gets no second entry, because
    // emulator-5554 reports that AVD and both are joined under its name.
    ASSERT_EQ(listed.size(), 5);
    // Running first (the phone before the emulator), then the rest: an emulator in adb's offline
    // state keeps its serial, so its AVD is listed again as stopped.
    EXPECT_EQ(listed.at(0),
              (AndroidDevice{QStringLiteral("ZX1"), QStringLiteral("Zed Phone"), QStringLiteral("ZX1"), false,
                             DeviceState::running, QStringLiteral("Android 13")}));
    // The name comes from config.ini but the version from the running device: "Android 14", where
    // the system image would give "API 34".
    EXPECT_EQ(
        listed.at(1),
        (AndroidDevice{QStringLiteral("Pixel_8_API_34"), QStringLiteral("Pixel 8 API 34"),
                       QStringLiteral("emulator-5554"), true, DeviceState::running, QStringLiteral("Android 14")}));
    EXPECT_EQ(listed.at(2),
              (AndroidDevice{QStringLiteral("R58M12ABC"), QStringLiteral("R58M12ABC"), QStringLiteral("R58M12ABC"),
                             false, DeviceState::unauthorized, std::nullopt}));
    EXPECT_EQ(listed.at(3).id, QStringLiteral("emulator-5556"));
    EXPECT_EQ(listed.at(3).state, DeviceState::offline);
    EXPECT_EQ(listed.at(4),
              (AndroidDevice{QStringLiteral("Tablet_10"), QStringLiteral("Tablet 10"), std::nullopt, true,
                             DeviceState::stopped, std::nullopt}));

    EXPECT_EQ(test::finish(AndroidDevices::device(QStringLiteral("emulator-5554")))->id,
              QStringLiteral("Pixel_8_API_34"));
    EXPECT_EQ(test::finish(AndroidDevices::device(QStringLiteral("nothing"))), std::nullopt);
}

TEST(AndroidDeviceListTest, AnEmulatorWithoutTheAvdPropertyIsAskedThroughItsConsole)
{
    test::FakeAndroidSdk sdk;
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\nemulator-5556\tdevice\n");
    // No AVD name is passed here, so it has to come from the console answer set next: the name on
    // one line, then the closing OK.
    sdk.addDevice(QStringLiteral("emulator-5554"), "0", "", "sdk_phone");
    sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("avdname"), "Small_Phone\r\nOK\r\n");
    sdk.addDevice(QStringLiteral("emulator-5556"), "", "", "");
    const QList<AndroidDevice> listed = test::finish(AndroidDevices::devices());
    ASSERT_EQ(listed.size(), 2);
    // Neither has booted; both are emulators, so they are ordered by name.
    EXPECT_EQ(listed.at(0).id, QStringLiteral("emulator-5556")); // "OK" alone names no AVD
    EXPECT_EQ(listed.at(0).name, QStringLiteral("emulator-5556"));
    EXPECT_EQ(listed.at(0).state, DeviceState::booting);
    EXPECT_EQ(listed.at(0).version, std::nullopt);
    EXPECT_EQ(listed.at(1).id, QStringLiteral("Small_Phone"));
    // Order by name ignores case: e comes before s, while a comparison of character codes would
    // put the capital S first.
    EXPECT_EQ(listed.at(1).name, QStringLiteral("Small Phone"));
}

TEST(AndroidDeviceListTest, NoStoppedAvdsWithoutTheEmulatorProgram)
{
    test::FakeAndroidSdk sdk;
    sdk.setAvdList("Pixel_7\n");
    // Keeps the fake adb but takes the emulator path away. Pixel_7 is offered by the emulator
    // program alone, so the list is empty.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{sdk.sdkPath(), sdk.adbPath(), std::nullopt});
    EXPECT_TRUE(test::finish(AndroidDevices::devices()).isEmpty());
}

// One system image path and the version expected from it; nullopt means that no API level can be
// read.
struct AvdVersionCase {
    const char *name;
    const char *sysdir;
    std::optional<QString> version;
};

class AvdVersionTest : public testing::TestWithParam<AvdVersionCase> {};

TEST_P(AvdVersionTest, ReadsTheApiLevelOfTheSystemImage)
{
    test::TempDir avds;
    test::EnvironmentGuard avdHome("ANDROID_AVD_HOME", QFile::encodeName(avds.path()));
    // Spaces stand round the equals sign here, so the reader has to trim the key and the value.
    avds.write(QStringLiteral("Pixel_7.avd/config.ini"), QByteArray("image.sysdir.1 = ") + GetParam().sysdir + "\n");
    const AndroidDevices::AvdInfo info = AndroidDevices::avdInfo(QStringLiteral("Pixel_7"));
    EXPECT_EQ(info.version, GetParam().version);
    EXPECT_EQ(info.name, QStringLiteral("Pixel 7"));
}

// A single dot cuts the number, so 33.5 gives API 33. Two dots, as in 34.0.1, make it no number,
// and zero is no level; both give nullopt, as do a code name and a path without "android-".
INSTANTIATE_TEST_SUITE_P(
    Cases, AvdVersionTest,
    testing::Values(AvdVersionCase{"wholeLevel", "system-images/android-34/google_apis/x86_64/",
                                   QStringLiteral("API 34")},
                    AvdVersionCase{"fractionIsCut", "system-images/android-33.5/default/", QStringLiteral("API 33")},
                    AvdVersionCase{"dottedRunIsNoNumber", "system-images/android-34.0.1/", std::nullopt},
                    AvdVersionCase{"codeName", "system-images/android-Tiramisu/", std::nullopt},
                    AvdVersionCase{"zero", "system-images/android-0/", std::nullopt},
                    AvdVersionCase{"noMarker", "system-images/default/", std::nullopt}),
    test::caseName);

TEST(AndroidDeviceListTest, DisplayOrderPutsRunningPhonesFirstAndNumbersByValue)
{
    // Given out of order. The running phone Zed goes before the running emulator Alpha, and the
    // stopped ones follow by name. Digits compare by value and case is ignored, so "pixel 9"
    // precedes "Pixel 10"; comparing character by character would turn them round.
    QList<AndroidDevice> devices{
        {QStringLiteral("Pixel_10"), QStringLiteral("Pixel 10"), std::nullopt, true, DeviceState::stopped,
         std::nullopt},
        {QStringLiteral("Beta"), QStringLiteral("Beta"), std::nullopt, true, DeviceState::stopped, std::nullopt},
        {QStringLiteral("Alpha"), QStringLiteral("Alpha"), QStringLiteral("emulator-5554"), true, DeviceState::running,
         std::nullopt},
        {QStringLiteral("Pixel_9"), QStringLiteral("pixel 9"), std::nullopt, true, DeviceState::stopped, std::nullopt},
        {QStringLiteral("Z"), QStringLiteral("Zed"), QStringLiteral("Z"), false, DeviceState::running, std::nullopt},
    };
    AndroidDevices::sortForDisplay(devices);
    QStringList names;
    for (const AndroidDevice &device : devices)
        names << device.name;
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Zed"), QStringLiteral("Alpha"), QStringLiteral("Beta"),
                           QStringLiteral("pixel 9"), QStringLiteral("Pixel 10")}));
}

} // namespace
} // namespace bramblet
