/*
 * Checks how a device request from an agent, made of a device name, a platform and the devices
 * open in panes, ends as one device or as a message. A table of cases feeds fixed device lists to
 * resolveAmong, and chosen() flattens both outcomes into one string to compare. Separate tests
 * cover the inputs around it: platform parsing, the pane keys taken from layouts, and the JSON
 * built for a device. The last test goes through resolve itself, first with empty tool paths and
 * then with a fake SDK, so the override must be cleared in between.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AgentDevices.h"

#include "model/Layout.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using State = AndroidDevice::State;

// Puts the arguments into the field order of AndroidDevice, where the emulator flag comes before
// the state. Leaving out the version gives "Android 14"; passing std::nullopt means the version is
// unknown.
AndroidDevice phone(const char *id, const char *name, std::optional<QString> serial, State state, bool emulator = false,
                    std::optional<QString> version = QStringLiteral("Android 14"))
{
    return AndroidDevice{QString::fromUtf8(id), QString::fromUtf8(name), std::move(serial), emulator, state,
                         std::move(version)};
}

// The "device " prefix keeps a chosen device apart from a message with similar text. Only the id
// is shown, so two fixtures with the same id, such as kPixelStopped and kPixelRunning, give the
// same string.
QString chosen(const std::variant<AndroidDevice, QString> &result)
{
    if (const auto *device = std::get_if<AndroidDevice>(&result))
        return QStringLiteral("device ") + device->id;
    return std::get<QString>(result);
}

struct ResolveCase {
    const char *name;
    QList<AndroidDevice> devices;
    // std::nullopt means the call named no device, which leaves the choice to what is running and
    // shown.
    std::optional<QString> text;
    // Keys have the form platform:id, for example android:R58B, and use the device id rather than
    // the serial.
    QSet<QString> paneKeys;
    QString expected;
};

class AgentDeviceResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(AgentDeviceResolveTest, ChoosesTheDeviceTheCallMeans)
{
    const ResolveCase &c = GetParam();
    EXPECT_EQ(chosen(AgentDevices::resolveAmong(c.devices, c.text, DevicePlatform::android, c.paneKeys)), c.expected);
}

const AndroidDevice kPixelStopped = phone("Pixel_8", "Pixel 8", std::nullopt, State::stopped, true, "API 34");
const AndroidDevice kPixelRunning = phone("Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), State::running, true);
const AndroidDevice kTablet = phone("Tablet", "Tablet", QStringLiteral("emulator-5556"), State::running, true);
// A physical phone has its serial as id as well. The three Galaxy phones share a name, so that
// name alone can't settle the choice.
const AndroidDevice kPhoneA = phone("R58A", "Galaxy", QStringLiteral("R58A"), State::running);
const AndroidDevice kPhoneB = phone("R58B", "Galaxy", QStringLiteral("R58B"), State::running, false, std::nullopt);
const AndroidDevice kPhoneOffline = phone("R58C", "Galaxy", QStringLiteral("R58C"), State::offline);
// Its name equals the id of kPhoneA, so the text "R58A" fits both devices, one by name and one by
// id.
const AndroidDevice kNamedLikeId = phone("X1", "R58A", QStringLiteral("X1"), State::running);
// Claims to run but has no serial, and the table expects it to count as not running.
const AndroidDevice kRunningNoSerial = phone("Ghost", "Ghost", std::nullopt, State::running);

// The cases follow the order of the choice. An id or serial match, ignoring case, wins over a name
// match. A single name match is taken even when stopped, while several are narrowed to the running
// ones and then to those shown in a pane. With Galaxy phones A, B and an offline one, the pool
// shrinks to A and B, and the message lists just those two. Text of spaces and tabs counts as no
// name, but a line break is kept and makes the name unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentDeviceResolveTest,
    testing::Values(
        ResolveCase{"stoppedEmulatorByAvdName", {kPixelStopped}, QStringLiteral("pixel_8"), {}, "device Pixel_8"},
        ResolveCase{"runningEmulatorBySerial", {kPixelRunning}, QStringLiteral("EMULATOR-5554"), {}, "device Pixel_8"},
        ResolveCase{"identifierBeatsName", {kNamedLikeId, kPhoneA}, QStringLiteral("R58A"), {}, "device R58A"},
        ResolveCase{"nameIgnoringCase", {kTablet}, QStringLiteral("tablet"), {}, "device Tablet"},
        ResolveCase{"onlySpacesIsNoName", {kPixelStopped, kTablet}, QStringLiteral(" \t "), {}, "device Tablet"},
        ResolveCase{"lineBreakIsNotTrimmed",
                    {kTablet},
                    QStringLiteral("Tablet\n"),
                    {},
                    "No device named \"Tablet\n\". GET /devices lists them."},
        ResolveCase{"unknownName",
                    {kTablet},
                    QStringLiteral("Nexus"),
                    {},
                    "No device named \"Nexus\". GET /devices lists them."},
        ResolveCase{"singleNameMatchThatIsStopped", {kPixelStopped}, QStringLiteral("Pixel 8"), {}, "device Pixel_8"},
        ResolveCase{"runningWinsAmongSameNames", {kPhoneOffline, kPhoneA}, QStringLiteral("Galaxy"), {}, "device R58A"},
        ResolveCase{"shownWinsAmongRunning",
                    {kPhoneA, kPhoneB},
                    QStringLiteral("Galaxy"),
                    {QStringLiteral("android:R58B")},
                    "device R58B"},
        ResolveCase{"ambiguousNamesListThePool",
                    {kPhoneA, kPhoneB, kPhoneOffline},
                    QStringLiteral("Galaxy"),
                    {},
                    "More than one device matches; pass its id as device: Galaxy (Android, Android 14, R58A), "
                    "Galaxy (Android, Android, R58B)"},
        ResolveCase{"nothingRunning", {kPixelStopped}, std::nullopt, {}, "No Android device is running."},
        ResolveCase{
            "runningWithoutSerialIsNotRunning", {kRunningNoSerial}, std::nullopt, {}, "No Android device is running."},
        ResolveCase{"twoRunningOneShown",
                    {kTablet, kPhoneA},
                    std::nullopt,
                    {QStringLiteral("android:Tablet")},
                    "device Tablet"},
        ResolveCase{"twoRunningBothShown",
                    {kTablet, kPhoneA},
                    std::nullopt,
                    {QStringLiteral("android:Tablet"), QStringLiteral("android:R58A")},
                    "More than one device matches; pass its id as device: Tablet (Android, Android 14, Tablet), "
                    "Galaxy (Android, Android 14, R58A)"}),
    test::caseName);

TEST(AgentDevicesTest, PlatformArgument)
{
    using Filter = AgentDevices::PlatformFilter;
    const auto filter = [](std::optional<QString> text) { return AgentDevices::parsePlatform(text); };
    // An empty filter stands for no restriction. The expected value is wrapped in parentheses
    // because the macro would otherwise split its arguments at the comma inside the template
    // brackets.
    EXPECT_EQ(filter(std::nullopt), (std::variant<Filter, QString>(Filter{})));
    EXPECT_EQ(filter(QString()), (std::variant<Filter, QString>(Filter{})));
    EXPECT_EQ(filter(QStringLiteral(" iOS \t")), (std::variant<Filter, QString>(Filter{DevicePlatform::ios})));
    EXPECT_EQ(filter(QStringLiteral("ANDROID")), (std::variant<Filter, QString>(Filter{DevicePlatform::android})));
    // The message quotes the text after trimming and lower-casing, so " watchOS" comes back as
    // "watchos".
    EXPECT_EQ(filter(QStringLiteral(" watchOS")),
              (std::variant<Filter, QString>(QStringLiteral("Unknown platform \"watchos\". Pass ios or android."))));
    // Trimming covers spaces and tabs but not line breaks, the same rule as for device names.
    EXPECT_TRUE(std::holds_alternative<QString>(filter(QStringLiteral("android\n"))));
}

TEST(AgentDevicesTest, NoNameWithoutAPlatformUsesTheWideLabel)
{
    // A stopped device is in the list, yet it isn't picked without a name, and with no platform
    // given the message has to mention both kinds.
    EXPECT_EQ(chosen(AgentDevices::resolveAmong({kPixelStopped}, std::nullopt, std::nullopt, {})),
              QStringLiteral("No simulator or Android device is running."));
}

TEST(AgentDevicesTest, PaneKeysCoverEveryViewAndMinimisedPanes)
{
    Layout first = Layout::makeNew(QUuid::createUuid());
    const DevicePane shown{QUuid::createUuid(), DevicePlatform::android, QStringLiteral("Pixel_8"), std::nullopt,
                           SimulatorOrientation::portrait};
    const DevicePane hidden{QUuid::createUuid(), DevicePlatform::ios, QStringLiteral("UDID-1"), std::nullopt,
                            SimulatorOrientation::portrait};
    // The device panel sits inside a split next to a project panel. The key must be found below
    // the root, and the project panel must add none.
    first.root = LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                   LayoutNode::panel(QUuid::createUuid(), PanelContent(shown)),
                                   LayoutNode::panel(QUuid::createUuid(), PanelContent::project(QUuid::createUuid())));
    Layout second = Layout::makeNew(QUuid::createUuid());
    // This panel is the root itself and sets the extra flag that the other panels leave at its
    // default; its device still has to yield a key.
    second.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(hidden), true);
    EXPECT_EQ(AgentDevices::paneDeviceKeys({first, second}),
              (QSet<QString>{QStringLiteral("android:Pixel_8"), QStringLiteral("ios:UDID-1")}));
}

TEST(AgentDevicesTest, DeviceObjectAsAgentsSeeIt)
{
    const QJsonObject stopped =
        AgentDevices::jsonObject(phone("Pixel_8", "Pixel 8", std::nullopt, State::stopped, true, std::nullopt),
                                 {QStringLiteral("android:Pixel_8")});
    // Comparing the whole object also proves that a device without a serial gets no serial entry.
    // With no version, the runtime falls back to plain "Android".
    EXPECT_EQ(stopped,
              (QJsonObject{{"platform", "android"},
                           {"id", "Pixel_8"},
                           {"name", "Pixel 8"},
                           {"runtime", "Android"},
                           {"state", "Shut down"},
                           {"in_pane", true},
                           {"kind", "Emulator"}}));
    const QJsonObject unauthorized =
        AgentDevices::jsonObject(phone("R58", "Galaxy", QStringLiteral("R58"), State::unauthorized), {});
    EXPECT_EQ(unauthorized.value("state"), "Not authorized");
    EXPECT_EQ(unauthorized.value("kind"), "Device");
    EXPECT_EQ(unauthorized.value("serial"), "R58");
    EXPECT_FALSE(unauthorized.value("in_pane").toBool());
    EXPECT_FALSE(unauthorized.contains("udid"));
    EXPECT_EQ(AgentDevices::notRunningMessage(kPhoneOffline), QStringLiteral("Galaxy isn't running (Offline)."));
}

TEST(AgentDevicesTest, ResolveChecksTheToolsBeforeListing)
{
    // Empty tool paths stand for a machine without the Android SDK, so the answer must be about
    // the tools and not about running devices.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    EXPECT_EQ(chosen(test::finish(AgentDevices::resolve(std::nullopt, DevicePlatform::android, {}))),
              QStringLiteral("Bramblet can't find the Android SDK."));
    EXPECT_EQ(chosen(test::finish(AgentDevices::resolve(std::nullopt, std::nullopt, {}))),
              QStringLiteral("Neither Xcode's iOS simulators nor the Android SDK is installed."));
    // Drops the override before the fake SDK is set up, so the empty paths can't leak into the
    // rest of the test.
    AndroidDevices::setToolsForTesting(std::nullopt);

    test::FakeAndroidSdk sdk;
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n\n");
    // The device list knows only the serial; the last argument supplies the AVD name that the
    // result shows as id.
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
    // Pixel_8 exists on the Android side, but the request is for iOS, so the missing simulators
    // are reported instead of a match on the other platform.
    EXPECT_EQ(chosen(test::finish(AgentDevices::resolve(QStringLiteral("Pixel_8"), DevicePlatform::ios, {}))),
              QStringLiteral("Xcode's iOS simulators aren't installed."));
    // Without a platform, one installed set of tools is enough, and the single running device is
    // chosen.
    EXPECT_EQ(chosen(test::finish(AgentDevices::resolve(std::nullopt, std::nullopt, {}))),
              QStringLiteral("device Pixel_8"));
}

} // namespace
} // namespace bramblet
