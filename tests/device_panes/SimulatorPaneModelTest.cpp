// The device pane's model over scripted device answers and a clock the test turns: how each
// device state becomes a phase, booting and its deadline, an emulator that gets its serial late,
// a launch that fails while waiting, the screen's quiet reopens, and, over the fake SDK, panes of
// an emulator a service launched before adb lists it.

#include "device_panes/SimulatorPaneModel.h"
#include "DeviceTestSupport.h"
#include "devices/EmulatorLaunchNotices.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <csignal>

using namespace bramblet;
using Kind = SimulatorPaneModel::PhaseKind;

namespace {

// The device's answers in order (the last one repeats), the launch's result and the clock.
struct PaneModelScript {
    // False makes the model fail at once with the missing SDK message, before it looks for the
    // device.
    bool adb = true;
    // An empty list answers "no such device". To change the story halfway, a test replaces this
    // list and sets lookups back to 0.
    QList<std::optional<AndroidDevice>> answers;
    // Counts the device questions and is also the index of the next answer, so resetting it
    // restarts the script.
    int lookups = 0;
    // The launch call itself returns this, so the model hears of it at once. launchFailure below
    // is asked for separately, while the model waits for the boot.
    std::optional<QString> launchProblem;
    int launches = 0;
    std::optional<QString> launchFailure;
    bool launching = false;
    // A fixed UTC start, moved by the scripted sleep or by the test, so real time plays no part in
    // deadlines.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
    QList<qint64> sleeps; // ms

    // The callbacks hold a pointer to this script, so the script must outlive the model and stay
    // where it is. The tests declare it before the model, which is then destroyed first.
    SimulatorPaneModel::Backend backend()
    {
        SimulatorPaneModel::Backend b;
        b.hasAdb = [this] { return adb; };
        b.androidDevice = [this](QString) -> QCoro::Task<std::optional<AndroidDevice>> {
            // Clamps to the last answer: with 5 answers the eighth look (lookups is 7) still reads
            // index 4. An empty list gives -1 here, which is why the list is tested for emptiness
            // before it is indexed.
            const qsizetype at = std::min<qsizetype>(lookups, answers.size() - 1);
            ++lookups;
            co_return answers.isEmpty() ? std::nullopt : answers[at];
        };
        b.launchEmulator = [this](QString) -> QCoro::Task<std::optional<QString>> {
            // Counted before the result is returned, so a launch that reports a problem counts
            // too.
            ++launches;
            co_return launchProblem;
        };
        b.emulatorLaunchFailure = [this](QString) { return launchFailure; };
        b.isEmulatorLaunching = [this](QString) { return launching; };
        // Finishes at once but moves the clock by the time asked for, so a boot wait of minutes
        // passes instantly while the model's deadline arithmetic still holds.
        b.sleep = [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
            sleeps << ms.count();
            now = now.addMSecs(ms.count());
            co_return;
        };
        b.now = [this] { return now; };
        return b;
    }
};

// The serial is there by default; tests pass std::nullopt for an emulator that adb has not given
// one yet.
AndroidDevice pixel(AndroidDevice::State state, std::optional<QString> serial = QStringLiteral("emulator-5554"))
{
    return AndroidDevice{QStringLiteral("Pixel_8"), QStringLiteral("Pixel 8"), serial, true, state, std::nullopt};
}

// Turns the event loop until the task is done, so the model's phase is settled when the next line
// reads it.
void run(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

struct LoadCase {
    const char *name;
    bool adb;
    std::optional<AndroidDevice> device;
    SimulatorPaneModel::Phase expected;
};

class SimulatorPaneModelLoad : public testing::TestWithParam<LoadCase> {};

} // namespace

TEST_P(SimulatorPaneModelLoad, EachDeviceStateIsAPhase)
{
    // One answer is enough, because it repeats for as long as the model asks.
    const LoadCase &c = GetParam();
    PaneModelScript script;
    script.adb = c.adb;
    script.answers = {c.device};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    // The corner share follows from the platform alone, so it is there before any load.
    EXPECT_EQ(model.screenCornerShare(), 0.1);
    run(model.load());
    EXPECT_EQ(model.phase(), c.expected);
    // Without adb the model must stop before it asks for the device; otherwise the one lookup
    // would show here.
    EXPECT_EQ(script.lookups, c.adb ? 1 : 0);
}

// noAdb and notFound both have no device, so the adb flag alone decides between a failure with a
// message and the missing phase. The messages use the display name "Pixel 8", not the id
// "Pixel_8".
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorPaneModelLoad,
    testing::Values(LoadCase{"noAdb",
                             false,
                             std::nullopt,
                             {Kind::failed,
                              "Bramblet can't find the Android SDK. Install it with Android Studio, or set "
                              "ANDROID_HOME."}},
                    LoadCase{"notFound", true, std::nullopt, {Kind::missing, {}}},
                    LoadCase{"stopped", true, pixel(AndroidDevice::State::stopped, std::nullopt), {Kind::shutdown, {}}},
                    LoadCase{"running", true, pixel(AndroidDevice::State::running), {Kind::running, {}}},
                    LoadCase{"unauthorized",
                             true,
                             pixel(AndroidDevice::State::unauthorized),
                             {Kind::failed, "Allow USB debugging on Pixel 8, then try again."}},
                    LoadCase{"offline",
                             true,
                             pixel(AndroidDevice::State::offline),
                             {Kind::failed, "Pixel 8 is offline. Reconnect it, then try again."}}),
    test::caseName);

