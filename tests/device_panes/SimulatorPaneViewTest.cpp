// The device pane as a person meets it: the card of each state in both themes, the live screen
// of a running device (the fake adb's recording) and what minimising does to it, the header's
// name, buttons and menus, the linked service's controls, and the crash watch and pane count it
// keeps for its device.

#include "device_panes/SimulatorPaneView.h"
#include "DeviceTestSupport.h"
#include "Snapshot.h"
#include "device_panes/AndroidScreenView.h"
#include "device_panes/DevicePaneMessage.h"
#include "device_panes/DeviceSettingsMenu.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/DeviceChoices.h"
#include "devices/DeviceSettingsModel.h"
#include "model/BuiltInTheme.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/Theme.h"

#include "support/EventLoop.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace bramblet;
using Kind = SimulatorPaneModel::PhaseKind;

namespace {

// The model's device and the fake adb must use the same serial, or the pane would ask adb for a
// device it does not list.
constexpr const char *kSerial = "emulator-5554";

// Here only a stopped device lacks a serial; a booting one already has it.
AndroidDevice pixelDevice(AndroidDevice::State state)
{
    const bool listed = state != AndroidDevice::State::stopped;
    return AndroidDevice{QStringLiteral("Pixel_8"),
                         QStringLiteral("Pixel 8"),
                         listed ? std::optional<QString>(QString::fromLatin1(kSerial)) : std::nullopt,
                         true,
                         state,
                         std::nullopt};
}

// What the pane asked of the world, and the world it reads.
struct PaneWorld {
    // The fields down to settings are what the pane reads, and a test may change them while the
    // pane is shown. The lists after them record what the pane asked for, in order.
    bool adb = true;
    std::optional<AndroidDevice> device = pixelDevice(AndroidDevice::State::running);
    // Parks the model in its boot wait, so a test can look at the booting stage for as long as it
    // needs.
    bool bootsForever = false;
    QList<Service> services;
    std::optional<DevicePaneServices::LinkedService> linked;
    std::optional<SplitAxis> axis;
    // What the pane reads. Changes it stores go to storedPaneSettings and are not written back
    // here, so a test sees the request without its effect.
    DevicePaneSettings settings;
    // Recorded but not applied: a test that needs the new pane to take effect hands it back
    // through takePanelNode().
    QList<DevicePane> updates;
    QList<std::pair<QString, int>> rotations;
    QList<std::pair<QString, int>> keys;
    QStringList prompts;
    QStringList crashWatch;
    QStringList lifetime;
    // One line of text per request, so a test can compare what was asked, and in which order, in a
    // single check.
    QStringList actions;
    QList<DevicePaneSettings> storedPaneSettings;

    // The world must outlive the view, since these callbacks and those of services_() point back
    // to it. The tests declare the world first.
    SimulatorPaneModel::Backend backend()
    {
        SimulatorPaneModel::Backend b;
        b.hasAdb = [this] { return adb; };
        // Reads the world at each look, so changing device and calling retry() is how a test makes
        // the device stop.
        b.androidDevice = [this](QString) -> QCoro::Task<std::optional<AndroidDevice>> {
            // A copy: a task's co_return of a named member would move out of it.
            co_return std::optional<AndroidDevice>(device);
        };
        b.launchEmulator = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        b.emulatorLaunchFailure = [](QString) { return std::optional<QString>(); };
        b.sleep = [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
            // An hour is far longer than a test, so the task stays suspended here. Without the
            // flag sleep returns at once and, with the real clock below, a booting device would be
            // looked at again and again without a pause.
            if (bootsForever) {
                QTimer never;
                never.setSingleShot(true);
                never.start(std::chrono::hours(1));
                co_await never;
            }
            (void)ms;
        };
        b.now = [] { return QDateTime::currentDateTimeUtc(); };
        return b;
    }

