/*
 * Checks the way from a service's command to a device and a pane. Choosing a device is tested as
 * plain matching over a given list, starting one through hooks that note each request and give a
 * prepared answer. The expected lists therefore state both which steps happen and their order:
 * launch, place, wait. A fake Android SDK joins the two halves by turning a serial from the
 * command into a device. The last test follows the set of resumed runs through its signal, from
 * marking to the banner line or pruning that takes a run out.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/ServiceDeviceRun.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using State = AndroidDevice::State;

AndroidDevice device(const char *id, const char *name, std::optional<QString> serial, State state, bool emulator = true)
{
    return AndroidDevice{QString::fromUtf8(id), QString::fromUtf8(name), std::move(serial), emulator, state,
                         std::nullopt};
}

// Id, name and serial all differ here, so a match shows which field was compared. The Pro below
// shares the prefix "Pixel 8" and is stopped; the phone is running but is no emulator.
const AndroidDevice kPixel = device("Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), State::running);
const AndroidDevice kPixelPro = device("Pixel_8_Pro", "Pixel 8 Pro", std::nullopt, State::stopped);
const AndroidDevice kPhone = device("R58", "Galaxy S24", QStringLiteral("R58"), State::running, false);

struct ChoiceCase {
    const char *name;
    std::optional<DevicePlatform> platform;
    std::optional<QString> text;
    QList<AndroidDevice> devices;
    // The id of the expected device; nullopt where the choice must stay open rather than fall on a
    // guess.
    std::optional<QString> chosen;
};

class RunDeviceChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(RunDeviceChoiceTest, ChoosesTheDeviceTheCommandTargets)
{
    const ChoiceCase &c = GetParam();
    const auto chosen = servicedevicerun::chooseAmong(c.devices, c.platform, c.text);
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->id) : std::nullopt, c.chosen);
}

// An exact match on serial or name is taken before a prefix, and a prefix counts only when one
// device has it: "pixel" begins both "Pixel 8" and "Pixel 8 Pro", so none is chosen. For "Pixel 8"
// the Pro is listed first on purpose, since taking the first prefix would pick it. Without text, a
// platform chooses only if exactly one of its devices is running: the stopped Pro doesn't count,
// but the running phone does and makes the choice ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunDeviceChoiceTest,
    testing::Values(
        ChoiceCase{"bySerialWhenTheIdDiffers", std::nullopt, QStringLiteral("EMULATOR-5554"), {kPixel}, "Pixel_8"},
        ChoiceCase{"byNameIgnoringCase", std::nullopt, QStringLiteral("galaxy s24"), {kPixel, kPhone}, "R58"},
        ChoiceCase{"theOnlyPrefix", std::nullopt, QStringLiteral("gal"), {kPixel, kPhone}, "R58"},
        ChoiceCase{"twoPrefixesChooseNone", std::nullopt, QStringLiteral("pixel"), {kPixel, kPixelPro}, std::nullopt},
        ChoiceCase{"exactNameBeatsPrefix", std::nullopt, QStringLiteral("Pixel 8"), {kPixelPro, kPixel}, "Pixel_8"},
        ChoiceCase{"unknownText", std::nullopt, QStringLiteral("Nexus"), {kPixel}, std::nullopt},
        ChoiceCase{"androidOneRunning", DevicePlatform::android, std::nullopt, {kPixel, kPixelPro}, "Pixel_8"},
        ChoiceCase{"androidTwoRunning", DevicePlatform::android, std::nullopt, {kPixel, kPhone}, std::nullopt},
        ChoiceCase{"noPlatformNoText", std::nullopt, std::nullopt, {kPixel}, std::nullopt},
        ChoiceCase{"iosNoText", DevicePlatform::ios, std::nullopt, {kPixel}, std::nullopt}),
    test::caseName);

// The hooks capture this object, so it must outlive the run that uses them. Each run gets its own
// recorder and starts with an empty list.
struct Recorder {
    QStringList steps;
    // Unset means the launch succeeds; a text is the message of a failed one.
    std::optional<QString> launchFailure;
    servicedevicerun::Hooks hooks()
    {
        servicedevicerun::Hooks hooks;
        hooks.placeDevicePane = [this](const DevicePane &pane, const QUuid &) {
            steps << QStringLiteral("place ") + pane.deviceId;
            // Checked for every pane placed: it arrives unbound and upright.
            EXPECT_EQ(pane.serviceId, std::nullopt);
            EXPECT_EQ(pane.orientation, SimulatorOrientation::portrait);
        };
        hooks.rememberRecent = [this](DevicePlatform, const QString &id) { steps << QStringLiteral("recent ") + id; };
        hooks.launchEmulator = [this](QString avd) -> QCoro::Task<std::optional<QString>> {
            steps << QStringLiteral("launch ") + avd;
            co_return launchFailure;
        };
        hooks.waitUntilRunning = [this](QString id, double limit) -> QCoro::Task<std::optional<AndroidDevice>> {
            // arg() writes a double in its shortest form, so a limit of 180.0 reads "180".
            steps << QStringLiteral("wait %1 %2").arg(id).arg(limit);
            // Answers as if the device never came up, so a run that has to wait ends here.
            co_return std::nullopt;
        };
        return hooks;
    }
};

TEST(ServiceDeviceRunTest, StartsWhatIsNeededAndPlacesThePane)
{
    Service service;
    service.id = QUuid::createUuid();
    const auto runOn = [&](const AndroidDevice &target, Recorder &recorder) {
        test::finish(servicedevicerun::runOnAndroidDevice(target, service, recorder.hooks()));
        return recorder.steps;
    };
    Recorder stopped;
    // A stopped emulator is launched first, its pane is placed without waiting for the boot, and
    // only then does the wait begin.
    EXPECT_EQ(runOn(kPixelPro, stopped),
              (QStringList{"launch Pixel_8_Pro", "place Pixel_8_Pro", "wait Pixel_8_Pro 180"}));
    Recorder failed;
    failed.launchFailure = QStringLiteral("The emulator couldn't start.");
    // A failed launch still places the pane but skips the wait, which would otherwise run for its
    // full limit.
    EXPECT_EQ(runOn(kPixelPro, failed), (QStringList{"launch Pixel_8_Pro", "place Pixel_8_Pro"}));
    Recorder running;
    // Already running, so neither a launch nor a wait is needed.
    EXPECT_EQ(runOn(kPixel, running), QStringList{"place Pixel_8"});
    Recorder booting;
    // A booting emulator must not be launched a second time, but it still has to be waited for.
    EXPECT_EQ(runOn(device("B", "B", QStringLiteral("emulator-5556"), State::booting), booting),
              (QStringList{"place B", "wait B 180"}));
    Recorder stoppedPhone;
    // Being stopped leads to a launch only for emulators; a phone just gets its pane.
    EXPECT_EQ(runOn(device("P", "P", std::nullopt, State::stopped, false), stoppedPhone), QStringList{"place P"});
}

TEST(ServiceDeviceRunTest, AServiceStartRunsItsAppOnTheNamedDevice)
{
    test::FakeAndroidSdk sdk;
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n\n");
    // Ties the serial in the command to the id Pixel_8, the name under which the steps below
    // record the device.
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
    test::TempDir folder;
    Service service;
    service.id = QUuid::createUuid();
    service.workingDirectory = folder.path();
    Recorder recorder;
    service.command = QStringLiteral("flutter run -d emulator-5554");
    test::finish(servicedevicerun::runServiceApp(service, recorder.hooks()));
    // The device is noted as recent before its pane is placed. Running on a device directly, as in
    // the test above, records no recent entry.
    EXPECT_EQ(recorder.steps, (QStringList{"recent Pixel_8", "place Pixel_8"}));

    // Each command fails for its own reason although an emulator is running: no device named, no
    // Flutter command, a name that matches nothing, and a build instead of a run.
    for (const char *command : {"flutter run", "npm start", "flutter run -d Nexus", "flutter build apk"}) {
        Recorder none;
        service.command = QString::fromUtf8(command);
        test::finish(servicedevicerun::runServiceApp(service, none.hooks()));
        EXPECT_TRUE(none.steps.isEmpty()) << command;
    }
}

TEST(ResumedAppRunsTest, FlutterRunsWaitForTheirBanner)
{
    test::TempDir folder;
    const auto service = [&](const char *command) {
        Service s;
        s.id = QUuid::createUuid();
        s.command = QString::fromUtf8(command);
        s.workingDirectory = folder.path();
        return s;
    };
    const Service flutter = service("flutter run -d emulator-5554");
    const Service other = service("flutter run");
    const Service native = service("react-native run-android");
    ResumedAppRuns runs;
    int changes = 0;
    QObject::connect(&runs, &ResumedAppRuns::changed, [&] { ++changes; });
    // Only the two `flutter run` services are kept, with or without a device; the React Native one
    // is not waited for.
    runs.markResuming({flutter, other, native});
    EXPECT_EQ(runs.services(), (QSet<QUuid>{flutter.id, other.id}));

    runs.noteLine(flutter, QStringLiteral("flutter run key commands."));
    EXPECT_TRUE(runs.contains(flutter.id)) << "the banner's letter case counts";
    // Leading spaces are accepted, and the line takes out just the service it belongs to.
    runs.noteLine(flutter, QStringLiteral("  Flutter run key commands."));
    EXPECT_FALSE(runs.contains(flutter.id));

    const int before = changes;
    // The predicate says which runs to keep. Only `other` is left by now and it is kept, so the
    // set doesn't change.
    runs.prune([&](const QUuid &id) { return id == other.id; });
    EXPECT_EQ(changes, before) << "nothing to drop, nothing announced";
    runs.prune([](const QUuid &) { return false; });
    EXPECT_TRUE(runs.services().isEmpty());

    ResumedAppRuns empty;
    int announced = 0;
    QObject::connect(&empty, &ResumedAppRuns::changed, [&] { ++announced; });
    // The native run is filtered out, so the set stays empty, yet listeners still hear that
    // marking is done.
    empty.markResuming({native});
    EXPECT_EQ(announced, 1) << "an empty set is announced too";
}

} // namespace
} // namespace bramblet