// The load takes the first answer and the boot the other four. Three of those say booting, and
// each is followed by a 2 s sleep; the last says running and ends the wait.
TEST(SimulatorPaneModel, AnEmulatorBootsGetsItsSerialLateAndOpensOneNewScreen)
{
    PaneModelScript script;
    script.answers = {pixel(AndroidDevice::State::stopped, std::nullopt),
                      pixel(AndroidDevice::State::booting, std::nullopt), pixel(AndroidDevice::State::booting),
                      pixel(AndroidDevice::State::booting), pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(model.load());
    EXPECT_EQ(model.phase().kind, Kind::shutdown);
    EXPECT_EQ(model.serial(), std::nullopt);
    // Read after the load, so only the steps the boot makes are counted below.
    const int epoch = model.screenEpoch();

    run(model.boot());
    EXPECT_EQ(script.launches, 1);
    EXPECT_EQ(model.phase().kind, Kind::running);
    EXPECT_EQ(model.serial(), QStringLiteral("emulator-5554"));
    // Once for the serial that came, once for the device that came to run; the same serial again
    // changed nothing.
    EXPECT_EQ(model.screenEpoch(), epoch + 2);
    // A running phase does not make a surface; here no view has reported one.
    EXPECT_FALSE(model.hasSurface());
    EXPECT_EQ(script.sleeps, (QList<qint64>{2000, 2000, 2000}));
    EXPECT_EQ(model.name(), QStringLiteral("Pixel 8"));
}

// First the launch returns a problem, and the model shows its text unchanged instead of waiting on
// the device, which the script would report as booting without end.
TEST(SimulatorPaneModel, ALaunchProblemFailsAndABootWhileBootingIsIgnored)
{
    PaneModelScript script;
    script.answers = {pixel(AndroidDevice::State::booting)};
    script.launchProblem = QStringLiteral("The Android emulator isn't installed.");
    SimulatorPaneModel failing(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(failing.boot());
    EXPECT_EQ(failing.phase(), (SimulatorPaneModel::Phase{Kind::failed, "The Android emulator isn't installed."}));
    EXPECT_EQ(script.launches, 1);

    // A device found booting: Boot pressed during the wait launches nothing more.
    PaneModelScript booting;
    booting.answers = {pixel(AndroidDevice::State::booting), pixel(AndroidDevice::State::booting),
                       pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), booting.backend());
    // The handler can be called more than once while booting, and boot() itself may signal a
    // change, so the flag lets it press only once.
    bool pressed = false;
    QObject::connect(&model, &SimulatorPaneModel::changed, &model, [&] {
        if (model.phase().kind == Kind::booting && !pressed) {
            pressed = true;
            // Started without blocking, because this handler runs in the middle of load() and a
            // nested wait would hold up the very task it interrupts.
            QCoro::connect(model.boot(), &model, [] {});
        }
    });
    run(model.load());
    EXPECT_TRUE(pressed);
    // The wait belongs to load(), which found the device booting, so neither it nor the pressed
    // Boot starts an emulator.
    EXPECT_EQ(booting.launches, 0);
    EXPECT_EQ(model.phase().kind, Kind::running);
}

// The deadline holds for both ways into the wait: a boot the pane asked for, and a device that
// load() found booting already.
TEST(SimulatorPaneModel, ABootPastItsDeadlineSaysSoWithTheNameOrTheDeviceWord)
{
    PaneModelScript script;
    // The device is never found, so the model never learns its name and the message falls back to
    // "Android device".
    script.answers = {std::nullopt};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(model.boot());
    EXPECT_EQ(model.phase(), (SimulatorPaneModel::Phase{Kind::failed, "Android device took too long to boot."}));
    EXPECT_EQ(script.sleeps.size(), 90); // 180 s in steps of 2 s

    PaneModelScript named;
    named.answers = {pixel(AndroidDevice::State::booting)};
    SimulatorPaneModel known(DevicePlatform::android, QStringLiteral("Pixel_8"), named.backend());
    run(known.load());
    EXPECT_EQ(known.phase(), (SimulatorPaneModel::Phase{Kind::failed, "Pixel 8 took too long to boot."}));
}

TEST(SimulatorPaneModel, ALaunchThatFailsWhileWaitingShowsAtTheNextLook)
{
    PaneModelScript script;
    script.answers = {std::nullopt};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    // Set after the model is made but before the boot: the model asks for the failure while it
    // waits and does not keep an earlier answer.
    script.launchFailure = QStringLiteral("The emulator stopped: PANIC: Missing emulator engine program.");
    run(model.boot());
    EXPECT_EQ(model.phase().message, "The emulator stopped: PANIC: Missing emulator engine program.");
    // The failure is looked at before the first pause, so the person does not wait 2 s to read it.
    EXPECT_TRUE(script.sleeps.isEmpty());
}

// Failures fall at 0, 1, 3 and 6 s of the scripted clock, because each quiet reopen first sleeps
// 1, 2 and then 3 s. The fourth is still within the minute, so it becomes the phase.
TEST(SimulatorPaneModel, ThreeScreenFailuresAMinuteReopenQuietlyTheFourthShowsTheFailure)
{
    PaneModelScript script;
    script.answers = {pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(model.load());
    for (int i = 0; i < 3; ++i) {
        model.screenFailed(QStringLiteral("The screen stream ended."));
        // screenFailed() only starts the reopen; the posted events carry it through before the
        // phase is read.
        test::runPostedEvents();
        EXPECT_EQ(model.phase().kind, Kind::running) << i;
    }
    EXPECT_EQ(script.sleeps, (QList<qint64>{1000, 2000, 3000}));
    model.screenFailed(QStringLiteral("The screen stream ended."));
    test::runPostedEvents();
    EXPECT_EQ(model.phase(), (SimulatorPaneModel::Phase{Kind::failed, "The screen stream ended."}));
    EXPECT_FALSE(model.canRestart()); // Android devices are not restarted
    // The fourth failure is shown straight away, with no further pause.
    EXPECT_EQ(script.sleeps.size(), 3);

    // A minute after the first, quiet reopens are allowed again.
    script.now = script.now.addSecs(60);
    // The pane is in the failed phase, so it has to be brought back to running before a new screen
    // can fail.
    run(model.retry());
    model.screenFailed(QStringLiteral("again"));
    test::runPostedEvents();
    EXPECT_EQ(model.phase().kind, Kind::running);
}

TEST(SimulatorPaneModel, TryAgainLooksAgainWithAFreshScreen)
{
    PaneModelScript script;
    script.answers = {pixel(AndroidDevice::State::offline), pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(model.load());
    EXPECT_EQ(model.phase().kind, Kind::failed);
    const int epoch = model.screenEpoch();
    // The model also signals changes that keep the phase, so repeats are folded and only the order
    // of phases is compared.
    QList<Kind> seen;
    QObject::connect(&model, &SimulatorPaneModel::changed, &model, [&] {
        if (seen.isEmpty() || seen.last() != model.phase().kind) {
            seen << model.phase().kind;
        }
    });
    run(model.retry());
    EXPECT_EQ(seen, (QList<Kind>{Kind::loading, Kind::running}));
    // One step for the whole retry: passing through loading and then running must not build two
    // screens.
    EXPECT_EQ(model.screenEpoch(), epoch + 1);
}

TEST(SimulatorPaneModel, ASimulatorPaneFindsNoSimulatorOnThisComputer)
{
    PaneModelScript script;
    // An iOS pane gets the same backend with adb present, which shows that the platform, not a
    // missing SDK, decides the outcome.
    SimulatorPaneModel model(DevicePlatform::ios, QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"),
                             script.backend());
    EXPECT_EQ(model.screenCornerShare(), std::nullopt);
    run(model.load());
    EXPECT_EQ(model.phase().kind, Kind::missing);
    EXPECT_EQ(model.displayName(), "Simulator");
    // The Android lookup must not be asked about a simulator's id.
    EXPECT_EQ(script.lookups, 0);
}

TEST(SimulatorPaneModel, AnAndroidPaneKeepsItsPhaseWhenItsSurfaceGoes)
{
    PaneModelScript script;
    script.answers = {pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), script.backend());
    run(model.load());
    model.surfaceChanged(true);
    model.surfaceChanged(false);
    test::runPostedEvents();
    EXPECT_EQ(model.phase().kind, Kind::running);
    // Still the one lookup of the load: a surface that goes away does not make an Android pane
    // look at its device again.
    EXPECT_EQ(script.lookups, 1);
}

TEST(SimulatorPaneModel, AnEmulatorWeAreStartingBootsAndAShutDownPaneFollowsALaunch)
{
    // Still starting when the pane loads: booting, not shut down.
    PaneModelScript starting;
    // Stays true throughout, so "stopped" is read as still booting. The load and the first look of
    // the wait both get stopped, one 2 s sleep follows, and the next look finds it running.
    starting.launching = true;
    starting.answers = {pixel(AndroidDevice::State::stopped, std::nullopt),
                        pixel(AndroidDevice::State::stopped, std::nullopt), pixel(AndroidDevice::State::running)};
    SimulatorPaneModel model(DevicePlatform::android, QStringLiteral("Pixel_8"), starting.backend());
    run(model.load());
    EXPECT_EQ(model.phase().kind, Kind::running);
    EXPECT_EQ(starting.sleeps, QList<qint64>{2000});

    // Shut down, then launched elsewhere: only a shut-down pane of that AVD follows.
    PaneModelScript later;
    later.answers = {pixel(AndroidDevice::State::stopped, std::nullopt)};
    SimulatorPaneModel shown(DevicePlatform::android, QStringLiteral("Pixel_8"), later.backend());
    run(shown.load());
    ASSERT_EQ(shown.phase().kind, Kind::shutdown);
    // The notice goes out through one shared object, so a model has to compare the name with its
    // own device.
    Q_EMIT EmulatorLaunchNotices::shared().launched(QStringLiteral("Tablet"));
    EXPECT_EQ(shown.phase().kind, Kind::shutdown);
    later.answers = {pixel(AndroidDevice::State::booting), pixel(AndroidDevice::State::running)};
    // The load moved the index to 1; without this reset the pane would skip the booting answer and
    // start at running.
    later.lookups = 0;
    Q_EMIT EmulatorLaunchNotices::shared().launched(QStringLiteral("Pixel_8"));
    // The signal starts a boot wait that the test holds no task for, so it is awaited through the
    // phase.
    ASSERT_TRUE(test::waitUntil([&] { return shown.phase().kind == Kind::running; }));
    EXPECT_EQ(shown.serial(), QStringLiteral("emulator-5554"));

    PaneModelScript failing;
    failing.answers = {pixel(AndroidDevice::State::offline)};
    SimulatorPaneModel failed(DevicePlatform::android, QStringLiteral("Pixel_8"), failing.backend());
    run(failed.load());
    Q_EMIT EmulatorLaunchNotices::shared().launched(QStringLiteral("Pixel_8"));
    test::runPostedEvents();
    EXPECT_EQ(failed.phase().kind, Kind::failed) << "a failure stays until Try Again";
    // The notice did not even cause a look at the device.
    EXPECT_EQ(failing.lookups, 1);
}

// A service's run launches the emulator, then places its pane; adb lists the emulator only some
// seconds later. A pane opened before the launch and the pane placed after it both follow the
// boot to the running screen.
TEST(SimulatorPaneModel, PanesOfAnEmulatorLaunchedBeforeAdbListsItShowItBooting)
{
    // The models below are given no backend, so they use the real device code, which finds this
    // fake SDK. It comes first because they ask it from their first load.
    test::FakeAndroidSdk sdk;
    // The AVD exists but adb lists nothing, which reads as shut down until a launch is under way.
    sdk.setAvdList("Pixel_8\n");
    sdk.setDeviceList("List of devices attached\n\n");
    SimulatorPaneModel before(DevicePlatform::android, QStringLiteral("Pixel_8"));
    run(before.load());
    ASSERT_EQ(before.phase().kind, Kind::shutdown);

    ASSERT_EQ(test::finish(AndroidDevices::launchEmulator(QStringLiteral("Pixel_8"))), std::nullopt);
    // The open pane follows the launch notice, with no load or retry from the test.
    EXPECT_EQ(before.phase().kind, Kind::booting);
    SimulatorPaneModel placed(DevicePlatform::android, QStringLiteral("Pixel_8"));
    // Not awaited with run(): this load lasts until the emulator runs, and that needs the adb list
    // which the test changes further down.
    QCoro::connect(placed.load(), &placed, [] {});
    ASSERT_TRUE(test::waitUntil([&] { return placed.phase().kind == Kind::booting; }));
    test::runPostedEvents();
    EXPECT_EQ(placed.phase().kind, Kind::booting) << "not shut down while adb does not list it";

    // The device's own answers are set before adb lists it, so a look that sees the serial can
    // already match it to the AVD name.
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
    sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("avdname"), "Pixel_8\nOK\n");
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n\n");
    ASSERT_TRUE(
        test::waitUntil([&] { return before.phase().kind == Kind::running && placed.phase().kind == Kind::running; }));
    EXPECT_EQ(placed.serial(), QStringLiteral("emulator-5554"));
    EXPECT_EQ(before.serial(), QStringLiteral("emulator-5554"));

    const QString pidFile = sdk.answersPath() + QStringLiteral("/emulator.pid");
    // The fake emulator writes its pid on its own time, so the file may come after the panes are
    // running.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(pidFile); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().toInt();
    // toInt() gives 0 for text that is no number, and kill() with pid 0 would signal the test's
    // own process group.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    // The launching state is kept per AVD outside the models, so the test waits until it is
    // cleared and does not leave it to later tests.
    ASSERT_TRUE(test::waitUntil([] { return !AndroidDevices::isEmulatorLaunching(QStringLiteral("Pixel_8")); }));
}