    // Everything but the panel, which ShownPane adds because it depends on the pane and on whether
    // it is minimised.
    DevicePaneServices services_()
    {
        DevicePaneServices s;
        s.isMinimizable = [] { return true; };
        s.closePane = [this] { actions << QStringLiteral("close"); };
        s.updatePane = [this](const DevicePane &pane) { updates << pane; };
        s.paneSettings = [this] { return settings; };
        s.setPaneSettings = [this](const DevicePaneSettings &changed) { storedPaneSettings << changed; };
        // A fixed choice for the menus, apart from the world's device: one running with a serial,
        // and one stopped without, so both kinds of row appear.
        s.devices = [] {
            return QList<DeviceChoice>{
                deviceChoice(pixelDevice(AndroidDevice::State::running)),
                deviceChoice(AndroidDevice{QStringLiteral("Tablet"), QStringLiteral("Tablet"), std::nullopt, true,
                                           AndroidDevice::State::stopped, std::nullopt})};
        };
        s.devicesLoaded = [] { return true; };
        s.refreshDevices = [] {};
        s.switchDevice = [this](const DeviceChoice &d) { actions << QStringLiteral("switch ") + d.paneId; };
        s.runCopy = [this](const DeviceChoice &d) { actions << QStringLiteral("copy ") + d.paneId; };
        s.workspaceServices = [this] { return services; };
        s.linkedService = [this] { return linked; };
        // No id means the link is taken away, recorded as "unlink".
        s.linkService = [this](std::optional<QUuid> id) {
            actions << (id ? QStringLiteral("link ") + id->toString(QUuid::WithoutBraces) : QStringLiteral("unlink"));
        };
        s.startLinkedService = [this] { actions << QStringLiteral("start linked"); };
        s.runService = [this](const Service &one) { actions << QStringLiteral("run ") + one.name; };
        s.stopService = [this](const QUuid &) { actions << QStringLiteral("stop"); };
        // Only the text is kept; the service's id is dropped, since the tests that type have one
        // linked service.
        s.answerPrompt = [this](const QUuid &, const QString &text) { prompts << text; };
        s.serviceLogAxis = [this] { return axis; };
        s.setServiceLogAxis = [this](SplitAxis a) { actions << QStringLiteral("axis %1").arg(int(a)); };
        s.watchCrashes = [this](const QString &serial, const QString &name, bool watch) {
            crashWatch << (watch ? QStringLiteral("watch ") : QStringLiteral("stop ")) + serial + u' ' + name;
        };
        s.paneOpened = [this](DevicePlatform, const QString &id) { lifetime << QStringLiteral("opened ") + id; };
        s.paneClosed = [this](DevicePlatform, const QString &id) { lifetime << QStringLiteral("closed ") + id; };
        // The view gets the real model over the scripted backend, so these tests run phases and
        // views together. The parent it passes owns the model.
        s.makeModel = [this](const DevicePane &pane, QObject *parent) {
            return new SimulatorPaneModel(pane.platform, pane.deviceId, backend(), parent);
        };
        s.rotateDevice = [this](const QString &serial, int rotation) { rotations << std::pair(serial, rotation); };
        s.pressDeviceKey = [this](const QString &serial, int code) { keys << std::pair(serial, code); };
        return s;
    }
};

// The device id must equal the id in pixelDevice(). Each call makes a new pane id, so a test that
// updates a pane keeps the one it made.
DevicePane androidPane(std::optional<QUuid> serviceId = std::nullopt)
{
    return DevicePane{QUuid::createUuid(), DevicePlatform::android, QStringLiteral("Pixel_8"), serviceId,
                      SimulatorOrientation::portrait};
}

LayoutNode::PanelNode panelFor(const DevicePane &pane, bool minimized = false)
{
    return LayoutNode::PanelNode{QUuid::createUuid(), PanelContent(pane), minimized};
}

// The state given here is the service's own; what the header shows comes from LinkedService, which
// can differ. The folder is the temporary one, and a test that needs a package.json sets another.
Service linkedApp(const QString &command, ProcessState state = ProcessState::running)
{
    Service service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("app");
    service.command = command;
    service.workingDirectory = QDir::tempPath();
    service.state = state;
    return service;
}

// A shown pane whose first load has finished.
struct ShownPane {
    // The view keeps using the theme and the environment, so both are declared before it: members
    // are destroyed in reverse order and the view goes first.
    Theme theme;
    LayoutEnvironment environment;
    std::unique_ptr<SimulatorPaneView> view;

    ShownPane(PaneWorld &world, const DevicePane &pane, BuiltInTheme builtIn = BuiltInTheme::graphite,
              bool minimized = false)
        : theme(builtInThemeColors(builtIn))
    {
        DevicePaneServices services = world.services_();
        // Set before the services are moved into the view, so a minimised pane is minimised from
        // its first layout.
        services.panel = panelFor(pane, minimized);
        view = std::make_unique<SimulatorPaneView>(theme, std::move(services), pane);
        view->takeEnvironment(&environment);
        view->resize(360, 640);
        view->show();
        // The scripted answers come without a real wait, so turning the posted events is enough to
        // carry the first load through.
        test::runPostedEvents();
    }
    // Fills a menu of its own that is gone on return, so a test that wants to trigger an action
    // fills a second menu. A separator becomes "-" even when it carries a title.
    QStringList menuTexts(const std::function<void(QMenu *)> &fill)
    {
        QMenu menu;
        fill(&menu);
        QStringList texts;
        for (QAction *action : menu.actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    }
    // Takes hidden widgets too, so a control that exists in several header arrangements gives its
    // tip several times.
    QStringList toolTips(const QString &childName) const
    {
        QStringList tips;
        for (QWidget *widget : view->findChildren<QWidget *>(childName)) {
            tips << widget->toolTip();
        }
        return tips;
    }
};

// Every pane test has a fake adb that lists the device and holds its recording open, so a
// shown screen streams (nothing, unless a clip is given) instead of failing.
class SimulatorPaneViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.addDevice(QString::fromLatin1(kSerial));
        sdk.setAnswer(QString::fromLatin1(kSerial), QStringLiteral("screenrecord.hold"), "1");
        // Drops whatever the stream asks to have done later, so no timed work fires in the middle
        // of a test or after it.
        AndroidScreenStream::setLaterForTesting([](std::chrono::milliseconds, std::function<void()>) {});
    }
    void TearDown() override
    {
        // The streams and inputs are kept outside the fixture and would reach the next test. They
        // stop before the real timer is put back, and while the fake SDK, a member, still exists.
        AndroidScreenStream::stopAll();
        AndroidDeviceInput::stopAll();
        AndroidScreenStream::setLaterForTesting({});
    }
    test::FakeAndroidSdk sdk;
};

// One card: the main text, an optional second line and the buttons in order. No detail means that
// the card must have none, not that it goes unchecked.
struct PhaseCardCase {
    const char *name;
    bool adb;
    std::optional<AndroidDevice> device;
    QString text;
    std::optional<QString> detail;
    QStringList buttons;
};

// Joins the fixture with the fake adb to the parameter, so each case gets the same set-up as the
// plain tests.
class SimulatorPaneViewCards : public SimulatorPaneViewTest, public testing::WithParamInterface<PhaseCardCase> {};

} // namespace

TEST_P(SimulatorPaneViewCards, EachStateShowsItsCardInBothThemes)
{
    const PhaseCardCase &c = GetParam();
    // A new world and pane for each theme; the first pair is destroyed at the end of its round, so
    // nothing carries over.
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        PaneWorld world;
        world.adb = c.adb;
        world.device = c.device;
        ShownPane shown(world, androidPane(), builtIn);
        DevicePaneMessage *message = shown.view->message();
        // Phases without a card have no message, so this stops the case before the pointer is
        // used.
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), c.text);
        EXPECT_EQ(message->detail(), c.detail);
        EXPECT_EQ(message->buttonTitles(), c.buttons);
        // The header's controls show only under the pointer, so the picture is taken with the pane
        // hovered.
        shown.view->setHovered(true);
        test::saveSnapshot(shown.view.get(),
                           QStringLiteral("DevicePane-%1-%2").arg(QLatin1String(c.name), builtInThemeId(builtIn)));
    }
}

// Change Device is offered when the device is missing or shut down, but a failure offers only Try
// Again. noDevice and noSdk differ in the adb flag alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorPaneViewCards,
    testing::Values(PhaseCardCase{"noDevice",
                                  true,
                                  std::nullopt,
                                  "Bramblet can't find this device.",
                                  "Connect it with USB debugging on, or pick another device.",
                                  {"Try Again", "Change Device"}},
                    PhaseCardCase{"shutDown",
                                  true,
                                  pixelDevice(AndroidDevice::State::stopped),
                                  "Pixel 8 is shut down.",
                                  std::nullopt,
                                  {"Boot", "Change Device"}},
                    PhaseCardCase{"failed",
                                  true,
                                  pixelDevice(AndroidDevice::State::offline),
                                  "Pixel 8 is offline. Reconnect it, then try again.",
                                  std::nullopt,
                                  {"Try Again"}},
                    PhaseCardCase{
                        "noSdk",
                        false,
                        std::nullopt,
                        "Bramblet can't find the Android SDK. Install it with Android Studio, or set ANDROID_HOME.",
                        std::nullopt,
                        {"Try Again"}}),
    test::caseName);

TEST_F(SimulatorPaneViewTest, ABootingDeviceShowsItsBootLineInBothThemes)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        PaneWorld world;
        world.device = pixelDevice(AndroidDevice::State::booting);
        // Without this the scripted sleep would return at once and the load would not rest in the
        // booting phase.
        world.bootsForever = true;
        ShownPane shown(world, androidPane(), builtIn);
        // The cast gives null when the stage holds something other than the progress line, a card
        // for example.
        auto *line = qobject_cast<DeviceProgressLine *>(shown.view->stageContent());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QStringLiteral("Booting Pixel 8") + QChar(0x2026));
        // The name is dimmed while the device is not running; the running test expects the strong
        // colour.
        EXPECT_EQ(shown.view->nameLabel()->palette().color(QPalette::WindowText), shown.theme.textSecondary());
        test::saveSnapshot(shown.view.get(), QStringLiteral("DevicePane-booting-%1").arg(builtInThemeId(builtIn)));
    }
}

TEST_F(SimulatorPaneViewTest, AShutDownPaneOffersToRunAServiceOrToStartItsOwn)
{
    PaneWorld world;
    world.device = pixelDevice(AndroidDevice::State::stopped);
    // The pane has no linked service, so the card offers to run one of the workspace's. With no
    // services, as in the shutDown case, the card starts at Boot.
    world.services = {linkedApp(QStringLiteral("flutter run")), linkedApp(QStringLiteral("npm run lint"))};
    world.services[1].name = QStringLiteral("lint");
    ShownPane shown(world, androidPane());
    EXPECT_EQ(shown.view->message()->buttonTitles(), (QStringList{"Run a Service", "Boot", "Change Device"}));

    PaneWorld linked;
    linked.device = pixelDevice(AndroidDevice::State::stopped);
    const Service app = linkedApp(QStringLiteral("flutter run"), ProcessState::stopped);
    // The second state is the one to show, and the flag says whether the service can be started.
    linked.linked = DevicePaneServices::LinkedService{app, ProcessState::stopped, true};
    ShownPane withService(linked, androidPane(app.id));
    // A linked service takes the first place under its own name, instead of the general Run a
    // Service.
    EXPECT_EQ(withService.view->message()->buttonTitles(), (QStringList{"Start app", "Boot", "Change Device"}));
    withService.view->message()->button(QStringLiteral("Start app"))->click();
    // The button starts the service and asks for nothing else.
    EXPECT_EQ(linked.actions, QStringList{"start linked"});
}

class SimulatorPaneViewScreen : public SimulatorPaneViewTest {
protected:
    void SetUp() override
    {
        // Runs first because the clip is an answer of the fake device, which has to be added
        // before.
        SimulatorPaneViewTest::SetUp();
        clip = test::h264Clip(240, 480, 10, 5);
        if (clip.isEmpty()) {
            // Skipping in SetUp keeps the test body from running, and TearDown still follows, so a
            // computer without the encoder reports a skip and not a failure.
            GTEST_SKIP() << "ffmpeg with an H.264 encoder is not installed";
        }
        // Set before a pane is shown, so the first recording the pane opens already has a picture
        // to play.
        sdk.setAnswer(QString::fromLatin1(kSerial), QStringLiteral("screenrecord.h264"), clip);
    }
    QByteArray clip;
};

TEST_F(SimulatorPaneViewScreen, ARunningDeviceStreamsItsScreenUntilThePaneIsMinimised)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        PaneWorld world;
        const DevicePane pane = androidPane();
        ShownPane shown(world, pane, builtIn);
        ASSERT_NE(shown.view->screen(), nullptr);
        // The picture arrives only after adb has sent the clip and it has been decoded, so it is
        // awaited and not expected at once.
        ASSERT_TRUE(test::waitUntil([&] { return shown.view->screen()->hasPicture(); }));
        EXPECT_TRUE(shown.view->model().hasSurface());
        EXPECT_EQ(shown.view->nameLabel()->palette().color(QPalette::WindowText), shown.theme.textStrong());
        // The 0.1 is the same corner share that the model gives for Android.
        EXPECT_EQ(shown.view->screen()->shape(), (DeviceScreenShape{0.1, true}));
        EXPECT_EQ(shown.view->screen()->margin(), 12);
        shown.view->setHovered(true);
        test::saveSnapshot(shown.view.get(), QStringLiteral("DevicePane-running-%1").arg(builtInThemeId(builtIn)));

        // Minimised: the header alone, no screen, the stream let go.
        LayoutNode::PanelNode minimized = panelFor(pane, true);
        // The same pane in a new panel node: only the minimised flag is meant to change what is
        // shown.
        ASSERT_TRUE(shown.view->takePanelNode(minimized));
        test::runPostedEvents();
        EXPECT_EQ(shown.view->screen(), nullptr);
        // 36 is the height of the header alone, the same band that the header snapshots cut out.
        EXPECT_EQ(shown.view->maximumHeight(), 36);
        EXPECT_FALSE(shown.view->changeDeviceButton()->isVisibleTo(shown.view.get()));
        // The stream object is still there for the serial, but nobody watches it any more; a count
        // left at 1 would mean that the removed screen still held on.
        EXPECT_EQ(AndroidScreenStream::existing(QString::fromLatin1(kSerial))->observerCount(), 0);

        // Restored: a new screen streams again.
        ASSERT_TRUE(shown.view->takePanelNode(panelFor(pane, false)));
        test::runPostedEvents();
        // The old view was removed, so the screen is looked up anew and not taken from before the
        // minimising.
        ASSERT_NE(shown.view->screen(), nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return shown.view->screen()->isStreaming(); }));
    }
}

// Unlike minimising, an inactive layout keeps the same screen object and only pauses its stream.
TEST_F(SimulatorPaneViewScreen, AnInactiveViewStopsTheStreamButKeepsTheScreen)
{
    PaneWorld world;
    ShownPane shown(world, androidPane());
    ASSERT_NE(shown.view->screen(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shown.view->screen()->isStreaming(); }));
    // Kept to prove that the view is the same object afterwards, not a new one in its place.
    AndroidScreenView *screen = shown.view->screen();
    shown.environment.setLayoutActive(false);
    test::runPostedEvents();
    EXPECT_EQ(shown.view->screen(), screen);
    EXPECT_FALSE(screen->isStreaming());
    shown.environment.setLayoutActive(true);
    // Checked without turning the event loop: the stream is asked for again within the call
    // itself.
    EXPECT_TRUE(screen->isStreaming());
}

// Four turns to the right come back to the start: portrait, topRight, upsideDown, topLeft,
// portrait. Each one stores a pane update and sends one rotation to the device.
TEST_F(SimulatorPaneViewTest, RotationCyclesAndTurnsTheRunningDevice)
{
    PaneWorld world;
    DevicePane pane = androidPane();
    ShownPane shown(world, pane);
    ASSERT_EQ(shown.view->model().phase().kind, Kind::running);
    for (int i = 0; i < 4; ++i) {
        shown.view->rotate(true);
        ASSERT_FALSE(world.updates.isEmpty());
        // The world only records the update, so the test plays the pane's owner and gives it back.
        // The next turn then starts from the orientation just stored.
        shown.view->takePanelNode(panelFor(world.updates.last()));
    }
    QList<SimulatorOrientation> seen;
    for (const DevicePane &one : world.updates) {
        seen << one.orientation;
    }
    EXPECT_EQ(seen,
              (QList<SimulatorOrientation>{SimulatorOrientation::topRight, SimulatorOrientation::upsideDown,
                                           SimulatorOrientation::topLeft, SimulatorOrientation::portrait}));
    QList<int> sent;
    for (const auto &[serial, rotation] : world.rotations) {
        EXPECT_EQ(serial, kSerial);
        sent << rotation;
    }
    // In the order of the turns: topRight is sent as 3, upsideDown as 2, topLeft as 1 and portrait
    // as 0.
    EXPECT_EQ(sent, (QList<int>{3, 2, 1, 0}));
    // From portrait a turn to the left lands on topLeft, which is where three turns to the right
    // end.
    EXPECT_EQ(SimulatorPaneView::turned(SimulatorOrientation::portrait, false), SimulatorOrientation::topLeft);
}

TEST_F(SimulatorPaneViewTest, APaneShownTurnedTurnsTheDeviceOnceItRuns)
{
    PaneWorld world;
    DevicePane pane = androidPane();
    pane.orientation = SimulatorOrientation::topLeft;
    ShownPane shown(world, pane);
    // One rotation for the whole load, with the number that belongs to topLeft.
    EXPECT_EQ(world.rotations, (QList<std::pair<QString, int>>{{kSerial, 1}}));
    PaneWorld upright;
    ShownPane portrait(upright, androidPane());
    // A portrait pane sends nothing when it opens, though turning back to portrait by hand does
    // send 0.
    EXPECT_TRUE(upright.rotations.isEmpty());
}

TEST_F(SimulatorPaneViewTest, DeviceButtonsPressTheirKeysOnlyWithASerial)
{
    PaneWorld world;
    ShownPane shown(world, androidPane());
    // The buttons come in the order Back, Home and Recent Apps, whose Android key codes are 4, 3
    // and 187.
    for (const auto button : SimulatorPaneView::deviceButtons(DevicePlatform::android)) {
        shown.view->pressDeviceButton(button);
    }
    EXPECT_EQ(world.keys, (QList<std::pair<QString, int>>{{kSerial, 4}, {kSerial, 3}, {kSerial, 187}}));
    EXPECT_EQ(SimulatorPaneView::deviceButtons(DevicePlatform::ios), QList{SimulatorPaneView::DeviceButton::home});

    PaneWorld missing;
    // No device means no serial, so there is nowhere to send a key and the press is dropped.
    missing.device.reset();
    ShownPane none(missing, androidPane());
    none.view->pressDeviceButton(SimulatorPaneView::DeviceButton::home);
    EXPECT_TRUE(missing.keys.isEmpty());
}

TEST_F(SimulatorPaneViewTest, TheHeaderNamesTheDeviceAndShowsItsControlsOnlyWhileHovered)
{
    PaneWorld world;
    // A device that is not found has no name, so the header falls back to the general word for the
    // platform.
    world.device.reset();
    ShownPane shown(world, androidPane());
    EXPECT_EQ(shown.view->nameLabel()->text(), "Android device");
    shown.view->setHovered(false); // the pointer of the offscreen screen may start over the pane
    EXPECT_FALSE(shown.view->controlsVisible());
    shown.view->setHovered(true);
    EXPECT_TRUE(shown.view->controlsVisible());
    QStringList tips = shown.toolTips(QStringLiteral("device.link"));
    tips.removeDuplicates(); // one toolbar per arrangement of the header's controls
    EXPECT_EQ(tips, QStringList{"Link a service that runs the app on this android device"});

    shown.view->setHovered(false);
    // The pointer passes over panes while a split is dragged, so hovering must not bring up the
    // controls then. Hover is switched off first so that the next call is a real change.
    shown.environment.setSplitDragging(true);
    shown.view->setHovered(true);
    EXPECT_FALSE(shown.view->controlsVisible());
}

TEST_F(SimulatorPaneViewTest, TheOverflowAndDeviceMenusOfferTheDevicesAndActions)
{
    PaneWorld world;
    ShownPane shown(world, androidPane());
    // With a running device all the items are there; Device Settings is missing when the device is
    // stopped.
    EXPECT_EQ(shown.menuTexts([&](QMenu *m) { shown.view->fillOverflowItems(m); }),
              (QStringList{"Rotate Left", "Rotate Right", "Back", "Home", "Recent Apps", "Device Settings", "Device",
                           "Linked Service"}));
    // The shared device menu: the group's heading, running devices first with their state, the
    // pane's device checked.
    QMenu devices;
    // This menu stays alive for the icons and the trigger below, since the one in menuTexts() is
    // gone when it returns.
    shown.view->fillDeviceMenu(&devices);
    EXPECT_EQ(shown.menuTexts([&](QMenu *m) { shown.view->fillDeviceMenu(m); }),
              (QStringList{"Android", QStringLiteral("Pixel 8 \u00B7 Running"), "Tablet"}));
    ASSERT_EQ(devices.actions().size(), 3);
    // The heading is a plain action that cannot be chosen, which is why its text appears in the
    // list above and not a "-".
    EXPECT_FALSE(devices.actions()[0]->isEnabled());
    EXPECT_FALSE(devices.actions()[1]->icon().isNull());
    EXPECT_TRUE(devices.actions()[2]->icon().isNull());
    // A stopped device can be chosen here because no service command has to name it; compare the
    // linked pane in the next test.
    devices.actions()[2]->trigger();
    EXPECT_EQ(world.actions, QStringList{"switch Tablet"});
}

TEST_F(SimulatorPaneViewTest, AServiceThatNamesItsDeviceInPackageJsonFixesTheDevice)
{
    test::TempDir folder;
    // The service runs "npm run android", so the device is named one step away, inside the script,
    // and not in the command the pane could rewrite.
    folder.write(QStringLiteral("package.json"),
                 R"({"scripts": {"android": "react-native run-android --deviceId=emulator-5554"}})");
    PaneWorld world;
    Service app = linkedApp(QStringLiteral("npm run android"));
    app.workingDirectory = folder.path();
    world.linked = DevicePaneServices::LinkedService{app, ProcessState::running, false};
    ShownPane shown(world, androidPane(app.id));
    // The device list is replaced by a line saying where the device is set, since switching the
    // pane would not move the app.
    EXPECT_EQ(shown.menuTexts([&](QMenu *m) { shown.view->fillDeviceMenu(m); }),
              QStringList{"app sets its device in package.json"});

    // A command whose device can be rewritten: the devices, then a copy on another device.
    PaneWorld slot;
    // Here the command itself names the device after -d, so another serial can be put in its
    // place.
    const Service flutter = linkedApp(QStringLiteral("flutter run -d emulator-5554"));
    slot.linked = DevicePaneServices::LinkedService{flutter, ProcessState::running, false};
    ShownPane rewritable(slot, androidPane(flutter.id));
    QMenu menu;
    rewritable.view->fillDeviceMenu(&menu);
    // By index: 0 the heading, 1 Pixel 8, 2 Tablet and 4 the submenu for copies.
    ASSERT_EQ(menu.actions().size(), 5);
    // The stopped tablet has no serial yet, so the command cannot name it.
    EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("Tablet \u00B7 Boot it first"));
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    QMenu *copy = menu.actions()[4]->menu();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(menu.actions()[4]->text(), "Run a Copy on Another Device");
    QStringList copies;
    for (QAction *action : copy->actions())
        copies << action->text();
    EXPECT_EQ(copies, (QStringList{"Android", QStringLiteral("Tablet \u00B7 Boot it first")})); // not the pane's own
    menu.actions()[1]->trigger();
    // Choosing a device passes on its pane id "Pixel_8", not the serial that the command holds.
    EXPECT_EQ(slot.actions, QStringList{"switch Pixel_8"});
}

TEST_F(SimulatorPaneViewTest, TheLinkMenuListsTheWorkspacesServicesAndTheServiceLog)
{
    PaneWorld empty;
    ShownPane lonely(empty, androidPane());
    EXPECT_EQ(lonely.menuTexts([&](QMenu *m) { lonely.view->fillLinkMenu(m); }),
              QStringList{"No services in this workspace"});

    PaneWorld world;
    const Service app = linkedApp(QStringLiteral("flutter run"));
    Service web = linkedApp(QStringLiteral("npm run dev"));
    web.name = QStringLiteral("web");
    world.services = {app, web};
    world.linked = DevicePaneServices::LinkedService{app, ProcessState::running, false};
    // Gives the service log a direction, which the menu then offers to change under Service Log.
    world.axis = SplitAxis::vertical;
    ShownPane shown(world, androidPane(app.id));
    QMenu menu;
    shown.view->fillLinkMenu(&menu);
    QStringList texts;
    for (QAction *action : menu.actions()) {
        // Titled separators keep their text here, which menuTexts() would turn into "-", so the
        // Service Log heading can be checked.
        texts << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{"app", "web", "-", "Unlink", "-", "Service Log", "Stacked", "Side by Side"}));
    EXPECT_FALSE(menu.actions()[0]->icon().isNull()); // the check mark of the linked service
    EXPECT_TRUE(menu.actions()[1]->icon().isNull());
    menu.actions()[1]->trigger();
    menu.actions()[3]->trigger();
    // By index: 1 is web, 3 is Unlink and 7 is Side by Side, which asks for the horizontal axis.
    menu.actions()[7]->trigger();
    // A link is asked for by the service's id, so two services of the same name stay apart.
    EXPECT_EQ(world.actions,
              (QStringList{"link " + web.id.toString(QUuid::WithoutBraces), "unlink",
                           QStringLiteral("axis %1").arg(int(SplitAxis::horizontal))}));
}

struct ServiceControlsCase {
    const char *name;
    QString command;
    // The first state is the one in the service itself, the second the one the pane is told to
    // show. They differ only in waitingToResume, where the shown state decides the button.
    ProcessState own;
    ProcessState shown;
    bool canStart;
    // A button that is visible but disabled has " (off)" after its tip.
    QStringList tips; // of the service's buttons, in order
    QString label;
};

class SimulatorPaneViewServiceControls : public SimulatorPaneViewTest,
                                         public testing::WithParamInterface<ServiceControlsCase> {};

TEST_P(SimulatorPaneViewServiceControls, ShowTheLinkedServicesStateAndActions)
{
    const ServiceControlsCase &c = GetParam();
    PaneWorld world;
    const Service app = linkedApp(c.command, c.own);
    world.linked = DevicePaneServices::LinkedService{app, c.shown, c.canStart};
    ShownPane shown(world, androidPane(app.id));
    // Wide enough for the header to lay out the service's buttons, which the 360 of a normal test
    // pane may not allow. The events after it let the new layout settle before visibility is read.
    shown.view->resize(900, 640);
    shown.view->setHovered(true);
    test::runPostedEvents();
    QStringList tips;
    for (QWidget *button : shown.view->findChildren<PaneIconButton *>()) {
        const QString name = button->objectName();
        // The header holds the same buttons once per arrangement, so hidden copies are left out
        // and only the shown one is listed.
        if ((name == u"device.reload" || name == u"device.stopService" || name == u"device.startService") &&
            button->isVisibleTo(shown.view.get())) {
            tips << button->toolTip() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
    }
    EXPECT_EQ(tips, c.tips);
    EXPECT_EQ(shown.view->linkedServiceLabel()->toolTip(), c.label);
    test::saveSnapshot(shown.view->grab().toImage().copy(0, 0, 900, 36),
                       QStringLiteral("DevicePaneHeader-%1").arg(QLatin1String(c.name)));
}

// The command decides the reload buttons: flutter gets Hot Reload and Hot Restart, expo a single
// Reload, and neither shows before the service is running. Start replaces Stop for stopped and
// crashed services, and is disabled when the service cannot start.
INSTANTIATE_TEST_SUITE_P(Cases, SimulatorPaneViewServiceControls,
                         testing::Values(ServiceControlsCase{"flutterRunning",
                                                             "flutter run",
                                                             ProcessState::running,
                                                             ProcessState::running,
                                                             false,
                                                             {"Hot Reload", "Hot Restart", "Stop app"},
                                                             "app: Running"},
                                         ServiceControlsCase{"metroRunning",
                                                             "npx expo start --android",
                                                             ProcessState::running,
                                                             ProcessState::running,
                                                             false,
                                                             {"Reload", "Stop app"},
                                                             "app: Running"},
                                         ServiceControlsCase{"startingHasNoReloadYet",
                                                             "flutter run",
                                                             ProcessState::starting,
                                                             ProcessState::starting,
                                                             false,
                                                             {"Stop app"},
                                                             "app: Starting"},
                                         ServiceControlsCase{"emptyCommandCannotStart",
                                                             "",
                                                             ProcessState::stopped,
                                                             ProcessState::stopped,
                                                             false,
                                                             {"Start app (off)"},
                                                             "app: Stopped"},
                                         ServiceControlsCase{"crashedStartsAgain",
                                                             "flutter run",
                                                             ProcessState::crashed,
                                                             ProcessState::crashed,
                                                             true,
                                                             {"Start app"},
                                                             "app: Crashed"},
                                         // Waiting to be resumed: shown as starting, with Stop.
                                         ServiceControlsCase{"waitingToResume",
                                                             "flutter run",
                                                             ProcessState::stopped,
                                                             ProcessState::starting,
                                                             true,
                                                             {"Stop app"},
                                                             "app: Starting"}),
                         test::caseName);

TEST_F(SimulatorPaneViewTest, HotRestartTypesIntoTheService)
{
    PaneWorld world;
    const Service app = linkedApp(QStringLiteral("flutter run"));
    world.linked = DevicePaneServices::LinkedService{app, ProcessState::running, false};
    ShownPane shown(world, androidPane(app.id));
    QMenu menu;
    shown.view->fillServiceItems(&menu);
    // Hot Reload, Hot Restart and Stop, so index 1 is the restart.
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[1]->text(), "Hot Restart");
    menu.actions()[1]->trigger();
    // A capital R is the key that flutter run takes for a hot restart; a small r would only
    // reload, so the case matters.
    EXPECT_EQ(world.prompts, QStringList{"R"});
}

TEST_F(SimulatorPaneViewTest, ARunningDeviceIsWatchedForCrashesAndThePaneCountsWhileItsViewIsShown)
{
    PaneWorld world;
    // Held by pointer so that the test can destroy the pane while the world is still there to
    // record its closing.
    auto shown = std::make_unique<ShownPane>(world, androidPane());
    EXPECT_EQ(world.crashWatch, QStringList{"watch emulator-5554 Pixel 8"});
    EXPECT_EQ(world.lifetime, QStringList{"opened Pixel_8"});

    shown->environment.setLayoutActive(false);
    // An inactive layout takes the pane out of the count although the view still exists, and
    // activating it counts the pane again.
    EXPECT_EQ(world.lifetime, (QStringList{"opened Pixel_8", "closed Pixel_8"}));
    shown->environment.setLayoutActive(true);

    // The device stops: the watch ends; the pane's end closes the count.
    world.device = pixelDevice(AndroidDevice::State::stopped);
    // The pane learns of the stopped device only when the model looks again, and retry() makes it
    // look.
    QCoro::waitFor(shown->view->model().retry());
    // Exactly one watch and one stop: hiding the layout and showing it again did not touch the
    // crash watch, which follows the device and not the view.
    EXPECT_EQ(world.crashWatch, (QStringList{"watch emulator-5554 Pixel 8", "stop emulator-5554 Pixel 8"}));
    shown.reset();
    EXPECT_EQ(world.lifetime.last(), "closed Pixel_8");
}

TEST_F(SimulatorPaneViewTest, ARunningDeviceOffersItsSettingsAndApps)
{
    // Set before the pane is shown, because the apps are read from the device once it runs.
    sdk.setAnswer(QString::fromLatin1(kSerial), QStringLiteral("pm"), "package:com.example.app\n");
    PaneWorld world;
    ShownPane shown(world, androidPane());
    ASSERT_TRUE(shown.view->settings().target().has_value());
    EXPECT_EQ(shown.view->settings().target()->serial(), kSerial);
    // The app list comes from a real call to the fake adb, so it arrives some time after the pane
    // is shown.
    ASSERT_TRUE(test::waitUntil([&] { return !shown.view->settings().apps().isEmpty(); }));
    QStringList overflow = shown.menuTexts([&](QMenu *m) { shown.view->fillOverflowItems(m); });
    EXPECT_TRUE(overflow.contains(QStringLiteral("Device Settings")));

    QMenu menu;
    shown.view->fillDeviceSettings(&menu);
    QStringList texts;
    for (QAction *action : menu.actions()) {
        // Keeps the titles of sections such as Pane and Apps, and shows only an untitled separator
        // as "-".
        texts << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts,
              (QStringList{"Appearance", "Text Size", "Location", "Status Bar", "Reconnect Screen", "Pane",
                           "Device Frame", "Margin", "Apps", "com.example.app"}));
    // The installed app comes last, under Apps, and holds its own submenu; menu() would be null
    // for a plain action.
    QMenu *app = menu.actions().last()->menu();
    ASSERT_NE(app, nullptr);
    QStringList appActions;
    for (QAction *action : app->actions()) {
        appActions << action->text();
    }
    EXPECT_EQ(appActions,
              (QStringList{"Restart", "Grant All Permissions", "Reset Permissions",
                           QStringLiteral("Clear Data") + QChar(0x2026), QStringLiteral("Uninstall") + QChar(0x2026)}));

    // "Device Frame" off goes to the settings every pane reads.
    menu.actions()[6]->toggle();
    // A toggle stores the whole settings once: the frame is now off, and the margin keeps the
    // value the pane read.
    ASSERT_EQ(world.storedPaneSettings.size(), 1);
    EXPECT_FALSE(world.storedPaneSettings.first().showsFrame);
    EXPECT_TRUE(world.storedPaneSettings.first().hasMargin);

    // A device that does not run has no settings target.
    PaneWorld stopped;
    stopped.device = pixelDevice(AndroidDevice::State::stopped);
    ShownPane off(stopped, androidPane());
    // Without a target the settings have no device to act on, so the overflow menu leaves their
    // entry out as well.
    EXPECT_FALSE(off.view->settings().target().has_value());
    EXPECT_FALSE(off.menuTexts([&](QMenu *m) { off.view->fillOverflowItems(m); }).contains("Device Settings"));
}

TEST_F(SimulatorPaneViewTest, AnUninstallQuestionGoesWhenThePanesDeviceStopsAndNothingIsRemoved)
{
    sdk.setAnswer(QString::fromLatin1(kSerial), QStringLiteral("pm"), "package:com.example.app\n");
    PaneWorld world;
    ShownPane shown(world, androidPane());
    ASSERT_TRUE(test::waitUntil([&] { return !shown.view->settings().apps().isEmpty(); }));
    // An uninstall is only requested here: it stays pending until the question is answered, and
    // the test leaves it unanswered.
    shown.view->settings().requestAppAction(DeviceAppAction::uninstall, shown.view->settings().apps().first());
    ASSERT_TRUE(shown.view->settings().pendingAction().has_value());
    // The pending action and the open question are checked apart, because both have to go when the
    // device stops.
    ASSERT_TRUE(shown.view->settingsDialogs().isAskingToConfirm());

    world.device = pixelDevice(AndroidDevice::State::stopped);
    // The model finds the device stopped, which takes the settings' target away; the posted events
    // after it let the question close.
    QCoro::waitFor(shown.view->model().retry());
    test::runPostedEvents();
    EXPECT_FALSE(shown.view->settings().pendingAction().has_value());
    EXPECT_FALSE(shown.view->settingsDialogs().isAskingToConfirm());
    // The fake adb records each call, and listing the apps uses pm too, so the arguments are
    // searched for an uninstall instead of expecting no calls.
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("pm"))) {
        EXPECT_FALSE(call.args.contains(QStringLiteral("uninstall"))) << call.args.join(u' ').toStdString();
    }
}
